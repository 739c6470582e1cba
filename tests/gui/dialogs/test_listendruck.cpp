/*
 * Drives the list printer through a recording canvas and through Qt's PDF output, and checks the
 * layout it produces: the header in red with a rule, rows at fixed line steps, a "Seite n von m"
 * footer with its own rule, wrapping of long lines, and page counts. TProbeLeinwand stands in for
 * a printer: it returns fixed metrics, records each text with its page, place and colour, records
 * each rule and each job step, and can throw EZfFehler at a chosen step. Each test sets up a
 * TListenDruck as the holiday dialog does, calls Drucken once on a canvas, and then checks the
 * recorded output, the dialog's derived sizes and the messages gathered by the test environment.
 * The PDF tests read the written file back by text, word boxes and a rendered image.
 */
#include <QFileInfo>
#include <QFontDatabase>
#include <QPrinter>
#include <QTest>

#include "gui/dialogs/listendruck.h"
#include "pdftext.h"
#include "testumgebung.h"

namespace {
// The header is the only text drawn in this colour, so the tests use it to tell the header apart
// from rows and footers.
const QColor ROT(255, 0, 0);
const QColor SCHWARZ(0, 0, 0);
// Every error message the printer reports starts with this text, line break included.
const QString FEHLER_PRAEFIX = QStringLiteral("Fehler beim Drucker:\r\n");

// A printer that only records: every text with its page, place and colour, every rule, and
// the steps of the job. It can be told to fail at one step.
struct TProbeLeinwand : TDruckLeinwand {
  struct Text {
    int seite, x, y;
    QString text;
    QColor farbe;
  };
  struct Strich {
    int seite, x1, y1, x2, y2;
  };
  // A4 at 600 dpi in pixels. With the dialog's 1200-pixel side margins this leaves 4961 - 2400 =
  // 2561 pixels of print width.
  QSize papier{4961, 7016};
  // Returned as the height of any text. The tests expect a line height of 100 from 83, and 59 from
  // 49.
  int hoehe = 83;
  int zeichenBreite = 40;  // every character equally wide
  QString fehlerBei;       // "beginne", "text", "seite" or "ende"
  // Used only when fehlerBei is "text": TextAus throws once this many texts are already recorded,
  // so 5 means the sixth text fails.
  int fehlerNachTexten = 0;

  QString titel;
  QFont schrift;
  QStringList ablauf;
  QList<Text> texte;
  QList<Strich> striche;

  void SetzeTitel(const QString& t) override { titel = t; }
  void BeginneDruck() override {
    Wirf(QStringLiteral("beginne"));
    ablauf << QStringLiteral("beginne");
    // Pages are numbered from 1 at the start of the job, and each NeueSeite moves on to the next
    // number. Texts and rules are tagged with the current page.
    seite_ = 1;
  }
  void NeueSeite() override {
    Wirf(QStringLiteral("seite"));
    ablauf << QStringLiteral("seite");
    ++seite_;
  }
  void BeendeDruck() override {
    Wirf(QStringLiteral("ende"));
    ablauf << QStringLiteral("ende");
  }
  void BrecheAb() override { ablauf << QStringLiteral("abbruch"); }
  void SetzeSchrift(const QFont& f) override { schrift = f; }
  void SetzeTextFarbe(const QColor& c) override { farbe_ = c; }
  void TextAus(int x, int y, const QString& t) override {
    // Checked before the append, so the failing text is never recorded.
    if (fehlerBei == QLatin1String("text") && texte.size() == fehlerNachTexten)
      throw EZfFehler(QStringLiteral("Papierstau"));
    texte.append({seite_, x, y, t, farbe_});
  }
  int TextHoehe(const QString&) override { return hoehe; }
  // Fixed-width metrics make wrap points exact: a row of n characters is n * 40 pixels wide.
  int TextBreite(const QString& t) override { return int(t.size()) * zeichenBreite; }
  void Linie(int x1, int y1, int x2, int y2) override { striche.append({seite_, x1, y1, x2, y2}); }
  QSize PapierGroesse() override { return papier; }

