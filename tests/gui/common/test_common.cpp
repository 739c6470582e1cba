#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "core/settings/meldung.h"
#include "core/settings/propstorage.h"
#include "core/settings/uhr.h"
#include "gui/common/dateidialoge.h"
#include "gui/common/farben.h"
#include "gui/common/formzustand.h"
#include "gui/common/fortschrittsdialog.h"
#include "gui/common/leerdatum.h"
#include "gui/common/meldungbox.h"
#include "gui/common/radsperre.h"
#include "gui/common/rechtschreibung.h"
#include "guitest.h"
#include "testumgebung.h"

class TestCommon : public QObject {
  Q_OBJECT

 private slots:
  void mitEndung_data();
  void mitEndung();
  void radNurMitFokus();
  void meldungUeberDialog();
  void meldungMitDetails();
  void aufBildschirm_data();
  void aufBildschirm();
  void gespeicherteLageAufBildschirm();
  void passtAufDenBildschirm_data();
  void passtAufDenBildschirm();
  void farbenHell();
  void farbenDunkel_data();
  void farbenDunkel();
  void schriftFolgtSystem_data();
  void schriftFolgtSystem();
  void wortlisteZuGross();
  void wortlisteOhneUmask();
  void datumGetippt_data();
  void datumGetippt();
  void datumGetipptNichtGenommen();
  void fortschrittVorMeldung_data();
  void fortschrittVorMeldung();
  void abgeschaltetSiehtAbgeschaltetAus_data();
  void abgeschaltetSiehtAbgeschaltetAus();
};

void TestCommon::mitEndung_data() {
  QTest::addColumn<QString>("datei");
  QTest::addColumn<QString>("endung");
  QTest::addColumn<bool>("oeffnen");
  QTest::addColumn<QString>("ergebnis");
  const auto zeile = [](const char* n, const char* d, const char* e, bool o, const char* r) {
    QTest::newRow(n) << QString(d) << QString(e) << o << QString(r);
  };
  zeile("ohne Endung", "/k/zweiter", ".db", false, "/k/zweiter.db");
  zeile("mit Endung", "/k/zweiter.db", ".db", false, "/k/zweiter.db");
  zeile("andere Endung", "/k/zweiter.kal", ".db", false, "/k/zweiter.kal");
  zeile("Punkt am Ende", "/k/zweiter.", ".db", false, "/k/zweiter.db");
  zeile("Punkt im Ordner", "/k.alt/zweiter", ".db", false, "/k.alt/zweiter.db");
  zeile("Dump", "/d/kalback 2024_05_01", ".sql", false, "/d/kalback 2024_05_01.sql");
  zeile("Dump mit Endung", "/d/kalback.sql", ".sql", false, "/d/kalback.sql");
  zeile("keine Vorgabe", "/k/zweiter", "", false, "/k/zweiter");
  zeile("abgebrochen", "", ".db", false, "");
  zeile("öffnen, fehlt", "{D}/fehlt", ".db", true, "{D}/fehlt.db");
  zeile("öffnen, vorhanden", "{D}/da", ".db", true, "{D}/da");
  zeile("speichern, vorhanden", "{D}/da", ".db", false, "{D}/da.db");
}

// The default extension the dialogs add to a name typed without one.
void TestCommon::mitEndung() {
  QFETCH(QString, datei);
  QFETCH(QString, endung);
  QFETCH(bool, oeffnen);
  QFETCH(QString, ergebnis);
  QTemporaryDir dir;
  QFile da(dir.filePath("da"));
  QVERIFY(da.open(QIODevice::WriteOnly));
  da.close();
  datei.replace("{D}", dir.path());
  ergebnis.replace("{D}", dir.path());
  QCOMPARE(TDateiDialoge::MitEndung(datei, endung, oeffnen), ergebnis);
}

// Without the focus the wheel passes the box by and gives it no focus; with it, it chooses.
void TestCommon::radNurMitFokus() {
  QWidget eltern;
  auto* box = new QComboBox(&eltern);
  auto* anderes = new QPushButton(&eltern);
  auto* lay = new QVBoxLayout(&eltern);
  lay->addWidget(box);
  lay->addWidget(anderes);
  box->addItems({"eins", "zwei", "drei"});
  NurMitFokusRad(box);
  int gewaehlt = 0;
  connect(box, &QComboBox::activated, box, [&gewaehlt] { ++gewaehlt; });
  ZeigeAktiv(&eltern);
  anderes->setFocus();
  RadDrehen(box);
  QCOMPARE(box->currentIndex(), 0);
  QCOMPARE(gewaehlt, 0);
  QVERIFY(!box->hasFocus());
  box->setFocus();
  RadDrehen(box);
  QCOMPARE(box->currentIndex(), 1);
  QCOMPARE(gewaehlt, 1);
}

