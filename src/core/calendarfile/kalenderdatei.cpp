#include "core/calendarfile/kalenderdatei.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "core/settings/optionclass.h"
#include "core/store/kaldatmod.h"

bool ErzeugeKalender() {
  const QString datei = optionen->DatenbankVerz() + optionen->DatenbankName();
  const bool gabEsSchon = QFileInfo::exists(datei);
  QSqlDatabase db = kdmod->kalConn();
  try {
    Tkdmod::Verbinde(db, datei, true);
    QStringList anweisungen{TOptionClass::NutzerPragma(),  TOptionClass::ProgramPragma(),
                            TOptionClass::SQLTagDrop(),    TOptionClass::SQLKatDrop(),
                            TOptionClass::SQLKonDrop(),    TOptionClass::SQLTagCreate(),
                            TOptionClass::SQLKatCreate(),  TOptionClass::SQLKonCreate(),
                            TOptionClass::SQLTagIndex(),   TOptionClass::SQLKatIndex(),
                            TOptionClass::SQLKonIndex()};
    anweisungen << optionen->SQLKatInsert();
    QSqlQuery& q = kdmod->kalQry();
    for (const QString& sql : std::as_const(anweisungen)) {
      Tkdmod::Beginne(db);
      Tkdmod::Ausfuehren(q, sql);
      q.finish();
      Tkdmod::Bestaetige(db);
    }
    return true;
  } catch (const EZfFehler& e) {
    kdmod->kalQry().finish();
    if (db.isOpen()) {
      // A calendar that was there before keeps every statement that was committed in full.
      try {
        Tkdmod::Verwirf(db);
      } catch (const EZfFehler&) {
        // Its journal stays beside it and restores it at the next open.
      }
      db.close();
    }
    // A half-made calendar would look like a calendar without being one.
    if (!gabEsSchon) {
      QFile::remove(datei);
      QFile::remove(datei + QStringLiteral("-journal"));
    }
    optionen->ZeigeFehler(
        QCoreApplication::translate("zfmain", "Fehler beim Anlegen eines neuen Kalenders:") +
        CRLF + e.text());
    return false;
  }
}
