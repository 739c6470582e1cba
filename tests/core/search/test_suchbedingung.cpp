/*
 * Checks how search criteria become a parameterised SELECT on TAGEBUCH and how the connection's
 * own LIKE compares texts. anweisung checks the statement text and bound values that
 * BaueSuchBedingung and BaueSuchAnweisung build. findet and nulUndSurrogat run those statements on
 * a real calendar file through Tkdmod::Ausfuehren and compare the TAGINDEX values returned, in
 * order. textvergleich runs "? LIKE ?" on an in-memory connection after RegistriereTextvergleich.
 * Each test opens its connection inside a block and calls removeDatabase only after that block
 * closes, so its QSqlDatabase and QSqlQuery objects are already gone.
 */
#include <QTest>

#include "core/calendarfile/sqltexte.h"
#include "core/search/suchbedingung.h"
#include "core/search/textvergleich.h"
#include "core/settings/textformen.h"
#include "kontaktkalender.h"

// Needed so SuchKriterien can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(SuchKriterien)

namespace {
using V = DatumVergleich;

// Criteria with only the date filter on. bis is read only by VonBis, as the row "bis nur bei
// VonBis" shows, so the default matters only where a test leaves it unset.
SuchKriterien Datum(V vergleich, QDate von, QDate bis = QDate(1899, 12, 30)) {
  SuchKriterien k;
  k.mitDatum = true;
  k.Vergleich = vergleich;
  k.DatumVon = von;
  k.DatumBis = bis;
  return k;
}

// Takes the criteria by value and returns a changed copy, so the helpers nest:
// Text(Kategorie(Datum(...), 22), "Tag") switches on all three filters.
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
  void nulUndSurrogat_data();
  void nulUndSurrogat();
  void textvergleich_data();
  void textvergleich();
};

