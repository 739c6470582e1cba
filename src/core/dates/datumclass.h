#pragma once

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

class TSortierteListe;

// Reads the lines of private days for a date object that holds only their dates: given by the
// store that read the dates (LadePrivateTage in core/store/privatetage.h), so the date code
// itself never reads a calendar.
struct TPrivateZeilenLeser {
  // The lines on one month and day ("MM-DD"), in the order and without the duplicates of the
  // whole list.
  std::function<QStringList(const QString& monatTag)> amTag;
  // Every line; none when they could not be read (the reader has told the user).
  std::function<QStringList()> alle;
};

// Day numbers, weekdays and the dates of the 36 built-in holidays: static, pure functions of
// their arguments, all Gregorian. Holiday numbers: 0-15 fixed days, 16-35 movable days.
// Weekday numbers run 0 Sunday to 6 Saturday; day numbers 1 (1 January) to 365/366.
// An object holds the private days of the open calendar as the store hands them over and
// puts them into the holiday text of a day and the list of a year; the main window owns the
// one its panel, label and holiday dialog use.
class TDatumClass {
 public:
  TDatumClass() = default;
  Q_DISABLE_COPY_MOVE(TDatumClass)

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

  // --- the private days of the open calendar
  // The private days held are those of the open calendar; every use below ignores them while
  // this is false. Set from the result of loading them, false after the close.
  bool FTageLoaded() const { return fTageLoaded_; }
  void setFTageLoaded(bool ja) { fTageLoaded_ = ja; }
  // Every line (PrivatZeile), sorted without regard to case, an equal line only once; empty
  // while only the dates are held.
  const QStringList& FTageSorted() const { return fTageSorted_; }
  void setFTageSorted(const QStringList& zeilen);
  // Only the month and day ("MM-DD") of every private day, sorted, while the lines are read
  // through `leser` as they are needed (FTageNurDaten).
  const QStringList& FTageDaten() const { return fTageDaten_; }
  bool FTageNurDaten() const { return fTageNurDaten_; }
  void setFTageDaten(const QStringList& monatTage, TPrivateZeilenLeser leser);
  // The lines of rows already read (stored date, stored text), `jahr` in front of each, as
  // the command-line tool reads them together with one day's entries. True when there was
  // one. Throws EZfFehler for a stored date that is none.
  bool SetzePrivateTage(int jahr, const QList<QPair<QString, QString>>& tage);
  // Forgets every private day; FTageLoaded stays as it is.
  void LeereFTage();

  // The holiday text of one date: movable days, then fixed days, then the private days
  // (while FTageLoaded), joined by CR LF. Empty when nothing falls on the date.
  QString FeiertagsText(const QDate& datum) const;
  // The days of the month on which a private day falls, bit 0 for the 1st (as the holiday
  // text decides: month and day alone); 0 while none are loaded.
  quint32 PrivateTageImMonat(int jahr, int monat) const;
  // Adds the holiday lines of `jahr` of the chosen kinds to `liste` and returns true. Private
  // days are added only while FTageLoaded; when only their dates are held, the whole list is
  // read now and kept. Throws EZfFehler for a year outside 1 to 9999.
  bool BerechneFeiertage(int jahr, bool feste, bool bewegliche, bool privat,
                         TSortierteListe& liste);

 private:
  QStringList fTageSorted_, fTageDaten_;
  TPrivateZeilenLeser leser_;
  bool fTageNurDaten_ = false;
  bool fTageLoaded_ = false;
};

// The line of one private day as the lists hold it (PrivateTage): `jahr`, the month and day
// of the stored date `datum` (JJJJ-MM-TT), the stored text on one line and the stored year.
// Throws EZfFehler when `datum` is no such date.
QString PrivatZeile(int jahr, const QString& datum, const QString& text);
// Month and day ("MM-DD") of a stored date; throws EZfFehler when it is no such date.
QString PrivatMonatTag(const QString& datum);

// The year check of the holiday list: exactly four characters, a whole number, 1583 or later
// (earlier years are not Gregorian everywhere). Throws EZfFehler with the message to show.
int PruefeJahr(const QString& text);