 private:
  // Throws before the step is appended to ablauf, so a failing step never shows up in the recorded
  // sequence.
  void Wirf(const QString& schritt) {
    if (fehlerBei == schritt) throw EZfFehler(QStringLiteral("Papierstau"));
  }
  int seite_ = 0;
  QColor farbe_ = SCHWARZ;
};

// Lines are numbered from 1 with three zero-padded digits ("Zeile 001"), so their order as strings
// matches their numbers.
QStringList Liste(int n) {
  QStringList l;
  for (int i = 1; i <= n; ++i) l << QStringLiteral("Zeile %1").arg(i, 3, 10, QLatin1Char('0'));
  return l;
}

// Set up as the holiday dialog does.
void WieDerDialog(TListenDruck& d, const QStringList& zeilen) {
  d.setHeader(QStringLiteral("Feier- und Gedenktage des Jahres 2024"));
  d.setDrawHeader(true);
  d.setTopMargin(300);
  // Left and right margins of 1200 each leave a print width of 2561 on the 4961-pixel sheet; rules
  // run from x 1200 to 3761.
  d.setLeftMargin(1200);
  d.setRightMargin(1200);
  d.setBottomMargin(300);
  d.setDruckListe(zeilen);
}

// Set explicitly where the font matters, so that the recorded font and the PDF metrics are the
// same in every run.
QFont DruckSchrift() {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPointSize(10);
  return f;
}
}  // namespace

class TestListenDruck : public QObject {
  Q_OBJECT

 private slots:
  void beispiel();
  void seiten_data();
  void seiten();
  void keineZeilePasst_data();
  void keineZeilePasst();
  void fehlerBeimDrucken_data();
  void fehlerBeimDrucken();
  void fehlerBeimBeginnen();
  void umbrechen_data();
  void umbrechen();
  void umbruchUndSeiten_data();
  void umbruchUndSeiten();
  void zweiAuftraege();
  void pdf();
  void pdfUmbruch();
  void pdfLeer();
  void pdfNichtSchreibbar();
};

// 600 dpi A4, letter "I" 83 pixels high, the dialog's margins, 130 lines.
void TestListenDruck::beispiel() {
  TTestUmgebung u;
  TListenDruck d(nullptr);
  WieDerDialog(d, Liste(130));
  d.setDruckFont(DruckSchrift());
  TProbeLeinwand l;
  d.Drucken(l);

  QCOMPARE(l.titel, QStringLiteral("Feier- und Gedenktage des Jahres 2024"));
  QCOMPARE(l.schrift, DruckSchrift());
  QCOMPARE(l.ablauf, (QStringList{"beginne", "seite", "seite", "ende"}));
  // From the text height of 83, the printer derives a line step of 100 pixels.
  QCOMPARE(d.FZeilenHoehe(), 100);
  // With the header, 130 lines fill 59, 59 and 12 rows, so the job has 3 pages and two NeueSeite
  // calls.
  QCOMPARE(d.FZeilenProSeite(), 59);
  QCOMPARE(d.FSeitenZahl(), 3);
  QCOMPARE(d.FDruckBreite(), 2561);

  // Page 1 from top to bottom.
  const auto& t = l.texte;
  QCOMPARE(t[0].text, QStringLiteral("Feier- und Gedenktage des Jahres 2024"));
  // The header sits exactly at the top-left margin corner.
  QCOMPARE(QPoint(t[0].x, t[0].y), QPoint(1200, 300));
  QCOMPARE(t[0].farbe, ROT);
  QCOMPARE(t[1].text, QStringLiteral("Zeile 001"));
  // The first row starts two line steps below the header: 300 + 2 * 100. The header rule lies
  // halfway down the second step.
  QCOMPARE(QPoint(t[1].x, t[1].y), QPoint(1200, 500));
  QCOMPARE(t[1].farbe, SCHWARZ);
  QCOMPARE(t[59].text, QStringLiteral("Zeile 059"));
  QCOMPARE(t[59].y, 6300);
  QCOMPARE(t[60].text, QStringLiteral("Seite 1 von 3"));
  // The footer text is placed at 7016 - 300 - 100 = 6616, one line step above the bottom margin.
  QCOMPARE(QPoint(t[60].x, t[60].y), QPoint(1200, 6616));
  QCOMPARE(t[60].farbe, SCHWARZ);
  QCOMPARE(l.striche.size(), 6);
  // Each page has two rules, one under the header at 300 + 150 and one above the footer at 6616 -
  // 50, so 3 pages give 6.
  QCOMPARE(
      QRect(QPoint(l.striche[0].x1, l.striche[0].y1), QPoint(l.striche[0].x2, l.striche[0].y2)),
      QRect(QPoint(1200, 450), QPoint(3761, 450)));
  QCOMPARE(
      QRect(QPoint(l.striche[1].x1, l.striche[1].y1), QPoint(l.striche[1].x2, l.striche[1].y2)),
      QRect(QPoint(1200, 6566), QPoint(3761, 6566)));
  // The last page: both numbers equal.
  QCOMPARE(t.last().text, QStringLiteral("Seite 3 von 3"));
  QCOMPARE(t.last().seite, 3);
}