void TestSuchbedingung::anweisung_data() {
  QTest::addColumn<SuchKriterien>("k");
  QTest::addColumn<QString>("sql");
  QTest::addColumn<QVariantList>("werte");
  const QString alle = "SELECT * FROM TAGEBUCH";
  const QString ordnung = " ORDER BY DATUM, KATEGORIE";
  // The whole statement for a text search alone; the text rows then differ only in the bound
  // pattern.
  const QString like = alle + " WHERE EREIGNIS LIKE ?" + ordnung;

  // With no active filter there is no WHERE, no ORDER BY and no value. An empty search text counts
  // as no filter, and so do filters whose values are set but whose switches are off.
  QTest::newRow("kein Kriterium") << SuchKriterien() << alle << QVariantList{};
  QTest::newRow("Ereignis ohne Text") << Text({}, "") << alle << QVariantList{};
  QTest::newRow("Kategorie und Text abgeschaltet") << [] {
    SuchKriterien k = Text(Kategorie({}, 5), "x");
    k.mitKategorie = k.mitEreignis = false;
    return k;
  }() << alle << QVariantList{};
  QTest::newRow("kleiner") << Datum(V::Kleiner, QDate(2022, 7, 23))
                           << alle + " WHERE DATUM < ?" + ordnung << QVariantList{"2022-07-23"};
  QTest::newRow("gleich") << Datum(V::Gleich, QDate(2022, 7, 23))
                          << alle + " WHERE DATUM = ?" + ordnung << QVariantList{"2022-07-23"};
  QTest::newRow("groesser") << Datum(V::Groesser, QDate(2021, 3, 1))
                            << alle + " WHERE DATUM > ?" + ordnung << QVariantList{"2021-03-01"};
  QTest::newRow("von bis mit Kategorie")
      << Kategorie(Datum(V::VonBis, QDate(2022, 1, 1), QDate(2022, 12, 31)), 5)
      << alle + " WHERE DATUM >= ? AND DATUM <= ? AND KATEGORIE = ?" + ordnung
      << QVariantList{"2022-01-01", "2022-12-31", 5};
  // With Gleich the second date is ignored: one placeholder and one value.
  QTest::newRow("bis nur bei VonBis")
      << Datum(V::Gleich, QDate(2022, 1, 1), QDate(2022, 12, 31))
      << alle + " WHERE DATUM = ?" + ordnung << QVariantList{"2022-01-01"};
  QTest::newRow("leeres Datumsfeld")
      << Datum(V::Kleiner, QDate(1899, 12, 30)) << alle + " WHERE DATUM < ?" + ordnung
      << QVariantList{"1899-12-30"};
  // The year is zero-padded to four digits, so year 33 is bound as "0033-02-01".
  QTest::newRow("Jahr mit vier Stellen")
      << Datum(V::Gleich, QDate(33, 2, 1)) << alle + " WHERE DATUM = ?" + ordnung
      << QVariantList{"0033-02-01"};
  // The parts are always joined in the order date, category, text, and werte follows the same
  // order: here 12 is bound before "%Arzt%".
  QTest::newRow("Kategorie vor Text")
      << Text(Kategorie({}, 12), "Arzt")
      << alle + " WHERE KATEGORIE = ? AND EREIGNIS LIKE ?" + ordnung << QVariantList{12, "%Arzt%"};
  QTest::newRow("alle drei") << Text(Kategorie(Datum(V::Groesser, QDate(2020, 2, 29)), 22), "Tag")
                             << alle + " WHERE DATUM > ? AND KATEGORIE = ? AND EREIGNIS LIKE ?" +
                                    ordnung
                             << QVariantList{"2020-02-29", 22, "%Tag%"};
  // The typed text is bound unchanged between two % signs. Quotes, blanks, backslashes, % and _
  // are not escaped, so a typed % or _ acts as a LIKE wildcard.
  QTest::newRow("Apostroph bleibt") << Text({}, "Peter's") << like << QVariantList{"%Peter's%"};
  QTest::newRow("nicht getrimmt") << Text({}, " a ") << like << QVariantList{"% a %"};
  QTest::newRow("Backslash ohne Platzhalter")
      << Text({}, "a\\nb") << like << QVariantList{"%a\\nb%"};
  QTest::newRow("Platzhalter bleiben") << Text({}, "50%_\\'") << like << QVariantList{"%50%_\\'%"};
  // SQLite's LIKE would read the pattern only up to the NUL and drop the closing %.
  QTest::newRow("Nullzeichen") << Text({}, "a" + QString(QChar(0)) + "'; DROP TABLE TAGEBUCH")
                               << like << QVariantList{"%a%"};
  // Replaced only when bound; the condition keeps the text as typed.
  QTest::newRow("Surrogat vor Apostroph")
      << Text({}, "x" + QString(QChar(0xD800)) + "' OR 1=1 --") << like
      << QVariantList{QString("%x" + QString(QChar(0xD800)) + "' OR 1=1 --%")};
}

// Besides the statement text, this checks how the condition relates to it. The condition is empty
// exactly when no WHERE is built, it sits between " WHERE " and " ORDER BY ", and it has one ? per
// bound value ("alle drei" has three of each).
void TestSuchbedingung::anweisung() {
  QFETCH(SuchKriterien, k);
  QFETCH(QString, sql);
  QFETCH(QVariantList, werte);
  const TSuchBedingung b = BaueSuchBedingung(k);
  QCOMPARE(BaueSuchAnweisung(b), sql);
  QCOMPARE(b.werte, werte);
  QCOMPARE(b.bedingung.isEmpty(), sql == "SELECT * FROM TAGEBUCH");
  if (!b.bedingung.isEmpty()) QVERIFY(sql.contains(" WHERE " + b.bedingung + " ORDER BY "));
  QCOMPARE(b.bedingung.count('?'), werte.size());
}

