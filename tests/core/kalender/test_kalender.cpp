#include <sqlite3.h>

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "core/kalender/kalender.h"
#include "testkalender.h"

Q_DECLARE_METATYPE(TSchreibArt)

namespace {
// Records what the door told it, and refuses when asked to.
struct TProtokollPolitik final : TSchreibPolitik {
  void VorDemSchreiben(const QString& kalender, TSchreibArt art) override {
    arten << art;
    pfad = kalender;
    if (!verweigern.isEmpty()) throw EZfFehler(verweigern);
  }
  QList<TSchreibArt> arten;
  QString pfad;
  QString verweigern;
};

const QString ZAHL = QStringLiteral("SELECT count(*) FROM TAGEBUCH");

// A write through the door of the test calendar; false when it threw.
bool Schreibe(TSchreibArt art, const std::function<void(QSqlQuery&)>& arbeit,
              QString* fehler = nullptr) {
  try {
    kdmod->Kalender().Schreibe(kdmod->kalConn(), kdmod->kalQry(), art, arbeit);
    return true;
  } catch (const EZfFehler& e) {
    if (fehler) *fehler = e.text();
    return false;
  }
}

void Einfuegen(QSqlQuery& q) {
  Tkdmod::Ausfuehren(q, QStringLiteral("INSERT INTO TAGEBUCH VALUES(NULL,'2026-12-17',1,'x')"));
}
}  // namespace

class TestKalender : public QObject {
  Q_OBJECT

 private slots:
  void anfangswerte();
  void politikJeArt_data();
  void politikJeArt();
  void verweigertUndNurLesen();
  void arbeitScheitertNichtsGeschrieben();
  void offeneSchreibungOhneBestaetigen();
  void ersetzenUnterDerSperre();
  void nurDieTuerBeginntSchreiben();
};

// Before any calendar is opened: none is open, and the private days' category is the last of
// the 22 every calendar of the program has.
void TestKalender::anfangswerte() {
  const TOffenerKalender k;
  QVERIFY(!k.isDBOpen() && !k.NurLesen());
  QCOMPARE(k.KatMaxIndex(), 22);
  QCOMPARE(k.TagMaxIndex(), 0);
  QVERIFY(k.Kategorie().isEmpty() && k.Pfad().isEmpty());
}

// Each kind of write is copied as it needs: a change by the schedule, a big change always, the
// program's own indexes and a change the caller copied before not again. The watchers hear of
// every commit.
void TestKalender::politikJeArt_data() {
  QTest::addColumn<TSchreibArt>("art");
  QTest::addColumn<bool>("gefragt");
  QTest::newRow("Änderung") << TSchreibArt::Aenderung << true;
  QTest::newRow("Import") << TSchreibArt::Import << true;
  QTest::newRow("Zusammenführen") << TSchreibArt::Zusammenfuehren << true;
  QTest::newRow("viele Einträge") << TSchreibArt::VieleEintraege << true;
  QTest::newRow("still") << TSchreibArt::Still << false;
  QTest::newRow("gesichert") << TSchreibArt::Gesichert << false;
}

void TestKalender::politikJeArt() {
  QFETCH(TSchreibArt, art);
  QFETCH(bool, gefragt);
  TKalender k;
  TProtokollPolitik p;
  kdmod->Kalender().setPolitik(&p);
  int gemeldet = 0;
  kdmod->Kalender().NachDemSchreiben([&gemeldet] { ++gemeldet; });
  QVERIFY(Schreibe(art, Einfuegen));
  QCOMPARE(p.arten, gefragt ? QList<TSchreibArt>{art} : QList<TSchreibArt>{});
  if (gefragt) QCOMPARE(p.pfad, k.Datei());
  QCOMPARE(gemeldet, 1);
  QCOMPARE(Zeilen(k.Datei(), ZAHL), QStringList{"1"});
  kdmod->Kalender().setPolitik(nullptr);
}

