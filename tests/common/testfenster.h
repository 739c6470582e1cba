#pragma once

#include <QColor>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/kalender/kaldatmod.h"
#include "core/settings/meldung.h"
#include "core/settings/uhr.h"
#include "gui/common/dateidialoge.h"
#include "gui/mainwindow/zfmain.h"
#include "guitest.h"
#include "testumgebung.h"

inline const QDate MAI1(2024, 5, 1);

// The main window on a fixed clock, with scripted file dialogs and a recording message sink,
// its configuration in a folder of its own.
struct TFenster {
  explicit TFenster(const QString& konfig = QString()) {
    SetzeUhr(QDateTime(MAI1, QTime(13, 45)));
    qputenv("XDG_CONFIG_HOME",
            (konfig.isEmpty() ? dir.path() + QStringLiteral("/cfg") : konfig).toUtf8());
    mod = std::make_unique<Tkdmod>();
    kdmod = mod.get();
    w = std::make_unique<TzfMainForm>(&dialoge, &sink);
    ZeigeAktiv(w.get());
  }
  ~TFenster() {
    w.reset();
    mod.reset();
    kdmod = nullptr;
    SetzeUhr(QDateTime());
  }
  template <class T = QWidget>
  T* Teil(const char* name) const {
    return ::Teil<T>(w.get(), name);
  }
  QPlainTextEdit* Editor() const { return Teil<QPlainTextEdit>("mem_Tageseintrag"); }
  QComboBox* Kategorie() const { return Teil<QComboBox>("chb_Kategorie"); }
  QString Status() const { return Teil<QLabel>("lab_CalName")->text(); }
  QString Eintrag() const { return Teil<QLabel>("lab_AktKalEintrag")->text(); }
  QString Feiertag() const { return Teil<QLabel>("lab_Feiertag")->text(); }
  QColor EditorFarbe() const { return Editor()->palette().color(QPalette::Base); }
  QString Pfad(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
  void Klick(const char* knopf) { QTest::mouseClick(Teil<QPushButton>(knopf), Qt::LeftButton); }
  // Types into the editor, as a person does after clicking into it.
  void Tippe(const QString& text) {
    Editor()->setFocus(Qt::MouseFocusReason);
    TastenText(Editor(), text);
  }
  void VerlasseEditor() { Teil("bbt_DBOpen")->setFocus(Qt::TabFocusReason); }
  void Neu(const QString& name) {
    dialoge.NaechsteDatei(Pfad(name));
    Klick("bbt_DBNeu");
  }
  // A new calendar `name` with one new entry, `text` typed into it and not yet stored.
  void NeuMitText(const QString& name, const QString& text) {
    NeuerEintragGetippt(w.get(), dialoge, Pfad(name), text);
  }
  QStringList Db(const QString& name, const QString& sql) const { return Zeilen(Pfad(name), sql); }

  QTemporaryDir dir;
  TSkriptDateiDialoge dialoge;
  TAufzeichnungSink sink;
  std::unique_ptr<Tkdmod> mod;
  std::unique_ptr<TzfMainForm> w;
};
