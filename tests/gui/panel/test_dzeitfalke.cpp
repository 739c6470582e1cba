/*
 * Drives a shown TDZeitfalke calendar panel through its setters, buttons, mouse, keys and
 * accessibility interfaces, and checks the month grid, the labels, the painted colours, date
 * stepping, the year 1 to 9999 limits, day marks and font-driven sizing. initTestCase fixes a
 * German locale and sets the clock to 14 February 2024 10:00, and every expected label and "today"
 * follows from that. Each test builds a fresh TPanel, so no panel state carries between rows. Grid
 * row 0 holds the weekday names and rows 1 to 6 hold days. Pixel checks grab the viewport and
 * compare colours by Abstand.
 */
#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include "core/settings/uhr.h"
#include "gui/panel/dzeitfalke.h"
#include "testumgebung.h"

namespace {
// The fixed "today": initTestCase sets the clock to it, a new panel opens on it, and btn_Today
// returns to it.
const QDate HEUTE(2024, 2, 14);

// A shown panel on a fixed "today", with a recording sink for its error box.
struct TPanel : TTestUmgebung {
  // Waits until the window is exposed, because viewport grabs and synthetic clicks need a mapped
  // window; qFatal stops the whole run rather than letting later checks fail at random.
  TPanel() {
    p.show();
    if (!QTest::qWaitForWindowExposed(&p)) qFatal("panel not shown");
  }
  // Looked up by object name on every call, so it always returns the panel's current grid.
  QTableWidget* Gitter() { return p.findChild<QTableWidget*>("sgr_Kalender"); }
  QString Text(const char* label) { return p.findChild<QLabel*>(label)->text(); }
  // Reads the seven cell texts of row r; row 0 gives the weekday abbreviations and rows 1 to 6
  // give day numbers.
  QStringList Zeile(int r) {
    QStringList s;
    for (int c = 0; c < 7; ++c) s << Gitter()->item(r, c)->text();
    return s;
  }
  // visualRect is in viewport coordinates, the same space that mouse clicks on the viewport and
  // viewport grabs use.
  QRect Zelle(int r, int c) { return Gitter()->visualRect(Gitter()->model()->index(r, c)); }
  void Klick(int r, int c) {
    QTest::mouseClick(Gitter()->viewport(), Qt::LeftButton, {}, Zelle(r, c).center());
  }
  // Clicks a button found by object name; a missing name aborts the run instead of silently
  // testing nothing.
  void Knopf(const QString& name) {
    QPushButton* b = p.findChild<QPushButton*>(name);
    if (!b) qFatal("no button %s", qPrintable(name));
    QTest::mouseClick(b, Qt::LeftButton);
  }
  TDZeitfalke p;
};

// Inclusive on both ends: Zahlen(4, 10) gives "4" to "10", the seven texts of one full week row.
QStringList Zahlen(int von, int bis) {
  QStringList s;
  for (int i = von; i <= bis; ++i) s << QString::number(i);
  return s;
}

// Manhattan distance over red, green and blue, ignoring alpha, in the range 0 to 765; silver
// (192,192,192) against white gives 3 × 63 = 189.
int Abstand(QRgb a, const QColor& b) {
  return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) +
         std::abs(qBlue(a) - b.blue());
}
}  // namespace

// QtTest runs the private slots in declared order, feeding each test the rows of its same-named
// _data slot.
class TestDZeitfalke : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void monatsLayout_data();
  void monatsLayout();
  void beschriftung_data();
  void beschriftung();
  void zellfarben();
  void auswahlMitMaus();
  void auswahlMitTasten();
  void schritte_data();
  void schritte();
  void grenzenDesKalenders_data();
  void grenzenDesKalenders();
  void heuteUndWochenbeginn();
  void zellenFuellenDasGitter();
  void markenUndTagesText_data();
  void markenUndTagesText();
  void markenGezeichnet();
  void tagWechselWirdGemeldet();
  void waechstMitSchrift_data();
  void waechstMitSchrift();
};

// Runs once before all tests; the locale gives "Mo.", "Feb." and German day names, and the clock
// makes HEUTE the panel's today.
void TestDZeitfalke::initTestCase() {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  SetzeUhr(QDateTime(HEUTE, QTime(10, 0)));
}

