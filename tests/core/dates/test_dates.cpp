/*
 * Checks the date class against independent references: day-number arithmetic and weekdays against
 * QDate for every day of the years 1 to 9999, and Easter against a second computus. It also checks
 * each numbered holiday against its rule, the texts and sorted year lists built from fixed,
 * movable and private days, and the year check PruefeJahr. Most checks call static members; tests
 * that need state build their own object. Private days are shown only after setFTageLoaded(true),
 * and the full private list is read lazily, once.
 */
#include <QTest>

#include "core/dates/datumclass.h"
#include "core/settings/meldung.h"
#include "core/settings/textformen.h"

using D = TDatumClass;

namespace {

// Gregorian Easter after Meeus/Jones/Butcher: a second, independent computus to check against.
QDate OsternNachMeeus(int y) {
  // Worked for 2024: a=10, b=20, c=24, d=5, e=0, f=1, g=6, h=214%30=4, i=6, k=0, l=40%7=5, m=0.
  const int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4;
  const int f = (b + 8) / 25, g = (b - f + 1) / 3;
  const int h = (19 * a + b - d - g + 15) % 30;
  const int i = c / 4, k = c % 4;
  const int l = (32 + 2 * e + 2 * i - h - k) % 7;
  const int m = (a + 11 * h + 22 * l) / 451;
  // For 2024, h+l-7m+114 = 123, so month 123/31 = 3 and day 123%31+1 = 31: 31 March, as in the
  // 2024 row of ostern_data.
  return QDate(y, (h + l - 7 * m + 114) / 31, (h + l - 7 * m + 114) % 31 + 1);
}

// On failure the result is the single line "false" rather than an empty list, so QCOMPARE shows
// the failure instead of matching an expected empty list.
QStringList Liste(TDatumClass& d, int jahr, bool feste, bool bewegliche, bool privat) {
  TSortierteListe l;
  if (!d.BerechneFeiertage(jahr, feste, bewegliche, privat, l)) return {QStringLiteral("false")};
  return l.Zeilen();
}

// A fresh object has no private days loaded.
QStringList Liste(int jahr, bool feste, bool bewegliche, bool privat) {
  TDatumClass d;
  return Liste(d, jahr, feste, bewegliche, privat);
}
}  // namespace

class TestDates : public QObject {
  Q_OBJECT

 private slots:
  void tagesarithmetikStimmtMitQDate();
  void ostern_data();
  void ostern();
  void osternStimmtMitZweitemVerfahren();
  void jederFeiertagLiegtRichtig();
  void feiertagDatum_data();
  void feiertagDatum();
  void wochentagVor_data();
  void wochentagVor();
  void unbekannteNummern();
  void jahreslisteVollstaendig();
  void jahreslisteNachArt();
  void feiertagsText_data();
  void feiertagsText();
  void privateTageNurDaten();
  void pruefeJahr_data();
  void pruefeJahr();
};

// Day numbers, months, days and weekdays of every day of every year 1..9999 against Qt's own
// calendar.
void TestDates::tagesarithmetikStimmtMitQDate() {
  for (int y = 1; y <= 9999; ++y) {
    QDate d(y, 1, 1);
    QCOMPARE(D::IstSchaltjahr(y), QDate::isLeapYear(y) ? 1 : 0);
    // n is the day number within the year; the loop ends when addDays crosses into the next year.
    for (int n = 1; d.year() == y; ++n, d = d.addDays(1)) {
      // QDate counts Monday to Sunday as 1..7; %7 turns Sunday into 0, the convention Wochentag is
      // compared in.
      if (D::TagNummer(y, d.month(), d.day()) != n || D::MonatVonTagNummer(y, n) != d.month() ||
          D::TagVonTagNummer(y, n) != d.day() || D::Wochentag(y, n) != d.dayOfWeek() % 7)
        QFAIL(qPrintable(d.toString(Qt::ISODate)));
    }
  }
  // 2024 is a leap year: 31 + 29 + 1 = 61.
  QCOMPARE(D::TagNummer(2024, 3, 1), 61);
  // 1 January 2024 was a Monday, so the result is 1.
  QCOMPARE(D::Wochentag(2024, 1), 1);
}