void TestListenDruck::seiten_data() {
  QTest::addColumn<int>("papierHoehe");
  QTest::addColumn<int>("hoehe");
  QTest::addColumn<int>("oben");
  QTest::addColumn<int>("unten");
  QTest::addColumn<bool>("kopf");
  QTest::addColumn<int>("zeilen");
  QTest::addColumn<int>("zeilenHoehe");
  QTest::addColumn<QList<int>>("proSeite");

  // Columns: sheet height, text height, top and bottom margin, header on or off, number of lines,
  // expected line step, and expected rows per page. An empty list prints no pages at all.
  QTest::newRow("leer") << 7016 << 83 << 300 << 300 << true << 0 << 100 << QList<int>{};
  QTest::newRow("eine Zeile") << 7016 << 83 << 300 << 300 << true << 1 << 100 << QList<int>{1};
  QTest::newRow("genau zwei Seiten")
      << 7016 << 83 << 300 << 300 << true << 118 << 100 << QList<int>{59, 59};
  QTest::newRow("eine darüber") << 7016 << 83 << 300 << 300 << true << 119 << 100
                                << QList<int>{59, 59, 1};
  // A negative text height gives the same step of 100 as a positive one.
  QTest::newRow("negative Texthöhe")
      << 7016 << -83 << 300 << 300 << true << 130 << 100 << QList<int>{59, 59, 12};
  // The sheet-only count gives 67 here, the last three in the bottom margin.
  QTest::newRow("ohne Kopf") << 7016 << 83 << 300 << 300 << false << 130 << 100
                             << QList<int>{64, 64, 2};
  // 69.5 - 3 and 70.5 - 3: a half goes to the even neighbour.
  QTest::newRow("halb abwärts") << 6950 << 83 << 0 << 0 << false << 67 << 100 << QList<int>{66, 1};
  // With no margins and no header, rows per page come from halving to the even neighbour: 66.5
  // rounds down to 66 and 67.5 rounds up to 68.
  QTest::newRow("halb aufwärts") << 7050 << 83 << 0 << 0 << false << 69 << 100 << QList<int>{68, 1};
  // 300 dpi A4 with a 10-point font: the sheet-only count (48) runs over the footer.
  QTest::newRow("300 dpi") << 3508 << 49 << 300 << 300 << true << 100 << 59
                           << QList<int>{45, 45, 10};
  // A top margin of 1000 moves the first row to y 1200, which leaves room for only 53 rows above
  // the footer.
  QTest::newRow("ungleiche Ränder")
      << 7016 << 83 << 1000 << 300 << true << 60 << 100 << QList<int>{53, 7};
}