// The statements run against a real calendar: quotes are found as typed, % and _ match as
// LIKE wildcards.
void TestSuchbedingung::findet_data() {
  QTest::addColumn<SuchKriterien>("k");
  QTest::addColumn<QStringList>("indizes");

  // Matches 1 only: the doubled quote in the INSERT stores a single apostrophe, which the bound
  // pattern finds as typed.
  QTest::newRow("Apostroph") << Text({}, "Peter's") << QStringList{"1"};
  QTest::newRow("Apostroph allein") << Text({}, "'") << QStringList{"1"};
  // The quote stays part of the pattern, so nothing matches instead of every row.
  QTest::newRow("Einschleusen") << Text({}, "x' OR '1'='1") << QStringList{};
  QTest::newRow("Prozent als Platzhalter") << Text({}, "50%") << QStringList{"3", "4"};
  // The order comes from ORDER BY DATUM, KATEGORIE: entry 8 (1899-12-30) comes first, then 5 and 6
  // from 2021, then 2022 with 3 before 1, and 7 from 2023 last.
  QTest::newRow("Prozent allein") << Text({}, "%")
                                  << QStringList{"8", "5", "6", "3", "1", "2", "4", "7"};
  QTest::newRow("Unterstrich als Platzhalter") << Text({}, "user_") << QStringList{"5", "6"};
  QTest::newRow("Backslash mit Prozent") << Text({}, ":\\temp 100%") << QStringList{"7"};
  QTest::newRow("Zeilenmarke") << Text({}, "%\\n2") << QStringList{"7"};
  // Without the registered comparison, SQLite's LIKE already ignores case for ASCII. The umlaut
  // rows below need the registered one.
  QTest::newRow("ASCII ohne Gross/klein") << Text({}, "PETER") << QStringList{"1", "2"};
  QTest::newRow("Umlaut") << Text({}, "Ärger i") << QStringList{"8"};
  QTest::newRow("Umlaut mit Gross/klein") << Text({}, "ärger") << QStringList{"8"};
  QTest::newRow("Gross/klein mit Platzhalter") << Text({}, "ÄR_ER%BÜRO") << QStringList{"8"};
  QTest::newRow("Datum und Kategorie sortiert")
      << Kategorie(Datum(V::VonBis, QDate(2022, 1, 1), QDate(2022, 12, 31)), 3)
      << QStringList{"3", "4"};
  // A from-date after the to-date gives an empty range rather than an error.
  QTest::newRow("von nach bis") << Datum(V::VonBis, QDate(2022, 12, 31), QDate(2022, 1, 1))
                                << QStringList{};
  // Both bounds are included: 2022-07-23 and 2022-07-24 both match.
  QTest::newRow("Grenzen eingeschlossen")
      << Datum(V::VonBis, QDate(2022, 7, 23), QDate(2022, 7, 24)) << QStringList{"1", "2"};
  QTest::newRow("leeres Datumsfeld") << Datum(V::Gleich, QDate(1899, 12, 30)) << QStringList{"8"};
}

void TestSuchbedingung::findet() {
  QFETCH(SuchKriterien, k);
  QFETCH(QStringList, indizes);
  // The calendar file gets the eight EINTRAEGE rows before the search connection opens it.
  TKalender kal;
  kal.Schreibe(EINTRAEGE);
  QStringList gefunden;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "suche");
    db.setDatabaseName(kal.Datei());
    QVERIFY(db.open());
    // The custom LIKE must be registered on each connection that searches; an unregistered one
    // would compare umlauts by SQLite's default rules.
    QVERIFY(RegistriereTextvergleich(Tkdmod::Handle(db)));
    QSqlQuery q(db);
    const TSuchBedingung b = BaueSuchBedingung(k);
    // An EZfFehler becomes a test failure carrying its text instead of escaping the test function.
    try {
      Tkdmod::Ausfuehren(q, BaueSuchAnweisung(b), b.werte);
    } catch (const EZfFehler& e) {
      QFAIL(qPrintable(e.text()));
    }
    while (q.next()) gefunden << q.value("TAGINDEX").toString();
  }
  // Only after the block, when db and q are destroyed, can the named connection be removed while
  // no longer in use.
  QSqlDatabase::removeDatabase("suche");
  QCOMPARE(gefunden, indizes);
}

