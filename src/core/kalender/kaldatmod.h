#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>

#include "core/kalender/kalender.h"

struct sqlite3;
class TFortschritt;

// The data module: three connection sets to the calendar file (calendar, search, contacts).
// None connects on creation; the calendar's opens with the calendar and stays open until it is
// closed, the search's and the contacts' while their dialog is open.
class Tkdmod {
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

  // Whether connections opened from now on live long and read the same pages again (the
  // window's): they keep a larger page cache than a command-line run that reads once.
  static void setLangLebig(bool ja);
  // Opens the connection on an existing file; with `anlegen` the file may be created.
  // A name that does not exist is never created otherwise. With `nurLesen` SQLite opens the
  // file read-only, so not a byte of it can change. Throws EZfFehler.
  static void Verbinde(QSqlDatabase db, const QString& datei, bool anlegen = false,
                       bool nurLesen = false);
  // Opens an existing calendar file on the connection and proves it is one of the program's
  // calendars (both identity values, a readable schema); its LIKE then ignores case for every
  // letter (RegistriereTextvergleich). Throws EZfFehler; the caller closes.
  // Read-only while the open calendar is (TOffenerKalender::NurLesen).
  static void OeffneKalenderDatei(QSqlDatabase db, QSqlQuery& q, const QString& datei);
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
  // Moves the connection to the file now at its path, after telling the open calendar's policy
  // (VorDemNeuverbinden) while the old state can still be read. Throws EZfFehler when the new
  // file is no calendar; the connection is closed then.
  static void VerbindeNeu(QSqlDatabase db, QSqlQuery& q);
  // The text of a write refused because the calendar is open read-only.
  static QString NurLesenText();
  // Runs a statement on the query with `werte` bound to its placeholders (?) in order; throws
  // EZfFehler with the driver's message. Every value from a user, a file or another program
  // goes this way, never into the statement text.
  static void Ausfuehren(QSqlQuery& q, const QString& sql, const QVariantList& werte = {});
  // The first column of the first row as a number; the query is finished afterwards.
  static qint64 LeseZahl(QSqlQuery& q, const QString& sql, const QVariantList& werte = {});
  // The value as it is bound: a text is never NULL (a null QString binds as empty text, as
  // the quoted literal '' did), and a lone surrogate, which SQLite's UTF-16 reader would merge
  // with the next character, becomes U+FFFD as in Qt's own UTF-8 conversion.
  static QVariant BindeWert(const QVariant& wert);
  // A read transaction, so several statements see one state; throws EZfFehler. Writes begin
  // only at the calendar's door (TOffenerKalender).
  static void BeginneLesen(QSqlDatabase db);
  // Ends a read transaction, keeping what it made in the connection's temporary tables.
  static void BeendeLesen(QSqlDatabase db);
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
  // every entry. Purely
  // additive (named so no calendar's own index can be meant); the dump never contains them.
  static bool HatZusatzIndexe(sqlite3* h);
  // Creates those missing, inside the transaction the caller holds. Throws EZfFehler.
  static void LegeZusatzIndexeAn(sqlite3* h);
  // On a calendar opened for writing, adds them in a write of their own (no backup: nothing
  // stored changes). False when the calendar is only read; throws EZfFehler when it fails.
  // With `f` it reports while it works (the share is not known); stopped there, it rolls
  // back and throws EAbgebrochen.
  static bool ErgaenzeZusatzIndexe(QSqlDatabase db, QSqlQuery& q, TFortschritt* f = nullptr);
  // Whether a transaction is open on the connection.
  static bool InTransaktion(QSqlDatabase db);
  // The SQLite handle behind an open connection (nullptr when closed).
  static sqlite3* Handle(QSqlDatabase db);
  // The message of the last failure on a connection or query, or on a handle: for the
  // failures a user can do something about a German sentence first, the engine's text after it.
  static QString FehlerText(const QSqlError& e);
  static QString FehlerText(sqlite3* h);
  static QString SqliteFehlerText(int code, const QString& engineText);
  // A failed file operation (errno) in German, the system's text after it.
  static QString DateiFehlerText(int fehlernummer);
  // What an exception says; running out of memory in German.
  static QString AusnahmeText(const std::exception& e);

  // Entry and contact indexes are 32-bit numbers in the program.
  static constexpr qint64 MaxIndex = 2147483647;
  // Whether `datum` is a date of the calendar as stored: JJJJ-MM-TT, year 1 to 9999.
  static bool IstDatumText(std::string_view datum);
  // Why a stored entry is refused, said alike wherever rows come from outside (a dump, a copy).
  static QString KategorieFehler(const QString& wert);
  static QString KeinDatumFehler(const QString& wert);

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
