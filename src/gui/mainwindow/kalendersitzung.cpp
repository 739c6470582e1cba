/*
 * Ties the main window to the calendar file it has open: who may write to it, what changed it from
 * outside, and whether it is sound. On opening, a lock is taken; when another holds it the user is
 * asked, and a calendar that cannot be locked opens read-only. A QFileSystemWatcher with a 300 ms
 * single-shot timer reports outside changes. Each opening starts a whole-file check on its own
 * thread, whose result returns through a queued call and may lead to an offer to restore a backup.
 * TFensterPolitik, installed as the calendar's write policy, settles a pending check before a
 * write, refuses writes to a damaged calendar and has backups made before writes and reconnects.
 */
#include "gui/mainwindow/kalendersitzung.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QScopedValueRollback>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "core/backup/sicherung.h"
#include "core/backup/sicherungsdienst.h"
#include "core/calendarfile/kalenderdatei.h"
#include "core/search/textindex.h"
#include "core/settings/fortschritt.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"
#include "core/settings/uhr.h"
#include "core/store/tagesspeicher.h"
#include "core/sync/kalendersperre.h"
#include "core/sync/zusammenfuehren.h"

// The worker thread writes befund and bericht and then sets fertig; the main thread reads them
// only after seeing fertig and joining, and alone touches ausgewertet.
struct TKalenderSitzung::TPruefung {
  QString kalender;
  std::thread faden;
  std::atomic<bool> fertig = false, abbruch = false;
  bool ausgewertet = false;
  QString befund;
  // For the user, when the whole-file check failed: where and how much.
  TSchadensbericht bericht;
};

class TKalenderSitzung::TFensterPolitik final : public TSchreibPolitik {
 public:
  explicit TFensterPolitik(TKalenderSitzung* s) : s_(s) {}

