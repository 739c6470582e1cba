#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string_view>

class QIODevice;
class TFortschritt;

// A write to a file failed; errno of the failure (0 when unknown).
struct ESchreibFehler {
  int fehlernummer;
};

// Whether `t` is well-formed UTF-8: no encoded surrogates, no overlong forms.
bool GueltigesUtf8(std::string_view t);

// Writes `datei` through a hidden temporary file beside it, on the disk before it gets the
// name. Without `ersetzen` a file that is there is never touched; with it only a regular file
// is replaced. `inhalt` writes and returns false or throws (EZfFehler, ESchreibFehler) when it
// failed; then no file is left. Nothing on success, else the reason (empty when `inhalt`
// returned false or the reason is unknown).
std::optional<QString> SchreibeUeberTeil(const QString& datei,
                                         const std::function<bool(QIODevice&)>& inhalt,
                                         bool ersetzen);

// SQL dumps of the open calendar (connection kalConn of the data module): one statement per
// line, CR LF after every line, UTF-8 without byte-order mark.

// The section writers close the calendar query first and read with statements of their own.
// They write to `aus` in large blocks and throw EZfFehler when a statement or a write fails;
// the result is true when they finished.
bool SchreibeSchema(QIODevice& aus);
// With `f` each row written counts one (see ZaehleExportZeilen), and they throw EAbgebrochen
// when the user stops.
bool SchreibeKontakte(QIODevice& aus, TFortschritt* f = nullptr);
bool SchreibeEintraege(QIODevice& aus, TFortschritt* f = nullptr);
bool SchreibeBesondereTage(QIODevice& aus, TFortschritt* f = nullptr);

// Create `datei` and write the full dump, or the dump of contacts and special days (category
// 22 only). An existing file is never touched. Every failure has been shown through
// ZeigeFehler when they return false; the success box is the caller's. With `f` they report
// the rows written; stopped there, no file is left and a note says so.
// Gives a finished temporary file its final name, never over a file that is there: a file that
// appeared since the check stays as it is. False with errno set when that failed.
bool GibNamen(const QByteArray& teil, const QByteArray& ziel);
bool ExportKalender(const QString& datei, TFortschritt* f = nullptr);
bool ExportKontakteFeiertage(const QString& datei, TFortschritt* f = nullptr);
// The rows the full dump (or the one of contacts and special days) writes, when an index
// counts them without reading the entries; 0 when not known.
qint64 ZaehleExportZeilen(bool nurBesondereTage);

// Runs `datei` against the open calendar in one transaction and marks the file as a calendar
// again. Only the statement kinds a dump holds may run, on the calendar's three tables. On
// failure everything is rolled back, the calendar is as before and the error (with the line
// number) has been shown. The caller reloads categories, highest index, private days and the
// shown entries afterwards, whatever the result. With `f` it reports the bytes of the file
// read; stopped there, everything is rolled back and a note (no error) says so.
bool ImportDump(const QString& datei, TFortschritt* f = nullptr);

// What an import would replace: the entries and contacts of the open calendar, counted in it.
// Throws EZfFehler.
struct TKalenderInhalt {
  qint64 eintraege = 0, kontakte = 0;
  bool Leer() const { return eintraege == 0 && kontakte == 0; }
};
TKalenderInhalt ZaehleInhalt();

enum class TDumpArt { Kalender, KontakteFeiertage };
// The proposed file name from the clock Jetzt(): "kalback 2022_07_23 14_05.sql" or
// "kontfeier 2022_07_23 14_05.sql".
QString DumpDateiName(TDumpArt art);