// Every line printed once and in order, every page within its margins and above its footer.
void TestListenDruck::seiten() {
  QFETCH(int, papierHoehe);
  QFETCH(int, hoehe);
  QFETCH(int, oben);
  QFETCH(int, unten);
  QFETCH(bool, kopf);
  QFETCH(int, zeilen);
  QFETCH(int, zeilenHoehe);
  QFETCH(QList<int>, proSeite);
  TTestUmgebung u;
  TListenDruck d(nullptr);
  WieDerDialog(d, Liste(zeilen));
  d.setDrawHeader(kopf);
  d.setTopMargin(oben);
  d.setBottomMargin(unten);
  TProbeLeinwand l;
  l.papier.setHeight(papierHoehe);
  l.hoehe = hoehe;
  d.Drucken(l);

  QVERIFY(u.sink.meldungen.isEmpty());
  QCOMPARE(d.FZeilenHoehe(), zeilenHoehe);
  QCOMPARE(d.FSeitenZahl(), proSeite.size());
  QStringList ablauf{"beginne"};
  for (int i = 1; i < proSeite.size(); ++i) ablauf << QStringLiteral("seite");
  QCOMPARE(l.ablauf, ablauf << QStringLiteral("ende"));

  // The top of the footer area is two line steps above the bottom margin; the footer text sits in
  // the second of these steps.
  const int fussOben = papierHoehe - unten - 2 * zeilenHoehe;
  QStringList gedruckt;
  QList<int> gezaehlt(proSeite.size(), 0);
  for (const auto& t : std::as_const(l.texte)) {
    if (t.farbe == ROT) {
      QVERIFY(kopf);
      QCOMPARE(QPoint(t.x, t.y), QPoint(1200, oben));
      continue;
    }
    if (t.text.startsWith(QLatin1String("Seite "))) {
      QVERIFY(kopf);
      QCOMPARE(t.text, QStringLiteral("Seite %1 von %2").arg(t.seite).arg(proSeite.size()));
      QCOMPARE(t.y, fussOben + zeilenHoehe);
      continue;
    }
    // Rows start two line steps below the top margin when there is a header, and at the margin
    // itself when there is none.
    const int erste = oben + (kopf ? 2 * zeilenHoehe : 0);
    QCOMPARE(t.y, erste + gezaehlt[t.seite - 1] * zeilenHoehe);
    // Each row must end by the footer area, or by the bottom margin when there is no header. The
    // failing row's text is shown if the check fails.
    QVERIFY2(t.y + zeilenHoehe <= (kopf ? fussOben : papierHoehe - unten), qPrintable(t.text));
    ++gezaehlt[t.seite - 1];
    gedruckt << t.text;
  }
  QCOMPARE(gedruckt, Liste(zeilen));
  QCOMPARE(gezaehlt, proSeite);
  // Two rules per page with a header (one under it, one above the footer), and none without.
  QCOMPARE(l.striche.size(), kopf ? 2 * proSeite.size() : 0);
}

void TestListenDruck::keineZeilePasst_data() {
  QTest::addColumn<int>("hoehe");
  QTest::addColumn<int>("rand");
  QTest::addColumn<int>("zeilen");
  QTest::addColumn<bool>("fehler");
  // A text height of 3000 or 0, or 4000-pixel margins on a 7016-pixel sheet, each leave room for
  // no row on the page.
  QTest::newRow("riesige Schrift") << 3000 << 300 << 5 << true;
  QTest::newRow("Texthöhe null") << 0 << 300 << 5 << true;
  QTest::newRow("Ränder über das Blatt") << 83 << 4000 << 5 << true;
  // With an empty list nothing needs to fit, so even an oversized font ends the job normally.
  QTest::newRow("riesige Schrift, leere Liste") << 3000 << 300 << 0 << false;
}

// The page count would divide by zero or turn negative: the job is aborted with a message.
void TestListenDruck::keineZeilePasst() {
  QFETCH(int, hoehe);
  QFETCH(int, rand);
  QFETCH(int, zeilen);
  QFETCH(bool, fehler);
  TTestUmgebung u;
  TListenDruck d(nullptr);
  WieDerDialog(d, Liste(zeilen));
  d.setTopMargin(rand);
  d.setBottomMargin(rand);
  TProbeLeinwand l;
  l.hoehe = hoehe;
  d.Drucken(l);
  // In every case, whether it fails or not, no text is drawn and the page count stays 0.
  QVERIFY(l.texte.isEmpty());
  QCOMPARE(d.FSeitenZahl(), 0);
  if (fehler) {
    QCOMPARE(l.ablauf, (QStringList{"beginne", "abbruch"}));
    QCOMPARE(u.sink.Texte(TMeldungArt::Fehler),
             QStringList{FEHLER_PRAEFIX +
                         "Auf eine Seite passt keine Zeile: Die Schrift ist zu groß oder die "
                         "Ränder sind zu breit."});
  } else {
    QCOMPARE(l.ablauf, (QStringList{"beginne", "ende"}));
    QVERIFY(u.sink.meldungen.isEmpty());
  }
}

void TestListenDruck::fehlerBeimDrucken_data() {
  QTest::addColumn<QString>("wo");
  QTest::addColumn<QStringList>("ablauf");
  // A failure inside the page loop leads to one call to BrecheAb and one error message. The
  // failing step itself is not recorded.
  QTest::newRow("beim Zeichnen") << "text" << QStringList{"beginne", "abbruch"};
  QTest::newRow("neue Seite") << "seite" << QStringList{"beginne", "abbruch"};
  // A failure in BeendeDruck comes after both page breaks of the 3-page job, so those breaks are
  // recorded before the abort.
  QTest::newRow("beim Beenden") << "ende" << QStringList{"beginne", "seite", "seite", "abbruch"};
}