  // The dialogs write with the main window's calendar closed: the name is what counts.
  void VorDemSchreiben(const QString&, TSchreibArt art) override {
    const QString kalender = s_->AktuellerKalender();
    // Nothing may offer to replace the calendar while a write to it is under way.
    const QScopedValueRollback<bool> schreibt(s_->imSchreiben_, true);
    const TSitzungsFenster::TArbeit arbeit(&s_->f_);
    // A check of this calendar that has not been evaluated yet is settled first, so a write never
    // goes into a file whose damage is about to be reported.
    if (s_->pruefung_ && s_->pruefung_->kalender == kalender && !s_->pruefung_->ausgewertet) {
      // Only the main thread joins the check; here its end is awaited.
      if (!s_->pruefung_->fertig)
        s_->f_.WarteAufKopie([p = s_->pruefung_.get()] {
          while (!p->fertig) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
      // Evaluated without the offer; angebotOffen_ stays set, so the restore question comes after
      // the write.
      s_->PruefungFertig(false);
    }
    if (s_->Beschaedigt())
      throw EZfFehler(QCoreApplication::translate(
          "kalendersitzung",
          "Der Kalender ist beschädigt; Zeitfalke schreibt nichts in ihn. Stellen Sie über "
          "„Datenbank → Sicherungen…“ eine Sicherung wieder her."));
    // The occasion of the backup is derived from the kind of write.
    s_->sicherungen_.VorDemSchreiben(kalender, AnlassVor(art));
  }

  void Vorbereiten(const QString&, bool bald) override {
    const QString kalender = s_->AktuellerKalender();
    // A write coming soon has its backup prepared; a damaged calendar, or no write soon, drops any
    // preparation.
    if (bald && !s_->Beschaedigt())
      s_->sicherungen_.BereiteVor(kalender);
    else
      s_->sicherungen_.VerwirfVorbereitung(kalender);
  }

  // The state the connection still reads when another file was renamed over the calendar:
  // what this computer wrote and the other one lacks would be gone without this copy.
  void VorDemNeuverbinden(const QString&, sqlite3* alterStand) override {
    const TSitzungsFenster::TArbeit arbeit(&s_->f_);
    try {
      // Not to be stopped: the state it keeps can be read nowhere else.
      const auto f = s_->f_.NeuerFortschritt(
          QCoreApplication::translate("kalendersitzung", "Der Kalender wird gesichert …"), false);
      ErstelleSicherungAus(alterStand, s_->AktuellerKalender(), s_->sicherungen_.Regel(), Jetzt(),
                           f.get());
    } catch (const EZfFehler& e) {
      // Only the first line is shown as a hint, and the error does not reach the caller, so the
      // caller goes on.
      s_->f_.ZeigeHinweis(e.text().section(CRLF, 0, 0));
    }
  }

 private:
  TKalenderSitzung* s_;
};

TKalenderSitzung::TKalenderSitzung(TSitzungsFenster& fenster, TTagesSpeicher& speicher,
                                   TSicherungsDienst& sicherungen)
    : f_(fenster), speicher_(speicher), sicherungen_(sicherungen) {
  politik_ = std::make_unique<TFensterPolitik>(this);
  if (kdmod) kdmod->Kalender().setPolitik(politik_.get());
  waechter_ = new QFileSystemWatcher(this);
  aussenTimer_ = new QTimer(this);
  aussenTimer_->setSingleShot(true);
  // Sync clients write in bursts; one look after they are done.
  aussenTimer_->setInterval(300);
  connect(aussenTimer_, &QTimer::timeout, this, &TKalenderSitzung::AussenGeaendert);
  // Each change restarts the single-shot timer, so a burst ends in one AussenGeaendert 300 ms
  // after its last change.
  connect(waechter_, &QFileSystemWatcher::directoryChanged, aussenTimer_,
          qOverload<>(&QTimer::start));
  connect(waechter_, &QFileSystemWatcher::fileChanged, aussenTimer_, qOverload<>(&QTimer::start));
}

TKalenderSitzung::~TKalenderSitzung() {
  // The thread holds this and its TPruefung, so it is stopped and joined before any member goes.
  BeendePruefung(true);
  // The next session, or none, decides about the copies of later writes.
  if (kdmod && kdmod->Kalender().Politik() == politik_.get()) kdmod->Kalender().setPolitik(nullptr);
}

QString TKalenderSitzung::AktuellerKalender() {
  return optionen->DatenbankName().isEmpty()
             ? QString()
             : optionen->DatenbankVerz() + optionen->DatenbankName();
}

void TKalenderSitzung::Verlasse() {
  // Opened again later, it is checked again.
  BeendePruefung(true);
  TextIndex::HalteBau();
  pruefung_.reset();
  sicherungen_.Verlassen(AktuellerKalender());
  GibSperre();
}

bool TKalenderSitzung::NurLesen() const {
  // A damaged calendar counts as read-only while it is open, whatever the lock decided.
  return kdmod->Kalender().isDBOpen() && ((kdmod && kdmod->Kalender().NurLesen()) || Beschaedigt());
}

// ---------------------------------------------------------------- lock

void TKalenderSitzung::GibSperre() {
  sperre_.reset();
  if (kdmod) kdmod->Kalender().setNurLesen(false);
  if (waechter_) {
    // Guarded because Qt's removePaths warns when it is given an empty list.
    if (!waechter_->files().isEmpty()) waechter_->removePaths(waechter_->files());
    if (!waechter_->directories().isEmpty()) waechter_->removePaths(waechter_->directories());
  }
}

bool TKalenderSitzung::WaehleSchreibart(const QString& datei) {
  GibSperre();
  // Returns false only when the user cancels the lock question; every other path opens, read-only
  // if need be.
  const QFileInfo info(datei);
  // No file, no calendar: the open itself says so.
  if (!info.isFile()) return true;
  // SQLite writes its journal beside the file: both must be writable.
  if (!info.isWritable() || !QFileInfo(info.absolutePath()).isWritable()) {
    // A file or folder that cannot be written opens read-only without asking.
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
  // A lock held by another: the user decides, and choice 2 cancels the open.
  return FrageBeiSperre(std::move(sperre)) != 2;
}

void TKalenderSitzung::SperreNeu(const QString& datei) {
  auto sperre = std::make_unique<TKalenderSperre>(datei);
  // No question here: a lock that is taken is kept, otherwise sperre_ stays as it was.
  if (sperre->Nimm() == TKalenderSperre::TErgebnis::Genommen) sperre_ = std::move(sperre);
}

int TKalenderSitzung::FrageBeiSperre(std::unique_ptr<TKalenderSperre> sperre) {
  // Choices: 0 opens read-only (default), 1 opens anyway, 2 cancels; any other answer counts as 0.
  const int wahl = Waehle(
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
    // Writable even when the takeover failed, since the user chose to write beside the other
    // holder.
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
      // sperre_ is emptied before asking, so a refused or failed takeover leaves no lock behind;
      // FrageBeiSperre stores a taken one back.
      auto sperre = std::exchange(sperre_, nullptr);
      const int wahl = FrageBeiSperre(std::move(sperre));
      if (wahl == 1) return true;
      if (wahl == 2) return false;
      break;
    }
  }
  // From now on only read: the connection is opened again read-only.
  sperre_.reset();
  // Reached by Unmoeglich and by choice 0; the calendar stays open, so the result is still true.
  if (kdmod) kdmod->Kalender().setNurLesen(true);
  f_.ZeigeGeoeffnet(speicher_.OeffneKalender(), speicher_.TagAktIndex());
  f_.ZeigeStatus(kdmod->Kalender().isDBOpen());
  return true;
}

// ---------------------------------------------------------------- changes from outside

void TKalenderSitzung::Beobachte() {
  if (!waechter_) return;
  if (!waechter_->files().isEmpty()) waechter_->removePaths(waechter_->files());
  if (!waechter_->directories().isEmpty()) waechter_->removePaths(waechter_->directories());
  // Old paths are removed first, so a closed calendar is left unwatched.
  if (!kdmod->Kalender().isDBOpen()) return;
  const QString kalender = AktuellerKalender();
  // The folder is watched as well as the file, so a file renamed over the calendar shows up
  // through the folder.
  waechter_->addPath(QFileInfo(kalender).absolutePath());
  waechter_->addPath(kalender);
}

TKalenderSitzung::TAussen TKalenderSitzung::Aussen() const {
  // First field: the connection reports a change; second: a lock is held but is no longer ours.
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
  const int wahl = Waehle(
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
  // The default choice 1 means later; only an explicit 0 merges.
  if (wahl == 0) Zusammenfuehren(kopien);
}

void TKalenderSitzung::Zusammenfuehren(const QStringList& kopien) {
  const QString praefix =
      QCoreApplication::translate("kalendersitzung", "Fehler beim Zusammenführen:") + CRLF;
  try {
    // Without this backup nothing is merged; a cancelled backup is only reported as information.
    kdmod->Kalender().Sichere(TSchreibArt::Zusammenfuehren);
  } catch (const EAbgebrochen& e) {
    ZeigeInfo(e.text());
    return;
  } catch (const EZfFehler& e) {
    ZeigeFehler(praefix + e.text());
    return;
  }
  QStringList bericht;
  for (const QString& kopie : kopien) {
    // A damaged copy is reported and skipped, and stays where it is; only merged copies are moved
    // away.
    const QString grund = PruefeKalender(kopie, nullptr, true);
    if (!grund.isEmpty()) {
      bericht << QFileInfo(kopie).fileName() + QStringLiteral(": ") + grund;
      continue;
    }
    try {
      const TZusammenfuehrung z = FuehreZusammen(kdmod->kalConn(), kdmod->kalQry(), kopie);
      bericht << ZusammenfuehrungText(z, kopie);
    } catch (const EZfFehler& e) {
      // A failed merge leaves the copy in place, and the loop goes on with the next copy.
      bericht << QFileInfo(kopie).fileName() + QStringLiteral(": ") + e.text();
      continue;
    }
    try {
      // A failed move does not undo the merge; its error joins the report.
      VerwahreKonfliktkopie(kopie, AktuellerKalender(), Jetzt());
    } catch (const EZfFehler& e) {
      bericht << e.text();
    }
  }
  bericht << QCoreApplication::translate("kalendersitzung", "Die Kopien liegen jetzt in „%1“.")
                 .arg(SicherungsOrdner(AktuellerKalender()));
  // The connection may have moved to another file meanwhile: opened afresh.
  if (!kdmod->kalConn().isOpen()) speicher_.OeffneKalender();
  // The merge added entries behind the window's back, so its cached state is loaded anew.
  speicher_.LadeMaxIndex();
  f_.LiesPrivateTage();
  f_.LadeTag(speicher_.TagAktIndex());
  f_.ZeigeFeiertagsText();
  f_.ZeigeStatus(kdmod->Kalender().isDBOpen());
  ZeigeInfo(bericht.join(CRLF));
}

// ---------------------------------------------------------------- whole-file check

void TKalenderSitzung::Geoeffnet(bool offen) {
  // Checked once per opening of a file, not on every return from a dialog.
  if (offen && (!pruefung_ || pruefung_->kalender != AktuellerKalender()))
    StartePruefung(AktuellerKalender());
  // An offer left open earlier, for example by a modal dialog, is made now.
  if (angebotOffen_ && Beschaedigt()) BieteWiederherstellungAn();
  Beobachte();
}

void TKalenderSitzung::FrageWieder() {
  // Only re-arms the offer; Geoeffnet makes it.
  if (Beschaedigt()) angebotOffen_ = true;
}

void TKalenderSitzung::VergissPruefung(const QString& kalender) {
  BeendePruefung(true);
  pruefung_.reset();
  // The damage mark is cleared only for the calendar named, so a mark on another file stays.
  if (beschaedigt_ == kalender) beschaedigt_.clear();
}

void TKalenderSitzung::PruefeNeu() {
  VergissPruefung(AktuellerKalender());
  StartePruefung(AktuellerKalender());
}

void TKalenderSitzung::NachArbeit() {
  // The flag is cleared before evaluating, so a deferred check is handled once.
  if (std::exchange(pruefungWartet_, false)) PruefungFertig(true);
}

bool TKalenderSitzung::Geprueft() const {
  return pruefung_ && pruefung_->ausgewertet && pruefung_->kalender == AktuellerKalender();
}

bool TKalenderSitzung::Beschaedigt() const {
  // The mark belongs to a file name and counts only while that calendar is the current one.
  return !beschaedigt_.isEmpty() && beschaedigt_ == AktuellerKalender();
}

void TKalenderSitzung::StartePruefung(const QString& kalender) {
  BeendePruefung(true);
  if (beschaedigt_ == kalender) beschaedigt_.clear();
  pruefung_ = std::make_unique<TPruefung>();
  TPruefung* p = pruefung_.get();
  p->kalender = kalender;
  // Read on the main thread before the worker starts, so the worker never touches kdmod.
  const bool nurLesen = kdmod && kdmod->Kalender().NurLesen();
  p->faden = std::thread([this, p, nurLesen] {
    p->befund = PruefeKalender(p->kalender, &p->abbruch, nurLesen);
    // The report is made only for a damaged file whose check was not aborted.
    if (!p->befund.isEmpty() && !p->abbruch)
      p->bericht = BeschreibeSchaden(p->kalender, &p->abbruch);
    // fertig is set after befund and bericht are written; the readers rely on that order.
    p->fertig = true;
    // Dropped with the session when it is gone first.
    QMetaObject::invokeMethod(
        this, [this] { PruefungFertig(true); }, Qt::QueuedConnection);
  });
}

void TKalenderSitzung::BeendePruefung(bool abbrechen) {
  if (!pruefung_) return;
  if (abbrechen && !pruefung_->fertig) {
    // The abort is requested and the thread joined; its result is discarded with pruefung_.
    pruefung_->abbruch = true;
    pruefung_->faden.join();
    pruefung_.reset();
    return;
  }
  // A finished check is joined and kept; a std::thread still joinable when destroyed would end the
  // program.
  if (pruefung_->faden.joinable()) pruefung_->faden.join();
}

void TKalenderSitzung::PruefungFertig(bool anbieten) {
  // While the window works, evaluation waits for NachArbeit.
  if (anbieten && f_.Arbeitet()) {
    pruefungWartet_ = true;
    return;
  }
  // Each check is evaluated once, and an aborted one never.
  if (pruefung_ && pruefung_->fertig && !pruefung_->abbruch && !pruefung_->ausgewertet) {
    pruefung_->ausgewertet = true;
    BeendePruefung(false);
    if (!pruefung_->befund.isEmpty()) {
      beschaedigt_ = pruefung_->kalender;
      angebotOffen_ = true;
      f_.ZeigeStatus(kdmod->Kalender().isDBOpen());
    } else {
      // Indexes are added only when offering, outside a write and a modal dialog, to the current
      // calendar while it is open for writing.
      if (anbieten && !imSchreiben_ && !QApplication::activeModalWidget() &&
          kdmod->Kalender().isDBOpen() && !NurLesen() &&
          pruefung_->kalender == AktuellerKalender()) {
        // A sound file opened for writing gets the indexes that spare reading every entry.
        // Stopped, they come at the next open.
        const TSitzungsFenster::TArbeit arbeit(&f_);
        const auto f = f_.NeuerFortschritt(
            QCoreApplication::translate("kalendersitzung",
                                        "Der Kalender wird für schnelles Lesen vorbereitet …"),
            true);
        // With them only the private days' dates stay in memory, not their texts.
        if (speicher_.ErgaenzeIndexe(f.get())) f_.LiesPrivateTage();
      }
      // The text search's index outside the file follows in the background, when it is not
      // current; until then the search reads every entry.
      if (kdmod->Kalender().isDBOpen() && pruefung_->kalender == AktuellerKalender())
        TextIndex::StarteBau(pruefung_->kalender);
    }
  }
  // Example: a check that ends during a write is evaluated by VorDemSchreiben without the offer;
  // the queued call then arrives here with anbieten true. A write still under way retries on the
  // next event-loop turn, and an open modal dialog leaves the offer for Geoeffnet.
  if (!anbieten || !angebotOffen_ || !Beschaedigt()) return;
  // During a write or while a dialog works on the calendar, the offer waits.
  if (imSchreiben_)
    QTimer::singleShot(0, this, [this] { PruefungFertig(true); });
  else if (!QApplication::activeModalWidget())
    BieteWiederherstellungAn();
}

void TKalenderSitzung::BieteWiederherstellungAn() {
  // Cleared first, so each damage is offered once unless FrageWieder re-arms it.
  angebotOffen_ = false;
  const QString kalender = AktuellerKalender();
  // Copied now, because pruefung_ is reset after a successful restore.
  const QString befund = pruefung_ ? pruefung_->befund : QString();
  const TSchadensbericht bericht = pruefung_ ? pruefung_->bericht : TSchadensbericht();
  const QList<TSicherung> sicherungen = ListeSicherungen(kalender);
  // SQLite's own lines are English and long: they go behind "Details".
  const QString kopf =
      bericht.zusammenfassung.isEmpty()
          ? QCoreApplication::translate("kalendersitzung", "Der Kalender „%1“ ist beschädigt: %2")
                .arg(optionen->DatenbankName(), befund)
          : QCoreApplication::translate("kalendersitzung", "Der Kalender „%1“ ist beschädigt. %2")
                .arg(optionen->DatenbankName(), bericht.zusammenfassung);
  // With no backup, the calendar stays open, but Beschaedigt keeps refusing writes.
  if (sicherungen.isEmpty()) {
    ZeigeFehler(
        kopf + CRLF + CRLF +
            QCoreApplication::translate(
                "kalendersitzung",
                "Von ihm gibt es keine Sicherung. Er bleibt geöffnet, aber Zeitfalke schreibt "
                "nichts in ihn; exportieren Sie, was noch lesbar ist, als SQL-Dump."),
        bericht.einzelheiten);
    return;
  }
  // The first entry of the list is offered as the newest.
  const TSicherung& neueste = sicherungen.first();
  if (!FrageJaNein(
          kopf + CRLF + CRLF +
              QCoreApplication::translate(
                  "kalendersitzung",
                  "Soll die neueste Sicherung vom %1 (%2 Einträge) wiederhergestellt werden? Der "
                  "beschädigte Stand wird vorher aufbewahrt. Mit „Nein“ bleibt er geöffnet, aber "
                  "Zeitfalke schreibt nichts in ihn.")
                  .arg(neueste.zeit.toLocalTime().toString(QStringLiteral("dd.MM.yyyy, HH:mm:ss")))
                  .arg(neueste.eintraege),
          bericht.einzelheiten))
    return;
  // The calendar is closed before the restore replaces its file.
  speicher_.SchliesseKalender();
  sicherungen_.WarteAufAlle();
  try {
    const TSitzungsFenster::TArbeit arbeit(&f_);
    const auto f = f_.NeuerFortschritt(
        QCoreApplication::translate("kalendersitzung", "Der Kalender wird wiederhergestellt …"),
        true);
    StelleWiederHer(kalender, neueste.datei, sicherungen_.Regel(), Jetzt(), f.get());
  } catch (const EZfFehler& e) {
    // A cancelled restore is shown as information; either way the old file opens again at day
    // index 0.
    if (dynamic_cast<const EAbgebrochen*>(&e))
      ZeigeInfo(e.text());
    else
      ZeigeFehler(e.text());
    f_.ZeigeGeoeffnet(speicher_.OeffneKalender(), 0);
    f_.ZeigeStatus(kdmod->Kalender().isDBOpen());
    return;
  }
  // The file is another now: checked anew.
  pruefung_.reset();
  // With check and mark dropped, the next Geoeffnet checks the restored file afresh.
  beschaedigt_.clear();
  f_.ZeigeGeoeffnet(speicher_.OeffneKalender(), 0);
  f_.ZeigeStatus(kdmod->Kalender().isDBOpen());
}
