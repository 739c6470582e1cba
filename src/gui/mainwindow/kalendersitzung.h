#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "core/kalender/kaldatmod.h"

class QFileSystemWatcher;
class QTimer;
class TKalenderSperre;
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
  virtual void ZeigeStatus(bool offen) = 0;
  // A line in the window's status strip.
  virtual void ZeigeHinweis(const QString& text) = 0;
};

// The work of one open calendar beside the window that shows it: its lock and the questions
// around it, the watch on its folder and file. Made when a calendar is opened or created,
// dropped when it is left; the window only shows and dispatches. Questions go through the
// settings object's message sink, as every message of the window does.
class TKalenderSitzung final : public QObject {
  Q_OBJECT

 public:
  // `fenster` and `speicher` (the window's store of the shown day) outlive the session.
  TKalenderSitzung(TSitzungsFenster& fenster, TTagesSpeicher& speicher);
  ~TKalenderSitzung() override;
  Q_DISABLE_COPY_MOVE(TKalenderSitzung)

  // The calendar file the settings name, empty when none.
  static QString AktuellerKalender();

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

  TSitzungsFenster& f_;
  TTagesSpeicher& speicher_;
  std::unique_ptr<TKalenderSperre> sperre_;
  QFileSystemWatcher* waechter_ = nullptr;
  QTimer* aussenTimer_ = nullptr;
};