void TestListenDruck::fehlerBeimDrucken() {
  QFETCH(QString, wo);
  QFETCH(QStringList, ablauf);
  TTestUmgebung u;
  TListenDruck d(nullptr);
  WieDerDialog(d, Liste(130));
  TProbeLeinwand l;
  l.fehlerBei = wo;
  // Only the "text" row uses this; the other rows fail at their named step.
  l.fehlerNachTexten = 5;
  d.Drucken(l);
  QCOMPARE(l.ablauf, ablauf);
  QCOMPARE(u.sink.meldungen.size(), 1);
  QCOMPARE(u.sink.meldungen[0].art, TMeldungArt::Fehler);
  QCOMPARE(u.sink.meldungen[0].titel, QStringLiteral("Zeitfalke — Fehler"));
  QCOMPARE(u.sink.meldungen[0].text, FEHLER_PRAEFIX + "Papierstau");
}

// Before the pages the failure is the caller's.
void TestListenDruck::fehlerBeimBeginnen() {
  TTestUmgebung u;
  TListenDruck d(nullptr);
  WieDerDialog(d, Liste(3));
  TProbeLeinwand l;
  l.fehlerBei = QStringLiteral("beginne");
  // A failure in BeginneDruck is passed on to the caller as an exception. There is no abort call
  // and no message.
  QVERIFY_THROWS_EXCEPTION(EZfFehler, d.Drucken(l));
  QVERIFY(l.ablauf.isEmpty());
  QVERIFY(u.sink.meldungen.isEmpty());
}

// With 40 pixels a character and the dialog's margins, a first row holds 64 characters and
// a continuation row, indented by "MM", 62.
void TestListenDruck::umbrechen_data() {
  QTest::addColumn<QString>("zeile");
  QTest::addColumn<QStringList>("reihen");
  const QString w = QStringLiteral("abcdefgh");
  QStringList woerter;
  for (int i = 0; i < 10; ++i) woerter << w + QString::number(i);
  // Exactly 64 characters make 2560 pixels, which fits the 2561-pixel width in one row.
  QTest::newRow("passt genau") << QString(64, u'x') << QStringList{QString(64, u'x')};
  // Each word is 9 characters long. Six words with their spaces make 59 characters and fit; a
  // seventh would make 69, so the break falls at the sixth space.
  QTest::newRow("an Leerzeichen") << woerter.join(u' ')
                                  << QStringList{woerter.mid(0, 6).join(u' '),
                                                 woerter.mid(6).join(u' ')};
  QTest::newRow("mehrere Leerzeichen")
      << woerter.mid(0, 6).join(u' ') + "    " + woerter.mid(6).join(u' ')
      << QStringList{woerter.mid(0, 6).join(u' '), woerter.mid(6).join(u' ')};
  // A word with no spaces is cut at the row width: 150 = 64 + 62 + 24.
  QTest::newRow("Wort länger als die Zeile")
      << QString(150, u'x') << QStringList{QString(64, u'x'), QString(62, u'x'), QString(24, u'x')};
  // The space where the break falls is dropped, so the first row ends at the colon. The long word
  // then starts on a continuation row: 62 + 38.
  QTest::newRow("langes Wort nach kurzem")
      << "2024-05-17: " + QString(100, u'y')
      << QStringList{"2024-05-17:", QString(62, u'y'), QString(38, u'y')};
}

// Wrapped rows stay within the margins, continuation rows indented; nothing is lost.
void TestListenDruck::umbrechen() {
  QFETCH(QString, zeile);
  QFETCH(QStringList, reihen);
  TTestUmgebung u;
  TListenDruck d(nullptr);
  WieDerDialog(d, {QStringLiteral("davor"), zeile, QStringLiteral("danach")});
  TProbeLeinwand l;
  d.Drucken(l);
  QVERIFY(u.sink.meldungen.isEmpty());
  // FZeilenZahl counts printed rows, so the wrapped line counts once per row, plus "davor" and
  // "danach".
  QCOMPARE(d.FZeilenZahl(), reihen.size() + 2);
  // The texts are the header, "davor", the wrapped rows, "danach" and the footer, all on one page.
  QCOMPARE(l.texte.size(), reihen.size() + 4);
  for (int i = 0; i < reihen.size(); ++i) {
    const auto& t = l.texte[2 + i];
    QCOMPARE(t.text, reihen[i]);
    // Continuation rows start 80 pixels to the right, the width of "MM" at 40 pixels per
    // character.
    QCOMPARE(t.x, i == 0 ? 1200 : 1280);
    QCOMPARE(t.y, 600 + 100 * i);
    QVERIFY(t.x + l.TextBreite(t.text) <= 1200 + 2561);
  }
  QCOMPARE(l.texte[2 + reihen.size()].text, QStringLiteral("danach"));
  QCOMPARE(l.texte[2 + reihen.size()].x, 1200);
}