// The day cell follows pos = FFirstCol + day - 1, row pos / 7 + 1, column pos % 7; FNextRow and
// FNextCol apply the same rule to FFirstCol + FDaysInMonth. For February 2024, Monday first: 1
// February is a Thursday, so FFirstCol is 3, the first grey day is 31 - 3 + 1 = 29 January, 3 + 29
// = 32 gives row 5, column 4 for 1 March, and the 14th at pos 16 lands on row 3, column 2.
void TestDZeitfalke::monatsLayout_data() {
  QTest::addColumn<QDate>("datum");
  QTest::addColumn<bool>("montag");
  QTest::addColumn<QList<int>>("werte");  // FFirstCol, FPrevStart, FNextRow, FNextCol
  QTest::addColumn<QStringList>("ersteZeile");
  QTest::addColumn<QStringList>("letzteZeile");
  QTest::addColumn<QPoint>("zelle");  // row, column of the date
  QTest::newRow("Feb 2024 Monday first")
      << QDate(2024, 2, 14) << true << QList{3, 29, 5, 4}
      << QStringList{"29", "30", "31", "1", "2", "3", "4"} << Zahlen(4, 10) << QPoint(3, 2);
  QTest::newRow("Feb 2024 Sunday first")
      << QDate(2024, 2, 14) << false << QList{4, 28, 5, 5}
      << QStringList{"28", "29", "30", "31", "1", "2", "3"} << Zahlen(3, 9) << QPoint(3, 3);
  QTest::newRow("Mar 2021 starts in column 0") << QDate(2021, 3, 10) << true << QList{0, 28, 5, 3}
                                               << Zahlen(1, 7) << Zahlen(5, 11) << QPoint(2, 2);
  QTest::newRow("Feb 2021 fills four rows") << QDate(2021, 2, 28) << true << QList{0, 31, 5, 0}
                                            << Zahlen(1, 7) << Zahlen(8, 14) << QPoint(4, 6);
  QTest::newRow("Feb 2015 starts on a Sunday")
      << QDate(2015, 2, 1) << true << QList{6, 26, 5, 6}
      << QStringList{"26", "27", "28", "29", "30", "31", "1"} << Zahlen(2, 8) << QPoint(1, 6);
  QTest::newRow("Jan of year 1") << QDate(1, 1, 1) << true << QList{0, 31, 5, 3} << Zahlen(1, 7)
                                 << Zahlen(5, 11) << QPoint(1, 0);
}

// Checks the four layout values, the header's first and last weekday, the first and last day rows,
// and that the date's cell is also the grid's current cell.
void TestDZeitfalke::monatsLayout() {
  QFETCH(QDate, datum);
  QFETCH(bool, montag);
  QFETCH(QList<int>, werte);
  QFETCH(QStringList, ersteZeile);
  QFETCH(QStringList, letzteZeile);
  QFETCH(QPoint, zelle);
  TPanel t;
  t.p.setMondayFirst(montag);
  t.p.setKalDatum(datum);
  // The extra parentheses keep the commas in the braced list from splitting the QCOMPARE macro
  // arguments.
  QCOMPARE((QList<int>{t.p.FFirstCol(), t.p.FPrevStart(), t.p.FNextRow(), t.p.FNextCol()}), werte);
  QCOMPARE(t.p.FDaysInMonth(), datum.daysInMonth());
  QCOMPARE(t.Zeile(0).first(), montag ? "Mo." : "So.");
  QCOMPARE(t.Zeile(0).last(), montag ? "So." : "Sa.");
  QCOMPARE(t.Zeile(1), ersteZeile);
  QCOMPARE(t.Zeile(6), letzteZeile);
  QCOMPARE(t.Gitter()->item(zelle.x(), zelle.y())->text(), QString::number(datum.day()));
  QCOMPARE(QPoint(t.Gitter()->currentRow(), t.Gitter()->currentColumn()), zelle);
}

