#pragma once

#include <QDateTime>
#include <QLockFile>
#include <QString>
#include <memory>

// Who holds a calendar's lock file.
struct TSperrInhaber {
  qint64 pid = 0;
  QString rechner;
  QString programm;
  QDateTime seit;  // when the lock file was written (local time); invalid when unknown
  bool gueltig = false;
};

// The lock file beside a calendar (NAME.db.lock) that says which program on which computer has
// it open for writing. It lies in the calendar's folder so that a sync client carries it to
// the other computers along with the calendar. A lock of a process of this computer that is
// gone is taken over; a lock of another computer never expires on its own (its owner may only
// be offline), the user decides.
class TKalenderSperre {
 public:
  enum class TErgebnis {
    Genommen,   // held by us now
    Belegt,     // another process or computer holds it (Inhaber())
    Unmoeglich  // the folder takes no lock file (read-only, full, …): Fehler() says why
  };

  explicit TKalenderSperre(const QString& kalender);
  ~TKalenderSperre();
  Q_DISABLE_COPY_MOVE(TKalenderSperre)

  static QString Pfad(const QString& kalender) { return kalender + QStringLiteral(".lock"); }
  const QString& Kalender() const { return kalender_; }

  // A lock file that is no plain file of a few lines (a link, a FIFO, a device) is never read
  // nor replaced: Unmoeglich.
  TErgebnis Nimm();
  // Removes another computer's lock (the user said it is not in use) and takes it. A lock held
  // by a live process of this computer stays: Belegt.
  TErgebnis Uebernimm();
  void Gib();
  bool Gehalten() const { return gehalten_; }
  // Whether the lock file is still the one we wrote: false when it was removed, or replaced
  // (a sync client brought another computer's lock). Only meaningful while Gehalten().
  bool NochUnsere() const;

  // Names cleared of control characters and cut to a sane length.
  TSperrInhaber Inhaber() const;
  QString Fehler() const { return fehler_; }
  // "Der Kalender „privat.db“ ist seit 16.12.2026, 21:05 Uhr auf dem Rechner „laptop“ mit
  // zeitfalke (Prozess 4711) zum Schreiben geöffnet."
  static QString InhaberText(const QString& kalender, const TSperrInhaber& inhaber);

 private:
  QString kalender_;
  std::unique_ptr<QLockFile> datei_;
  bool gehalten_ = false;
  QByteArray inhalt_;  // what we wrote, to see a replaced lock
  QString fehler_;
  bool NochUnsereDatei() const;
  // False, with Fehler() set, when the lock file is a link, a FIFO, a device or too large.
  bool DateiBrauchbar();
};
