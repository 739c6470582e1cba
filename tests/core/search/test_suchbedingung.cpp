#include <QTest>

#include "core/search/suchbedingung.h"
#include "kontaktkalender.h"

Q_DECLARE_METATYPE(SuchKriterien)

namespace {
using V = DatumVergleich;

SuchKriterien Datum(V vergleich, QDate von, QDate bis = QDate(1899, 12, 30)) {
  SuchKriterien k;
  k.mitDatum = true;
  k.Vergleich = vergleich;
  k.DatumVon = von;
  k.DatumBis = bis;
  return k;
}

SuchKriterien Kategorie(SuchKriterien k, int nr) {
  k.mitKategorie = true;
  k.KategorieNr = nr;
  return k;
}

SuchKriterien Text(SuchKriterien k, const QString& text) {
  k.mitEreignis = true;
  k.EreignisText = text;
  return k;
}

// Entries whose texts tempt the pattern: quotes, wildcards, backslashes, umlauts.
const QStringList EINTRAEGE{
    "INSERT INTO TAGEBUCH VALUES(1,'2022-07-23',5,'Peter''s Geburtstag')",
    "INSERT INTO TAGEBUCH VALUES(2,'2022-07-24',5,'Peters Auto')",
    "INSERT INTO TAGEBUCH VALUES(3,'2022-01-01',3,'50% Rabatt')",
    "INSERT INTO TAGEBUCH VALUES(4,'2022-12-31',3,'500 Euro')",
    "INSERT INTO TAGEBUCH VALUES(5,'2021-03-01',1,'user_name')",
    "INSERT INTO TAGEBUCH VALUES(6,'2021-03-02',1,'userXname')",
    "INSERT INTO TAGEBUCH VALUES(7,'2023-05-05',2,'Pfad C:\\temp 100%\\n2. Zeile')",
    "INSERT INTO TAGEBUCH VALUES(8,'1899-12-30',2,'Ärger im Büro')",
};
}  // namespace

class TestSuchbedingung : public QObject {
  Q_OBJECT

 private slots:
  void anweisung_data();
  void anweisung();
  void findet_data();
  void findet();
};

void TestSuchbedingung::anweisung_data() {
  QTest::addColumn<SuchKriterien>("k");
  QTest::addColumn<QString>("sql");
  const QString alle = "SELECT * FROM TAGEBUCH";
  const QString ordnung = " ORDER BY DATUM, KATEGORIE";

  QTest::newRow("kein Kriterium") << SuchKriterien() << alle;
  QTest::newRow("Ereignis ohne Text") << Text({}, "") << alle;
  QTest::newRow("Kategorie und Text abgeschaltet") << [] {
    SuchKriterien k = Text(Kategorie({}, 5), "x");
    k.mitKategorie = k.mitEreignis = false;
    return k;
  }() << alle;
  QTest::newRow("kleiner") << Datum(V::Kleiner, QDate(2022, 7, 23))
                           << alle + " WHERE DATUM < '2022-07-23'" + ordnung;
  QTest::newRow("gleich") << Datum(V::Gleich, QDate(2022, 7, 23))
                          << alle + " WHERE DATUM = '2022-07-23'" + ordnung;
  QTest::newRow("groesser") << Datum(V::Groesser, QDate(2021, 3, 1))
                            << alle + " WHERE DATUM > '2021-03-01'" + ordnung;
  QTest::newRow("von bis mit Kategorie")
      << Kategorie(Datum(V::VonBis, QDate(2022, 1, 1), QDate(2022, 12, 31)), 5)
      << alle + " WHERE DATUM >= '2022-01-01' AND DATUM <= '2022-12-31' AND KATEGORIE = '5'" +
             ordnung;
  QTest::newRow("bis nur bei VonBis") << Datum(V::Gleich, QDate(2022, 1, 1), QDate(2022, 12, 31))
                                      << alle + " WHERE DATUM = '2022-01-01'" + ordnung;
  QTest::newRow("leeres Datumsfeld")
      << Datum(V::Kleiner, QDate(1899, 12, 30)) << alle + " WHERE DATUM < '1899-12-30'" + ordnung;
  QTest::newRow("Jahr mit vier Stellen")
      << Datum(V::Gleich, QDate(33, 2, 1)) << alle + " WHERE DATUM = '0033-02-01'" + ordnung;
  QTest::newRow("Kategorie vor Text") << Text(Kategorie({}, 12), "Arzt")
                                      << alle +
                                             " WHERE KATEGORIE = '12' AND EREIGNIS LIKE "
                                             "'%Arzt%'" +
                                             ordnung;
  QTest::newRow("alle drei")
      << Text(Kategorie(Datum(V::Groesser, QDate(2020, 2, 29)), 22), "Tag")
      << alle + " WHERE DATUM > '2020-02-29' AND KATEGORIE = '22' AND EREIGNIS LIKE '%Tag%'" +
             ordnung;
  QTest::newRow("Apostroph verdoppelt")
      << Text({}, "Peter's") << alle + " WHERE EREIGNIS LIKE '%Peter''s%'" + ordnung;
  QTest::newRow("nicht getrimmt") << Text({}, " a ")
                                  << alle + " WHERE EREIGNIS LIKE '% a %'" + ordnung;
  QTest::newRow("Backslash ohne Platzhalter")
      << Text({}, "a\\nb") << alle + " WHERE EREIGNIS LIKE '%a\\nb%'" + ordnung;
  QTest::newRow("Platzhalter bleiben")
      << Text({}, "50%_\\'") << alle + " WHERE EREIGNIS LIKE '%50%_\\''%'" + ordnung;
}

