#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "core/kalender/kaldatmod.h"

class QFileSystemWatcher;
class QTimer;
class TFortschritt;
class TKalenderSperre;
class TSicherungsDienst;
class TTagesSpeicher;

// What a calendar's session needs of the window that shows the calendar. The window implements
// it; the session never knows the window class, so what it shows stays the window's.
class TSitzungsFenster {
 public:
  virtual ~TSitzungsFenster() = default;
  // After the window's connection was opened (`offen`: it worked): the calendar shown anew.
  virtual void ZeigeGeoeffnet(bool offen, int wunschIndex) = 0;
  virtual void LadeTag(int wunschIndex) = 0;
  virtual void ZeigeFeiertagsText() = 0;
  // Reads the open calendar's private days anew, with the year the window shows; none while
  // it is closed.
  virtual void LiesPrivateTage() = 0;
  virtual void ZeigeStatus(bool offen) = 0;
  // A line in the window's status strip.
  virtual void ZeigeHinweis(const QString& text) = 0;

  // Long jobs run on the window's behalf: what arrives meanwhile (changes from outside, a
  // calendar sent by a second start, the finished check, closing) waits for the end of the
  // last one. Begun and ended in pairs by TArbeit.
  virtual bool Arbeitet() const = 0;
  virtual void BeginneArbeit() = 0;
  virtual void EndeArbeit() = 0;
  // The progress dialog of a long job, over the dialog the user works in or the window.
  virtual std::unique_ptr<TFortschritt> NeuerFortschritt(const QString& text, bool abbrechbar) = 0;
  // Runs a copy on a thread of its own; the window keeps painting and says so after a moment.
  virtual void WarteAufKopie(const std::function<void()>& kopie) = 0;

  // Marks a long job while it lives.
  class TArbeit {
   public:
    explicit TArbeit(TSitzungsFenster* f) : f_(f) { f_->BeginneArbeit(); }
    ~TArbeit() { f_->EndeArbeit(); }
    Q_DISABLE_COPY_MOVE(TArbeit)

   private:
    TSitzungsFenster* f_;
  };
};

// The work of one open calendar beside the window that shows it: its lock and the questions
// around it, the watch on its folder and file, the whole-file check and what follows it, the
// write policy given to the calendar object (the backup service's copies) with the copy made
// on leaving, the merge of conflict copies. Made when a calendar is opened or created, dropped
// when it is left; the window only shows and dispatches. Questions go through the settings
// object's message sink, as every message of the window does.
class TKalenderSitzung final : public QObject {
  Q_OBJECT

 public:
  // `fenster`, `speicher` (the window's store of the shown day) and `sicherungen` (the
  // program's backup service) outlive the session.
  TKalenderSitzung(TSitzungsFenster& fenster, TTagesSpeicher& speicher,
                   TSicherungsDienst& sicherungen);
  ~TKalenderSitzung() override;
  Q_DISABLE_COPY_MOVE(TKalenderSitzung)

  // The calendar file the settings name, empty when none.
  static QString AktuellerKalender();

  // Whether the open calendar is only read (chosen, not writable, or damaged).
  bool NurLesen() const;
  // Whether the last check found the calendar shown damaged: nothing is written to it.
  bool Beschaedigt() const;
  // Whether the whole-file check of the open calendar has ended and what follows it (the
  // offer of a backup, the indexes of a sound file opened for writing) has run.
  bool Geprueft() const;
  // The window's connection was opened, or failed to (`offen`): a newly opened file is
  // checked, a damaged one's backup offered when the user still has to be asked, the file
  // watched.
  void Geoeffnet(bool offen);
  // Opened again after "Nein" to its backup: asked again.
  void FrageWieder();
  // Another file lies at the path now (a restored backup): its check starts when it is opened.
  void VergissPruefung(const QString& kalender);
  // Another file lies at the open calendar's path now: its whole check starts anew.
  void PruefeNeu();
  // The window's long jobs have ended: the check's end that waited for them is taken.
  void NachArbeit();
  // The calendar is left (closed, another opened, the end): a copy when it was written to,
  // the check stopped, the lock given back.
  void Verlasse();

  // Before a calendar is opened: takes its lock, or asks what to do when another program or
  // computer holds it, or opens it read-only when it cannot be written. False: not opened.
  bool WaehleSchreibart(const QString& datei);
  // A new calendar is ours; a lock nobody can take leaves it writable all the same.
  void SperreNeu(const QString& datei);
  bool HatSperre() const { return sperre_ != nullptr; }
  void GibSperre();
  // The lock was taken away or replaced while the calendar was open: taken back, or the user
  // chooses. False when the user chose to close the calendar; the window does that.
  bool NimmSperreWieder();

  // Watches the calendar's folder and file for a change or a rename over it.
  void Beobachte();
  // What happened to the open calendar from outside since the window last looked: a change
  // or a file renamed over it, and whether its lock was taken away.
  struct TAussen {
    Tkdmod::TDateiAenderung art = Tkdmod::TDateiAenderung::Keine;
    bool sperreWeg = false;
  };
  TAussen Aussen() const;
  // The window has shown the file as it is now: taken as seen, watched anew.
  void Gesehen();

  // Offers to merge conflict copies of sync clients found beside the calendar.
  void BieteZusammenfuehrungAn();

 Q_SIGNALS:
  // The folder or file changed, and the burst of a sync client is over: the window looks
  // (PruefeAussen), from the event loop.
  void AussenGeaendert();

 private:
  // The lock is held elsewhere: "Schreibgeschützt öffnen", "Trotzdem öffnen" or "Abbrechen".
  // Returns 0 read-only, 1 writable, 2 cancelled.
  int FrageBeiSperre(std::unique_ptr<TKalenderSperre> sperre);
  void Zusammenfuehren(const QStringList& kopien);
  // The whole-file check of a newly opened calendar runs beside the window; writes to it wait
  // for its end, and a calendar found damaged is never written to in this run.
  void StartePruefung(const QString& kalender);
  void BeendePruefung(bool abbrechen);
  void PruefungFertig(bool anbieten);
  // Offers the newest backup for the damaged calendar shown.
  void BieteWiederherstellungAn();

  TSitzungsFenster& f_;
  TTagesSpeicher& speicher_;
  TSicherungsDienst& sicherungen_;
  std::unique_ptr<TKalenderSperre> sperre_;
  QFileSystemWatcher* waechter_ = nullptr;
  QTimer* aussenTimer_ = nullptr;
  struct TPruefung;
  std::unique_ptr<TPruefung> pruefung_;
  // What the program's window does around every write to its calendar: the whole-file check
  // awaited, no write to a damaged calendar, the backup service's copies.
  class TFensterPolitik;
  std::unique_ptr<TFensterPolitik> politik_;
  // The calendar the last check found damaged, and whether the user still has to be asked.
  QString beschaedigt_;
  bool angebotOffen_ = false;
  bool imSchreiben_ = false;
  // The check ended during a long job of the window; taken at its end.
  bool pruefungWartet_ = false;
};