// A box raised while a modal dialog is open belongs to that dialog, otherwise to the window.
void TestCommon::meldungUeberDialog() {
  QWidget fenster;
  ZeigeAktiv(&fenster);
  TMeldungBoxSink sink;
  sink.setEltern(&fenster);
  QWidget* eltern = nullptr;
  const auto antworte = [&eltern] {
    QTimer::singleShot(0, [&eltern] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      eltern = box->parentWidget();
      (box->defaultButton() ? box->defaultButton() : box->buttons().first())->click();
    });
  };
  antworte();
  sink.Zeige(TMeldungArt::Info, "Zeitfalke", "ohne Dialog");
  QCOMPARE(eltern, &fenster);

  QDialog dlg(&fenster);
  dlg.setModal(true);
  ZeigeAktiv(&dlg);
  eltern = nullptr;
  antworte();
  sink.Zeige(TMeldungArt::Fehler, "Zeitfalke", "über dem Dialog");
  QCOMPARE(eltern, &dlg);
  antworte();
  QVERIFY(!sink.Zeige(TMeldungArt::Frage, "Zeitfalke", "Nein ist die Vorgabe"));
  QCOMPARE(eltern, &dlg);
}

// Long technical words go behind the box's "Details"; the text stays short and the answer is
// the button clicked.
void TestCommon::meldungMitDetails() {
  TMeldungBoxSink sink;
  QString text, details;
  const auto antworte = [&](bool ja) {
    QTimer::singleShot(0, [&, ja] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      text = box->text();
      details = box->detailedText();
      for (QAbstractButton* k : box->buttons())
        if (box->buttonRole(k) == (ja ? QMessageBox::YesRole : QMessageBox::NoRole)) k->click();
    });
  };
  antworte(true);
  QVERIFY(sink.ZeigeMitDetails(TMeldungArt::Frage, "Zeitfalke", "Kurz.\r\nFrage?",
                               "Page 7: btreeInitPage()\r\nzweite Zeile"));
  QCOMPARE(text, QStringLiteral("Kurz.\nFrage?"));
  QCOMPARE(details, QStringLiteral("Page 7: btreeInitPage()\nzweite Zeile"));
  antworte(false);
  QVERIFY(!sink.ZeigeMitDetails(TMeldungArt::Frage, "Zeitfalke", "ohne", QString()));
  QCOMPARE(details, QString());
}

void TestCommon::aufBildschirm_data() {
  QTest::addColumn<QRect>("rahmen");
  QTest::addColumn<QList<QRect>>("bildschirme");
  QTest::addColumn<QRect>("ergebnis");
  const QRect fhd(0, 0, 1920, 1080), rechts(1920, 0, 1280, 1024);
  QTest::newRow("passt") << QRect(50, 50, 1221, 744) << QList<QRect>{fhd}
                         << QRect(50, 50, 1221, 744);
  QTest::newRow("weit draußen") << QRect(2400, 1300, 1221, 744) << QList<QRect>{fhd}
                                << QRect(699, 336, 1221, 744);
  QTest::newRow("links oben draußen")
      << QRect(-500, -300, 400, 300) << QList<QRect>{fhd} << QRect(0, 0, 400, 300);
  QTest::newRow("halb über den Rand")
      << QRect(1700, 900, 600, 400) << QList<QRect>{fhd} << QRect(1320, 680, 600, 400);
  QTest::newRow("zu groß") << QRect(100, 100, 2500, 1500) << QList<QRect>{fhd}
                           << QRect(0, 0, 1920, 1080);
  QTest::newRow("zweiter Bildschirm")
      << QRect(2000, 100, 800, 600) << QList<QRect>{fhd, rechts} << QRect(2000, 100, 800, 600);
  QTest::newRow("meist auf dem zweiten")
      << QRect(1800, 100, 800, 600) << QList<QRect>{fhd, rechts} << QRect(1920, 100, 800, 600);
  QTest::newRow("zweiter abgezogen, nächster")
      << QRect(3000, 900, 800, 600) << QList<QRect>{fhd} << QRect(1120, 480, 800, 600);
  QTest::newRow("unter dem zweiten")
      << QRect(2500, 1500, 600, 400) << QList<QRect>{fhd, rechts} << QRect(2500, 624, 600, 400);
  QTest::newRow("Leiste oben") << QRect(10, 0, 400, 300) << QList<QRect>{QRect(0, 30, 1920, 1050)}
                               << QRect(10, 30, 400, 300);
}