// KW is the ISO week in every row: 1 January 2021 is a Friday in week 53 of 2020, and 31 December
// 2024 is a Tuesday in week 1 of 2025, also with Sunday first. Tag counts the day of the year: 31
// + 14 = 45 for 14 February, and 366 on 31 December of the leap year 2024.
void TestDZeitfalke::beschriftung_data() {
  QTest::addColumn<QDate>("datum");
  QTest::addColumn<bool>("montag");
  QTest::addColumn<QString>("datumText");
  QTest::addColumn<QString>("woche");
  QTest::addColumn<QString>("tag");
  QTest::newRow("14 Feb 2024") << QDate(2024, 2, 14) << true << "14. Feb. 2024"
                               << "KW: 7"
                               << "Tag: 45";
  QTest::newRow("1 Jan 2021 in week 53") << QDate(2021, 1, 1) << true << "01. Jan. 2021"
                                         << "KW: 53"
                                         << "Tag: 1";
  QTest::newRow("ISO week also Sunday first") << QDate(2021, 1, 3) << false << "03. Jan. 2021"
                                              << "KW: 53"
                                              << "Tag: 3";
  QTest::newRow("1 Jan 2024") << QDate(2024, 1, 1) << true << "01. Jan. 2024"
                              << "KW: 1"
                              << "Tag: 1";
  QTest::newRow("31 Dec 2024 in week 1") << QDate(2024, 12, 31) << true << "31. Dez. 2024"
                                         << "KW: 1"
                                         << "Tag: 366";
}

void TestDZeitfalke::beschriftung() {
  QFETCH(QDate, datum);
  QFETCH(bool, montag);
  QFETCH(QString, datumText);
  QFETCH(QString, woche);
  QFETCH(QString, tag);
  TPanel t;
  t.p.setMondayFirst(montag);
  t.p.setKalDatum(datum);
  QCOMPARE(t.Text("lab_AktDat"), datumText);
  QCOMPARE(t.Text("lab_KW"), woche);
  QCOMPARE(t.Text("lab_TNum"), tag);
}

// What the grid really paints: the background of each kind of cell, and the strongest text
// pixel, which antialiasing never takes far from the text colour.
void TestDZeitfalke::zellfarben() {
  TPanel t;
  // Expected defaults: a silver selected cell with white text, navy weekday text, red weekend text
  // and silver text for days of the neighbouring months.
  const QColor silber(192, 192, 192), weiss(Qt::white), navy(0, 0, 128), rot(255, 0, 0);
  const QColor kopf(159, 200, 240), wochenende(218, 254, 252);
  // Grabs afresh on each call so setter changes are painted; the pixel one in from the top-left
  // corner must be the background within 6, and the pixel farthest from the background, the text
  // core, must lie within 60 of the text colour.
  const auto pruefe = [&t](int r, int c, const QColor& grund, const QColor& schrift) {
    const QImage bild = t.Gitter()->viewport()->grab().toImage();
    const QRect z = t.Zelle(r, c);
    QRgb staerkster = bild.pixel(z.topLeft() + QPoint(1, 1));
    QVERIFY2(Abstand(staerkster, grund) < 6,
             qPrintable(QStringLiteral("background %1,%2").arg(r).arg(c)));
    for (int x = z.left(); x <= z.right(); ++x)
      for (int y = z.top(); y <= z.bottom(); ++y)
        if (Abstand(bild.pixel(x, y), grund) > Abstand(staerkster, grund))
          staerkster = bild.pixel(x, y);
    QVERIFY2(Abstand(staerkster, schrift) < 60,
             qPrintable(QStringLiteral("text %1,%2").arg(r).arg(c)));
  };
  // February 2024, Monday first, 14 February selected.
  pruefe(0, 0, kopf, Qt::black);
  pruefe(3, 2, silber, weiss);       // selected
  pruefe(3, 0, weiss, navy);         // Monday 12
  pruefe(3, 5, wochenende, rot);     // Saturday 17
  pruefe(1, 0, weiss, silber);       // 29 January
  pruefe(6, 6, wochenende, silber);  // 10 March

  // The weekend colour changes only the background, so weekend text stays red; the date font
  // colour recolours weekday text, and the header colour recolours row 0.
  t.p.setWeekEndColor(QColor(250, 240, 200));
  t.p.setDateFontColor(QColor(0, 120, 0));
  t.p.setHeaderColor(QColor(255, 255, 0));
  pruefe(3, 5, QColor(250, 240, 200), rot);
  pruefe(3, 0, weiss, QColor(0, 120, 0));
  pruefe(0, 3, QColor(255, 255, 0), Qt::black);

  t.p.setMondayFirst(false);                 // weekend columns are now 0 and 6
  pruefe(3, 0, QColor(250, 240, 200), rot);  // Sunday 11
  pruefe(3, 5, weiss, QColor(0, 120, 0));    // Friday 16
}

