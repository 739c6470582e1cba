#pragma once

#include <QSqlError>

#include "core/calendarfile/kalenderdatei.h"
#include "core/calendarfile/sqltexte.h"
#include "core/settings/textformen.h"
#include "testumgebung.h"

// Every column of one contact in SQL's own notation: text quoted, NULL as NULL.
inline const QString ALLE_SPALTEN = QStringLiteral(
    "SELECT quote(KONINDEX)||'|'||quote(KNAME)||'|'||quote(KVORN)||'|'||quote(KKATEG)||'|'||"
    "quote(KGEB)||'|'||quote(KNOTIZ)||'|'||quote(KFEMME)||'|'||quote(KPRIVAT)||'|'||"
    "quote(KTEL)||'|'||quote(KFUNK)||'|'||quote(KMAIL)||'|'||quote(KWEB)||'|'||quote(KPLZ)||'|'||"
    "quote(KORT)||'|'||quote(KSTRASSE) FROM KONTAKTE");

// A real calendar privat.db, closed again, with the 22 categories known to the settings.
struct TKalender {
  TKalender() {
    u.opt->setDatenbankName(QStringLiteral("privat.db"));
    u.mod->Kalender().setKategorie(Kategorienamen());
    u.opt->setPrgConfFile(u.Pfad(QStringLiteral("Zeitfalke.xml")));
    if (!ErzeugeKalender()) qFatal("no calendar");
    u.mod->kalQry().finish();
    u.mod->kalConn().close();
  }
  QString Datei() const { return u.Pfad(QStringLiteral("privat.db")); }
  // Runs statements on a connection of its own that waits for no lock, so a lock the program
  // left behind fails here.
  void Schreibe(const QStringList& sqls) const {
    const QString fehler = Fremd(Datei(), sqls, QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    if (!fehler.isEmpty()) qFatal("%s", qPrintable(fehler));
  }
  void Kontakt(int index, const QString& name, const QString& vorname) const {
    Schreibe({QStringLiteral("INSERT INTO KONTAKTE VALUES(%1,%2,%3,1,NULL,NULL,0,0,NULL,NULL,"
                             "NULL,NULL,NULL,NULL,NULL)")
                  .arg(index)
                  .arg(Quoted(name), Quoted(vorname))});
  }
  QStringList Reihen(const QString& wo = QString()) const {
    return Zeilen(Datei(), ALLE_SPALTEN + wo + QStringLiteral(" ORDER BY KONINDEX"));
  }
  QStringList Db(const QString& sql) const { return Zeilen(Datei(), sql); }
  QStringList Fehler() const { return u.sink.Texte(TMeldungArt::Fehler); }

  TTestUmgebung u;
};