void TestCommon::aufBildschirm() {
  QFETCH(QRect, rahmen);
  QFETCH(QList<QRect>, bildschirme);
  QFETCH(QRect, ergebnis);
  QCOMPARE(AufBildschirm(rahmen, bildschirme), ergebnis);
}

// Bounds stored on a larger desk come back on the screen there is now.
void TestCommon::gespeicherteLageAufBildschirm() {
  TTestUmgebung u;
  const QRect schirm = QGuiApplication::primaryScreen()->availableGeometry();
  QCOMPARE(schirm, QRect(0, 0, 1920, 1200));
  TXMLPropStorage xml(QStringLiteral("Kalender"));
  xml.setFileName(u.Pfad("Zeitfalke.xml"));
  xml.WriteInteger("Left", 2400);
  xml.WriteInteger("Top", 1300);
  xml.WriteInteger("Width", 900);
  xml.WriteInteger("Height", 600);
  xml.Save();
  QWidget form;
  form.resize(300, 200);
  LeseFormZustand(xml, &form);
  QCOMPARE(form.size(), QSize(900, 600));
  QCOMPARE(form.pos(), QPoint(1020, 600));
  form.show();
  QVERIFY(schirm.contains(form.geometry()));
}

// A form whose content needs more than the screen has opens no larger than the screen's
// available area, its content scrolling and squeezed nowhere, and Tab brings what it reaches
// into view; one whose content fits grows to it and does not scroll. Whatever the form got is what
// is stored, in the program's device-independent pixels: on a scaled screen too (this test also
// runs at twice the scale).
void TestCommon::passtAufDenBildschirm_data() {
  QTest::addColumn<bool>("hauptfenster");
  QTest::addColumn<qreal>("inhalt");       // the content's minimum, as part of the screen
  QTest::addColumn<qreal>("gespeichert");  // the stored size, as part of the screen; 0: none
  QTest::newRow("Hauptfenster, eigene Größe") << true << 1.2 << 0.0;
  QTest::newRow("Hauptfenster, gespeichert zu groß") << true << 1.2 << 2.0;
  QTest::newRow("Hauptfenster, Inhalt passt") << true << 0.6 << 0.3;
  QTest::newRow("Dialog, eigene Größe") << false << 1.2 << 0.0;
  QTest::newRow("Dialog, gespeichert zu groß") << false << 1.2 << 2.0;
  QTest::newRow("Dialog, Inhalt passt") << false << 0.6 << 0.3;
}

