#pragma once

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

class TSortierteListe;

// Day numbers, weekdays and the dates of the 36 built-in holidays. Pure functions of their
// arguments, all Gregorian. Holiday numbers: 0-15 fixed days, 16-35 movable days.
// Weekday numbers run 0 Sunday to 6 Saturday; day numbers 1 (1 January) to 365/366.
class TDatumClass {
 public:
  // Stored text of fixed day 0-15 (with its "MM-DD, " prefix), else the fallback text.
  static QString FesterTagText(int nr);
  // Text of movable day 16-35, else the fallback text.
  static QString BeweglicherTagText(int nr);
  static QString UnbekannterFeiertag();

  static int IstSchaltjahr(int jahr);
  static int TagNummer(int jahr, int monat, int tag);
  static int Wochentag(int jahr, int tagNr);
  static int MonatVonTagNummer(int jahr, int tagNr);
  static int TagVonTagNummer(int jahr, int tagNr);
  // The last day with the given weekday strictly before tagNr (a match on tagNr itself is
  // one week earlier).
  static int WochentagVor(int jahr, int tagNr, int wochentag);
  static int OsterTagNummer(int jahr);

  // The date operations throw EZfFehler for a number outside their range ("Unbekannter
  // Feiertag.") and for a date outside the years 1 to 9999.
  static QDate OsterDatum(int jahr, int nr);
  static QDate AdventDatum(int jahr, int nr);
  static QDate FestesDatum(int jahr, int nr);
  static QDate MuttertagDatum(int jahr);
  // Nr 34 gives the begin of summer time, any other number its end.
  static QDate SommerzeitDatum(int jahr, int nr);
  // The one entry point for every holiday number 0-35.
  static QDate FeiertagDatum(int jahr, int nr);

  // The date of day number tagNr in jahr; throws EZfFehler outside the years 1 to 9999.
  static QDate DatumVonTagNummer(int jahr, int tagNr);
  // The date (jahr, monat, tag); throws EZfFehler when there is no such day in 1 to 9999.
  static QDate BaueDatum(int jahr, int monat, int tag);
};

// The holiday text of one date: movable days, then fixed days, then the loaded private days
// (while FTageLoaded), joined by CR LF. Empty when nothing falls on the date.
QString FeiertagsText(const QDate& datum);

// Rebuilds optionen->FTageSorted() from the category-KatMaxIndex entries of the open calendar
// (calendar connection), `jahr` in front of each line. True when at least one private day was
// loaded; the caller stores the result in FTageLoaded. Failures are shown through ZeigeFehler
// and give false.
bool LadePrivateTage(int jahr);
// The same from rows already read (stored date, stored text), as the command-line tool reads
// them together with one day's entries.
bool SetzePrivateTage(int jahr, const QList<QPair<QString, QString>>& tage);

// The days of the month on which a loaded private day falls, bit 0 for the 1st (as the
// holiday text decides: month and day alone).
quint32 PrivateTageImMonat(int jahr, int monat);

// Adds the holiday lines of `jahr` of the chosen kinds to `liste` and returns true. Private
// days are added only while FTageLoaded. Throws EZfFehler for a year outside 1 to 9999.
bool BerechneFeiertage(int jahr, bool feste, bool bewegliche, bool privat, TSortierteListe& liste);

// The year check of the holiday list: exactly four characters, a whole number, 1583 or later
// (earlier years are not Gregorian everywhere). Throws EZfFehler with the message to show.
int PruefeJahr(const QString& text);