// The rows include the earliest possible Easter (22 March) and the latest (25 April).
void TestDates::ostern_data() {
  QTest::addColumn<int>("jahr");
  QTest::addColumn<QDate>("ostern");
  QTest::newRow("1583") << 1583 << QDate(1583, 4, 10);
  QTest::newRow("1818 earliest") << 1818 << QDate(1818, 3, 22);
  QTest::newRow("1943 latest") << 1943 << QDate(1943, 4, 25);
  QTest::newRow("1981 epact 24") << 1981 << QDate(1981, 4, 19);
  QTest::newRow("2022") << 2022 << QDate(2022, 4, 17);
  QTest::newRow("2024") << 2024 << QDate(2024, 3, 31);
  QTest::newRow("2038 latest") << 2038 << QDate(2038, 4, 25);
  QTest::newRow("2076") << 2076 << QDate(2076, 4, 19);
  QTest::newRow("2285 earliest") << 2285 << QDate(2285, 3, 22);
  QTest::newRow("9999") << 9999 << QDate(9999, 3, 28);
}

void TestDates::ostern() {
  QFETCH(int, jahr);
  QFETCH(QDate, ostern);
  // OsterTagNummer is a day of the year: for 2024, 31 + 29 + 31 = 91.
  QCOMPARE(D::OsterTagNummer(jahr), ostern.dayOfYear());
  // Holiday number 20 is Easter Sunday.
  QCOMPARE(D::FeiertagDatum(jahr, 20), ostern);
}

void TestDates::osternStimmtMitZweitemVerfahren() {
  for (int y = 1; y <= 9999; ++y)
    if (D::FeiertagDatum(y, 20) != OsternNachMeeus(y)) QFAIL(qPrintable(QString::number(y)));
}

// Every holiday of every year lies in that year, on its weekday and in its window; none fails
// at the edges of the date range.
void TestDates::jederFeiertagLiegtRichtig() {
  // Weekday of the movable days 16..35 (0 Sunday).
  const int wochentage[] = {1, 3, 4, 5, 0, 1, 4, 0, 1, 4, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0};
  // Offsets from Easter for numbers 16..25, in order; index 4 (number 20) is Easter itself.
  const int osterAbstand[] = {-48, -46, -3, -2, 0, 1, 39, 49, 50, 60};
  for (int y = 1; y <= 9999; ++y) {
    const QDate ostern = D::FeiertagDatum(y, 20);
    // Every holiday number 0..35 is checked in every year, including the range edges 1 and 9999.
    for (int nr = 0; nr <= 35; ++nr) {
      const QDate d = D::FeiertagDatum(y, nr);
      bool gut = d.year() == y;
      if (nr >= 16) gut = gut && d.dayOfWeek() % 7 == wochentage[nr - 16];
      if (nr >= 16 && nr <= 25) gut = gut && ostern.daysTo(d) == osterAbstand[nr - 16];
      // Number 26 must be the Sunday between 18 and 24 December.
      if (nr == 26) gut = gut && d.month() == 12 && d.day() >= 18 && d.day() <= 24;
      // Number 33 must be a Sunday in May's first fourteen days, and never Pentecost Sunday.
      if (nr == 33) gut = gut && d.month() == 5 && d.day() <= 14 && d != ostern.addDays(49);
      // Numbers 34 and 35 must be the last Sunday of March and of October, since only those fall
      // on day 25 or later.
      if (nr == 34) gut = gut && d.month() == 3 && d.day() >= 25;
      if (nr == 35) gut = gut && d.month() == 10 && d.day() >= 25;
      if (!gut) QFAIL(qPrintable(QStringLiteral("%1 Nr %2: %3").arg(y).arg(nr).arg(d.toString())));
    }
  }
}