void TestCommon::passtAufDenBildschirm() {
  QFETCH(bool, hauptfenster);
  QFETCH(qreal, inhalt);
  QFETCH(qreal, gespeichert);
  TTestUmgebung u;
  const QRect frei = QGuiApplication::primaryScreen()->availableGeometry();
  const QString datei = u.Pfad("Zeitfalke.xml");
  TXMLPropStorage xml(QStringLiteral("Form"));
  xml.setFileName(datei);
  if (gespeichert > 0) {
    xml.WriteInteger("Left", 20);
    xml.WriteInteger("Top", 30);
    xml.WriteInteger("Width", qRound(frei.width() * gespeichert));
    xml.WriteInteger("Height", qRound(frei.height() * gespeichert));
    xml.Save();
  }

  // A line to type in, a large field and a button after it, in a main window with menu and
  // status line or in a dialog with a row of buttons.
  auto* zeile = new QLineEdit;
  auto* feld = new QWidget;
  const QSize bedarf = frei.size() * inhalt;
  feld->setMinimumSize(bedarf);
  auto* knopf = new QPushButton("Schließen");
  std::unique_ptr<QWidget> form;
  if (hauptfenster) {
    auto* fenster = new QMainWindow;
    auto* mitte = new QWidget;
    auto* spalte = new QVBoxLayout(mitte);
    spalte->addWidget(zeile);
    spalte->addWidget(feld);
    spalte->addWidget(knopf, 0, Qt::AlignRight);
    fenster->setCentralWidget(mitte);
    fenster->menuBar()->addMenu("&Datei");
    fenster->statusBar()->showMessage("bereit");
    form.reset(fenster);
  } else {
    auto* dialog = new QDialog;
    auto* spalte = new QVBoxLayout(dialog);
    spalte->addWidget(zeile);
    spalte->addWidget(feld, 1);
    auto* knoepfe = new QHBoxLayout;
    knoepfe->addStretch(1);
    knoepfe->addWidget(knopf);
    spalte->addLayout(knoepfe);
    form.reset(dialog);
  }
  form->move(50, 50);
  form->resize(frei.size() * 1.5);
  LeseFormZustand(xml, form.get());
  ZeigeAktiv(form.get());
  QTRY_COMPARE(QApplication::focusWidget(), zeile);

  QVERIFY2(frei.contains(form->frameGeometry()),
           qPrintable(QStringLiteral("%1,%2 %3x%4")
                          .arg(form->frameGeometry().x())
                          .arg(form->frameGeometry().y())
                          .arg(form->frameGeometry().width())
                          .arg(form->frameGeometry().height())));
  QVERIFY(feld->width() >= bedarf.width() && feld->height() >= bedarf.height());
  QScrollArea* rolle = nullptr;
  for (QWidget* w = feld->parentWidget(); w && !rolle; w = w->parentWidget())
    rolle = qobject_cast<QScrollArea*>(w);
  if (inhalt > 1) {
    // The button after the field lies outside until Tab reaches it; then it shows whole.
    QVERIFY(rolle);
    QVERIFY(knopf->visibleRegion().isEmpty());
    QTest::keyClick(zeile, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), knopf);
    QCOMPARE(knopf->visibleRegion(), QRegion(knopf->rect()));
    // And the line's cursor when the focus goes back to it by other means.
    zeile->setFocus(Qt::MouseFocusReason);
    const QRect schreibmarke =
        zeile->inputMethodQuery(Qt::ImCursorRectangle).toRect().intersected(zeile->rect());
    QCOMPARE(zeile->visibleRegion().intersected(schreibmarke), QRegion(schreibmarke));
  } else {
    QVERIFY(form->width() >= bedarf.width() && form->height() >= bedarf.height());
    if (rolle) {
      QVERIFY(!rolle->horizontalScrollBar()->isVisible());
      QVERIFY(!rolle->verticalScrollBar()->isVisible());
    }
    QCOMPARE(knopf->visibleRegion(), QRegion(knopf->rect()));
  }

  QVERIFY(SchreibeFormZustand(xml, form.get()));
  TXMLPropStorage gelesen(QStringLiteral("Form"));
  gelesen.setFileName(datei);
  gelesen.Restore();
  const QRect gespeichertes(gelesen.ReadInteger("Left", -1), gelesen.ReadInteger("Top", -1),
                            gelesen.ReadInteger("Width", -1), gelesen.ReadInteger("Height", -1));
  QCOMPARE(gespeichertes, QRect(form->pos(), form->size()));
  QVERIFY(frei.contains(gespeichertes));
}

QTEST_MAIN(TestCommon)
namespace {
QPalette HellePalette() {
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  return fusion->standardPalette();
}
}  // namespace

// A light palette keeps the program's colours of old.
void TestCommon::farbenHell() {
  const QPalette hell = HellePalette();
  QVERIFY(!DunklePalette(hell));
  const TFarben f = Farben(hell);
  QCOMPARE(f.creme, CREME);
  QCOMPARE(f.gelb, GELB);
  QCOMPARE(f.panelGrund, QColor(Qt::white));
  QCOMPARE(f.datum, QColor(0, 0, 128));
  QCOMPARE(f.tagGrund, QColor(0xFA, 0xF8, 0xA3));
  QCOMPARE(f.tagText, QColor(0, 0, 0xFF));
  QCOMPARE(f.wochenendeGrund, QColor(0xFE, 0xE6, 0xDA));
  QCOMPARE(f.wochenendeText, QColor(0xFF, 0, 0));
  QCOMPARE(f.kopfGrund, QColor(0xB4, 0xE2, 0x92));
  QCOMPARE(f.auswahlGrund, QColor(192, 192, 192));
  QCOMPARE(f.feiertag, QColor(255, 0, 0));
}

