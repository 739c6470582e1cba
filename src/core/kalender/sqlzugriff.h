#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <exception>
#include <string_view>

struct sqlite3;

// Statements, read transactions and the German error texts on a connection to a calendar
// file: what every layer that reads a calendar needs, the text index's build included, without
// knowing which file the connection is on or which calendar is open.
class TSqlZugriff {
 public:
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
  // Whether a transaction is open on the connection.
  static bool InTransaktion(QSqlDatabase db);
  // The SQLite handle behind an open connection (nullptr when closed).
  static sqlite3* Handle(QSqlDatabase db);

  // The message of the last failure on a connection or query, or on a handle: for the
  // failures a user can do something about a German sentence first, the engine's text after it.
  static QString FehlerText(const QSqlError& e);
  static QString FehlerText(sqlite3* h);
  static QString SqliteFehlerText(int code, const QString& engineText);
  // A failed begin, commit or rollback: Qt's transaction errors carry no result code, the
  // handle still has the one of the failure.
  static QString TransaktionsFehler(QSqlDatabase db);
  // A failed file operation (errno) in German, the system's text after it.
  static QString DateiFehlerText(int fehlernummer);
  // What an exception says; running out of memory in German.
  static QString AusnahmeText(const std::exception& e);
  // The text of a write refused because the calendar is open read-only.
  static QString NurLesenText();

  // Entry and contact indexes are 32-bit numbers in the program.
  static constexpr qint64 MaxIndex = 2147483647;
  // Whether `datum` is a date of the calendar as stored: JJJJ-MM-TT, year 1 to 9999.
  static bool IstDatumText(std::string_view datum);
  // Why a stored entry is refused, said alike wherever rows come from outside (a dump, a copy).
  static QString KategorieFehler(const QString& wert);
  static QString KeinDatumFehler(const QString& wert);
};