void TestListenDruck::umbruchUndSeiten_data() {
  QTest::addColumn<QList<int>>("reihenJeZeile");
  QTest::addColumn<QList<int>>("proSeite");
  QList<int> kurz58(58, 1);
  // A 2-row line does not fit into the single row left after 58 rows, so the whole line moves to
  // page 2: 58, then 2 + 1.
  QTest::newRow("rückt auf die nächste Seite") << (kurz58 << 2 << 1) << QList<int>{58, 3};
  QList<int> kurz57(57, 1);
  // 57 + 2 = 59 rows fill the page exactly.
  QTest::newRow("passt noch") << (kurz57 << 2) << QList<int>{59};
  QList<int> kurz10(10, 1);
  // A line longer than a page goes on across pages: 10 + 130 + 1 = 141 rows = 59 + 59 + 23.
  QTest::newRow("länger als eine Seite") << (kurz10 << 130 << 1) << QList<int>{59, 59, 23};
  // Only 19 whole 3-row lines fit into 59 rows, giving 57 per page; 120 rows are spread as 57, 57,
  // 6.
  QTest::newRow("viele umgebrochene") << QList<int>(40, 3) << QList<int>{57, 57, 6};
}

// Pages are counted in printed rows: the footer's total is right and no row runs into it.
void TestListenDruck::umbruchUndSeiten() {
  QFETCH(QList<int>, reihenJeZeile);
  QFETCH(QList<int>, proSeite);
  TTestUmgebung u;
  QStringList liste;
  // A line of 64 + (k - 1) * 62 characters wraps into exactly k rows of the row widths used above.
  for (int k : reihenJeZeile) liste << QString(64 + (k - 1) * 62, u'x');
  TListenDruck d(nullptr);
  WieDerDialog(d, liste);
  TProbeLeinwand l;
  d.Drucken(l);
  QVERIFY(u.sink.meldungen.isEmpty());
  QCOMPARE(d.FSeitenZahl(), proSeite.size());
  QList<int> gezaehlt(proSeite.size(), 0);
  QString alles;
  for (const auto& t : std::as_const(l.texte)) {
    if (t.farbe == ROT) continue;
    if (t.text.startsWith(QLatin1String("Seite "))) {
      QCOMPARE(t.text, QStringLiteral("Seite %1 von %2").arg(t.seite).arg(proSeite.size()));
      continue;
    }
    QCOMPARE(t.y, 500 + 100 * gezaehlt[t.seite - 1]);
    // The footer area begins at 7016 - 300 - 200 = 6516.
    QVERIFY(t.y + 100 <= 7016 - 300 - 200);
    ++gezaehlt[t.seite - 1];
    alles += t.text;
  }
  QCOMPARE(gezaehlt, proSeite);
  QCOMPARE(alles, liste.join(QString()));
}

void TestListenDruck::zweiAuftraege() {
  TTestUmgebung u;
  TListenDruck d(nullptr);
  WieDerDialog(d, Liste(130));
  TProbeLeinwand a, b;
  d.Drucken(a);
  d.Drucken(b);
  // A second job on the same dialog repeats the first one exactly, so nothing left over from the
  // first job changes the second.
  QCOMPARE(b.ablauf, a.ablauf);
  QCOMPARE(b.texte.size(), a.texte.size());
  for (qsizetype i = 0; i < a.texte.size(); ++i) {
    QCOMPARE(b.texte[i].text, a.texte[i].text);
    QCOMPARE(QPoint(b.texte[i].x, b.texte[i].y), QPoint(a.texte[i].x, a.texte[i].y));
    QCOMPARE(b.texte[i].seite, a.texte[i].seite);
  }
  QCOMPARE(b.striche.size(), a.striche.size());
}

