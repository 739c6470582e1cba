#include "gui/mainwindow/kalendersitzung.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <utility>

#include "core/backup/sicherung.h"
#include "core/dates/datumclass.h"
#include "core/settings/fortschritt.h"
#include "core/settings/optionclass.h"
#include "core/settings/uhr.h"
#include "core/store/tagesspeicher.h"
#include "core/sync/kalendersperre.h"
#include "core/sync/zusammenfuehren.h"

TKalenderSitzung::TKalenderSitzung(TSitzungsFenster& fenster, TTagesSpeicher& speicher)
    : f_(fenster), speicher_(speicher) {
  waechter_ = new QFileSystemWatcher(this);
  aussenTimer_ = new QTimer(this);
  aussenTimer_->setSingleShot(true);
  // Sync clients write in bursts; one look after they are done.
  aussenTimer_->setInterval(300);
  connect(aussenTimer_, &QTimer::timeout, this, &TKalenderSitzung::AussenGeaendert);
  connect(waechter_, &QFileSystemWatcher::directoryChanged, aussenTimer_,
          qOverload<>(&QTimer::start));
  connect(waechter_, &QFileSystemWatcher::fileChanged, aussenTimer_, qOverload<>(&QTimer::start));
}

TKalenderSitzung::~TKalenderSitzung() = default;

QString TKalenderSitzung::AktuellerKalender() {
  return optionen->DatenbankName().isEmpty()
             ? QString()
             : optionen->DatenbankVerz() + optionen->DatenbankName();
}

// ---------------------------------------------------------------- lock

void TKalenderSitzung::GibSperre() {
  sperre_.reset();
  if (kdmod) kdmod->Kalender().setNurLesen(false);
  if (waechter_) {
    if (!waechter_->files().isEmpty()) waechter_->removePaths(waechter_->files());
    if (!waechter_->directories().isEmpty()) waechter_->removePaths(waechter_->directories());
  }
}

bool TKalenderSitzung::WaehleSchreibart(const QString& datei) {
  GibSperre();
  const QFileInfo info(datei);
  // No file, no calendar: the open itself says so.
  if (!info.isFile()) return true;
  // SQLite writes its journal beside the file: both must be writable.
  if (!info.isWritable() || !QFileInfo(info.absolutePath()).isWritable()) {
    if (kdmod) kdmod->Kalender().setNurLesen(true);
    return true;
  }
  auto sperre = std::make_unique<TKalenderSperre>(datei);
  switch (sperre->Nimm()) {
    case TKalenderSperre::TErgebnis::Genommen:
      sperre_ = std::move(sperre);
      return true;
    case TKalenderSperre::TErgebnis::Unmoeglich:
      if (kdmod) kdmod->Kalender().setNurLesen(true);
      f_.ZeigeHinweis(sperre->Fehler());
      return true;
    case TKalenderSperre::TErgebnis::Belegt:
      break;
  }
  return FrageBeiSperre(std::move(sperre)) != 2;
}

void TKalenderSitzung::SperreNeu(const QString& datei) {
  auto sperre = std::make_unique<TKalenderSperre>(datei);
  if (sperre->Nimm() == TKalenderSperre::TErgebnis::Genommen) sperre_ = std::move(sperre);
}

int TKalenderSitzung::FrageBeiSperre(std::unique_ptr<TKalenderSperre> sperre) {
  const int wahl = optionen->Waehle(
      TKalenderSperre::InhaberText(sperre->Kalender(), sperre->Inhaber()) + CRLF + CRLF +
          QCoreApplication::translate(
              "kalendersitzung",
              "Ein Kalender sollte nur auf einem Rechner zur Zeit geändert werden. "
              "Schreibgeschützt sehen Sie alles, ändern aber nichts. Öffnen Sie ihn trotzdem "
              "zum Schreiben, können Änderungen verloren gehen, die dort noch nicht gespeichert "
              "oder noch nicht hierher übertragen sind."),
      {QCoreApplication::translate("kalendersitzung", "Schreibgeschützt öffnen"),
       QCoreApplication::translate("kalendersitzung", "Trotzdem öffnen"),
       QCoreApplication::translate("kalendersitzung", "Abbrechen")},
      0);
  if (wahl == 1) {
    // A live program of this computer keeps its lock; we write beside it, as the user chose.
    if (sperre->Uebernimm() == TKalenderSperre::TErgebnis::Genommen) sperre_ = std::move(sperre);
    if (kdmod) kdmod->Kalender().setNurLesen(false);
    return 1;
  }
  if (wahl == 2) return 2;
  if (kdmod) kdmod->Kalender().setNurLesen(true);
  return 0;
}