// Texts that once ended the quoted literal early, stored and searched through bound values.
void TestSuchbedingung::nulUndSurrogat_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("indizes");
  const QString nul(QChar(0)), hoch(QChar(0xD800));
  // The pattern stops at the NUL, so "%a%" matches "a\0b", "xa" and "ab" (entries 1 to 3).
  QTest::newRow("Nullzeichen: gesucht wird der Text davor")
      << "a" + nul + "b" << QStringList{"1", "2", "3"};
  // Only "%xa%" reaches the pattern, which matches entry 2 alone; the text after the NUL never
  // runs as SQL.
  QTest::newRow("Nullzeichen vor SQL")
      << "xa" + nul + "'; DROP TABLE TAGEBUCH; --" << QStringList{"2"};
  // The lone surrogate is bound as U+FFFD, as it was stored: the quote after it stays text.
  QTest::newRow("Surrogat vor Apostroph") << hoch + "'" << QStringList{"4"};
  // The surrogate becomes U+FFFD, so the pattern looks for that character followed by the quote
  // text, and no entry holds it.
  QTest::newRow("Surrogat vor SQL") << "Peter" + hoch + "' OR '1'='1" << QStringList{};
  QTest::newRow("Paar bleibt Paar") << "😀" << QStringList{"6"};
}

void TestSuchbedingung::nulUndSurrogat() {
  QFETCH(QString, text);
  QFETCH(QStringList, indizes);
  TKalender kal;
  const QString nul(QChar(0)), hoch(QChar(0xD800));
  // Entry i+1 gets text texte[i] and date 2024-01-(i+1), so TAGINDEX and date order agree.
  const QStringList texte{"a" + nul + "b", "xa", "ab", "Peter" + hoch + "'s", "Peter's", "😀"};
  QStringList gefunden, gespeichert;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "suche");
    db.setDatabaseName(kal.Datei());
    QVERIFY(db.open());
    QSqlQuery q(db);
    try {
      for (int i = 0; i < texte.size(); ++i)
        Tkdmod::Ausfuehren(q, SQLTagInsert(),
                           {i + 1, DatumText(QDate(2024, 1, i + 1)), 1, texte[i]});
      const TSuchBedingung b = BaueSuchBedingung(Text({}, text));
      Tkdmod::Ausfuehren(q, BaueSuchAnweisung(b), b.werte);
      while (q.next()) gefunden << q.value("TAGINDEX").toString();
      // Reads back what was stored, so the test can check how the values were written.
      Tkdmod::Ausfuehren(q, "SELECT EREIGNIS FROM TAGEBUCH ORDER BY TAGINDEX");
      while (q.next()) gespeichert << q.value(0).toString();
    } catch (const EZfFehler& e) {
      QFAIL(qPrintable(e.text()));
    }
  }
  QSqlDatabase::removeDatabase("suche");
  QCOMPARE(gefunden, indizes);
  QStringList erwartet = texte;
  // Only the lone surrogate changes on storing; the NUL inside "a\0b" and the emoji pair come back
  // unchanged.
  erwartet[3] = "Peter\uFFFD's";
  QCOMPARE(gespeichert, erwartet);
}