void TestSuchbedingung::anweisung() {
  QFETCH(SuchKriterien, k);
  QFETCH(QString, sql);
  QCOMPARE(BaueSuchAnweisung(k), sql);
  const QString bedingung = BaueSuchBedingung(k);
  QCOMPARE(bedingung.isEmpty(), sql == "SELECT * FROM TAGEBUCH");
  if (!bedingung.isEmpty()) QVERIFY(sql.contains(" WHERE " + bedingung + " ORDER BY "));
}

// The statements run against a real calendar: quotes are found as typed, % and _ match as
// LIKE wildcards.
void TestSuchbedingung::findet_data() {
  QTest::addColumn<SuchKriterien>("k");
  QTest::addColumn<QStringList>("indizes");

  QTest::newRow("Apostroph") << Text({}, "Peter's") << QStringList{"1"};
  QTest::newRow("Apostroph allein") << Text({}, "'") << QStringList{"1"};
  QTest::newRow("Einschleusen") << Text({}, "x' OR '1'='1") << QStringList{};
  QTest::newRow("Prozent als Platzhalter") << Text({}, "50%") << QStringList{"3", "4"};
  QTest::newRow("Prozent allein") << Text({}, "%")
                                  << QStringList{"8", "5", "6", "3", "1", "2", "4", "7"};
  QTest::newRow("Unterstrich als Platzhalter") << Text({}, "user_") << QStringList{"5", "6"};
  QTest::newRow("Backslash mit Prozent") << Text({}, ":\\temp 100%") << QStringList{"7"};
  QTest::newRow("Zeilenmarke") << Text({}, "%\\n2") << QStringList{"7"};
  QTest::newRow("ASCII ohne Gross/klein") << Text({}, "PETER") << QStringList{"1", "2"};
  QTest::newRow("Umlaut") << Text({}, "Ärger i") << QStringList{"8"};
  QTest::newRow("Umlaut mit Gross/klein") << Text({}, "ärger") << QStringList{};
  QTest::newRow("Datum und Kategorie sortiert")
      << Kategorie(Datum(V::VonBis, QDate(2022, 1, 1), QDate(2022, 12, 31)), 3)
      << QStringList{"3", "4"};
  QTest::newRow("von nach bis") << Datum(V::VonBis, QDate(2022, 12, 31), QDate(2022, 1, 1))
                                << QStringList{};
  QTest::newRow("Grenzen eingeschlossen")
      << Datum(V::VonBis, QDate(2022, 7, 23), QDate(2022, 7, 24)) << QStringList{"1", "2"};
  QTest::newRow("leeres Datumsfeld") << Datum(V::Gleich, QDate(1899, 12, 30)) << QStringList{"8"};
}

void TestSuchbedingung::findet() {
  QFETCH(SuchKriterien, k);
  QFETCH(QStringList, indizes);
  TKalender kal;
  kal.Schreibe(EINTRAEGE);
  QStringList gefunden;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "suche");
    db.setDatabaseName(kal.Datei());
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY2(q.exec(BaueSuchAnweisung(k)), qPrintable(q.lastError().text()));
    while (q.next()) gefunden << q.value("TAGINDEX").toString();
  }
  QSqlDatabase::removeDatabase("suche");
  QCOMPARE(gefunden, indizes);
}

QTEST_GUILESS_MAIN(TestSuchbedingung)
#include "test_suchbedingung.moc"