// With Monday first, 15 February sits at pos 3 + 14 = 17, row 3, column 3.
void TestDZeitfalke::auswahlMitMaus() {
  TPanel t;
  QSignalSpy spy(&t.p, &TDZeitfalke::OnChange);
  t.Klick(3, 3);
  QCOMPARE(t.p.KalDatum(), QDate(2024, 2, 15));
  QCOMPARE(spy.size(), 1);
  // The signal's first argument is the panel itself.
  QCOMPARE(spy.first().first().value<QObject*>(), &t.p);
  QCOMPARE(t.Text("lab_TNum"), "Tag: 46");
  QCOMPARE(t.Text("lab_AktDat"), "15. Feb. 2024");

  // The selected day again, grey days of both neighbour months and the header: nothing.
  for (const QPoint z :
       {QPoint(3, 3), QPoint(1, 0), QPoint(1, 2), QPoint(5, 4), QPoint(6, 0), QPoint(0, 3)}) {
    // Clicking the selected day, 29 and 31 January, 1 and 4 March or the header changes neither
    // the date nor the current cell, and emits nothing.
    t.Klick(z.x(), z.y());
    QCOMPARE(t.p.KalDatum(), QDate(2024, 2, 15));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(QPoint(t.Gitter()->currentRow(), t.Gitter()->currentColumn()), QPoint(3, 3));
  }
  // Setting the date it already holds emits nothing.
  t.p.setKalDatum(QDate(2024, 2, 15));
  QCOMPARE(spy.size(), 1);

  // The last day of the month, just before the grey ones.
  t.Klick(5, 3);
  // 29 February at pos 3 + 28 = 31, row 5, column 3, is still this month and is taken.
  QCOMPARE(t.p.KalDatum(), QDate(2024, 2, 29));
  QCOMPARE(spy.size(), 2);
}

// 1 February sits at row 1, column 3, so Left, Up, Home and PageUp lead to grey January cells or
// to the header, and typing a digit also leaves the date alone.
void TestDZeitfalke::auswahlMitTasten() {
  TPanel t;
  t.p.setKalDatum(QDate(2024, 2, 1));
  QSignalSpy spy(&t.p, &TDZeitfalke::OnChange);
  QTableWidget* g = t.Gitter();
  g->setFocus();
  // Into the grey January days and into the header: refused.
  for (const auto taste : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Home, Qt::Key_PageUp, Qt::Key_2}) {
    QTest::keyClick(g, taste);
    QCOMPARE(t.p.KalDatum(), QDate(2024, 2, 1));
  }
  QCOMPARE(spy.size(), 0);
  // Right and Down inside the month each move one day or one week, with one signal each.
  QTest::keyClick(g, Qt::Key_Right);
  QCOMPARE(t.p.KalDatum(), QDate(2024, 2, 2));
  QTest::keyClick(g, Qt::Key_Down);
  QCOMPARE(t.p.KalDatum(), QDate(2024, 2, 9));
  QCOMPARE(spy.size(), 2);
  // From 29 February down into the grey March days: refused.
  t.p.setKalDatum(QDate(2024, 2, 29));
  spy.clear();
  // From row 5, column 3, Down reaches the grey 7 March and Right the grey 1 March.
  QTest::keyClick(g, Qt::Key_Down);
  QTest::keyClick(g, Qt::Key_Right);
  QCOMPARE(t.p.KalDatum(), QDate(2024, 2, 29));
  QCOMPARE(spy.size(), 0);
}

