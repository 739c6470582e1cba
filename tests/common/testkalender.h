#pragma once

#include "core/calendarfile/kalenderdatei.h"
#include "core/dates/datumclass.h"
#include "core/store/tagesspeicher.h"
#include "testumgebung.h"

// A new calendar "k.db" opened through the store, as the main window's open sequence does.
struct TKalender : TTestUmgebung {
  TKalender() {
    opt->setDatenbankName(QStringLiteral("k.db"));
    if (!ErzeugeKalender()) qFatal("calendar not created");
    store.SchliesseKalender();
    if (!store.OeffneKalender() || !store.LadeKategorien()) qFatal("calendar not opened");
    store.LadeMaxIndex();
  }
  QString Datei() const { return Pfad(QStringLiteral("k.db")); }
  // Adds an entry as "neu" followed by typing and "speichern" does; returns its index.
  int Eintrag(const QDate& d, int kategorie, const QString& editorText) {
    const int n = store.NeuerEintrag(d);
    store.LadeMaxIndex();
    TAnzeige a;
    store.LadeTageseintraege(d, n, a);
    if (store.AendereEintrag(kategorie - 1, editorText) != n) qFatal("entry not saved");
    return n;
  }
  // The date object the store hands this calendar's private days to.
  TDatumClass datum;
  TTagesSpeicher store{&datum};
};