void TestCommon::farbenDunkel_data() {
  QTest::addColumn<QColor>("fenster");
  QTest::addColumn<QColor>("grund");
  QTest::addColumn<QColor>("text");
  QTest::addColumn<QColor>("auswahl");
  QTest::newRow("fusion dark") << QColor(53, 53, 53) << QColor(42, 42, 42) << QColor(Qt::white)
                               << QColor(42, 130, 218);
  QTest::newRow("black, grey text")
      << QColor(Qt::black) << QColor(Qt::black) << QColor(170, 170, 170) << QColor(0, 0, 139);
  QTest::newRow("dim blue") << QColor(30, 34, 48) << QColor(22, 25, 37) << QColor(220, 220, 230)
                            << QColor(90, 110, 160);
  QTest::newRow("light grey ground")
      << QColor(90, 90, 90) << QColor(80, 80, 80) << QColor(Qt::white) << QColor(200, 200, 60);
}

// Under a dark palette every text colour the program uses reaches 4.5:1 on its ground.
void TestCommon::farbenDunkel() {
  QFETCH(QColor, fenster);
  QFETCH(QColor, grund);
  QFETCH(QColor, text);
  QFETCH(QColor, auswahl);
  QPalette p;
  p.setColor(QPalette::Window, fenster);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, grund);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Highlight, auswahl);
  p.setColor(QPalette::HighlightedText, Qt::white);
  QVERIFY(DunklePalette(p));
  const TFarben f = Farben(p);
  const struct {
    const char* was;
    QColor vorne, hinten;
  } paare[] = {
      {"entry on cream", f.editorText, f.creme},
      {"entry on yellow", f.editorText, f.gelb},
      {"date label", f.datum, f.panelGrund},
      {"header", f.kopfText, f.kopfGrund},
      {"working day", f.tagText, f.tagGrund},
      {"weekend day", f.wochenendeText, f.wochenendeGrund},
      {"selected day", f.auswahlText, f.auswahlGrund},
      {"other month on a working day", f.fremderTag, f.tagGrund},
      {"other month on a weekend", f.fremderTag, f.wochenendeGrund},
      {"holiday label", f.feiertag, fenster},
      {"holiday label on the panel", f.feiertag, f.panelGrund},
      {"today's frame", f.tagText, f.tagGrund},
  };
  for (const auto& paar : paare)
    QVERIFY2(Kontrast(paar.vorne, paar.hinten) >= 4.5,
             qPrintable(QStringLiteral("%1: %2")
                            .arg(QLatin1StringView(paar.was))
                            .arg(Kontrast(paar.vorne, paar.hinten))));
  // Still told apart: unsaved yellow from cream, holidays from plain days.
  QVERIFY(f.gelb != f.creme);
  QVERIFY(f.wochenendeText != f.tagText);
  // A field given its ground keeps its text readable too.
  QApplication::setPalette(p);
  QWidget feld;
  Hintergrund(&feld);
  QVERIFY(Kontrast(feld.palette().color(QPalette::Text), feld.palette().color(QPalette::Base)) >=
          4.5);
  QApplication::setPalette(HellePalette());
}

void TestCommon::schriftFolgtSystem_data() {
  QTest::addColumn<double>("system");
  QTest::addColumn<int>("alt");
  QTest::addColumn<double>("punkte");
  QTest::newRow("editor at 9 pt, 16 px at 96 dpi") << 9.0 << 16 << 12.0;
  QTest::newRow("panel at 9 pt") << 9.0 << 12 << 9.0;
  QTest::newRow("editor, larger system font") << 12.0 << 16 << 16.0;
  QTest::newRow("editor, 10 pt") << 10.0 << 16 << 40.0 / 3;
}

// The old pixel sizes become the system font scaled as they were to a 9 pt system font.
void TestCommon::schriftFolgtSystem() {
  QFETCH(double, system);
  QFETCH(int, alt);
  QFETCH(double, punkte);
  QFont f(QStringLiteral("Sans"));
  f.setPointSizeF(system);
  QCOMPARE(Schrift(f, alt).pointSizeF(), punkte);
  // At 96 dpi a point is 4/3 pixel: the 16 pixels of old.
  if (system == 9.0 && alt == 16) QCOMPARE(qRound(punkte * 96 / 72), 16);
}

