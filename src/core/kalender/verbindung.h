#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <functional>

#include "core/kalender/sqlzugriff.h"

struct sqlite3;

// A connection to a calendar file: opening it as one of the program's calendars, which file it
// is on and what happened to that file since, the commit that tells the text index and the
// rollback that leaves the file as it was. It knows no open calendar: whether to open read-only
// and whom to tell before a reconnect are the caller's.
class TKalenderVerbindung : public TSqlZugriff {
 public:
  // Whether connections opened from now on live long and read the same pages again (the
  // window's): they keep a larger page cache than a command-line run that reads once.
  static void setLangLebig(bool ja);
  // Opens the connection on an existing file; with `anlegen` the file may be created.
  // A name that does not exist is never created otherwise. With `nurLesen` SQLite opens the
  // file read-only, so not a byte of it can change. Throws EZfFehler.
  static void Verbinde(QSqlDatabase db, const QString& datei, bool anlegen = false,
                       bool nurLesen = false);
  // Verbinde for an existing file that may be encrypted: one met without its secret is asked
  // for (KryptoVfs::Frage), again after a wrong one while someone answers. Throws EZfFehler.
  static void VerbindeMitSchluessel(QSqlDatabase db, const QString& datei, bool nurLesen);
  // Opens an existing calendar file on the connection and proves it is one of the program's
  // calendars (both identity values, a readable schema); its LIKE then ignores case for every
  // letter (RegistriereTextvergleich). Throws EZfFehler; the caller closes.
  static void OeffneKalenderDatei(QSqlDatabase db, QSqlQuery& q, const QString& datei,
                                  bool nurLesen);
  // When the last call on `h` failed because the file layer refused the journal beside the
  // encrypted calendar `datei` (not written with its key: another calendar's, or damaged), what
  // the user is told; else empty. Neither the calendar nor the journal was changed then.
  static QString AbgelehntesJournal(sqlite3* h, const QString& datei);
  // Whether the file the connection was opened on is no longer the one at its path: another
  // file was renamed over it (as sync clients do), or it was deleted or moved away. Writes
  // through the connection would then go into a file nobody will ever read again.
  static bool Ersetzt(QSqlDatabase db);
  // What happened to the file since the connection last looked (open, own commit, Merke):
  // Geschrieben when another connection committed to it (the connection reads that on its
  // own), Ersetzt when it must reconnect: another file lies at the path, or the bytes changed
  // without a commit SQLite could see (a rewrite in place).
  enum class TDateiAenderung { Keine, Geschrieben, Ersetzt };
  static TDateiAenderung Veraendert(QSqlDatabase db);
  // Takes the file as it is now as seen.
  static void Merke(QSqlDatabase db);
  // Counts the connects of a connection name: what was read through an earlier one is stale.
  static quint64 Generation(QSqlDatabase db);
  // Moves the connection to the file now at its path. `vorher` is called with the old
  // connection while its state can still be read. Throws EZfFehler when the new file is no
  // calendar; the connection is closed then.
  static void VerbindeNeu(QSqlDatabase db, QSqlQuery& q, bool nurLesen,
                          const std::function<void(sqlite3* alterStand)>& vorher = {});
  // Commits what the connection holds (the door's end, a read transaction); throws EZfFehler.
  static void Bestaetige(QSqlDatabase db);
  // After a failed write: leaves the file exactly as before the transaction. Where SQLite
  // ended the transaction itself or could not roll it back (a full disk, an I/O error), the
  // journal beside the file still holds the old pages; the connection is then reopened and
  // read, which rolls that journal back. Throws EZfFehler when the file could not be restored.
  static void Verwirf(QSqlDatabase db);
  // SQLite's quick check of the whole file and the range of both indexes; throws EZfFehler on
  // damage. It reads every page (about half a second for a million entries), so it is for the
  // command-line tool, not for every open of the window.
  // Without `ganz` only the cheap part: the index ranges, a step down each key's tree.
  static void PruefeDatei(QSqlQuery& q, bool ganz = true);
  // Two indexes of the program's own beside the file's schema, on TAGEBUCH's date and on
  // category and date: a day and the private days' dates are then found without reading
  // every entry. Purely additive (named so no calendar's own index can be meant); the dump
  // never contains them.
  static bool HatZusatzIndexe(sqlite3* h);
  // Creates those missing, inside the transaction the caller holds. Throws EZfFehler.
  static void LegeZusatzIndexeAn(sqlite3* h);
};
