#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <memory>

#include "core/kalender/kalender.h"
#include "core/kalender/verbindung.h"

class TFortschritt;

// The data module: three connection sets to the calendar file (calendar, search, contacts).
// The helpers for any connection are its base's (Tkdmod::Ausfuehren is TSqlZugriff's).
// None connects on creation; the calendar's opens with the calendar and stays open until it is
// closed, the search's and the contacts' while their dialog is open.
class Tkdmod : public TKalenderVerbindung {
 public:
  Tkdmod();
  ~Tkdmod();
  Q_DISABLE_COPY_MOVE(Tkdmod)

  QSqlDatabase kalConn() const { return QSqlDatabase::database(kalName_, false); }
  QSqlDatabase suchConn() const { return QSqlDatabase::database(suchName_, false); }
  QSqlDatabase konConn() const { return QSqlDatabase::database(konName_, false); }
  QSqlQuery& kalQry() { return *kalQry_; }
  QSqlQuery& suchQry() { return *suchQry_; }
  QSqlQuery& konQry() { return *konQry_; }
  // The open calendar with its write door; every write to it goes through Kalender().
  TOffenerKalender& Kalender() { return kalender_; }

  // Opens an existing calendar file on the connection as TKalenderVerbindung does, read-only
  // while the open calendar is (TOffenerKalender::NurLesen).
  static void OeffneKalenderDatei(QSqlDatabase db, QSqlQuery& q, const QString& datei);
  // Moves the connection to the file now at its path, after telling the open calendar's policy
  // (VorDemNeuverbinden) while the old state can still be read. Throws EZfFehler when the new
  // file is no calendar; the connection is closed then.
  static void VerbindeNeu(QSqlDatabase db, QSqlQuery& q);
  // On a calendar opened for writing, adds the program's own indexes (HatZusatzIndexe) in a
  // write of their own (no backup: nothing stored changes). False when the calendar is only
  // read; throws EZfFehler when it fails. With `f` it reports while it works (the share is not
  // known); stopped there, it rolls back and throws EAbgebrochen.
  static bool ErgaenzeZusatzIndexe(QSqlDatabase db, QSqlQuery& q, TFortschritt* f = nullptr);

 private:
  QString kalName_, suchName_, konName_;
  TOffenerKalender kalender_;
  std::unique_ptr<QSqlQuery> kalQry_, suchQry_, konQry_;
};

// Adds an entry with its stored text (KodiereText) in one statement, one write through the
// calendar's door: the
// index is the highest one plus 1, taken inside the statement. Returns the new index once the
// write is committed. Throws EZfFehler, having written nothing, for a date that is none, a
// category outside 1 to 22, a calendar whose highest index is MaxIndex, or a failed write.
qint64 FuegeEintragEin(const TOffenerKalender& kalender, QSqlDatabase db, QSqlQuery& q,
                       const QString& datum, int kategorie, const QString& gespeicherterText);

// The one instance, made at start-up (and by tests and the command-line tool).
extern Tkdmod* kdmod;