// Month and year steps keep the day but clamp it to the target month's length, so 31 January
// becomes 28 or 29 February, and 29 February becomes 28 February in a common year. A month step
// from December rolls into January of the next year. The "same cell" row works because February
// and March 2021 both begin on a Monday.
void TestDZeitfalke::schritte_data() {
  QTest::addColumn<QDate>("von");
  QTest::addColumn<QString>("knopf");
  QTest::addColumn<QDate>("nach");
  QTest::newRow("31 Jan + month, leap")
      << QDate(2024, 1, 31) << "bbt_MonthNext" << QDate(2024, 2, 29);
  QTest::newRow("31 Jan + month") << QDate(2023, 1, 31) << "bbt_MonthNext" << QDate(2023, 2, 28);
  QTest::newRow("same cell next month")
      << QDate(2021, 2, 10) << "bbt_MonthNext" << QDate(2021, 3, 10);
  QTest::newRow("December + month") << QDate(2024, 12, 15) << "bbt_MonthNext" << QDate(2025, 1, 15);
  QTest::newRow("January - month") << QDate(2024, 1, 15) << "bbt_MonthPrev" << QDate(2023, 12, 15);
  QTest::newRow("31 Mar - month") << QDate(2024, 3, 31) << "bbt_MonthPrev" << QDate(2024, 2, 29);
  QTest::newRow("29 Feb - year") << QDate(2024, 2, 29) << "bbt_YearPrev" << QDate(2023, 2, 28);
  QTest::newRow("29 Feb + year") << QDate(2024, 2, 29) << "bbt_YearNext" << QDate(2025, 2, 28);
  QTest::newRow("today") << QDate(2030, 7, 1) << "btn_Today" << HEUTE;
}

// Each step emits exactly once and lays out the new month with the current cell on the new day.
void TestDZeitfalke::schritte() {
  QFETCH(QDate, von);
  QFETCH(QString, knopf);
  QFETCH(QDate, nach);
  TPanel t;
  t.p.setKalDatum(von);
  QSignalSpy spy(&t.p, &TDZeitfalke::OnChange);
  t.Knopf(knopf);
  QCOMPARE(t.p.KalDatum(), nach);
  QCOMPARE(spy.size(), 1);
  // The month of the new date is laid out.
  QCOMPARE(t.p.FDaysInMonth(), nach.daysInMonth());
  QCOMPARE(t.Gitter()->currentItem()->text(), QString::number(nach.day()));
}

void TestDZeitfalke::grenzenDesKalenders_data() {
  QTest::addColumn<QDate>("von");
  QTest::addColumn<QString>("knopf");
  QTest::newRow("year before 1") << QDate(1, 1, 15) << "bbt_YearPrev";
  QTest::newRow("month before 1") << QDate(1, 1, 15) << "bbt_MonthPrev";
  QTest::newRow("month after 9999") << QDate(9999, 12, 31) << "bbt_MonthNext";
  QTest::newRow("year after 9999") << QDate(9999, 6, 30) << "bbt_YearNext";
}

// A step past year 1 or year 9999 leaves the date, emits nothing and sends exactly this one error
// text to the environment's sink.
void TestDZeitfalke::grenzenDesKalenders() {
  QFETCH(QDate, von);
  QFETCH(QString, knopf);
  TPanel t;
  t.p.setKalDatum(von);
  QSignalSpy spy(&t.p, &TDZeitfalke::OnChange);
  t.Knopf(knopf);
  QCOMPARE(t.p.KalDatum(), von);
  QCOMPARE(spy.size(), 0);
  QCOMPARE(t.sink.Texte(TMeldungArt::Fehler),
           QStringList{"Der Kalender reicht nur vom Jahr 1 bis zum Jahr 9999; das Datum bleibt, "
                       "wie es ist."});
  // Dates the calendar cannot hold are not taken either.
  t.p.setKalDatum(QDate(10000, 1, 1));
  t.p.setKalDatum(QDate());
  QCOMPARE(t.p.KalDatum(), von);
  QCOMPARE(spy.size(), 0);
}

// Asking again for the week start already in use emits nothing; a real switch re-lays the month
// and emits once, though the date stays. With Sunday first, Thursday 1 February lands in column 4.
void TestDZeitfalke::heuteUndWochenbeginn() {
  TPanel t;
  QCOMPARE(t.p.KalDatum(), HEUTE);
  QSignalSpy spy(&t.p, &TDZeitfalke::OnChange);
  t.p.setMondayFirst(true);
  QCOMPARE(spy.size(), 0);
  t.p.setMondayFirst(false);
  QCOMPARE(spy.size(), 1);
  QCOMPARE(t.p.FFirstCol(), 4);
  QCOMPARE(t.p.KalDatum(), HEUTE);
}