void TestDates::feiertagDatum_data() {
  QTest::addColumn<int>("jahr");
  QTest::addColumn<int>("nr");
  QTest::addColumn<QDate>("datum");
  // 2022: 25 December is a Sunday, so the fourth Advent is a week before it.
  QTest::newRow("4. Advent 2022") << 2022 << 26 << QDate(2022, 12, 18);
  // Four weeks before the fourth Advent on 18 December.
  QTest::newRow("1. Advent 2022") << 2022 << 29 << QDate(2022, 11, 27);
  // Two Sundays before the Totensonntag of 20 November; the Buß- und Bettag in the next row is the
  // Wednesday before it.
  QTest::newRow("Volkstrauertag 2022") << 2022 << 30 << QDate(2022, 11, 13);
  QTest::newRow("Buss- und Bettag 2022") << 2022 << 31 << QDate(2022, 11, 16);
  QTest::newRow("Totensonntag 2022") << 2022 << 32 << QDate(2022, 11, 20);
  // 24 December 2023 is itself a Sunday, so the fourth Advent falls on it.
  QTest::newRow("4. Advent 2023") << 2023 << 26 << QDate(2023, 12, 24);
  QTest::newRow("Muttertag 2024") << 2024 << 33 << QDate(2024, 5, 12);
  // The second Sunday of May 2008 is Pfingstsonntag: one week earlier.
  QTest::newRow("Muttertag 2008") << 2008 << 33 << QDate(2008, 5, 4);
  // In 1989, Easter on 26 March puts Pentecost on 14 May, the second Sunday, so Muttertag moves to
  // 7 May.
  QTest::newRow("Muttertag 1989") << 1989 << 33 << QDate(1989, 5, 7);
  QTest::newRow("Sommerzeit 2024") << 2024 << 34 << QDate(2024, 3, 31);
  QTest::newRow("Winterzeit 2024") << 2024 << 35 << QDate(2024, 10, 27);
  QTest::newRow("Sommerzeit 2022") << 2022 << 34 << QDate(2022, 3, 27);
  QTest::newRow("Winterzeit 2022") << 2022 << 35 << QDate(2022, 10, 30);
  QTest::newRow("Rosenmontag 2024") << 2024 << 16 << QDate(2024, 2, 12);
  QTest::newRow("Fronleichnam 2024") << 2024 << 25 << QDate(2024, 5, 30);
  // The last and the first day of the supported range.
  QTest::newRow("Silvester 9999") << 9999 << 15 << QDate(9999, 12, 31);
  QTest::newRow("Neujahr 1") << 1 << 0 << QDate(1, 1, 1);
}

void TestDates::feiertagDatum() {
  QFETCH(int, jahr);
  QFETCH(int, nr);
  QFETCH(QDate, datum);
  QCOMPARE(D::FeiertagDatum(jahr, nr), datum);
}

void TestDates::wochentagVor_data() {
  QTest::addColumn<int>("tagNr");
  QTest::addColumn<int>("wochentag");
  QTest::addColumn<int>("ergebnis");
  // Day 92 of 2024 is Monday 1 April; the Sunday before it is day 91.
  QTest::newRow("Monday 1 April 2024") << 92 << 0 << 91;
  // The result lies strictly before the given day, so a Sunday gives the Sunday one week earlier.
  QTest::newRow("on a Sunday: a week earlier") << 91 << 0 << 84;
  QTest::newRow("Saturday before a Sunday") << 91 << 6 << 90;
}

void TestDates::wochentagVor() {
  QFETCH(int, tagNr);
  QFETCH(int, wochentag);
  QFETCH(int, ergebnis);
  QCOMPARE(D::WochentagVor(2024, tagNr, wochentag), ergebnis);
}

void TestDates::unbekannteNummern() {
  const QString u = QStringLiteral("Unbekannter Feiertag.");
  // Fixed texts answer only for 0..15 and movable texts only for 16..35; each rejects the other's
  // numbers and those outside 0..35 with the same text.
  for (const int nr : {-1, 16, 36}) QCOMPARE(D::FesterTagText(nr), u);
  for (const int nr : {-1, 5, 15, 36}) QCOMPARE(D::BeweglicherTagText(nr), u);
  // A fixed day's text starts with its month and day.
  QCOMPARE(D::FesterTagText(15), QStringLiteral("12-31, Silvester"));
  // An unknown number throws, with the same text that the text functions return.
  for (const int nr : {-1, 36}) {
    try {
      D::FeiertagDatum(2024, nr);
      QFAIL("no error");
    } catch (const EZfFehler& e) {
      QCOMPARE(e.text(), u);
    }
  }
  // A year outside the date type is refused, not turned into a wrong date.
  QVERIFY_THROWS_EXCEPTION(EZfFehler, D::FeiertagDatum(0, 20));
  // Both ends are refused: year 0 above and year 10000 here.
  QVERIFY_THROWS_EXCEPTION(EZfFehler, D::FeiertagDatum(10000, 0));
  TSortierteListe l;
  QVERIFY_THROWS_EXCEPTION(EZfFehler, TDatumClass().BerechneFeiertage(10000, true, true, false, l));
}

