#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <limits>

#include "core/settings/meldung.h"

struct sqlite3;

// How far a long job is, and whether the user asked to stop it. A job calls Beginne for each
// of its steps and Melde as often as it likes (every row, every line): only the first call
// after a short interval, and the one that reaches the total, are passed to Zeige. The window
// shows a progress dialog, the command-line tool a line on a terminal; without one a job runs
// as it always did.
class TFortschritt {
 public:
  TFortschritt();
  virtual ~TFortschritt();
  TFortschritt(const TFortschritt&) = delete;
  TFortschritt& operator=(const TFortschritt&) = delete;

  // A new step: what is done now, and how much there is of it (0: not known).
  void Beginne(const QString& text, qint64 gesamt);
  // False once the user asked to stop; from then on for good.
  bool Melde(qint64 getan) {
    if (getan < naechste_) return weiter_;
    return Pruefe(getan);
  }
  // Counts `n` more done, for jobs that go in steps of one (rows written).
  bool Weiter(qint64 n = 1) { return Melde(stand_ += n); }
  // For callers that call seldom anyway (engine steps, pages, waits): the clock is looked at
  // every time, also when `getan` does not move.
  bool MeldeSelten(qint64 getan) { return Pruefe(getan); }
  bool Abgebrochen() const { return !weiter_; }
  const QString& Text() const { return text_; }
  qint64 Gesamt() const { return gesamt_; }

  // Milliseconds between two calls of Zeige (tests set 0).
  static void setTakt(int ms);

 protected:
  // Shows the state; false stops the job. Runs on the job's thread.
  virtual bool Zeige(const QString& text, qint64 getan, qint64 gesamt);
  // Asked at every report, between the showings: true stops the job at once.
  virtual bool Gestoppt() const { return false; }

 private:
  bool Pruefe(qint64 getan);

  QString text_;
  qint64 gesamt_ = 0;
  qint64 schritt_ = 1;
  qint64 stand_ = 0;
  qint64 naechste_ = 0;
  qint64 gezeigt_ = -1;
  qint64 letzteZeit_ = std::numeric_limits<qint64>::min() / 2;
  bool weiter_ = true;
  QElapsedTimer uhr_;
};

// A job stopped on the user's word: nothing of it stays. Callers that report failures with
// ZeigeFehler tell this one as a plain note instead.
class EAbgebrochen : public EZfFehler {
 public:
  explicit EAbgebrochen(const QString& text) : EZfFehler(text) {}
};

// The row hook a connection has of its own (the search index follows every write with one):
// a statement's progress that counts rows hands each on to it and gives it back afterwards.
// `f` nullptr: the connection has none.
using TZeilenHook = void (*)(void*, int, const char*, const char*, long long);
void MeldeZeilenHook(sqlite3* h, TZeilenHook f, void* p);

// While it lives, a statement on the connection reports through `f` (SQLite's progress
// handler: every few thousand steps of the engine) and is interrupted when the user stops;
// the statement then fails with SQLITE_INTERRUPT and its transaction is the caller's to roll
// back. With `zeilenGesamt` the rows the statement changes are counted as the share done
// (update hook); else the share is not known. Nothing happens without `f`.
class TSqlFortschritt {
 public:
  TSqlFortschritt(sqlite3* h, TFortschritt* f, qint64 zeilenGesamt = 0);
  ~TSqlFortschritt();
  TSqlFortschritt(const TSqlFortschritt&) = delete;
  TSqlFortschritt& operator=(const TSqlFortschritt&) = delete;
  bool Abgebrochen() const { return f_ && f_->Abgebrochen(); }

 private:
  static int Handler(void* p);
  static void Zeile(void* p, int art, const char* db, const char* tabelle, long long schluessel);

  sqlite3* h_;
  TFortschritt* f_;
  qint64 zeilen_ = 0;
  bool zaehlen_;
  TZeilenHook vorherHook_ = nullptr;
  void* vorherDaten_ = nullptr;
};