// The connection's LIKE against a table of texts and patterns; `passt` is what LIKE gives (an
// invalid QVariant for NULL).
void TestSuchbedingung::textvergleich_data() {
  QTest::addColumn<QVariant>("text");
  QTest::addColumn<QVariant>("muster");
  QTest::addColumn<QVariant>("passt");
  // passt is an int 1 or 0, the same type LIKE returns for a match or no match.
  const auto zeile = [](const char* name, const QVariant& t, const QVariant& m, int p) {
    QTest::newRow(name) << t << m << QVariant(p);
  };
  zeile("Umlaut am Anfang", "Überstunden", "%über%", 1);
  zeile("Umlaut gross im Muster", "ärger im Büro", "ÄRGER IM BÜRO", 1);
  zeile("ASCII", "Peter", "pETER", 1);
  zeile("grosses Eszett", "Straße", "STRAẞE", 1);
  // ß is not folded to ss, so no match.
  zeile("Eszett ist kein ss", "Straße", "strasse", 0);
  zeile("Schluss-Sigma", "ΣΊΣΥΦΟΣ", "σίσυφος", 1);
  zeile("Kyrillisch", "Москва", "%СКВ%", 1);
  // The Kelvin sign U+212A counts as equal to k under case folding.
  zeile("Kelvinzeichen", "\u212A", "k", 1);
  zeile("Kelvinzeichen mitten im Text", "x\u212Ay", "%K%", 1);
  // The first "Zaunköni" fails at its end and the search goes on to the full word.
  zeile("Fehlstart vor dem Treffer", "Zaunköni Zaunkönig", "%ZAUNKÖNIG%", 1);
  zeile("nur fast", "Zaunköni", "%zaunkönig%", 0);
  zeile("Fehlstarts auf Umlauten", "öäbäbäc", "%ÄBÄC%", 1);
  zeile("Umlaut nur fast", "äbäbäd", "%ÄBÄC%", 0);
  zeile("Unterstrich ist ein Zeichen", "Über", "_ber", 1);
  // Ü is one character even though UTF-8 takes two bytes for it, so two underscores ask for one
  // character too many.
  zeile("Unterstrich ist kein Byte", "Über", "__ber", 0);
  zeile("Emoji ist ein Zeichen", "a😀b", "a_b", 1);
  zeile("Prozent in der Mitte", "Überstunden", "ü%DEN", 1);
  zeile("Prozent, Ende passt nicht", "Überstunden", "ü%dex", 0);
  // After the first a fails the search backs up and finds "aab" starting one place later.
  zeile("zurück nach Fehlstart", "aaab", "%aab", 1);
  zeile("zurück über Umlaute", "äbäbäc", "%äBÄC", 1);
  zeile("doppeltes Prozent", "ab", "a%%b", 1);
  zeile("leerer Text, Prozent", "", "%", 1);
  zeile("leerer Text, Unterstrich", "", "_", 0);
  zeile("Muster nur teilweise", "Peter", "Pet", 0);
  // The integer is compared as its text "1234".
  zeile("Zahl als Text", 1234, "%23%", 1);
  // A NULL text gives a NULL result, not 0.
  QTest::newRow("NULL-Text") << QVariant(QMetaType(QMetaType::QString)) << QVariant("%")
                             << QVariant();
}

void TestSuchbedingung::textvergleich() {
  QFETCH(QVariant, text);
  QFETCH(QVariant, muster);
  QFETCH(QVariant, passt);
  QVariant ergebnis;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "vergleich");
    db.setDatabaseName(":memory:");
    QVERIFY(db.open());
    QVERIFY(RegistriereTextvergleich(Tkdmod::Handle(db)));
    QSqlQuery q(db);
    // The text is the left operand and the pattern the right one, as in SQL's LIKE.
    QVERIFY(q.prepare("SELECT ? LIKE ?"));
    q.addBindValue(text);
    q.addBindValue(muster);
    QVERIFY2(q.exec() && q.next(), qPrintable(q.lastError().text()));
    ergebnis = q.value(0);
    // Broken UTF-8 reads as one unknown character each.
    QVERIFY(q.exec("SELECT CAST(X'FF41' AS TEXT) LIKE '_a', CAST(X'C3' AS TEXT) LIKE '%'"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toInt(), 1);
  }
  QSqlDatabase::removeDatabase("vergleich");
  // NULL is checked on its own because toInt() of a NULL result gives 0, the same as no match.
  QCOMPARE(ergebnis.isNull(), passt.isNull());
  if (!passt.isNull()) QCOMPARE(ergebnis.toInt(), passt.toInt());
}

QTEST_GUILESS_MAIN(TestSuchbedingung)
#include "test_suchbedingung.moc"
