#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/common/dateidialoge.h"
#include "gui/common/meldungbox.h"
#include "gui/common/radsperre.h"
#include "guitest.h"
#include "testumgebung.h"

class TestCommon : public QObject {
  Q_OBJECT

 private slots:
  void mitEndung_data();
  void mitEndung();
  void radNurMitFokus();
  void meldungUeberDialog();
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

QTEST_MAIN(TestCommon)
#include "test_common.moc"