// A real job through Qt's PDF output at 600 dpi, read back.
void TestListenDruck::pdf() {
  TTestUmgebung u;
  const QString datei = u.Pfad(QStringLiteral("liste.pdf"));
  QPrinter drucker(QPrinter::HighResolution);
  DruckeInPdf(drucker, datei);
  drucker.setPageSize(QPageSize(QPageSize::A4));
  drucker.setResolution(600);
  TListenDruck d(nullptr);
  WieDerDialog(d, Liste(130));
  d.setDruckFont(DruckSchrift());
  {
    // The block ends the canvas's lifetime before the file is read back.
    TQtDruckLeinwand l(drucker);
    d.Drucken(l);
  }
  QVERIFY(u.sink.meldungen.isEmpty());
  // The whole A4 sheet (Qt rounds it to whole points).
  QVERIFY(qAbs(d.FPapierBreite() - 4961) <= 3 && qAbs(d.FPapierHoehe() - 7016) <= 3);
  // With 130 lines and this font the list needs more than one page; the exact count depends on the
  // real font metrics.
  QVERIFY(d.FSeitenZahl() >= 2);

  const QStringList seiten = PdfSeiten(datei);
  QCOMPARE(seiten.size(), d.FSeitenZahl());
  QStringList gedruckt;
  for (int s = 0; s < seiten.size(); ++s) {
    QStringList z = PdfZeilen(seiten[s]);
    QCOMPARE(z.first(), QStringLiteral("Feier- und Gedenktage des Jahres 2024"));
    QCOMPARE(z.last(), QStringLiteral("Seite %1 von %2").arg(s + 1).arg(seiten.size()));
    gedruckt << z.mid(1, z.size() - 2);
  }
  QCOMPARE(gedruckt, Liste(130));

  // Places count from the sheet's corner (600 dpi = 72 points per 600 pixels).
  const auto punkte = [](int pixel) { return pixel * 72.0 / 600; };
  // PDF places are in points, and 600 dpi pixels convert at 72/600, so 1200 pixels is 144 points.
  // The tolerances allow for font metrics.
  const QPointF kopf = PdfWortOrt(datei, 1, QStringLiteral("Feier-"));
  QVERIFY2(qAbs(kopf.x() - punkte(1200)) < 2, qPrintable(QString::number(kopf.x())));
  QVERIFY2(qAbs(kopf.y() - punkte(300)) < 3, qPrintable(QString::number(kopf.y())));
  const QPointF erste = PdfWortOrt(datei, 1, QStringLiteral("001"));
  // The first row sits two line steps below the top margin, as on the recording canvas.
  QVERIFY(qAbs(erste.y() - punkte(300 + 2 * d.FZeilenHoehe())) < 3);

  // Header red, rule black.
  const QImage bild = PdfBild(datei, 1, 150);
  QVERIFY(!bild.isNull());
  // Converts 600 dpi pixels to the 150 dpi render, so 1200 becomes 300 and 3761 becomes 940.
  const auto px = [](int pixel) { return pixel * 150 / 600; };
  int rot = 0;
  // Scans the header band between the margins for clearly red pixels.
  for (int y = px(300); y < px(300 + d.FZeilenHoehe()); ++y)
    for (int x = px(1200); x < px(3761); ++x) {
      const QColor c = bild.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 90 && c.blue() < 90) ++rot;
    }
  QVERIFY(rot > 50);
  // The header rule is expected halfway down the line step below the header: 300 + 100 + 50 pixels
  // at 600 dpi.
  const int regel = px(300 + d.FZeilenHoehe() + d.FZeilenHoehe() / 2);
  int dunkel = 0;
  // Two pixels are skipped at each end, and each column counts once if any of its three rows
  // around the rule is dark. No pixel there may be reddish.
  for (int x = px(1200) + 2; x < px(3761) - 2; ++x)
    for (int y = regel - 1; y <= regel + 1; ++y) {
      const QColor c = bild.pixelColor(x, y);
      QVERIFY(!(c.red() > 150 && c.green() < 120));
      if (c.lightness() < 128) {
        ++dunkel;
        break;
      }
    }
  // The rule must be dark across more than 90 percent of the print width, so gaps from
  // antialiasing are tolerated.
  QVERIFY2(dunkel > (px(3761) - px(1200)) * 9 / 10, qPrintable(QString::number(dunkel)));
}