// Each column and row gets the viewport size divided by 7 with integer division, so leftover
// pixels stay unused; a viewport 203 wide gives columns of 29.
void TestDZeitfalke::zellenFuellenDasGitter() {
  TPanel t;
  t.p.resize(241, 208);
  t.p.layout()->activate();
  const QSize v = t.Gitter()->viewport()->size();
  QVERIFY(v.width() > 198);
  for (int i = 0; i < 7; ++i) {
    QCOMPARE(t.Gitter()->columnWidth(i), v.width() / 7);
    QCOMPARE(t.Gitter()->rowHeight(i), v.height() / 7);
  }
  // Every cell lies wholly inside the grid, so nothing scrolls.
  QVERIFY(t.Gitter()->viewport()->rect().contains(t.Zelle(6, 6)));
}

// The day text is the weekday, the date and the year, then any holiday name, then the entry count
// with "Eintrag" for one and "Einträge" for more; a count of zero adds nothing. Marks are set for
// December 2026, so a January date gets none.
void TestDZeitfalke::markenUndTagesText_data() {
  QTest::addColumn<QDate>("tag");
  QTest::addColumn<QString>("text");
  QTest::newRow("two entries") << QDate(2026, 12, 16) << "Mittwoch, 16. Dezember 2026, 2 Einträge";
  QTest::newRow("one entry") << QDate(2026, 12, 1) << "Dienstag, 1. Dezember 2026, 1 Eintrag";
  QTest::newRow("none") << QDate(2026, 12, 2) << "Mittwoch, 2. Dezember 2026";
  QTest::newRow("holiday and entry")
      << QDate(2026, 12, 25)
      << "Freitag, 25. Dezember 2026, Feiertag: Erster Weihnachtstag, "
         "1 Eintrag";
  // Marks belong to their month only.
  QTest::newRow("other month") << QDate(2027, 1, 16) << "Samstag, 16. Januar 2027";
}

// The text a screen reader gets for a day, straight and through the grid cell's interface.
void TestDZeitfalke::markenUndTagesText() {
  QFETCH(QDate, tag);
  QFETCH(QString, text);
  TPanel t;
  t.p.setKalDatum(tag);
  // Counts are indexed by day minus one: one entry on the 1st, two on the 16th and one on the
  // 25th.
  QList<int> zahlen(31, 0);
  zahlen[0] = 1;
  zahlen[15] = 2;
  zahlen[24] = 1;
  // Bit d - 1 of the mask marks day d as special, so bit 23 marks 24 December and leaves the 23rd
  // plain.
  t.p.SetzeMarken(QDate(2026, 12, 5), zahlen, 1u << 23);
  QCOMPARE(t.p.TagesText(tag), text);
  QCOMPARE(t.p.Besonders(QDate(2026, 12, 24)), true);
  QCOMPARE(t.p.Besonders(QDate(2026, 12, 23)), false);
  // The same cell formula as the month layout, with row 0 skipped for the header.
  const int pos = t.p.FFirstCol() + tag.day() - 1;
  QAccessibleInterface* gitter = QAccessible::queryAccessibleInterface(t.Gitter());
  QVERIFY(gitter && gitter->tableInterface());
  QAccessibleInterface* zelle = gitter->tableInterface()->cellAt(pos / 7 + 1, pos % 7);
  QVERIFY(zelle);
  QCOMPARE(zelle->text(QAccessible::Name), text);
  // A grey day of the neighbouring month says only its number.
  QCOMPARE(gitter->tableInterface()->cellAt(6, 6)->text(QAccessible::Name).size() <= 2, true);
}

