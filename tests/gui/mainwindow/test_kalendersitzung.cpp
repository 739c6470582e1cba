#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

#include "core/backup/sicherung.h"
#include "core/backup/sicherungsdienst.h"
#include "core/calendarfile/kalenderdatei.h"
#include "core/settings/fortschritt.h"
#include "core/store/tagesspeicher.h"
#include "core/sync/kalendersperre.h"
#include "gui/mainwindow/kalendersitzung.h"
#include "guitest.h"
#include "testumgebung.h"

// The session of one calendar without the main window: what it asks of the window is recorded.
class TestKalenderSitzung : public QObject {
  Q_OBJECT

 private slots:
  void sperreVerloren_data();
  void sperreVerloren();
  void aussenGeschrieben();
};

namespace {

struct TProtokollFenster final : TSitzungsFenster {
  void ZeigeGeoeffnet(bool offen, int) override { geoeffnet << offen; }
  void LadeTag(int) override {}
  void ZeigeFeiertagsText() override {}
  void LiesPrivateTage() override {}
  void ZeigeStatus(bool) override {}
  void ZeigeHinweis(const QString& text) override { hinweise << text; }
  bool Arbeitet() const override { return arbeit > 0; }
  void BeginneArbeit() override { ++arbeit; }
  void EndeArbeit() override { --arbeit; }
  std::unique_ptr<TFortschritt> NeuerFortschritt(const QString&, bool) override {
    return std::make_unique<TFortschritt>();
  }
  void WarteAufKopie(const std::function<void()>& kopie) override { kopie(); }

  QList<bool> geoeffnet;
  QStringList hinweise;
  int arbeit = 0;
};

// A calendar open for writing with its session, as the window opens one.
struct TOffen {
  TOffen() {
    optionen->setDatenbankName(QStringLiteral("a.db"));
    if (!ErzeugeKalender() || !s.WaehleSchreibart(kal) || !speicher.OeffneKalender())
      qFatal("no calendar");
    kdmod->Kalender().setIsDBOpen(true);
    s.Gesehen();
  }
  ~TOffen() { s.Verlasse(); }

  TTestUmgebung u;
  const QString kal = u.Pfad(QStringLiteral("a.db"));
  TTagesSpeicher speicher;
  TSicherungsDienst dienst{TSicherungsRegel()};
  TProtokollFenster f;
  TKalenderSitzung s{f, speicher, dienst};
};

}  // namespace

// The other computer took the lock while the calendar was open: the user chooses, and only the
// window closes the calendar (the session would go with it).
void TestKalenderSitzung::sperreVerloren_data() {
  QTest::addColumn<int>("wahl");
  QTest::addColumn<bool>("bleibt");
  QTest::addColumn<bool>("nurLesen");
  QTest::addColumn<QList<bool>>("neuGeoeffnet");
  QTest::newRow("schreibgeschützt") << 0 << true << true << QList<bool>{true};
  QTest::newRow("trotzdem") << 1 << true << false << QList<bool>{};
  QTest::newRow("abbrechen") << 2 << false << false << QList<bool>{};
}

void TestKalenderSitzung::sperreVerloren() {
  QFETCH(int, wahl);
  QFETCH(bool, bleibt);
  QFETCH(bool, nurLesen);
  QFETCH(QList<bool>, neuGeoeffnet);
  TOffen o;
  QVERIFY(o.s.HatSperre());
  QVERIFY(!o.s.Aussen().sperreWeg);
  {
    QFile f(TKalenderSperre::Pfad(o.kal));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("4711\nzeitfalke\nlaptop\n0123456789abcdef\n00000000-0000-0000-0000-000000000000\n");
  }
  QVERIFY(o.s.Aussen().sperreWeg);
  o.u.sink.NaechsteWahl(wahl);
  QCOMPARE(o.s.NimmSperreWieder(), bleibt);
  QCOMPARE(o.u.sink.meldungen.size(), 1);
  QVERIFY(o.u.sink.meldungen[0].text.contains("auf dem Rechner „laptop“"));
  QCOMPARE(o.s.NurLesen(), nurLesen);
  QCOMPARE(o.f.geoeffnet, neuGeoeffnet);
}

// Another program commits to the calendar: once its burst is over the session says so, tells
// what happened, and takes the file as seen when the window has shown it.
void TestKalenderSitzung::aussenGeschrieben() {
  TOffen o;
  QVERIFY(o.s.Aussen().art == Tkdmod::TDateiAenderung::Keine);
  QSignalSpy geaendert(&o.s, &TKalenderSitzung::AussenGeaendert);
  QCOMPARE(Fremd(o.kal, {"INSERT INTO TAGEBUCH VALUES(9, '1990-05-01', 22, 'Jahrestag')"}),
           QString());
  QVERIFY(geaendert.wait(ZF_GEDULD_MS));
  QVERIFY(o.s.Aussen().art == Tkdmod::TDateiAenderung::Geschrieben);
  QVERIFY(!o.s.Aussen().sperreWeg);
  o.s.Gesehen();
  QVERIFY(o.s.Aussen().art == Tkdmod::TDateiAenderung::Keine);
}

QTEST_MAIN(TestKalenderSitzung)
#include "test_kalendersitzung.moc"