bool TKalenderSitzung::NimmSperreWieder() {
  if (!sperre_) return true;
  const QString kalender = sperre_->Kalender();
  sperre_->Gib();
  switch (sperre_->Nimm()) {
    case TKalenderSperre::TErgebnis::Genommen:
      return true;
    case TKalenderSperre::TErgebnis::Unmoeglich:
      break;
    case TKalenderSperre::TErgebnis::Belegt: {
      auto sperre = std::exchange(sperre_, nullptr);
      const int wahl = FrageBeiSperre(std::move(sperre));
      if (wahl == 1) return true;
      if (wahl == 2) return false;
      break;
    }
  }
  // From now on only read: the connection is opened again read-only.
  sperre_.reset();
  if (kdmod) kdmod->Kalender().setNurLesen(true);
  f_.ZeigeGeoeffnet(speicher_.OeffneKalender(), optionen->TagAktIndex());
  f_.ZeigeStatus(optionen->isDBOpen());
  return true;
}

// ---------------------------------------------------------------- changes from outside

void TKalenderSitzung::Beobachte() {
  if (!waechter_) return;
  if (!waechter_->files().isEmpty()) waechter_->removePaths(waechter_->files());
  if (!waechter_->directories().isEmpty()) waechter_->removePaths(waechter_->directories());
  if (!optionen->isDBOpen()) return;
  const QString kalender = AktuellerKalender();
  waechter_->addPath(QFileInfo(kalender).absolutePath());
  waechter_->addPath(kalender);
}

TKalenderSitzung::TAussen TKalenderSitzung::Aussen() const {
  return {Tkdmod::Veraendert(kdmod->kalConn()), sperre_ && !sperre_->NochUnsere()};
}

void TKalenderSitzung::Gesehen() {
  Tkdmod::Merke(kdmod->kalConn());
  Beobachte();
}

// ---------------------------------------------------------------- conflict copies

void TKalenderSitzung::BieteZusammenfuehrungAn() {
  const QStringList kopien = FindeKonfliktkopien(AktuellerKalender());
  if (kopien.isEmpty()) return;
  QStringList namen;
  for (const QString& k : kopien) namen << QStringLiteral("  ") + QFileInfo(k).fileName();
  const int wahl = optionen->Waehle(
      QCoreApplication::translate(
          "kalendersitzung",
          "Neben dem Kalender „%1“ liegen Konfliktkopien, die ein Sync-Programm angelegt hat, "
          "weil er auf zwei Rechnern zugleich geändert wurde:")
              .arg(optionen->DatenbankName()) +
          CRLF + namen.join(CRLF) + CRLF + CRLF +
          QCoreApplication::translate(
              "kalendersitzung",
              "Beim Zusammenführen wird der Kalender zuerst gesichert. Dann kommen Einträge und "
              "Kontakte hinzu, die nur in einer Kopie stehen; nichts wird geändert oder gelöscht. "
              "Die Kopien werden danach zu den Sicherungen gelegt."),
      {QCoreApplication::translate("kalendersitzung", "Zusammenführen"),
       QCoreApplication::translate("kalendersitzung", "Später")},
      1);
  if (wahl == 0) Zusammenfuehren(kopien);
}

void TKalenderSitzung::Zusammenfuehren(const QStringList& kopien) {
  const QString praefix =
      QCoreApplication::translate("kalendersitzung", "Fehler beim Zusammenführen:") + CRLF;
  try {
    kdmod->Kalender().Sichere(TSchreibArt::Zusammenfuehren);
  } catch (const EAbgebrochen& e) {
    optionen->ZeigeInfo(e.text());
    return;
  } catch (const EZfFehler& e) {
    optionen->ZeigeFehler(praefix + e.text());
    return;
  }
  QStringList bericht;
  for (const QString& kopie : kopien) {
    const QString grund = PruefeKalender(kopie, nullptr, true);
    if (!grund.isEmpty()) {
      bericht << QFileInfo(kopie).fileName() + QStringLiteral(": ") + grund;
      continue;
    }
    try {
      const TZusammenfuehrung z = FuehreZusammen(kdmod->kalConn(), kdmod->kalQry(), kopie);
      bericht << ZusammenfuehrungText(z, kopie);
    } catch (const EZfFehler& e) {
      bericht << QFileInfo(kopie).fileName() + QStringLiteral(": ") + e.text();
      continue;
    }
    try {
      VerwahreKonfliktkopie(kopie, AktuellerKalender(), Jetzt());
    } catch (const EZfFehler& e) {
      bericht << e.text();
    }
  }
  bericht << QCoreApplication::translate("kalendersitzung", "Die Kopien liegen jetzt in „%1“.")
                 .arg(SicherungsOrdner(AktuellerKalender()));
  // The connection may have moved to another file meanwhile: opened afresh.
  if (!kdmod->kalConn().isOpen()) speicher_.OeffneKalender();
  speicher_.LadeMaxIndex();
  optionen->setFTageLoaded(optionen->isDBOpen() && LadePrivateTage());
  f_.LadeTag(optionen->TagAktIndex());
  f_.ZeigeFeiertagsText();
  f_.ZeigeStatus(optionen->isDBOpen());
  optionen->ZeigeInfo(bericht.join(CRLF));
}