// Bold days with entries, a dot in the mark colour on a special day, a frame around today.
void TestDZeitfalke::markenGezeichnet() {
  // Moves the clock into December 2026 so the today frame falls in the shown month.
  SetzeUhr(QDateTime(QDate(2026, 12, 10), QTime(10, 0)));
  TPanel t;
  t.p.setKalDatum(QDate(2026, 12, 16));
  const QColor gruen(0, 160, 0);
  t.p.setMarkColor(gruen);
  const auto zelle = [&t](int tag) {
    const int pos = t.p.FFirstCol() + tag - 1;
    return t.Zelle(pos / 7 + 1, pos % 7);
  };
  // Counts pixels differing from a background sample near the top edge, skipping a two-pixel
  // border so the today frame is not counted; bold text covers more pixels, so the count grows.
  const auto schrift = [&t](const QRect& z) {
    const QImage bild = t.Gitter()->viewport()->grab().toImage();
    const QRgb grund = bild.pixel(z.center().x(), z.top() + 2);
    int n = 0;
    for (int x = z.left() + 2; x < z.right() - 1; ++x)
      for (int y = z.top() + 2; y < z.bottom() - 1; ++y) n += bild.pixel(x, y) != grund;
    return n;
  };
  // True when any pixel in the cell lies within 40 of the colour, such as the mark dot.
  const auto hatFarbe = [&t](const QRect& z, const QColor& c) {
    const QImage bild = t.Gitter()->viewport()->grab().toImage();
    for (int x = z.left(); x <= z.right(); ++x)
      for (int y = z.top(); y <= z.bottom(); ++y)
        if (Abstand(bild.pixel(x, y), c) < 40) return true;
    return false;
  };
  // The baseline for plain text on the 15th, taken before any marks are set.
  const int mager = schrift(zelle(15));
  QList<int> zahlen(31, 0);
  zahlen[14] = 3;
  // Three entries on the 15th make it bold, and bit 22 puts a dot on the 23rd only.
  t.p.SetzeMarken(QDate(2026, 12, 1), zahlen, 1u << 22);
  QVERIFY(schrift(zelle(15)) > mager);
  QVERIFY(hatFarbe(zelle(23), gruen));
  QVERIFY(!hatFarbe(zelle(22), gruen));
  // Today's cell is framed in its text colour; the others are not.
  const QImage bild = t.Gitter()->viewport()->grab().toImage();
  // Only today's cell, the 10th, has its corner pixel in the date font colour; the 9th's corner
  // stays far from it.
  QVERIFY(Abstand(bild.pixel(zelle(10).topLeft()), t.p.DateFontColor()) < 40);
  QVERIFY(Abstand(bild.pixel(zelle(9).topLeft()), t.p.DateFontColor()) > 100);
  // Cleared marks draw nothing.
  t.p.SetzeMarken({}, {}, 0);
  QCOMPARE(schrift(zelle(15)), mager);
  QVERIFY(!hatFarbe(zelle(23), gruen));
  // Puts the clock back, because later tests step from HEUTE and expect March 2024.
  SetzeUhr(QDateTime(HEUTE, QTime(10, 0)));
}

// A day change, by button or by key, gives the date label the new day's full text, which
// assistive technology reads (the events themselves need an active bridge, which the
// offscreen platform has not).
void TestDZeitfalke::tagWechselWirdGemeldet() {
  // From 14 February 2024 one month forward gives Thursday, 14 March.
  TPanel t;
  t.Knopf("bbt_MonthNext");
  auto* datum = t.p.findChild<QLabel*>("lab_AktDat");
  QCOMPARE(datum->accessibleName(), "Donnerstag, 14. März 2024");
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(datum);
  QCOMPARE(a->text(QAccessible::Name), "Donnerstag, 14. März 2024");
  t.Gitter()->setFocus();
  QTest::keyClick(t.Gitter(), Qt::Key_Right);
  QCOMPARE(datum->accessibleName(), "Freitag, 15. März 2024");
  // The grid's current cell, which Qt announces on focus, is the selected day.
  const int pos = t.p.FFirstCol() + 14;
  QCOMPARE(t.Gitter()->currentIndex(), t.Gitter()->model()->index(pos / 7 + 1, pos % 7));
}

// At any size of its font, set for the program or inherited from the window it sits in, every
// part of the panel lies wholly inside it, none covers another, and each holds its text: the
// weekday names and day numbers (bold, as days with entries are drawn), the date of every
// month, the week and day numbers, "Heute" and the stepping arrows.
void TestDZeitfalke::waechstMitSchrift_data() {
  // Five sizes times two font sources give ten rows, named with %g, such as "12 pt, Fenster".
  QTest::addColumn<qreal>("punkte");
  QTest::addColumn<bool>("vomFenster");  // else the program's font
  for (const qreal pt : {9.0, 12.0, 16.0, 20.0, 28.0}) {
    QTest::addRow("%g pt, Programm", pt) << pt << false;
    QTest::addRow("%g pt, Fenster", pt) << pt << true;
  }
}