void TestDates::jahreslisteVollstaendig() {
  // The full 2024 list of 36 lines sorted by date; a "Feiertag: " prefix marks the public
  // holidays, and days sharing a date appear in the order of their text.
  const QStringList erwartet = {
      "2024-01-01: Feiertag: Neujahr",
      "2024-01-06: Heilige Drei Könige (nicht Berlin)",
      "2024-02-12: Rosenmontag (nicht Berlin)",
      "2024-02-14: Aschermittwoch (nicht Berlin)",
      "2024-02-14: Valentinstag",
      "2024-03-08: Internationaler Frauentag",
      "2024-03-28: Gründonnerstag (nicht Berlin)",
      "2024-03-29: Feiertag: Karfreitag",
      "2024-03-31: Beginn der Sommerzeit (Uhren vorstellen)",
      "2024-03-31: Feiertag: Ostersonntag",
      "2024-04-01: Feiertag: Ostermontag",
      "2024-05-01: Feiertag: Erster Mai",
      "2024-05-09: Feiertag: Himmelfahrt",
      "2024-05-12: Muttertag",
      "2024-05-19: Feiertag: Pfingstsonntag",
      "2024-05-20: Feiertag: Pfingstmontag",
      "2024-05-30: Fronleichnam (nicht Berlin)",
      "2024-08-15: Mariae Himmelfahrt (nicht Berlin)",
      "2024-10-02: Tag des Schutzengels.",
      "2024-10-03: Feiertag: Tag der Deutschen Einheit",
      "2024-10-27: Ende der Sommerzeit (Uhren zurückstellen)",
      "2024-10-31: Reformationstag (nicht Berlin)",
      "2024-11-01: Allerheiligen (nicht Berlin)",
      "2024-11-17: Volkstrauertag",
      "2024-11-20: Buß- und Bettag (nur Sachsen)",
      "2024-11-24: Feiertag: Totensonntag",
      "2024-12-01: Feiertag: Erster Advent",
      "2024-12-06: Nikolaustag",
      "2024-12-08: Feiertag: Zweiter Advent",
      "2024-12-08: Mariae Empfängnis (nicht Berlin)",
      "2024-12-15: Feiertag: Dritter Advent",
      "2024-12-22: Feiertag: Vierter Advent",
      "2024-12-24: Heiligabend",
      "2024-12-25: Feiertag: Erster Weihnachtstag",
      "2024-12-26: Feiertag: Zweiter Weihnachtstag",
      "2024-12-31: Silvester",
  };
  // Private days are ignored while they are not loaded, even when asked for.
  TDatumClass d;
  // Set, but not marked as loaded, so the list below must not show it.
  d.setFTageSorted({"2024-07-07: Geburtstag (1970)."});
  QCOMPARE(Liste(d, 2024, true, true, true), erwartet);
}

void TestDates::jahreslisteNachArt() {
  const QStringList feste = Liste(2024, true, false, false);
  // 16 fixed days (numbers 0..15) and 20 movable ones (16..35) make the 36 lines above.
  QCOMPARE(feste.size(), 16);
  QCOMPARE(feste.first(), "2024-01-01: Feiertag: Neujahr");
  QCOMPARE(feste.last(), "2024-12-31: Silvester");
  const QStringList bewegliche = Liste(2024, false, true, false);
  QCOMPARE(bewegliche.size(), 20);
  QCOMPARE(bewegliche.first(), "2024-02-12: Rosenmontag (nicht Berlin)");
  // Private days alone, with none loaded, give an empty list rather than a failure.
  QCOMPARE(Liste(2024, false, false, true), QStringList());
}

void TestDates::feiertagsText_data() {
  QTest::addColumn<QDate>("datum");
  QTest::addColumn<QString>("text");
  // Unlike the year list, the day's text puts Easter before the start of summer time, joined by
  // CRLF.
  QTest::newRow("Easter and summer time")
      << QDate(2024, 3, 31)
      << "Feiertag: Ostersonntag" + CRLF + "Beginn der Sommerzeit (Uhren vorstellen)";
  // On the same date the movable day comes before the fixed one.
  QTest::newRow("movable before fixed")
      << QDate(2024, 2, 14) << "Aschermittwoch (nicht Berlin)" + CRLF + "Valentinstag";
  QTest::newRow("advent and fixed")
      << QDate(2024, 12, 8)
      << "Feiertag: Zweiter Advent" + CRLF + "Mariae Empfängnis (nicht Berlin)";
  QTest::newRow("fixed day without prefix") << QDate(2024, 1, 1) << "Feiertag: Neujahr";
  // The Muttertag moved off Pentecost shows up on its new date.
  QTest::newRow("Muttertag moved") << QDate(2008, 5, 4) << "Muttertag";
  QTest::newRow("Pfingstsonntag 2008") << QDate(2008, 5, 11) << "Feiertag: Pfingstsonntag";
  // A day with nothing on it gives an empty text.
  QTest::newRow("plain day") << QDate(2024, 7, 10) << "";
}