namespace {
// The personal word list and the dictionaries in folders of the test's own.
struct TWortliste {
  TWortliste() : altDaten(qgetenv("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
  }
  ~TWortliste() {
    qputenv("XDG_DATA_HOME", altDaten);
    TRechtschreibung::setSuchpfade({QStringLiteral("/nicht/da")});
  }
  QTemporaryDir dir;
  QByteArray altDaten;
};

int Modus(const QString& pfad) {
  struct stat st {};
  return ::lstat(QFile::encodeName(pfad).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
}  // namespace

// A list far larger than any person's is not read (300 MB of it took 1 GB and held the
// close): said once, however often the language is chosen, and the dictionary still checks.
// Adding a word leaves that file as it is.
void TestCommon::wortlisteZuGross() {
  if (!QFileInfo::exists(QStringLiteral("/usr/share/hunspell/de_DE.dic")))
    QSKIP("hunspell-de-de is not installed");
  TWortliste w;
  const QString liste = TRechtschreibung::WoerterbuchDatei();
  QVERIFY(QDir().mkpath(QFileInfo(liste).absolutePath()));
  {
    QFile f(liste);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("Zeitfalkenwort\n");
    QVERIFY(f.resize(40 << 20));  // sparse: no disk for the test
  }
  TRechtschreibung::setSuchpfade({QStringLiteral("/usr/share/hunspell")});
  TRechtschreibung r;
  QSignalSpy hinweis(&r, &TRechtschreibung::Hinweis);
  r.setSprache(QStringLiteral("de_DE"));
  QTRY_COMPARE(hinweis.count(), 1);
  QCOMPARE(hinweis[0][0].toString(),
           "Die persönliche Wortliste wird nicht geladen: „" + liste +
               "“ ist mit 40,0 MB zu groß (höchstens 32,0 MB). Ihre Wörter gelten bis dahin als "
               "unbekannt.");
  r.setSprache(QStringLiteral("de_DE"));
  QCOMPARE(r.Urteil(QStringLiteral("Hund")), -1);
  QCOMPARE(r.Urteil(QStringLiteral("Zeitfalkenwort")), -1);
  QVERIFY(r.WarteAufUrteile());
  QCOMPARE(r.Urteil(QStringLiteral("Hund")), 1);
  QCOMPARE(r.Urteil(QStringLiteral("Zeitfalkenwort")), 0);
  QCOMPARE(hinweis.count(), 1);
  try {
    r.NimmAuf(QStringLiteral("Falkenwort"));
    QFAIL("the word was added");
  } catch (const EZfFehler& e) {
    QVERIFY2(e.text().startsWith("Das Wort wurde nicht aufgenommen: „" + liste +
                                 "“ ist mit 40,0 "
                                 "MB zu groß"),
             qPrintable(e.text()));
  }
  QCOMPARE(QFileInfo(liste).size(), qint64(40 << 20));
}

// With the umask 000 the word list and its folders were open to all; they are the user's.
void TestCommon::wortlisteOhneUmask() {
  TWortliste w;
  TRechtschreibung r;
  const mode_t maske = ::umask(0);
  r.NimmAuf(QStringLiteral("Zeitfalkenwort"));
  ::umask(maske);
  const QString liste = TRechtschreibung::WoerterbuchDatei();
  QCOMPARE(Modus(liste), 0600);
  QCOMPARE(Modus(QFileInfo(liste).path()), 0700);
  QCOMPARE(Modus(QFileInfo(QFileInfo(liste).path()).path()), 0700);
}

void TestCommon::datumGetippt_data() {
  QTest::addColumn<bool>("leer");
  QTest::addColumn<QString>("format");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QDate>("datum");  // invalid: refused
  const auto zeile = [](const char* n, bool leer, const char* text, QDate datum,
                        const char* format = "dd.MM.yyyy") {
    QTest::newRow(n) << leer << QString(format) << QString(text) << datum;
  };
  const QDate maerz(1950, 3, 12);
  for (const bool leer : {true, false}) {
    const auto z = [&](const char* n, const char* text, QDate datum,
                       const char* format = "dd.MM.yyyy") {
      zeile(qPrintable(QString(leer ? "leer, " : "voll, ") + n), leer, text, datum, format);
    };
    z("Punkte", "12.03.1950", maerz);
    z("ohne Nullen", "12.3.1950", maerz);
    z("Tag einstellig", "1.3.1950", QDate(1950, 3, 1));
    z("Jahr zweistellig, vergangen", "12.3.50", maerz);
    z("Jahr zweistellig, dieses", "1.3.24", QDate(2024, 3, 1));
    z("Jahr zweistellig, bald", "1.3.43", QDate(2043, 3, 1));
    z("Jahr zweistellig, vor 80 Jahren", "1.3.44", QDate(1944, 3, 1));
    z("Ziffern", "12031950", maerz);
    z("Ziffern, kurzes Jahr", "120350", maerz);
    z("Punkt am Ende", "12.3.1950.", maerz);
    z("Schrägstriche", "12/3/1950", maerz);
    z("ohne Jahr", "12.3.", QDate(2024, 3, 12));
    z("vor 1900", "1.3.1850", QDate(1850, 3, 1));
    z("Reihenfolge des Systems", "3/12/1950", maerz, "M/d/yyyy");
    z("kein Tag", "31.2.2000", QDate());
    z("kein Monat", "12.13.1950", QDate());
    z("Jahr dreistellig", "12.03.195", QDate());
    z("Buchstaben", "12.03.1950x", QDate());
    z("vier Teile", "1.2.3.4", QDate());
    z("fünf Ziffern", "12031", QDate());
    z("Jahr 0", "1.1.0000", QDate());
  }
}

// A date typed as people type it into a date edit, empty or not, is the date; anything else
// is refused with a message and leaves the edit's date as it was.
void TestCommon::datumGetippt() {
  QFETCH(bool, leer);
  QFETCH(QString, format);
  QFETCH(QString, text);
  QFETCH(QDate, datum);
  TTestUmgebung u;
  SetzeUhr(QDateTime(QDate(2024, 5, 1), QTime(12, 0)));
  QWidget fenster;
  auto* d = new QDateEdit(QDate(2024, 5, 1), &fenster);
  d->setDisplayFormat(format);
  d->setCalendarPopup(true);
  auto* danach = new QLineEdit(&fenster);
  auto* lay = new QVBoxLayout(&fenster);
  lay->addWidget(d);
  lay->addWidget(danach);
  if (leer) {
    RichteLeerDatumEin(d);
    d->setDate(LEERDATUM);
  } else {
    RichteDatumEingabeEin(d);
  }
  const QDate vorher = d->date();
  ZeigeAktiv(&fenster);
  // Tabbed into, as the field is reached from the one before.
  d->setFocus(Qt::TabFocusReason);
  TastenText(d, text);
  QTest::keyClick(d, Qt::Key_Tab);
  if (datum.isValid()) {
    QCOMPARE(d->date(), datum);
    QCOMPARE(d->text(), datum.toString(format));
    QVERIFY(u.sink.meldungen.isEmpty());
    QVERIFY(danach->hasFocus());
  } else {
    QCOMPARE(d->date(), vorher);
    QCOMPARE(u.sink.Texte(TMeldungArt::Fehler),
             QStringList{"„" + text + "“ ist kein gültiges Datum. Bitte so eingeben: " +
                         QDate(1950, 3, 12).toString(format) + " oder " +
                         QDate(1950, 3, 1).toString(format == "dd.MM.yyyy" ? "d.M.yy" : "M/d/yy") +
                         "."});
    // The text stays to be corrected.
    QVERIFY(d->hasFocus());
    QCOMPARE(d->text(), text);
  }
  SetzeUhr(QDateTime());
}

// Text that is no date stays in the field when it is left by the mouse, and is refused when
// the value is taken; Escape puts the date back.
void TestCommon::datumGetipptNichtGenommen() {
  TTestUmgebung u;
  QWidget fenster;
  auto* d = new QDateEdit(QDate(2024, 5, 1), &fenster);
  d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  RichteDatumEingabeEin(d);
  auto* danach = new QLineEdit(&fenster);
  auto* lay = new QVBoxLayout(&fenster);
  lay->addWidget(d);
  lay->addWidget(danach);
  ZeigeAktiv(&fenster);
  d->setFocus(Qt::TabFocusReason);
  TastenText(d, "31.2.2000");
  danach->setFocus(Qt::MouseFocusReason);
  QCOMPARE(d->text(), QStringLiteral("31.2.2000"));
  QCOMPARE(d->date(), QDate(2024, 5, 1));
  QVERIFY(u.sink.meldungen.isEmpty());
  QVERIFY(!UebernimmDatum(d));
  QCOMPARE(u.sink.Texte(TMeldungArt::Fehler).size(), 1);
  QVERIFY(d->hasFocus());
  QCOMPARE(d->date(), QDate(2024, 5, 1));
  QTest::keyClick(d, Qt::Key_Escape);
  QCOMPARE(d->text(), QStringLiteral("01.05.2024"));
  QVERIFY(UebernimmDatum(d));
  // A valid date is taken when the field is left.
  d->setFocus(Qt::TabFocusReason);
  TastenText(d, "7.8.09");
  danach->setFocus(Qt::MouseFocusReason);
  QCOMPARE(d->date(), QDate(2009, 8, 7));
  QCOMPARE(d->text(), QStringLiteral("07.08.2009"));
}

void TestCommon::fortschrittVorMeldung_data() {
  QTest::addColumn<bool>("frage");
  QTest::addColumn<bool>("gezeigt");  // the progress dialog was shown before the message
  QTest::newRow("Fehler über dem Fortschritt") << false << true;
  QTest::newRow("Frage über dem Fortschritt") << true << true;
  QTest::newRow("Fehler, ehe der Fortschritt erscheint") << false << false;
}

// A message during a job is on top and takes the input: the progress dialog goes away first,
// its own timer does not bring it back while the box is open, and the job's next report does.
void TestCommon::fortschrittVorMeldung() {
  QFETCH(bool, frage);
  QFETCH(bool, gezeigt);
  TTestUmgebung u;
  QWidget fenster;
  fenster.resize(400, 300);
  ZeigeAktiv(&fenster);
  TMeldungBoxSink boxen;
  boxen.setEltern(&fenster);
  setMeldungSink(&boxen);
  TFortschritt::setTakt(0);
  TFortschrittsDialog::setVerzoegerung(gezeigt ? 0 : 60000);
  {
    TFortschrittsDialog f(&fenster, QStringLiteral("Der Kalender wird exportiert …"), true);
    f.Beginne(QStringLiteral("Der Kalender wird exportiert …"), 100);
    QVERIFY(f.Melde(0));
    QCOMPARE(f.Dialog()->isVisible(), gezeigt);
    QWidget* oben = nullptr;
    bool sichtbar = true, nachZeitgeber = true;
    QTimer::singleShot(0, &fenster, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      oben = box;
      sichtbar = f.Dialog()->isVisible();
      // What the dialog's timer does once the job's first report is older than the delay.
      QMetaObject::invokeMethod(f.Dialog(), "forceShow");
      nachZeitgeber = f.Dialog()->isVisible() || QApplication::activeModalWidget() != box;
      box->buttons().constFirst()->click();
    });
    if (frage)
      FrageJaNein(QStringLiteral("Weiter?"));
    else
      ZeigeFehler(QStringLiteral("Fehler beim Exportieren des Kalenders."));
    QVERIFY(oben);
    QVERIFY(!sichtbar);
    QVERIFY(!nachZeitgeber);
    if (gezeigt) {
      QVERIFY(f.Melde(50));
      QVERIFY(f.Dialog()->isVisible());
    }
  }
  // The box goes to the program again once the job is over.
  QCOMPARE(MeldungSink(), &boxen);
  TFortschritt::setTakt(50);
  TFortschrittsDialog::setVerzoegerung(400);
}

void TestCommon::abgeschaltetSiehtAbgeschaltetAus_data() {
  QTest::addColumn<bool>("dunkel");
  QTest::newRow("hell") << false;
  QTest::newRow("dunkel") << true;
}

// A field or check box given the cream ground still looks switched off when it is: its
// ground or text differs from the enabled one, under a light and a dark palette.
void TestCommon::abgeschaltetSiehtAbgeschaltetAus() {
  QFETCH(bool, dunkel);
  QPalette p = HellePalette();
  if (dunkel) {
    p = QPalette(QColor(53, 53, 53), QColor(53, 53, 53));
    p.setColor(QPalette::Base, QColor(42, 42, 42));
    for (const auto r : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
      p.setColor(r, Qt::white);
    for (const auto r : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
      p.setColor(QPalette::Disabled, r, QColor(127, 127, 127));
  }
  QCOMPARE(DunklePalette(p), dunkel);
  QApplication::setPalette(p);
  QLineEdit feld;
  QCheckBox kasten(QStringLiteral("...Datum"));
  Hintergrund(&feld);
  Hintergrund(&kasten);
  const QPalette f = feld.palette(), k = kasten.palette();
  QCOMPARE(f.color(QPalette::Active, QPalette::Base), Creme());
  QVERIFY(f.color(QPalette::Disabled, QPalette::Base) != Creme());
  QVERIFY(f.color(QPalette::Disabled, QPalette::Text) != f.color(QPalette::Active, QPalette::Text));
  const QPalette::ColorRole vorne = kasten.foregroundRole();
  QVERIFY(k.color(QPalette::Disabled, vorne) != k.color(QPalette::Active, vorne));
  QVERIFY(Kontrast(f.color(QPalette::Active, QPalette::Text), Creme()) >= 4.5);
  QApplication::setPalette(HellePalette());
}

#include "test_common.moc"