// Long lines through Qt's PDF output: every word within the margins, in order, once.
void TestListenDruck::pdfUmbruch() {
  TTestUmgebung u;
  const QString datei = u.Pfad(QStringLiteral("lang.pdf"));
  QPrinter drucker(QPrinter::HighResolution);
  DruckeInPdf(drucker, datei);
  drucker.setPageSize(QPageSize(QPageSize::A4));
  drucker.setResolution(600);
  QStringList liste, woerter;
  for (int i = 1; i <= 70; ++i) {
    // Each line starts with a zero-padded date label, with days from 1 to 28 (i % 28 + 1).
    QStringList z{QStringLiteral("2024-05-%1:").arg(i % 28 + 1, 2, 10, QLatin1Char('0'))};
    // Every third line has 40 words and must wrap; the others have 2 words.
    for (int w = 0; w < (i % 3 == 0 ? 40 : 2); ++w) z << QStringLiteral("W%1x%2").arg(i).arg(w);
    woerter << z;
    liste << z.join(u' ');
  }
  TListenDruck d(nullptr);
  WieDerDialog(d, liste);
  d.setDruckFont(DruckSchrift());
  {
    TQtDruckLeinwand l(drucker);
    d.Drucken(l);
  }
  QVERIFY(u.sink.meldungen.isEmpty());
  QVERIFY(d.FZeilenZahl() > liste.size());
  QVERIFY(d.FSeitenZahl() >= 2);

  // The right edge of the print area, 3761 pixels, in points; each word box must lie within this
  // and the left edge, give or take one point.
  const double rechts = 3761 * 72.0 / 600;
  const double links = 1200 * 72.0 / 600;
  QStringList gelesen;
  for (int s = 1; s <= d.FSeitenZahl(); ++s) {
    const auto w = PdfWoerter(datei, s);
    QVERIFY(w.size() > 4);
    for (const auto& [text, box] : w) {
      QVERIFY2(box.right() <= rechts + 1 && box.left() >= links - 1, qPrintable(text));
      gelesen << text;
    }
    // The last word on each page is the total in "Seite n von m".
    QCOMPARE(w.last().first, QString::number(d.FSeitenZahl()));
  }
  // Header and footer words aside, the list's words in their order.
  gelesen.removeIf([](const QString& t) {
    // Keeps only the list's own words; header and footer words start with neither "W" nor "2024-".
    return !t.startsWith(u'W') && !t.startsWith(QLatin1String("2024-"));
  });
  QCOMPARE(gelesen, woerter);
  QCOMPARE(PdfSeiten(datei).size(), d.FSeitenZahl());
}

// Nothing to print: no sheet at all, not a blank one.
void TestListenDruck::pdfLeer() {
  TTestUmgebung u;
  const QString datei = u.Pfad(QStringLiteral("leer.pdf"));
  QPrinter drucker(QPrinter::HighResolution);
  DruckeInPdf(drucker, datei);
  TListenDruck d(nullptr);
  // With an empty list there is nothing to print, so the job must not start a page.
  WieDerDialog(d, {});
  d.setDruckFont(DruckSchrift());
  {
    TQtDruckLeinwand l(drucker);
    d.Drucken(l);
  }
  QVERIFY(u.sink.meldungen.isEmpty());
  // No file is written at all, not even an empty PDF.
  QVERIFY(!QFileInfo::exists(datei));
}

void TestListenDruck::pdfNichtSchreibbar() {
  TTestUmgebung u;
  // The folder "fehlt" is never created, so the PDF file cannot be opened.
  const QString datei = u.Pfad(QStringLiteral("fehlt/liste.pdf"));
  QPrinter drucker(QPrinter::HighResolution);
  DruckeInPdf(drucker, datei);
  TListenDruck d(nullptr);
  WieDerDialog(d, Liste(3));
  d.setDruckFont(DruckSchrift());
  {
    TQtDruckLeinwand l(drucker);
    d.Drucken(l);
  }
  QCOMPARE(u.sink.Texte(TMeldungArt::Fehler),
           QStringList{FEHLER_PRAEFIX + "Die PDF-Datei „" + datei + "“ lässt sich nicht anlegen."});
  // After the error, no file exists at the path.
  QVERIFY(!QFileInfo::exists(datei));
}

QTEST_MAIN(TestListenDruck)
#include "test_listendruck.moc"