// Refused by the policy (no copy of a big change) or while the calendar is only read: nothing
// begins, nothing is written, nobody is told of a write.
void TestKalender::verweigertUndNurLesen() {
  TKalender k;
  TProtokollPolitik p;
  p.verweigern = QStringLiteral("keine Sicherung");
  kdmod->Kalender().setPolitik(&p);
  int gemeldet = 0;
  kdmod->Kalender().NachDemSchreiben([&gemeldet] { ++gemeldet; });
  const QByteArray vorher = Pruefsumme(k.Datei());
  bool lief = false;
  QString fehler;
  QVERIFY(!Schreibe(
      TSchreibArt::VieleEintraege, [&lief](QSqlQuery&) { lief = true; }, &fehler));
  QCOMPARE(fehler, QStringLiteral("keine Sicherung"));
  QVERIFY(!lief);
  QVERIFY(!Tkdmod::InTransaktion(kdmod->kalConn()));

  p.verweigern.clear();
  kdmod->Kalender().setNurLesen(true);
  QVERIFY(!Schreibe(
      TSchreibArt::Aenderung, [&lief](QSqlQuery&) { lief = true; }, &fehler));
  QCOMPARE(fehler, Tkdmod::NurLesenText());
  QVERIFY(!lief);
  QCOMPARE(p.arten.size(), 1);  // not asked for a write that cannot happen
  QCOMPARE(gemeldet, 0);
  QCOMPARE(Pruefsumme(k.Datei()), vorher);
  kdmod->Kalender().setNurLesen(false);
  kdmod->Kalender().setPolitik(nullptr);
}

// A failure inside the work rolls back what it had written, and the next write goes through.
void TestKalender::arbeitScheitertNichtsGeschrieben() {
  TKalender k;
  const QByteArray vorher = Pruefsumme(k.Datei());
  QString fehler;
  QVERIFY(!Schreibe(
      TSchreibArt::Aenderung,
      [](QSqlQuery& q) {
        Einfuegen(q);
        Tkdmod::Ausfuehren(q, QStringLiteral("INSERT INTO TAGEBUCH VALUES(1,'x',1,'x')"));
        Tkdmod::Ausfuehren(q, QStringLiteral("INSERT INTO TAGEBUCH VALUES(1,'x',1,'x')"));
      },
      &fehler));
  QVERIFY2(fehler.contains(QStringLiteral("UNIQUE")), qPrintable(fehler));
  QCOMPARE(Pruefsumme(k.Datei()), vorher);
  QVERIFY(!Tkdmod::InTransaktion(kdmod->kalConn()));
  QVERIFY(Schreibe(TSchreibArt::Aenderung, Einfuegen));
  QCOMPARE(Zeilen(k.Datei(), ZAHL), QStringList{"1"});
}

// A write held open across steps and dropped without Bestaetige leaves the file as it was and
// takes no lock with it.
void TestKalender::offeneSchreibungOhneBestaetigen() {
  TKalender k;
  const QByteArray vorher = Pruefsumme(k.Datei());
  {
    auto s =
        kdmod->Kalender().Beginne(kdmod->kalConn(), kdmod->kalQry(), TSchreibArt::VieleEintraege);
    Einfuegen(kdmod->kalQry());
    kdmod->kalQry().finish();
    QVERIFY(s.Offen());
  }
  QVERIFY(!Tkdmod::InTransaktion(kdmod->kalConn()));
  QCOMPARE(Pruefsumme(k.Datei()), vorher);
  {
    auto s =
        kdmod->Kalender().Beginne(kdmod->kalConn(), kdmod->kalQry(), TSchreibArt::VieleEintraege);
    Einfuegen(kdmod->kalQry());
    kdmod->kalQry().finish();
    s.Bestaetige();
    QVERIFY(!s.Offen());
  }
  QCOMPARE(Zeilen(k.Datei(), ZAHL), QStringList{"1"});
}