void TestDates::feiertagsText() {
  QFETCH(QDate, datum);
  QFETCH(QString, text);
  QCOMPARE(TDatumClass().FeiertagsText(datum), text);
}

// Holding only the dates, the object asks its reader for the lines of a day only when a
// private day falls on it, and for the whole list once, when a year's list wants it; while
// they are not loaded it asks nothing at all.
void TestDates::privateTageNurDaten() {
  TDatumClass d;
  QStringList amTag;
  int alle = 0;
  // The first reader returns the lines of one month-day; the second returns all private lines.
  d.setFTageDaten(
      {"12-24", "05-17", "02-29"},
      {[&](const QString& monatTag) {
         amTag << monatTag;
         return monatTag == "05-17" ? QStringList{"2030-05-17: Hochzeitstag (1960)."}
                                    : QStringList();
       },
       [&] {
         ++alle;
         return QStringList{"2030-05-17: Hochzeitstag (1960).", "2030-02-29: Schalttag (1980)."};
       }});
  QVERIFY(d.FTageNurDaten());
  // The dates come back sorted.
  QCOMPARE(d.FTageDaten(), QStringList({"02-29", "05-17", "12-24"}));
  // Not loaded yet, the private day is neither shown nor read.
  QCOMPARE(d.FeiertagsText(QDate(2024, 5, 17)), "");
  QCOMPARE(d.PrivateTageImMonat(2024, 5), 0u);
  QCOMPARE(Liste(d, 2024, false, false, true), QStringList());

  d.setFTageLoaded(true);
  // One bit per day of the month, day 17 at bit 16.
  QCOMPARE(d.PrivateTageImMonat(2024, 5), 1u << 16);
  // 29 February sets bit 28, but only in a leap year, as the 2023 line below shows.
  QCOMPARE(d.PrivateTageImMonat(2024, 2), 1u << 28);
  QCOMPARE(d.PrivateTageImMonat(2023, 2), 0u);
  // A date without a private day does not call the day reader.
  QCOMPARE(d.FeiertagsText(QDate(2024, 7, 10)), "");
  QCOMPARE(d.FeiertagsText(QDate(2024, 5, 17)), "Hochzeitstag (1960).");
  QCOMPARE(amTag, QStringList{"05-17"});
  QCOMPARE(alle, 0);
  // The year part of each line is replaced by the year asked for, and the lines are sorted.
  QCOMPARE(Liste(d, 2023, false, false, true),
           QStringList({"2023-02-29: Schalttag (1980).", "2023-05-17: Hochzeitstag (1960)."}));
  QCOMPARE(Liste(d, 2024, false, false, true).size(), 2);
  // The full reader runs once, on the first year list; after that the object no longer holds only
  // the dates.
  QCOMPARE(alle, 1);
  QVERIFY(!d.FTageNurDaten());
  // 29 February now comes from the loaded lines, without a new call to the day reader.
  QCOMPARE(d.FeiertagsText(QDate(2024, 2, 29)), "Schalttag (1980).");
  QCOMPARE(amTag.size(), 1);
}

void TestDates::pruefeJahr_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("jahr");
  QTest::addColumn<QString>("meldung");
  const QString keineZahl = QStringLiteral("„%1“ ist keine gültige Jahreszahl.");
  QTest::newRow("1583") << "1583" << 1583 << "";
  QTest::newRow("9999") << "9999" << 9999 << "";
  QTest::newRow("Buchstabe") << "20a4" << 0 << keineZahl.arg("20a4");
  QTest::newRow("hexadezimal") << "0x7E" << 0 << keineZahl.arg("0x7E");
  // Years before 1583 are refused.
  QTest::newRow("1582") << "1582" << 0 << "Vor 1583 funktionieren die Berechnungen nicht.";
  // 824 is below 1583 as well, yet the four-digit rule is reported, so the length is checked
  // before the range.
  QTest::newRow("drei Ziffern") << "824" << 0 << "Das Jahr muss aus vier Ziffern bestehen.";
}

void TestDates::pruefeJahr() {
  QFETCH(QString, text);
  QFETCH(int, jahr);
  QFETCH(QString, meldung);
  // A successful row must have an empty message; a failing row must throw exactly its message, and
  // its year is not used.
  try {
    QCOMPARE(PruefeJahr(text), jahr);
    QVERIFY(meldung.isEmpty());
  } catch (const EZfFehler& f) {
    QCOMPARE(f.text(), meldung);
  }
}

QTEST_GUILESS_MAIN(TestDates)
#include "test_dates.moc"