void TestDZeitfalke::waechstMitSchrift() {
  QFETCH(qreal, punkte);
  QFETCH(bool, vomFenster);
  // A bare environment is used, because here the panel must sit in a parent window laid out like
  // the main window.
  TTestUmgebung u;
  const QFont alt = QApplication::font();
  QFont schrift = alt;
  schrift.setPointSizeF(punkte);
  if (!vomFenster) QApplication::setFont(schrift);
  {
    // Placed as the main window places it: in a column, at the size it asks for.
    QWidget fenster;
    auto* spalte = new QVBoxLayout(&fenster);
    auto* p = new TDZeitfalke(&fenster);
    spalte->addWidget(p, 0, Qt::AlignLeft | Qt::AlignTop);
    if (vomFenster) fenster.setFont(schrift);
    fenster.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fenster));
    // Flushes pending layout requests so the geometries read below are final.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    const QFontMetrics fm(schrift);
    QFont fett = schrift;
    fett.setBold(true);
    const QFontMetrics fmFett(fett);
    // The panel reaches the requested size from both the program font and the window font.
    QCOMPARE(p->font().pointSizeF(), punkte);
    QVERIFY(fenster.rect().contains(p->geometry()));

    // Each part must lie within the panel's contents and overlap none of the parts checked before
    // it, so all pairs are compared.
    QList<QWidget*> teile;
    for (const char* n : {"bbt_YearPrev", "bbt_MonthPrev", "lab_AktDat", "bbt_MonthNext",
                          "bbt_YearNext", "sgr_Kalender", "lab_KW", "lab_TNum", "btn_Today"}) {
      auto* w = p->findChild<QWidget*>(n);
      QVERIFY2(w, n);
      QVERIFY2(p->contentsRect().contains(w->geometry()), n);
      for (const QWidget* v : teile)
        QVERIFY2(!v->geometry().intersects(w->geometry()),
                 qPrintable(v->objectName() + " / " + w->objectName()));
      teile << w;
    }

    // Each arrow as tall as the capitals beside it, inside its button.
    for (const char* n : {"bbt_YearPrev", "bbt_MonthPrev", "bbt_MonthNext", "bbt_YearNext"}) {
      auto* b = p->findChild<QPushButton*>(n);
      QVERIFY2(b->iconSize().height() >= fm.capHeight(), n);
      QVERIFY2(b->width() > b->iconSize().width() && b->height() > b->iconSize().height(), n);
    }
    auto* heute = p->findChild<QPushButton*>("btn_Today");
    QVERIFY(heute->width() > fm.horizontalAdvance(heute->text()));
    QVERIFY(heute->height() > fm.height());

    auto* gitter = p->findChild<QTableWidget*>("sgr_Kalender");
    const QRect sichtbar = gitter->viewport()->rect();
    // Cells are measured against bold metrics, because days with entries are drawn bold.
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 7; ++c) {
        const QRect z = gitter->visualRect(gitter->model()->index(r, c));
        const QString text = gitter->item(r, c)->text();
        QVERIFY2(sichtbar.contains(z), qPrintable(text));
        QVERIFY2(z.width() >= fmFett.horizontalAdvance(text), qPrintable(text));
        QVERIFY2(z.height() >= fmFett.height(), qPrintable(text));
      }

    // The labels hold their texts in every month, and the panel keeps its width meanwhile.
    const int breite = p->width();
    for (int m = 1; m <= 12; ++m) {
      // Day 28 exists in every month, and December uses the 31st, whose day number 366 is the
      // widest; the width must not change as month names change.
      p->setKalDatum(QDate(2024, m, 28 + (m == 12 ? 3 : 0)));
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      for (const char* n : {"lab_AktDat", "lab_KW", "lab_TNum"}) {
        auto* l = p->findChild<QLabel*>(n);
        QVERIFY2(l->contentsRect().width() >= fm.horizontalAdvance(l->text()),
                 qPrintable(l->text()));
        QVERIFY2(l->contentsRect().height() >= fm.height(), qPrintable(l->text()));
      }
      QCOMPARE(p->width(), breite);
    }
  }
  // Restores the program font after the window is gone, so later rows start from the original
  // font.
  QApplication::setFont(alt);
}

// Creates the application and runs every slot; the moc include is needed because the Q_OBJECT
// class is defined in this file.
QTEST_MAIN(TestDZeitfalke)
#include "test_dzeitfalke.moc"