// A file put in the calendar's place: the work runs under the calendar's write lock, so no
// other writer commits in between; one already writing turns the replacement away before it
// begins. Where no file is yet there is nothing to hold.
void TestKalender::ersetzenUnterDerSperre() {
  QTemporaryDir d;
  const QString pfad = d.filePath(QStringLiteral("k.db"));
  sqlite3* gefunden = reinterpret_cast<sqlite3*>(1);
  TOffenerKalender::ErsetzeDatei(pfad, [&gefunden](sqlite3* h) { gefunden = h; });
  QCOMPARE(gefunden, nullptr);

  sqlite3* fremd = nullptr;
  QCOMPARE(sqlite3_open(QFile::encodeName(pfad).constData(), &fremd), SQLITE_OK);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> halter(fremd, sqlite3_close);
  QCOMPARE(sqlite3_exec(fremd, "CREATE TABLE t(x);", nullptr, nullptr, nullptr), SQLITE_OK);
  int fremdeSchreibung = SQLITE_OK;
  TOffenerKalender::ErsetzeDatei(pfad, [&](sqlite3* h) {
    gefunden = h;
    fremdeSchreibung = sqlite3_exec(fremd, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
  });
  QVERIFY(gefunden != nullptr);
  QCOMPARE(fremdeSchreibung, SQLITE_BUSY);

  QCOMPARE(
      sqlite3_exec(fremd, "BEGIN IMMEDIATE; INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr),
      SQLITE_OK);
  bool lief = false;
  try {
    TOffenerKalender::ErsetzeDatei(pfad, [&lief](sqlite3*) { lief = true; });
    QFAIL("replaced while another program writes");
  } catch (const EZfFehler& e) {
    QVERIFY2(e.text().contains(QStringLiteral("von einem anderen Programm geschrieben")),
             qPrintable(e.text()));
  }
  QVERIFY(!lief);
  QCOMPARE(sqlite3_exec(fremd, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
}

// The house rule the door stands for, read from the sources: a write transaction (BEGIN
// IMMEDIATE or EXCLUSIVE, or Qt's transaction()) begins only in the door. The other BEGINs are
// read transactions (the text index reading the calendar, the whole-file check); the door
// also holds the write lock for a restore that swaps the file. Qt's transaction() is a
// deferred BEGIN: the read transaction of TSqlZugriff::BeginneLesen.
void TestKalender::nurDieTuerBeginntSchreiben() {
  const QRegularExpression schreibBeginn(
      QStringLiteral(R"(BEGIN\s+(IMMEDIATE|EXCLUSIVE)|\.transaction\(\))"));
  const QStringList erlaubt{QStringLiteral("core/kalender/kalender.cpp"),
                            QStringLiteral("core/kalender/sqlzugriff.cpp")};
  QStringList verstoesse;
  QDirIterator it(QStringLiteral(ZF_QUELLEN), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                  QDir::Files, QDirIterator::Subdirectories);
  int gelesen = 0;
  while (it.hasNext()) {
    const QString datei = it.next();
    const QString rel = QDir(QStringLiteral(ZF_QUELLEN)).relativeFilePath(datei);
    QFile f(datei);
    QVERIFY(f.open(QIODevice::ReadOnly));
    ++gelesen;
    int nr = 0;
    for (const QByteArray& zeile : f.readAll().split('\n')) {
      ++nr;
      const QString z = QString::fromUtf8(zeile).trimmed();
      if (z.startsWith(QStringLiteral("//"))) continue;
      if (schreibBeginn.match(z).hasMatch() && !erlaubt.contains(rel))
        verstoesse << QStringLiteral("%1:%2: %3").arg(rel).arg(nr).arg(z);
    }
  }
  QVERIFY(gelesen > 50);
  QVERIFY2(verstoesse.isEmpty(), qPrintable(verstoesse.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestKalender)
#include "test_kalender.moc"
