#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/common/radsperre.h"
#include "guitest.h"

class TestCommon : public QObject {
  Q_OBJECT

 private slots:
  void radNurMitFokus();
};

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

QTEST_MAIN(TestCommon)
#include "test_common.moc"
