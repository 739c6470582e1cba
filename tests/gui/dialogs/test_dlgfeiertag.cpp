/*
 * Tests the dialog that lists a year's holidays and memorial days by driving its widgets, which
 * are found by object name. The tests type years, tick the three kind boxes, click the buttons,
 * and then check the count label, the result text, the errors recorded by the sink, the printed
 * PDF and the saved settings. TDialog builds a fresh dialog for each test. It fixes the clock at 4
 * March 2031, writes the configuration into a temporary folder, uses a scripted set of print
 * dialogs, and restores the clock when destroyed. TSkriptDruckDialoge records what the dialog
 * offered it and either prints into a PDF or refuses. Data-driven slots take their rows from the
 * matching _data method, and the last test reaches the dialog through the whole program object.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "core/dates/datumclass.h"
#include "core/settings/propstorage.h"
#include "core/settings/uhr.h"
#include "gui/common/dateidialoge.h"
#include "gui/dialogs/dlgfeiertag.h"
#include "gui/dialogs/listendruck.h"
#include "gui/mainwindow/programm.h"
#include "gui/mainwindow/zfmain.h"
#include "guitest.h"
#include "pdftext.h"
#include "testumgebung.h"

namespace {
// Answers the printer, font and preview dialogs; the preview sends the job to a PDF file, as
// its "save as PDF" does, or is closed at once (druckerOk false).
struct TSkriptDruckDialoge : TDruckDialoge {
  // Returned by Druckernamen to fill the printer box; aufbau expects both names listed and "Laser"
  // shown first.
  QStringList namen;
  // Every name passed to WaehleDrucker, in call order; druckerwahl checks that it grows only when
  // the user picks.
  QStringList gewaehlt;
  // With druckerOk false, Vorschau returns false before anything is drawn. With schriftOk false,
  // SchriftWaehlen leaves the font unchanged and reports a cancel.
  bool druckerOk = true, schriftOk = true;
  QString pdf;
  // The font written over the offered one when schriftOk holds; drucken expects the list printer
  // to keep it and offer it again next time.
  QFont antwort{QStringLiteral("DejaVu Sans"), 11};
  // Each font offered to SchriftWaehlen, so a test can count the offers and see what was
  // presented.
  QList<QFont> vorgelegt;
  // Counts Vorschau calls, refused ones included; 0 means the dialog never reached the preview.
  int einrichtungen = 0;

  QStringList Druckernamen() override { return namen; }
  void WaehleDrucker(QPrinter&, const QString& name) override { gewaehlt << name; }
  bool Vorschau(QWidget*, QPrinter& drucker,
                const std::function<void(QPrinter&)>& zeichne) override {
    // Counted before the druckerOk check, so a closed preview still counts: the "Vorschau
    // geschlossen" row expects 1.
    ++einrichtungen;
    if (!druckerOk) return false;
    // The PDF target is set before zeichne runs, so the drawing lands in the file that PdfSeiten
    // later parses.
    DruckeInPdf(drucker, pdf);
    zeichne(drucker);
    return true;
  }
  bool SchriftWaehlen(QWidget*, QFont& schrift) override {
    vorgelegt << schrift;
    if (schriftOk) schrift = antwort;
    return schriftOk;
  }
};

// The count label's text when nothing was found, which is also its state before any computing.
const QString ANZAHL0 = QStringLiteral("0 Feier- und Gedenktage");

// The dialog over a settings object with a recording sink, its configuration file in a
// temporary folder, the clock fixed, the shown year 2024.
struct TDialog {
  TDialog() {
    // The fixed clock makes the fallback year predictable: jedesZeigenFrisch expects 2031 after
    // setAktJahr(0).
    SetzeUhr(QDateTime(QDate(2031, 3, 4), QTime(9, 0)));
    // The configuration lives in the temporary folder of TTestUmgebung; einstellungen reads back
    // what the dialog saved there.
    u.opt->setPrgConfFile(u.Pfad(QStringLiteral("Zeitfalke.xml")));
    druck.pdf = u.Pfad(QStringLiteral("liste.pdf"));
    druck.namen = QStringList{QStringLiteral("Laser"), QStringLiteral("Tinte")};
    Neu();
  }
  ~TDialog() {
    // The dialog goes while the fixed clock still holds; the remaining members then go in reverse
    // order, u last.
    dlg.reset();
    SetzeUhr(QDateTime());
  }
  void Neu() {
    // The old dialog is gone before the new one is built over the same datum and druck.
    dlg.reset();
    dlg = std::make_unique<TDlgFTage>(datum, &druck);
    // Zeige then shows 2024 in the year field.
    dlg->setAktJahr(2024);
  }
  void Zeige() { ZeigeAktiv(dlg.get()); }
  template <class T = QWidget>
  T* Teil(const char* name) const {
    // A missing name stops the whole run with qFatal, so callers can dereference the result
    // without checks.
    T* t = dlg->findChild<T*>(QLatin1StringView(name));
    if (!t) qFatal("no child %s", name);
    return t;
  }
  QLineEdit* Jahr() const { return Teil<QLineEdit>("teJahr"); }
  QCheckBox* Art(const char* name) const { return Teil<QCheckBox>(name); }
  QString Anzahl() const { return Teil<QLabel>("labAnzGefunden")->text(); }
  QString Text() const { return Teil<QPlainTextEdit>("memErgebnis")->toPlainText(); }
  QStringList Zeilen() const {
    // Empty text gives an empty list rather than one empty string, so Zeilen().size() matches the
    // count, e.g. 0 for "keine Art".
    return Text().isEmpty() ? QStringList() : Text().split(QLatin1Char('\n'));
  }
  void Klick(const char* knopf) { QTest::mouseClick(Teil<QPushButton>(knopf), Qt::LeftButton); }
  // Sets the field directly and clicks Berechnen; enter covers the keyboard path instead.
  void Rechne(const QString& jahr) {
    Jahr()->setText(jahr);
    Klick("btnCalc");
  }
  void Arten(bool feste, bool bewegliche, bool privat) {
    Art("cbFesteFTage")->setChecked(feste);
    Art("cbBweglicheFTage")->setChecked(bewegliche);
    Art("cbPrivateFTage")->setChecked(privat);
  }

  TTestUmgebung u;
  TSkriptDruckDialoge druck;
  TDatumClass datum;
  std::unique_ptr<TDlgFTage> dlg;
};

// Joins every recorded error with '|', so an empty string means no error and several errors show
// up in one compare.
QString Fehler(const TAufzeichnungSink& s) {
  return s.Texte(TMeldungArt::Fehler).join(u'|');
}
}  // namespace

class TestDlgFeiertag : public QObject {
  Q_OBJECT

 private slots:
  void zugang();
  void aufbau();
  void beschriftung_data();
  void beschriftung();
  void jedesZeigenFrisch();
  void berechnen_data();
  void berechnen();
  void privateTage();
  void enter_data();
  void enter();
  void drucken();
  void druckenAbgebrochen_data();
  void druckenAbgebrochen();
  void druckenVorDemRechnen_data();
  void druckenVorDemRechnen();
  void anzahlPasst();
  void druckfehler();
  void druckerwahl();
  void einstellungen_data();
  void einstellungen();
  void ausDemHauptfenster();
};

void TestDlgFeiertag::aufbau() {
  TDialog d;
  d.Zeige();
  QCOMPARE(d.dlg->windowTitle(), QStringLiteral("Zeitfalke — Feiertage berechnen"));
  // Without stored settings, the dialog opens at 676 by 355 at 50,50, with only the moveable kind
  // ticked.
  QCOMPARE(d.dlg->size(), QSize(676, 355));
  QCOMPARE(d.dlg->pos(), QPoint(50, 50));
  QVERIFY(!d.Art("cbFesteFTage")->isChecked());
  QVERIFY(d.Art("cbBweglicheFTage")->isChecked());
  QVERIFY(!d.Art("cbPrivateFTage")->isChecked());
  QCOMPARE(d.Jahr()->text(), QStringLiteral("2024"));
  QCOMPARE(QApplication::focusWidget(), d.Jahr());
  QCOMPARE(d.Anzahl(), ANZAHL0);
  QVERIFY(d.Text().isEmpty());
  QVERIFY(d.Teil<QPlainTextEdit>("memErgebnis")->isReadOnly());
  for (const char* k : {"btnCalc", "btnDrucken", "btnBack"})
    QVERIFY2(!d.Teil<QPushButton>(k)->icon().isNull(), k);
  QCOMPARE(d.Teil("panTopBedienung")->height(), 50);
  QCOMPARE(d.Teil("panBotBedienung")->height(), 50);

  // Installed printers listed, the first shown, none chosen yet.
  auto* prt = d.Teil<QComboBox>("cb_SelectPrt");
  QCOMPARE(prt->count(), 2);
  QCOMPARE(prt->currentText(), QStringLiteral("Laser"));
  // Filling the box must not count as a choice, so WaehleDrucker has not been called.
  QVERIFY(d.druck.gewaehlt.isEmpty());

  // Starting at the focused year field, eight Tab presses reach the other eight controls, giving
  // nine names in all.
  QStringList folge{QApplication::focusWidget()->objectName()};
  for (int i = 0; i < 8; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    folge << QApplication::focusWidget()->objectName();
  }
  // As the form is laid out: the top strip, the list, the bottom strip from left to right.
  QCOMPARE(folge, (QStringList{"teJahr", "cbFesteFTage", "cbBweglicheFTage", "cbPrivateFTage",
                               "cb_SelectPrt", "memErgebnis", "btnCalc", "btnDrucken", "btnBack"}));
  QVERIFY(d.Teil("btnCalc")->x() < d.Teil("btnDrucken")->x());
  QVERIFY(d.Teil("btnDrucken")->x() < d.Teil("btnBack")->x());

  // Anchors: the result area and the printer choice grow, the buttons keep to the right.
  const int breit = d.Teil("memErgebnis")->width();
  const int prtBreit = prt->width();
  const int rechts = d.dlg->width() - d.Teil("btnBack")->geometry().right();
  // Growing by 200 by 100 must widen the result area and the printer box by exactly 200, while
  // btnBack keeps its distance from the right edge.
  d.dlg->resize(876, 455);
  // Lets the layout handle the resize before any geometry is read.
  QTest::qWait(0);
  QCOMPARE(d.Teil("memErgebnis")->width(), breit + 200);
  QCOMPARE(prt->width(), prtBreit + 200);
  QCOMPARE(d.dlg->width() - d.Teil("btnBack")->geometry().right(), rechts);
}

void TestDlgFeiertag::beschriftung_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("hint");
  const auto zeile = [](const char* n, const char* t, const char* h) {
    // The row name is the object name; text and hint are read as UTF-8 so "Schließen" keeps its ß.
    QTest::newRow(n) << n << QString::fromUtf8(t) << QString::fromUtf8(h);
  };
  zeile("lab_FTJahr", "Feiertage des Jahres", "");
  zeile("cbFesteFTage", "feste", "... Feiertage");
  zeile("cbBweglicheFTage", "bewegliche", "... Feiertage");
  zeile("cbPrivateFTage", "private", "... Feiertage");
  zeile("cb_SelectPrt", "", "Druckerauswahl");
  zeile("btnCalc", "Berechnen", "... der Feiertage");
  zeile("btnDrucken", "Drucken", "... der gefundenen Feiertage");
  zeile("btnBack", "Schließen", "... der Feiertage");
}

void TestDlgFeiertag::beschriftung() {
  QFETCH(QString, name);
  QFETCH(QString, text);
  QFETCH(QString, hint);
  TDialog d;
  // The dialog is not shown; the captions and hints are checked as built.
  PruefeBeschriftung(d.dlg.get(), name, text, hint);
}

// Each showing starts empty with the year the main window shows, or today's year.
void TestDlgFeiertag::jedesZeigenFrisch() {
  TDialog d;
  d.Zeige();
  d.Rechne(QStringLiteral("2024"));
  // For 2024, the default moveable kind alone gives 20 lines.
  QCOMPARE(d.Anzahl(), QStringLiteral("20 Feier- und Gedenktage"));
  d.Klick("btnBack");
  QVERIFY(!d.dlg->isVisible());
  // With no year from the main window, the next showing falls back to the clock's 2031 and clears
  // the previous list and count.
  d.dlg->setAktJahr(0);
  d.Zeige();
  QCOMPARE(d.Jahr()->text(), QStringLiteral("2031"));
  QCOMPARE(d.dlg->DlgJahr(), 2031);
  QVERIFY(d.Text().isEmpty());
  QCOMPARE(d.Anzahl(), ANZAHL0);
}

void TestDlgFeiertag::berechnen_data() {
  QTest::addColumn<QString>("jahr");
  QTest::addColumn<bool>("feste");
  QTest::addColumn<bool>("bewegliche");
  QTest::addColumn<bool>("privat");
  QTest::addColumn<int>("anzahl");
  QTest::addColumn<QString>("ersteZeile");
  QTest::addColumn<QString>("fehler");
  const QString vierZiffern = QStringLiteral("Das Jahr muss aus vier Ziffern bestehen.");
  const QString vor1583 = QStringLiteral("Vor 1583 funktionieren die Berechnungen nicht.");
  // Columns: year text, the three kinds, expected count, first line, expected error text.
  QTest::newRow("bewegliche") << "2024" << false << true << false << 20
                              << "2024-02-12: Rosenmontag (nicht Berlin)"
                              << "";
  // 36 is the 16 fixed days of "nur feste" plus the 20 moveable ones.
  QTest::newRow("feste und bewegliche")
      << "2024" << true << true << false << 36 << "2024-01-01: Feiertag: Neujahr"
      << "";
  QTest::newRow("nur feste") << "2024" << true << false << false << 16
                             << "2024-01-01: Feiertag: Neujahr"
                             << "";
  QTest::newRow("keine Art") << "2024" << false << false << false << 0 << ""
                             << "";
  // Private is ticked but datum has nothing loaded, so the count stays at the 20 moveable days.
  QTest::newRow("privat, nichts geladen")
      << "2024" << false << true << true << 20 << "2024-02-12: Rosenmontag (nicht Berlin)"
      << "";
  QTest::newRow("1583") << "1583" << true << true << false << 36 << "1583-01-01: Feiertag: Neujahr"
                        << "";
  // 9999 is still accepted; Rosenmontag falls on 8 February that year.
  QTest::newRow("9999") << "9999" << false << true << false << 20
                        << "9999-02-08: Rosenmontag (nicht Berlin)"
                        << "";
  // 1582 is refused while 1583 passes; "-123" also expects the 1583 message, not the four-digit
  // one.
  QTest::newRow("1582") << "1582" << true << true << false << 0 << "" << vor1583;
  // 824 has three digits and "02024" has five, even though its value is 2024; both get the same
  // message as an empty field.
  QTest::newRow("drei Ziffern") << "824" << true << true << false << 0 << "" << vierZiffern;
  QTest::newRow("fünf Ziffern") << "02024" << true << true << false << 0 << "" << vierZiffern;
  QTest::newRow("leer") << "" << true << true << false << 0 << "" << vierZiffern;
  // "20a4" has four characters but is not a number, so the message quotes the input.
  QTest::newRow("keine Zahl") << "20a4" << true << true << false << 0 << ""
                              << "„20a4“ ist keine gültige Jahreszahl.";
  QTest::newRow("Vorzeichen") << "-123" << true << true << false << 0 << "" << vor1583;
}

void TestDlgFeiertag::berechnen() {
  QFETCH(QString, jahr);
  QFETCH(bool, feste);
  QFETCH(bool, bewegliche);
  QFETCH(bool, privat);
  QFETCH(int, anzahl);
  QFETCH(QString, ersteZeile);
  QFETCH(QString, fehler);
  TDialog d;
  d.Zeige();
  d.Arten(feste, bewegliche, privat);
  // A list from before must not survive a refused year.
  d.Rechne(QStringLiteral("2030"));
  // With no kind ticked, 2030 yields nothing either, hence the anzahl == 0 escape.
  QVERIFY(!d.Text().isEmpty() || anzahl == 0);

  d.Rechne(jahr);
  QCOMPARE(Fehler(d.u.sink), fehler);
  QCOMPARE(d.Anzahl(), QStringLiteral("%1 Feier- und Gedenktage").arg(anzahl));
  const QStringList z = d.Zeilen();
  QCOMPARE(z.size(), anzahl);
  if (anzahl > 0) QCOMPARE(z.first(), ersteZeile);
  // In 2024, Easter Sunday and the start of summer time are both 31 March; summer time must sort
  // first, at index 8.
  if (anzahl == 36 && jahr == QLatin1String("2024")) {
    QCOMPARE(z[8], QStringLiteral("2024-03-31: Beginn der Sommerzeit (Uhren vorstellen)"));
    QCOMPARE(z[9], QStringLiteral("2024-03-31: Feiertag: Ostersonntag"));
  }
  // The dialog takes the year only on success; after a refused year, DlgJahr stays at 2030.
  QCOMPARE(d.dlg->DlgJahr(), fehler.isEmpty() ? jahr.toInt() : 2030);
  if (!fehler.isEmpty())
    QCOMPARE(d.u.sink.meldungen[0].titel, QStringLiteral("Zeitfalke — Fehler"));
}

void TestDlgFeiertag::privateTage() {
  TDialog d;
  // The private days carry the year 2024, yet computing 2023 lists them under 2023 with the same
  // day and text: 20 + 2 = 22 lines.
  d.datum.setFTageSorted({QStringLiteral("2024-05-17: Hochzeitstag (1960)."),
                          QStringLiteral("2024-02-29: Schalttag (2000).")});
  d.datum.setFTageLoaded(true);
  d.Zeige();
  d.Arten(false, true, true);
  d.Rechne(QStringLiteral("2023"));
  const QStringList z = d.Zeilen();
  QCOMPARE(z.size(), 22);
  QVERIFY(z.contains(QStringLiteral("2023-05-17: Hochzeitstag (1960).")));
  // After Aschermittwoch (22 February 2023), before Gründonnerstag (6 April).
  const qsizetype schalt = z.indexOf(QStringLiteral("2023-02-29: Schalttag (2000)."));
  QCOMPARE(z[schalt - 1], QStringLiteral("2023-02-22: Aschermittwoch (nicht Berlin)"));

  d.Art("cbPrivateFTage")->setChecked(false);
  d.Klick("btnCalc");
  // Unticking private drops the list back to the 20 moveable days.
  QCOMPARE(d.Zeilen().size(), 20);
  d.Art("cbPrivateFTage")->setChecked(true);
  // With the box ticked but the loaded flag false, the stored days are ignored, again giving 20.
  d.datum.setFTageLoaded(false);
  d.Klick("btnCalc");
  QCOMPARE(d.Zeilen().size(), 20);
}

void TestDlgFeiertag::enter_data() {
  QTest::addColumn<int>("taste");
  QTest::addColumn<QString>("jahr");
  QTest::addColumn<QString>("anzahl");
  QTest::addColumn<QString>("fehler");
  // Key_Return comes from the main keyboard and Key_Enter from the keypad; both must compute.
  QTest::newRow("Eingabe") << int(Qt::Key_Return) << "2025"
                           << "20 Feier- und Gedenktage"
                           << "";
  QTest::newRow("Ziffernblock") << int(Qt::Key_Enter) << "2025"
                                << "20 Feier- und Gedenktage"
                                << "";
  // A refused year entered by key leaves the count at zero and reports the error.
  QTest::newRow("Fehler") << int(Qt::Key_Return) << "1500" << ANZAHL0
                          << "Vor 1583 funktionieren die Berechnungen nicht.";
}

// Enter computes and goes no further: not to the field, not to a button of the dialog.
void TestDlgFeiertag::enter() {
  QFETCH(int, taste);
  QFETCH(QString, jahr);
  QFETCH(QString, anzahl);
  QFETCH(QString, fehler);
  TDialog d;
  d.Zeige();
  // Selecting all makes the typed digits replace "2024" instead of being appended.
  d.Jahr()->selectAll();
  QTest::keyClicks(d.Jahr(), jahr);
  // Made after typing, so only the Enter key can count; zero emissions show that the dialog took
  // the key before the field's returnPressed.
  QSignalSpy zurueck(d.Jahr(), &QLineEdit::returnPressed);
  QTest::keyClick(d.Jahr(), Qt::Key(taste));
  QCOMPARE(d.Anzahl(), anzahl);
  QCOMPARE(Fehler(d.u.sink), fehler);
  QCOMPARE(zurueck.count(), 0);
  QVERIFY(d.dlg->isVisible());
  QCOMPARE(d.Jahr()->text(), jahr);
  // Enter must not reach Drucken either, since no preview was opened.
  QCOMPARE(d.druck.einrichtungen, 0);
}

void TestDlgFeiertag::drucken() {
  TDialog d;
  d.Zeige();
  d.Rechne(QStringLiteral("2024"));
  d.Klick("btnDrucken");
  QVERIFY(d.u.sink.meldungen.isEmpty());

  // The dialog's list printer; the second half expects the very same object after another showing.
  TListenDruck* ld = d.dlg->ListenDruck();
  QCOMPARE(ld->DruckFont(), d.druck.antwort);
  QCOMPARE(ld->Header(), QStringLiteral("Feier- und Gedenktage des Jahres 2024"));
  QVERIFY(ld->DrawHeader());
  QCOMPARE((QList<int>{ld->TopMargin(), ld->LeftMargin(), ld->RightMargin(), ld->BottomMargin()}),
           (QList<int>{300, 1200, 1200, 300}));
  // The 2024 list fits one page: the header, every result line in order, then "Seite 1 von 1".
  const QStringList seiten = PdfSeiten(d.druck.pdf);
  QCOMPARE(seiten.size(), 1);
  QCOMPARE(PdfZeilen(seiten[0]),
           QStringList{"Feier- und Gedenktage des Jahres 2024"} << d.Zeilen() << "Seite 1 von 1");

  // Shown again, other year, all kinds: the same list printer, the font offered as chosen.
  d.Klick("btnBack");
  d.dlg->setAktJahr(2026);
  d.Zeige();
  d.Arten(true, true, false);
  d.Klick("btnCalc");
  // Removing the first PDF ensures the later read sees only the second job.
  QFile::remove(d.druck.pdf);
  d.Klick("btnDrucken");
  QCOMPARE(d.dlg->ListenDruck(), ld);
  QCOMPARE(d.druck.vorgelegt.last(), d.druck.antwort);
  // The pages are joined so the header check holds however many pages the longer list takes.
  const QStringList neu = PdfZeilen(PdfSeiten(d.druck.pdf).join(QString()));
  QCOMPARE(neu.first(), QStringLiteral("Feier- und Gedenktage des Jahres 2026"));
  QVERIFY(neu.contains(QStringLiteral("2026-01-01: Feiertag: Neujahr")));
}

void TestDlgFeiertag::druckenAbgebrochen_data() {
  QTest::addColumn<bool>("schriftOk");
  QTest::addColumn<int>("vorschauen");
  // "Schrift": the font is refused, so no preview opens. "Vorschau geschlossen": the font is
  // accepted and the preview opens once, then is refused.
  QTest::newRow("Schrift") << false << 0;
  QTest::newRow("Vorschau geschlossen") << true << 1;
}

void TestDlgFeiertag::druckenAbgebrochen() {
  QFETCH(bool, schriftOk);
  QFETCH(int, vorschauen);
  TDialog d;
  // druckerOk is false in both rows, so no PDF is written either way.
  d.druck.druckerOk = false;
  d.druck.schriftOk = schriftOk;
  d.Zeige();
  d.Rechne(QStringLiteral("2024"));
  const QString vorher = d.Text();
  d.Klick("btnDrucken");
  QCOMPARE(d.druck.vorgelegt.size(), 1);
  QCOMPARE(d.druck.einrichtungen, vorschauen);
  QVERIFY(!QFileInfo::exists(d.druck.pdf));
  QVERIFY(d.u.sink.meldungen.isEmpty());
  // Cancelling leaves the computed list and count as they were.
  QCOMPARE(d.Text(), vorher);
  QCOMPARE(d.Anzahl(), QStringLiteral("20 Feier- und Gedenktage"));
}

void TestDlgFeiertag::druckenVorDemRechnen_data() {
  QTest::addColumn<QString>("jahr");
  QTest::addColumn<bool>("bewegliche");
  QTest::addColumn<QString>("fehler");
  QTest::addColumn<int>("gedruckt");
  // 2019 is the untouched start year; 2025 is typed but not computed; Drucken computes the field's
  // year itself.
  QTest::newRow("Startjahr") << "2019" << true << "" << 20;
  QTest::newRow("geändertes Jahr") << "2025" << true << "" << 20;
  // Nothing to print means no preview and no file.
  QTest::newRow("keine Art") << "2019" << false << "" << 0;
  QTest::newRow("keine Zahl") << "20a4" << true << "„20a4“ ist keine gültige Jahreszahl." << 0;
}

// Printing first computes the list of the year in the field; with nothing to print it asks
// for no printer.
void TestDlgFeiertag::druckenVorDemRechnen() {
  QFETCH(QString, jahr);
  QFETCH(bool, bewegliche);
  QFETCH(QString, fehler);
  QFETCH(int, gedruckt);
  TDialog d;
  // Set before Zeige so that the field shows 2019.
  d.dlg->setAktJahr(2019);
  d.Zeige();
  d.Arten(false, bewegliche, false);
  d.Jahr()->setText(jahr);
  d.Klick("btnDrucken");
  QCOMPARE(Fehler(d.u.sink), fehler);
  QCOMPARE(d.Zeilen().size(), gedruckt);
  QCOMPARE(d.Anzahl(), QStringLiteral("%1 Feier- und Gedenktage").arg(gedruckt));
  QCOMPARE(d.druck.einrichtungen, gedruckt > 0 ? 1 : 0);
  if (gedruckt == 0) {
    QVERIFY(!QFileInfo::exists(d.druck.pdf));
    return;
  }
  // value(0) yields an empty page if none was written, so the compare fails rather than crashing.
  const QStringList z = PdfZeilen(PdfSeiten(d.druck.pdf).value(0));
  QCOMPARE(
      z, QStringList{"Feier- und Gedenktage des Jahres " + jahr} << d.Zeilen() << "Seite 1 von 1");
}

// A count of four digits stays readable beside the buttons.
void TestDlgFeiertag::anzahlPasst() {
  TDialog d;
  QStringList privat;
  // Months 1 to 12 and days 1 to 28 are valid in every month; with all kinds, 36 + 1012 = 1048
  // days, a four-digit count.
  for (int i = 0; i < 1012; ++i)
    privat << QStringLiteral("2024-%1-%2: Tag %3.")
                  .arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
                  .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                  .arg(i);
  d.datum.setFTageSorted(privat);
  d.datum.setFTageLoaded(true);
  d.Zeige();
  d.Arten(true, true, true);
  d.Klick("btnCalc");
  auto* l = d.Teil<QLabel>("labAnzGefunden");
  QCOMPARE(l->text(), QStringLiteral("1048 Feier- und Gedenktage"));
  // Lets the label's size settle before it is measured.
  QTest::qWait(0);
  QVERIFY2(l->contentsRect().width() >= l->fontMetrics().horizontalAdvance(l->text()),
           qPrintable(QString::number(l->width())));
  QVERIFY(l->geometry().right() < d.Teil("btnCalc")->geometry().left());
  // The dialog must not grow to make room for the longer count.
  QCOMPARE(d.dlg->size(), QSize(676, 355));
}

void TestDlgFeiertag::druckfehler() {
  TDialog d;
  // The folder "fehlt" is never created, so the PDF cannot be written and the printer error is
  // reported.
  d.druck.pdf = d.u.Pfad(QStringLiteral("fehlt/liste.pdf"));
  d.Zeige();
  d.Rechne(QStringLiteral("2024"));
  d.Klick("btnDrucken");
  QCOMPARE(Fehler(d.u.sink),
           "Fehler beim Drucker:\r\nDie PDF-Datei „" + d.druck.pdf + "“ lässt sich nicht anlegen.");
  // The dialog stays open after the print error.
  QVERIFY(d.dlg->isVisible());
}

// Only the user's pick changes the printer in use; the pick stays for the next showing.
void TestDlgFeiertag::druckerwahl() {
  TDialog d;
  d.Zeige();
  auto* prt = d.Teil<QComboBox>("cb_SelectPrt");
  // A wheel turned over the box in passing picks nothing; with the focus it picks.
  RadDrehen(prt);
  QCOMPARE(prt->currentText(), QStringLiteral("Laser"));
  QVERIFY(d.druck.gewaehlt.isEmpty());
  // The wheel alone did not give the box focus.
  QVERIFY(!prt->hasFocus());
  prt->setFocus();
  // The default direction moves to "Tinte", false moves back to "Laser", and Down moves to "Tinte"
  // again; each change calls WaehleDrucker once.
  RadDrehen(prt);
  QCOMPARE(d.druck.gewaehlt, QStringList{"Tinte"});
  RadDrehen(prt, false);
  QCOMPARE(d.druck.gewaehlt, (QStringList{"Tinte", "Laser"}));
  QTest::keyClick(prt, Qt::Key_Down);
  QCOMPARE(d.druck.gewaehlt, (QStringList{"Tinte", "Laser", "Tinte"}));
  d.Klick("btnBack");
  d.Zeige();
  // After reopening, the box still shows "Tinte" and showing the dialog made no further
  // WaehleDrucker call.
  QCOMPARE(prt->currentText(), QStringLiteral("Tinte"));
  QCOMPARE(d.druck.gewaehlt, (QStringList{"Tinte", "Laser", "Tinte"}));
}

void TestDlgFeiertag::einstellungen_data() {
  QTest::addColumn<QString>("wie");
  // The three ways of closing: the button, the Escape key, and a close request as from the title
  // bar.
  QTest::newRow("Schließen-Knopf") << "btnBack";
  QTest::newRow("Escape") << "Escape";
  QTest::newRow("Schließfeld") << "close";
}

// Kinds and geometry survive into the next run, whichever way the dialog was closed.
void TestDlgFeiertag::einstellungen() {
  QFETCH(QString, wie);
  TDialog d;
  d.Zeige();
  d.Arten(true, false, true);
  d.dlg->resize(800, 420);
  d.dlg->move(70, 80);
  if (wie == QLatin1String("btnBack"))
    d.Klick("btnBack");
  else if (wie == QLatin1String("Escape"))
    QTest::keyClick(d.Jahr(), Qt::Key_Escape);
  else
    QVERIFY(d.dlg->close());
  QVERIFY(!d.dlg->isVisible());
  QVERIFY(d.u.sink.meldungen.isEmpty());

  // The settings were written when the dialog closed; they are read back independently, with
  // booleans stored as "True" and "False".
  TXMLPropStorage xml(QStringLiteral("Feiertage"));
  xml.setFileName(optionen->PrgConfFile());
  QVERIFY(xml.Restore());
  QCOMPARE(xml.ReadString(QStringLiteral("cbFesteFTage.Checked")), QStringLiteral("True"));
  QCOMPARE(xml.ReadString(QStringLiteral("cbBweglicheFTage.Checked")), QStringLiteral("False"));
  QCOMPARE(xml.ReadInteger(QStringLiteral("Width"), 0), 800);

  // A new dialog restores the kinds, size and position from that file.
  d.Neu();
  d.Zeige();
  QVERIFY(d.Art("cbFesteFTage")->isChecked());
  QVERIFY(!d.Art("cbBweglicheFTage")->isChecked());
  QVERIFY(d.Art("cbPrivateFTage")->isChecked());
  QCOMPARE(d.dlg->size(), QSize(800, 420));
  QCOMPARE(d.dlg->pos(), QPoint(70, 80));
}

// Wired as the program's main() does; shown twice, printed on the second showing.
void TestDlgFeiertag::ausDemHauptfenster() {
  QTemporaryDir dir;
  // Points the program's configuration into the temporary folder rather than the user's.
  qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/cfg")).toUtf8());
  // The clock is set to 2024, so the first showing offers 2024.
  SetzeUhr(QDateTime(QDate(2024, 5, 1), QTime(13, 45)));
  TSkriptDateiDialoge dateien;
  TAufzeichnungSink sink;
  TSkriptDruckDialoge druck;
  druck.pdf = dir.path() + QStringLiteral("/liste.pdf");
  {
    // The scope ends before the last checks, so the program object is destroyed before kdmod is
    // read and the clock is reset.
    TZeitfalkeProgramm programm(&dateien, &sink, &druck);
    TzfMainForm& zfMainForm = programm.zfMainForm();
    TDlgFTage& DlgFTage = programm.DlgFTage();
    zfMainForm.show();

    QStringList gesehen;
    const auto teil = [&](const char* n) {
      return DlgFTage.findChild<QWidget*>(QLatin1StringView(n));
    };
    // The zero timer fires once the dialog is running inside acliFeiertageExecute, which returns
    // only after btnBack has closed it.
    QTimer::singleShot(0, &DlgFTage, [&] {
      gesehen << static_cast<QLineEdit*>(teil("teJahr"))->text();
      QTest::mouseClick(static_cast<QPushButton*>(teil("btnCalc")), Qt::LeftButton);
      QTest::mouseClick(static_cast<QPushButton*>(teil("btnBack")), Qt::LeftButton);
    });
    zfMainForm.acliFeiertageExecute();
    QVERIFY(!DlgFTage.isVisible());

    QTimer::singleShot(0, &DlgFTage, [&] {
      // The second showing starts empty even though the first one computed, which is why gesehen
      // expects "".
      gesehen << static_cast<QPlainTextEdit*>(teil("memErgebnis"))->toPlainText();
      QTest::mouseClick(static_cast<QPushButton*>(teil("btnCalc")), Qt::LeftButton);
      QTest::mouseClick(static_cast<QPushButton*>(teil("btnDrucken")), Qt::LeftButton);
      QTest::mouseClick(static_cast<QPushButton*>(teil("btnBack")), Qt::LeftButton);
    });
    zfMainForm.acliFeiertageExecute();
    QCOMPARE(gesehen, (QStringList{"2024", ""}));
    QVERIFY(sink.meldungen.isEmpty());
    const QStringList z = PdfZeilen(PdfSeiten(druck.pdf).value(0));
    // The header, the 20 lines of the default moveable kind, and the footer make 22.
    QCOMPARE(z.size(), 22);
    QCOMPARE(z.first(), QStringLiteral("Feier- und Gedenktage des Jahres 2024"));
  }
  // Once the program object is gone, kdmod must be false or null.
  QVERIFY(!kdmod);
  SetzeUhr(QDateTime());
}

// Every control has a name a screen reader can say; Tab goes through the form as it is laid out.
void TestDlgFeiertag::zugang() {
  TDialog t;
  t.Zeige();
  QWidget* form = t.dlg.get();
  QCOMPARE(OhneNamen(form), QStringList());
  // ::Teil is the global helper, not TDialog's member; the order matches aufbau's Tab walk.
  QCOMPARE(TabFolge(::Teil(form, "teJahr")),
           (QStringList{"teJahr", "cbFesteFTage", "cbBweglicheFTage", "cbPrivateFTage",
                        "cb_SelectPrt", "memErgebnis", "btnCalc", "btnDrucken", "btnBack"}));
}

// QTEST_MAIN creates the application and runs every private slot, each _data method feeding its
// test.
QTEST_MAIN(TestDlgFeiertag)
#include "test_dlgfeiertag.moc"
