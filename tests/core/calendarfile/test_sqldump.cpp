/*
 * Tests the SQL dump: ExportKalender and ExportKontakteFeiertage write the open calendar as CR
 * LF-ended SQL lines, with the schema first, then the contacts renumbered in name order, then the
 * entries renumbered in date and category order. ImportDump reads such a file back into whatever
 * calendar is open on the connection. Most tests make a calendar with Kalender, fill it through
 * Sql, Eintrag, Kontakt or FuelleKalender, export it, then make a second calendar (which becomes
 * the open one), import into it and compare rows with Zeilen. Failure tests check for exactly one
 * German message in the sink, an unchanged checksum and no journal left behind. Progress tests
 * pass a TFortschrittsProtokoll that records each step and can stop it at a chosen share. init and
 * cleanup give every test function, and every data row, a fresh TTestUmgebung.
 */
#include <sqlite3.h>
#include <sys/stat.h>
#include <QDir>
#include <QProcess>
#include <QSqlError>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>

#include "core/calendarfile/kalenderdatei.h"
#include "core/calendarfile/sqldump.h"
#include "core/calendarfile/sqltexte.h"
#include "core/kalender/kaldatmod.h"
#include "core/settings/textformen.h"
#include "core/settings/uhr.h"
#include "fortschrittprotokoll.h"
#include "testumgebung.h"

namespace {
// Every dump line ends with these two bytes; rundreiseIstVerlustfrei checks that no bare CR or LF
// occurs.
const QByteArray ZEILENENDE = "\r\n";

// A file that cannot be opened reads as an empty array, so a missing target compares equal to an
// empty one.
QByteArray Lies(const QString& datei) {
  QFile f(datei);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed QVERIFY returns only from this helper, so the calling test goes on and fails on the
// next comparison.
void Schreibe(const QString& datei, const QByteArray& inhalt) {
  QFile f(datei);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(inhalt);
}

// The dump's lines; QVERIFY-free so it can be used in comparisons.
QList<QByteArray> DumpZeilen(const QByteArray& inhalt) {
  // Splitting on LF leaves an empty last piece after a final line end, and that piece is dropped.
  // For example, "a\r\nb\r\n" gives "a" and "b".
  QList<QByteArray> z = inhalt.split('\n');
  if (!z.isEmpty() && z.last().isEmpty()) z.removeLast();
  // chop(0) leaves lines without a CR untouched, so LF-only input gives the same lines.
  for (QByteArray& s : z) s.chop(s.endsWith('\r') ? 1 : 0);
  return z;
}

// The schema a dump must begin with: nine drop, create and index statements, followed by the
// category inserts. leererKalenderGibtNurDasSchema checks the total of 31 lines, which means 22
// category inserts.
QList<QByteArray> SchemaZeilen() {
  QStringList s{SQLTagDrop(),   SQLKatDrop(),  SQLKonDrop(),  SQLTagCreate(), SQLKatCreate(),
                SQLKonCreate(), SQLTagIndex(), SQLKatIndex(), SQLKonIndex()};
  s << SQLKatInsert();
  QList<QByteArray> r;
  for (const QString& z : s) r << z.toUtf8();
  return r;
}

// Every column, NULL told apart from an empty text.
const QString AlleEintraege =
    "SELECT TAGINDEX, DATUM, KATEGORIE, quote(EREIGNIS) FROM TAGEBUCH ORDER BY TAGINDEX";
// quote() makes NULL show as NULL and an empty text as '', so Zeilen can tell them apart.
const QString AlleKontakte =
    "SELECT KONINDEX, quote(KNAME), quote(KVORN), KKATEG, quote(KGEB), quote(KNOTIZ), "
    "quote(KFEMME), quote(KPRIVAT), quote(KTEL), quote(KFUNK), quote(KMAIL), quote(KWEB), "
    "quote(KPLZ), quote(KORT), quote(KSTRASSE) FROM KONTAKTE ORDER BY KONINDEX";
}  // namespace

class TestSqlDump : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { TFortschritt::setTakt(0); }
  void init();
  void cleanup();
  void leererKalenderGibtNurDasSchema();
  void kontakteInNamensfolge();
  void eintragsAbschnitt_data();
  void eintragsAbschnitt();
  void rundreiseIstVerlustfrei();
  void zusatzIndexe();
  void zeilenenden_data();
  void zeilenenden();
  void langeZeilen_data();
  void langeZeilen();
  void leereDateiAendertNichts();
  void importKennzeichnetDenKalender();
  void schlechterDumpAendertNichts_data();
  void schlechterDumpAendertNichts();
  void grenzwerteGehenDurch();
  void zuLangeZeile();
  void vorhandeneDateiBleibtUnberuehrt();
  void zielIstKeineNeueDatei_data();
  void zielIstKeineNeueDatei();
  void exportFehler();
  void importOhneLesbareDatei();
  void shellLiestDenDump();
  void nulUndKaputtesUtf8_data();
  void nulUndKaputtesUtf8();
  void dateiNamen_data();
  void dateiNamen();
  void importFortschritt();
  void importAbbrechen_data();
  void importAbbrechen();
  void exportAbbrechen_data();
  void exportAbbrechen();

 private:
  // Makes a new calendar in the temporary folder; it stays open on the calendar connection.
  QString Kalender(const QString& name);
  // Binds the values by position in list order. On a prepare or exec failure, the current test
  // fails with the driver's error text.
  void Sql(const QString& sql, const QVariantList& werte = {});
  void Eintrag(int index, const QString& datum, int kat, const QString& text) {
    Sql("INSERT INTO TAGEBUCH VALUES(?,?,?,?)", {index, datum, kat, text});
  }
  void Kontakt(const QVariantList& spalten) {
    Sql("INSERT INTO KONTAKTE VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", spalten);
  }
  // Texts that have broken dumps before, stored partly as the program stores them and partly
  // as other programs might. Returns the entry rows expected after export and re-import.
  QStringList FuelleKalender();

  // Recreated in init for every test function and data row, so each one starts in a fresh
  // temporary folder.
  std::unique_ptr<TTestUmgebung> u;
};

void TestSqlDump::init() {
  u = std::make_unique<TTestUmgebung>();
}

void TestSqlDump::cleanup() {
  // Clears any clock that dateiNamen set, so it does not carry into the next test.
  SetzeUhr(QDateTime());
  u.reset();
}

// Returns an empty string when creation fails; callers check this with isEmpty.
QString TestSqlDump::Kalender(const QString& name) {
  u->opt->setDatenbankName(name);
  if (!ErzeugeKalender()) return QString();
  return u->Pfad(name);
}

void TestSqlDump::Sql(const QString& sql, const QVariantList& werte) {
  QSqlQuery q(u->mod->kalConn());
  QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
  for (const QVariant& w : werte) q.addBindValue(w);
  QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

// danach is the text expected after export and re-import. CR LF, LF and a lone CR each become the
// two characters backslash and n, and trailing spaces and line ends are dropped. For example,
// "eins\rzwei\r\n\r\n" becomes "eins\nzwei" written with a literal backslash.
QStringList TestSqlDump::FuelleKalender() {
  const QVariant null;
  struct E {
    int index;
    const char* datum;
    int kat;
    QString text, danach;
  };
  // Indexes out of date order on purpose: the dump renumbers in DATUM, KATEGORIE order.
  const QList<E> eintraege{
      {40, "2009-04-06", 17, "L'Aquila", "L'Aquila"},
      {12, "2022-07-23", 22, "Hochzeitstag\\nmit Feier", "Hochzeitstag\\nmit Feier"},
      {3, "2022-07-23", 5, "Ärger über Öl – „typografisch“ 😀", "Ärger über Öl – „typografisch“ 😀"},
      {7, "2001-01-01", 1, "C:\\Daten\\alt und \"Zitat\"", "C:\\Daten\\alt und \"Zitat\""},
      {8, "2001-01-02", 1, "a'); DROP TABLE TAGEBUCH; --", "a'); DROP TABLE TAGEBUCH; --"},
      {9, "2001-01-03", 1, "eins\r\nzwei", "eins\\nzwei"},
      {10, "2001-01-04", 1, "eins\nzwei", "eins\\nzwei"},
      {11, "2001-01-05", 1, "eins\rzwei\r\n\r\n", "eins\\nzwei"},
      {13, "2001-01-06", 1, "Ende   ", "Ende"},
      {14, "2001-01-07", 1, "", ""},
  };
  // Rows go in with their own, unordered TAGINDEX values; the dump is what renumbers them.
  for (const E& e : eintraege) Eintrag(e.index, e.datum, e.kat, e.text);

  // After export this contact becomes index 2, because contacts are renumbered by name and "Adler"
  // sorts first.
  Kontakt({5, "O'Brien", "Seán", 6, "1980-02-29", "Notiz\r\nmit\nZeilen  ", 1, 0, "0221 12'34", "",
           "a@b.de", "", "50667", "Köln", "Hohe Straße 1"});
  Kontakt({2, "Adler", null, 3, null, null, null, null, null, null, null, null, null, null, null});

  QStringList erwartet;
  QList<E> sortiert = eintraege;
  // std::sort is not stable, but no two entries share both DATUM and KATEGORIE, so the order is
  // fully determined. The two entries on 2022-07-23 differ in category (5 before 22).
  std::sort(sortiert.begin(), sortiert.end(), [](const E& a, const E& b) {
    return std::pair(QByteArray(a.datum), a.kat) < std::pair(QByteArray(b.datum), b.kat);
  });
  // Each row is joined with '|' like the output of Zeilen, and the new index is the sorted
  // position plus one. For example, the first row is "1|2001-01-01|1|" followed by the quoted
  // text.
  for (int i = 0; i < sortiert.size(); ++i)
    erwartet << QStringList{QString::number(i + 1), sortiert[i].datum,
                            QString::number(sortiert[i].kat), Quoted(sortiert[i].danach)}
                    .join('|');
  return erwartet;
}

// ---------------------------------------------------------------- file format

void TestSqlDump::leererKalenderGibtNurDasSchema() {
  // The calendar is left empty, so both kinds of export should write only the schema.
  QVERIFY(!Kalender("leer.db").isEmpty());
  QVERIFY(ExportKalender(u->Pfad("voll.sql")));
  QVERIFY(ExportKontakteFeiertage(u->Pfad("kf.sql")));

  QByteArray erwartet;
  for (const QByteArray& z : SchemaZeilen()) erwartet += z + ZEILENENDE;
  QCOMPARE(SchemaZeilen().size(), 31);
  QCOMPARE(Lies(u->Pfad("voll.sql")), erwartet);
  // With no entries and no contacts, the full export and the contacts-and-special-days export
  // produce identical bytes.
  QCOMPARE(Lies(u->Pfad("kf.sql")), erwartet);
  // Category 4 is written as raw UTF-8 bytes, not escaped.
  QVERIFY(erwartet.contains("INSERT INTO \"CATEGORY\" VALUES(4,'\xC3\x84mter');\r\n"));
  QVERIFY(u->sink.meldungen.isEmpty());
}

void TestSqlDump::kontakteInNamensfolge() {
  QVERIFY(!Kalender("k.db").isEmpty());
  const QVariant null;
  Kontakt(
      {9, "Nachbar", null, 21, "1964-08-12", null, 0, 1, null, null, null, null, null, null, null});
  Kontakt({4, "Müller", "Anna", 6, "1980-02-29", "Erste Zeile\r\nZweite Zeile  ", 1, 0, "0221",
           "0170", "a@b.de", "www.b.de", "50667", "Köln", "O'Connell-Straße 5"});
  // The program's own insert for a new contact leaves the birthday NULL.
  Sql(SQLKonInsert(), {17, "Adler", 3});

  QVERIFY(ExportKalender(u->Pfad("k.sql")));
  const QList<QByteArray> z = DumpZeilen(Lies(u->Pfad("k.sql")));
  // 34 lines are 31 schema lines plus three contacts, and no entries.
  QCOMPARE(z.size(), 34);
  // Contacts are renumbered in name order: Adler (17) becomes 1, Müller (4) becomes 2 and Nachbar
  // (9) becomes 3. NULL text columns are written as '', but a NULL birthday stays NULL.
  QCOMPARE(z[31],
           "INSERT INTO \"KONTAKTE\" VALUES(1,'Adler','',3,NULL,'',0,0,'','','','','','','');");
  // The note's CR LF becomes a literal \n, its trailing spaces are gone, and the quote in the
  // street name is doubled.
  QCOMPARE(z[32],
           "INSERT INTO \"KONTAKTE\" VALUES(2,'Müller','Anna',6,'1980-02-29','Erste "
           "Zeile\\nZweite Zeile',1,0,'0221','0170','a@b.de','www.b.de','50667','Köln','O''"
           "Connell-Straße 5');");
  QCOMPARE(z[33],
           "INSERT INTO \"KONTAKTE\" VALUES(3,'Nachbar','',21,'1964-08-12','',0,1,'','','','','',"
           "'','');");
}

// nurBesondere selects ExportKontakteFeiertage, which keeps only category 22 entries.
// nurKategorie5 puts every entry into category 5, so that export then writes no entries at all.
void TestSqlDump::eintragsAbschnitt_data() {
  QTest::addColumn<bool>("nurBesondere");
  QTest::addColumn<bool>("nurKategorie5");
  QTest::addColumn<QList<QByteArray>>("erwartet");
  const QByteArray v = "INSERT INTO \"TAGEBUCH\" VALUES(";
  // The two entries on 2022-07-23 come out by category, 5 before 22, whatever their original
  // indexes (3 and 10).
  QTest::newRow("voll, nach Datum und Kategorie")
      << false << false
      << QList<QByteArray>{v + "1,'2021-01-01',13,'Neujahr');", v + "2,'2022-07-23',5,'Bank');",
                           v + "3,'2022-07-23',22,'Hochzeitstag\\nmit Feier');"};
  // Renumbering counts only the entries written, so the lone category 22 entry gets index 1.
  QTest::newRow("besondere Tage") << true << false
                                  << QList<QByteArray>{
                                         v + "1,'2022-07-23',22,'Hochzeitstag\\nmit Feier');"};
  QTest::newRow("keine besonderen Tage") << true << true << QList<QByteArray>{};
}

void TestSqlDump::eintragsAbschnitt() {
  QFETCH(bool, nurBesondere);
  QFETCH(bool, nurKategorie5);
  QFETCH(QList<QByteArray>, erwartet);
  QVERIFY(!Kalender("e.db").isEmpty());
  Eintrag(10, "2022-07-23", nurKategorie5 ? 5 : 22, "Hochzeitstag\\nmit Feier");
  Eintrag(3, "2022-07-23", 5, "Bank");
  Eintrag(7, "2021-01-01", nurKategorie5 ? 5 : 13, "Neujahr");
  Kontakt({1, "Nachbar", "", 21, "1964-08-12", "", 0, 1, "", "", "", "", "", "", ""});

  const QString datei = u->Pfad("e.sql");
  QVERIFY(nurBesondere ? ExportKontakteFeiertage(datei) : ExportKalender(datei));
  const QList<QByteArray> zeilen = DumpZeilen(Lies(datei));
  QCOMPARE(zeilen.mid(0, 31), SchemaZeilen());
  QVERIFY(zeilen[31].startsWith("INSERT INTO \"KONTAKTE\" VALUES(1,'Nachbar',"));
  QCOMPARE(zeilen.mid(32), erwartet);
}

// ---------------------------------------------------------------- import

// The program's own indexes never reach the dump, and an import keeps them where they were.
void TestSqlDump::zusatzIndexe() {
  const QString a = Kalender("a.db");
  QVERIFY(!a.isEmpty());
  const QStringList eintraege = FuelleKalender();
  QVERIFY(ExportKalender(u->Pfad("ohne.sql")));
  // Adds the two ZF indexes to the calendar that is currently open, a.db.
  QVERIFY(Tkdmod::ErgaenzeZusatzIndexe(kdmod->kalConn(), kdmod->kalQry()));
  const QString namen = "SELECT name FROM sqlite_master WHERE name LIKE 'ZF%' ORDER BY 1";
  const QStringList beide{"ZF_TAGEBUCH_DATUM", "ZF_TAGEBUCH_KATEGORIE"};
  QCOMPARE(Zeilen(a, namen), beide);
  QVERIFY(ExportKalender(u->Pfad("mit.sql")));
  // Identical bytes show that the extra indexes are not written into the dump.
  QCOMPARE(Lies(u->Pfad("mit.sql")), Lies(u->Pfad("ohne.sql")));
  QVERIFY(ImportDump(u->Pfad("mit.sql")));
  QCOMPARE(Zeilen(a, namen), beide);
  QCOMPARE(Zeilen(a, AlleEintraege), eintraege);
  QCOMPARE(Zeilen(a, "PRAGMA integrity_check"), QStringList{"ok"});
  // A calendar without them gets none from an import.
  const QString b = Kalender("b.db");
  QVERIFY(!b.isEmpty());
  QVERIFY(ImportDump(u->Pfad("mit.sql")));
  QCOMPARE(Zeilen(b, namen), QStringList{});
  QCOMPARE(Zeilen(b, AlleEintraege), eintraege);
  QVERIFY(u->sink.meldungen.isEmpty());
}

void TestSqlDump::rundreiseIstVerlustfrei() {
  const QString a = Kalender("a.db");
  QVERIFY(!a.isEmpty());
  const QStringList eintraege = FuelleKalender();
  QVERIFY(ExportKalender(u->Pfad("a.sql")));

  const QByteArray dump = Lies(u->Pfad("a.sql"));
  // 31 schema lines, 2 contacts and 10 entries give 43 line ends.
  QCOMPARE(dump.count('\n'), 31 + 2 + 10);
  QCOMPARE(dump.count('\r'), dump.count('\n'));
  // Each LF is part of a CR LF, so the CRs stored in the entries have been turned into literal \n.
  QCOMPARE(dump.count("\r\n"), dump.count('\n'));
  // L'Aquila had index 40. Seven entries dated 2001 sort before it, so it is renumbered to 8, and
  // its quote is doubled.
  QVERIFY(dump.contains("VALUES(8,'2009-04-06',17,'L''Aquila');\r\n"));

  // The target holds rows of its own that the import must replace.
  const QString b = Kalender("b.db");
  QVERIFY(!b.isEmpty());
  // These rows exist only in b; after the import they must be gone.
  Eintrag(1, "1999-09-09", 2, "muss weg");
  Kontakt({1, "Weg", "", 1, "", "", 0, 0, "", "", "", "", "", "", ""});
  QVERIFY(ImportDump(u->Pfad("a.sql")));
  QVERIFY(u->sink.meldungen.isEmpty());

  QCOMPARE(Zeilen(b, AlleEintraege), eintraege);
  // Renumbered by name: Adler becomes 1, with its NULL birthday kept and its other NULLs turned
  // into ''.
  QCOMPARE(Zeilen(b, AlleKontakte),
           QStringList({"1|'Adler'|''|3|NULL|''|0|0|''|''|''|''|''|''|''",
                        "2|'O''Brien'|'Seán'|6|'1980-02-29'|'Notiz\\nmit\\nZeilen'|1|0|'0221 "
                        "12''34'|''|'a@b.de'|''|'50667'|'Köln'|'Hohe Straße 1'"}));
  QCOMPARE(Zeilen(b, "SELECT * FROM CATEGORY"), Zeilen(a, "SELECT * FROM CATEGORY"));
  QCOMPARE(Zeilen(b, "SELECT count(*) FROM CATEGORY"), QStringList{"22"});
  // What the editor shows is the same two lines as before.
  QCOMPARE(ZerlegeText(Zeilen(b,
                              "SELECT EREIGNIS FROM TAGEBUCH WHERE "
                              "KATEGORIE = 22")
                           .value(0)),
           QStringList({"Hochzeitstag", "mit Feier"}));
}

// Each row replaces von with nach throughout the dump (an empty von leaves it as is) and puts
// vorne in front of it, such as a UTF-8 byte order mark.
void TestSqlDump::zeilenenden_data() {
  QTest::addColumn<QByteArray>("von");
  QTest::addColumn<QByteArray>("nach");
  QTest::addColumn<QByteArray>("vorne");
  QTest::newRow("CR LF") << QByteArray() << QByteArray() << QByteArray();
  QTest::newRow("LF") << QByteArray("\r\n") << QByteArray("\n") << QByteArray();
  QTest::newRow("CR") << QByteArray("\r\n") << QByteArray("\r") << QByteArray();
  // After every line ending in ");" this adds an empty line, a line of blanks and an SQL comment
  // line.
  QTest::newRow("Leerzeilen und Kommentare")
      << QByteArray(");\r\n") << QByteArray(");\r\n\r\n  \n-- Kommentar\r\n") << QByteArray();
  QTest::newRow("Byte-Order-Mark") << QByteArray() << QByteArray() << QByteArray("\xEF\xBB\xBF");
}

void TestSqlDump::zeilenenden() {
  QFETCH(QByteArray, von);
  QFETCH(QByteArray, nach);
  QVERIFY(!Kalender("a.db").isEmpty());
  const QStringList eintraege = FuelleKalender();
  QVERIFY(ExportKalender(u->Pfad("a.sql")));
  QByteArray dump = Lies(u->Pfad("a.sql"));
  QFETCH(QByteArray, vorne);
  if (!von.isEmpty()) dump.replace(von, nach);
  dump.prepend(vorne);
  // Without an end after the last line, which editors tend to leave.
  dump.chop(dump.endsWith("\r\n") ? 2 : 1);
  Schreibe(u->Pfad("b.sql"), dump);

  const QString b = Kalender("b.db");
  QVERIFY(ImportDump(u->Pfad("b.sql")));
  QVERIFY(u->sink.meldungen.isEmpty());
  QCOMPARE(Zeilen(b, AlleEintraege), eintraege);
  // Both contacts arrive as well as the ten entries.
  QCOMPARE(Zeilen(b, "SELECT count(*) FROM KONTAKTE"), QStringList{"2"});
}

void TestSqlDump::langeZeilen_data() {
  // Line lengths around 64 KiB put a line end, or half of a CR LF, on the edge of a read.
  QTest::addColumn<int>("laenge");
  QTest::addColumn<QByteArray>("ende");
  // Four lengths times three line ends give twelve rows; 65536 bytes is exactly 64 KiB.
  for (const int laenge : {65534, 65535, 65536, 131071})
    for (const char* ende : {"\r\n", "\n", "\r"})
      QTest::addRow("%d %s", laenge, QByteArray(ende).toPercentEncoding().constData())
          << laenge << QByteArray(ende);
}

void TestSqlDump::langeZeilen() {
  QFETCH(int, laenge);
  QFETCH(QByteArray, ende);
  // Lines of exactly the given length; one-digit numbers keep every head equally long.
  const auto kopf = [](char nr) -> QByteArray {
    return "INSERT INTO \"TAGEBUCH\" VALUES(" + QByteArray(1, nr) + ",'2022-01-01'," +
           QByteArray(1, nr) + ",'";
  };
  const auto zeile = [&](char nr, int zeilenLaenge) -> QByteArray {
    // The three bytes subtracted are the closing "');", so the line is exactly zeilenLaenge bytes
    // without its line end.
    return kopf(nr) + QByteArray(zeilenLaenge - kopf(nr).size() - 3, 'x') + "');";
  };
  // The middle line of 300000 bytes spans several 64 KiB reads, and the last line has no line end.
  const QByteArray dump = zeile('1', laenge) + ende + zeile('2', 300000) + ende + zeile('3', 80);
  // The first line end sits at offset laenge, which confirms the first line's exact length.
  QCOMPARE(dump.indexOf(ende), laenge);
  Schreibe(u->Pfad("lang.sql"), dump);

  const QString a = Kalender("a.db");
  QVERIFY(ImportDump(u->Pfad("lang.sql")));
  QVERIFY(u->sink.meldungen.isEmpty());
  // The stored text is the run of 'x', which is the line length minus the head and the closing
  // three bytes.
  const auto text = [&](int n) { return QString::number(n - kopf('1').size() - 3); };
  QCOMPARE(Zeilen(a, "SELECT TAGINDEX, KATEGORIE, length(EREIGNIS) FROM TAGEBUCH ORDER BY 1"),
           QStringList({"1|1|" + text(laenge), "2|2|" + text(300000), "3|3|" + text(80)}));

  // Line numbers keep counting right across the edges.
  Schreibe(u->Pfad("lang.sql"), dump + ende + "kaputt;");
  QVERIFY(!Kalender("b.db").isEmpty());
  QVERIFY(!ImportDump(u->Pfad("lang.sql")));
  // The message's second line starts with "Zeile N:"; taking the part before the first colon
  // isolates the line number.
  QCOMPARE(u->sink.Texte(TMeldungArt::Fehler).value(0).section("\r\n", 1, 1).section(':', 0, 0),
           "Zeile 4");
}

void TestSqlDump::leereDateiAendertNichts() {
  const QString a = Kalender("a.db");
  QVERIFY(!a.isEmpty());
  FuelleKalender();
  const QByteArray vorher = Pruefsumme(a);
  Schreibe(u->Pfad("leer.sql"), QByteArray());
  // An empty file counts as success and runs nothing, so no table is dropped and the checksum
  // stays the same.
  QVERIFY(ImportDump(u->Pfad("leer.sql")));
  QVERIFY(u->sink.meldungen.isEmpty());
  QCOMPARE(Pruefsumme(a), vorher);
}

void TestSqlDump::importKennzeichnetDenKalender() {
  QVERIFY(!Kalender("a.db").isEmpty());
  QVERIFY(ExportKalender(u->Pfad("a.sql")));
  // A plain SQLite file without the identity values.
  const QString fremd = u->Pfad("fremd.db");
  Tkdmod::Verbinde(u->mod->kalConn(), fremd, true);
  QVERIFY(ImportDump(u->Pfad("a.sql")));
  QCOMPARE(Zeilen(fremd, "PRAGMA user_version"), QStringList{"233706332"});
  QCOMPARE(Zeilen(fremd, "PRAGMA application_id"), QStringList{"233706320"});
  QCOMPARE(Zeilen(fremd, "SELECT count(*) FROM CATEGORY"), QStringList{"22"});
}

// nachZeile is the line within the appended part that the message must name. grund must be
// contained in the message; an empty grund, as for VACUUM INTO, checks only the line number.
void TestSqlDump::schlechterDumpAendertNichts_data() {
  // Appended after a complete dump, when the tables have already been dropped and refilled.
  // %D stands for the temporary folder.
  QTest::addColumn<QByteArray>("anhang");
  QTest::addColumn<int>("nachZeile");
  QTest::addColumn<QString>("grund");
  const QString verweigert = "Diese Anweisung gehört nicht in einen SQL-Dump.";
  const QByteArray ins = "INSERT INTO \"TAGEBUCH\" VALUES(";
  // The CR LF inside the quoted text splits it, leaving an unterminated string on the first line.
  QTest::newRow("Zeile umbrochen")
      << ins + "99,'2022-01-01',1,'erste\r\nzweite');" << 1 << QString("unrecognized token");
  QTest::newRow("doppelter Index")
      << ins + "99,'2022-01-01',1,'x');\r\n" + ins + "99,'2022-01-02',1,'y');" << 2
      << QString("UNIQUE constraint failed");
  QTest::newRow("ATTACH") << QByteArray("ATTACH '%D/fremd.db' AS f;") << 1 << verweigert;
  QTest::newRow("Trigger") << QByteArray(
                                  "CREATE TRIGGER t AFTER INSERT ON TAGEBUCH BEGIN DELETE FROM "
                                  "KONTAKTE; END;")
                           << 1 << verweigert;
  QTest::newRow("View") << QByteArray("CREATE VIEW v AS SELECT * FROM TAGEBUCH;") << 1
                        << verweigert;
  QTest::newRow("fremde Tabelle") << QByteArray("CREATE TABLE ANDERE(x);") << 1 << verweigert;
  QTest::newRow("temporaere Tabelle")
      << QByteArray("CREATE TEMP TABLE TAGEBUCH(x);") << 1 << verweigert;
  QTest::newRow("PRAGMA") << QByteArray("PRAGMA user_version = 1;") << 1 << verweigert;
  QTest::newRow("VACUUM INTO") << QByteArray("VACUUM INTO '%D/kopie.db';") << 1 << QString();
  QTest::newRow("load_extension") << QByteArray("SELECT load_extension('%D/x.so');") << 1
                                  << verweigert;
  QTest::newRow("Funktion im Wert") << ins + "99,date('now'),1,'x');" << 1 << verweigert;
  QTest::newRow("Unterabfrage") << ins + "99,(SELECT sql FROM sqlite_master),1,'x');" << 1
                                << verweigert;
  QTest::newRow("INSERT SELECT")
      << QByteArray(
             "INSERT INTO TAGEBUCH SELECT TAGINDEX + 1000, DATUM, KATEGORIE, EREIGNIS "
             "FROM TAGEBUCH;")
      << 1 << verweigert;
  QTest::newRow("DELETE") << QByteArray("DELETE FROM KONTAKTE;") << 1 << verweigert;
  QTest::newRow("UPDATE") << QByteArray("UPDATE TAGEBUCH SET EREIGNIS = 'weg';") << 1 << verweigert;
  QTest::newRow("COMMIT mitten im Dump")
      << QByteArray("COMMIT;\r\nDELETE FROM TAGEBUCH;") << 1 << verweigert;
  QTest::newRow("SAVEPOINT") << QByteArray("SAVEPOINT s;") << 1 << verweigert;
  QTest::newRow("EXPLAIN") << "EXPLAIN " + ins + "99,'2022-01-01',1,'x');" << 1 << verweigert;
  QTest::newRow("zweite Anweisung der Zeile")
      << ins + "99,'2022-01-01',1,'x'); ATTACH '%D/fremd.db' AS f;" << 1 << verweigert;
  // Values the program's 32-bit numbers and its dates cannot hold.
  const QByteArray kon = "INSERT INTO \"KONTAKTE\" VALUES(";
  // 2147483647 is the largest signed 32-bit integer, the upper end of the accepted range.
  const auto index = [](const char* n) -> QString {
    return "Der Index " + QString::fromLatin1(n) + " liegt nicht zwischen 1 und 2147483647.";
  };
  const auto kategorie = [](const char* n) -> QString {
    return "Die Kategorie " + QString::fromUtf8(n) + " liegt nicht zwischen 1 und 22.";
  };
  const auto datum = [](const char* d) -> QString {
    return "„" + QString::fromUtf8(d) + "“ ist kein Datum des Kalenders (JJJJ-MM-TT).";
  };
  QTest::newRow("Index 0") << ins + "0,'2022-01-01',1,'x');" << 1 << index("0");
  QTest::newRow("Index -1") << ins + "-1,'2022-01-01',1,'x');" << 1 << index("-1");
  QTest::newRow("Index 2147483648")
      << ins + "2147483648,'2022-01-01',1,'x');" << 1 << index("2147483648");
  QTest::newRow("Index 99999999999999")
      << ins + "99999999999999,'2022-01-01',1,'x');" << 1 << index("99999999999999");
  QTest::newRow("Kontaktindex 2147483648")
      << kon + "2147483648,'N','',1,NULL,'',0,0,'','','','','','','');" << 1 << index("2147483648");
  QTest::newRow("Kontaktindex 0") << kon + "0,'N','',1,NULL,'',0,0,'','','','','','','');" << 1
                                  << index("0");
  QTest::newRow("Kategorie 0") << ins + "99,'2022-01-01',0,'x');" << 1 << kategorie("0");
  QTest::newRow("Kategorie 23") << ins + "99,'2022-01-01',23,'x');" << 1 << kategorie("23");
  QTest::newRow("Kategorie 99999999999999")
      << ins + "99,'2022-01-01',99999999999999,'x');" << 1 << kategorie("99999999999999");
  // A category given as text or as a fraction is refused the same way as one outside 1 to 22.
  QTest::newRow("Kategorie als Text")
      << ins + "99,'2022-01-01','fünf','x');" << 1 << kategorie("fünf");
  QTest::newRow("Kategorie 1.5") << ins + "99,'2022-01-01',1.5,'x');" << 1 << kategorie("1.5");
  // Dates must be real calendar days written exactly as four, two and two digits; 2024-02-30, a
  // 2023 leap day, year 0, missing zero padding and a bare number all fail.
  QTest::newRow("30. Februar") << ins + "99,'2024-02-30',1,'x');" << 1 << datum("2024-02-30");
  QTest::newRow("29. Februar 2023") << ins + "99,'2023-02-29',1,'x');" << 1 << datum("2023-02-29");
  QTest::newRow("Jahr 0") << ins + "99,'0000-01-01',1,'x');" << 1 << datum("0000-01-01");
  QTest::newRow("ohne Nullen") << ins + "99,'2024-5-1',1,'x');" << 1 << datum("2024-5-1");
  QTest::newRow("Datum als Zahl") << ins + "99,20240501,1,'x');" << 1 << datum("20240501");
  QTest::newRow("in späterer Zeile")
      << ins + "98,'2022-01-01',1,'x');\r\n" + ins + "2147483648,'2022-01-01',1,'y');" << 2
      << index("2147483648");
}

void TestSqlDump::schlechterDumpAendertNichts() {
  QFETCH(QByteArray, anhang);
  QFETCH(int, nachZeile);
  QFETCH(QString, grund);
  const QString a = Kalender("a.db");
  QVERIFY(!a.isEmpty());
  FuelleKalender();
  QVERIFY(ExportKalender(u->Pfad("a.sql")));
  // Fills in the temporary folder so that ATTACH and VACUUM INTO would target files inside it.
  anhang.replace("%D", QFile::encodeName(u->dir.path()));
  // A valid line after the bad one must not run either.
  Schreibe(u->Pfad("b.sql"), Lies(u->Pfad("a.sql")) + anhang + ZEILENENDE +
                                 "INSERT INTO \"KONTAKTE\" "
                                 "VALUES(50,'Nach','',1,NULL,'',0,0,'','','','','','','');\r\n");
  // Taken after the export, so it covers the filled calendar that the import must leave alone.
  const QByteArray vorher = Pruefsumme(a);

  QVERIFY(!ImportDump(u->Pfad("b.sql")));
  const QStringList fehler = u->sink.Texte(TMeldungArt::Fehler);
  QCOMPARE(fehler.size(), 1);
  // The dump's 43 lines plus nachZeile; for example, an error on the first appended line is
  // reported as "Zeile 44".
  const QString nr = QString::number(31 + 2 + 10 + nachZeile);
  QVERIFY2(fehler[0].startsWith("Fehler beim Importieren des Kalenders.\r\nZeile " + nr + ": "),
           qPrintable(fehler[0]));
  QVERIFY2(fehler[0].contains(grund), qPrintable(fehler[0]));

  // Rolled back at once, not merely left pending.
  sqlite3* h = Tkdmod::Handle(u->mod->kalConn());
  QVERIFY(h);
  // Autocommit 1 means no transaction is still open on the handle.
  QCOMPARE(sqlite3_get_autocommit(h), 1);
  QCOMPARE(Pruefsumme(a), vorher);
  QVERIFY(!QFile::exists(a + "-journal"));
  // Neither the attached file nor the VACUUM copy may have been created.
  QVERIFY(!QFile::exists(u->Pfad("fremd.db")));
  QVERIFY(!QFile::exists(u->Pfad("kopie.db")));
  // The guard is gone again: ordinary statements of the program run as before.
  QSqlQuery& q = u->mod->kalQry();
  Tkdmod::Ausfuehren(q, "PRAGMA user_version;");
  QVERIFY(q.next());
  QCOMPARE(q.value(0).toLongLong(), 233706332);
  q.finish();
}

// The largest values the program can hold come through, and read back as written.
void TestSqlDump::grenzwerteGehenDurch() {
  // This dump has no schema lines; its inserts go into the tables of the freshly made calendar.
  const QString a = Kalender("a.db");
  QVERIFY(!a.isEmpty());
  Schreibe(u->Pfad("g.sql"),
           "INSERT INTO \"TAGEBUCH\" VALUES(2147483647,'2024-02-29',22,'x');\r\n"
           "INSERT INTO \"TAGEBUCH\" VALUES(1,'0001-01-01',1,'y');\r\n"
           "INSERT INTO \"TAGEBUCH\" VALUES(2,'9999-12-31',5,'z');\r\n"
           "INSERT INTO \"KONTAKTE\" VALUES(2147483647,'N','',1,NULL,'',0,0,'','','','','','','');"
           "\r\n");
  QVERIFY(ImportDump(u->Pfad("g.sql")));
  QVERIFY(u->sink.meldungen.isEmpty());
  // The indexes are kept exactly as written in the file, so sorting by TAGINDEX puts 2147483647
  // last.
  QCOMPARE(Zeilen(a, AlleEintraege), QStringList({"1|0001-01-01|1|'y'", "2|9999-12-31|5|'z'",
                                                  "2147483647|2024-02-29|22|'x'"}));
  QCOMPARE(Zeilen(a, "SELECT KONINDEX FROM KONTAKTE"), QStringList{"2147483647"});
}

// A file without line ends (a disk image, a stream of zeros) is refused when its first line
// passes 64 MiB, with the line's number, instead of being read whole into memory.
void TestSqlDump::zuLangeZeile() {
  const QString a = Kalender("a.db");
  QVERIFY(!a.isEmpty());
  FuelleKalender();
  const QByteArray vorher = Pruefsumme(a);
  {
    QFile f(u->Pfad("null.sql"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("INSERT INTO \"TAGEBUCH\" VALUES(99,'2022-01-01',1,'x');\r\n");
    // Sparse: 200 MiB of zeros cost no disk.
    QVERIFY(f.resize(f.size() + (qint64(200) << 20)));
  }
  QVERIFY(!ImportDump(u->Pfad("null.sql")));
  QCOMPARE(u->sink.Texte(TMeldungArt::Fehler),
           QStringList{"Fehler beim Importieren des Kalenders.\r\nZeile 2: Die Zeile ist länger "
                       "als 64 MiB. So lange Zeilen schreibt Zeitfalke nicht; die Datei ist wohl "
                       "kein SQL-Dump."});
  QCOMPARE(Pruefsumme(a), vorher);
  QVERIFY(!QFile::exists(a + "-journal"));
}

// ---------------------------------------------------------------- failures of the export

void TestSqlDump::vorhandeneDateiBleibtUnberuehrt() {
  QVERIFY(!Kalender("a.db").isEmpty());
  FuelleKalender();
  const QString datei = u->Pfad("da.sql");
  Schreibe(datei, "alter Inhalt");
  // Both export functions run against the same existing file; nullptr means no progress log.
  for (const auto exportiere : {&ExportKalender, &ExportKontakteFeiertage}) {
    // Cleared each round, so each export must produce exactly one message.
    u->sink.Leeren();
    QVERIFY(!exportiere(datei, nullptr));
    QCOMPARE(Lies(datei), "alter Inhalt");
    QCOMPARE(u->sink.Texte(TMeldungArt::Fehler),
             QStringList{"Fehler beim Exportieren des Kalenders.\r\nDie Datei „" + datei +
                         "“ existiert schon. Es wurde nichts geschrieben."});
  }
}

void TestSqlDump::zielIstKeineNeueDatei_data() {
  QTest::addColumn<QString>("art");
  QTest::addColumn<QString>("grund");  // the second line of the message; %1 the target
  const QString schon = "Die Datei „%1“ existiert schon. Es wurde nichts geschrieben.";
  // A FIFO, a folder, a device reached through a symlink and a dangling symlink all count as an
  // existing file.
  QTest::newRow("Pipe") << "fifo" << schon;
  QTest::newRow("Ordner") << "ordner" << schon;
  QTest::newRow("Gerät über Verweis") << "geraet" << schon;
  QTest::newRow("Verweis ins Leere") << "verweis" << schon;
  // A missing folder gives the German reason followed by the system's text in parentheses.
  QTest::newRow("Ordner fehlt")
      << "fehlt"
      << "Die Datei „%1“ kann nicht angelegt werden: Der Ordner oder die Datei existiert nicht. "
         "Prüfen Sie den Pfad. (No such file or directory)";
}

// Whatever is already under the target's name is never written to or replaced, and the
// reason is German.
void TestSqlDump::zielIstKeineNeueDatei() {
  QFETCH(QString, art);
  QFETCH(QString, grund);
  QVERIFY(!Kalender("a.db").isEmpty());
  FuelleKalender();
  QString ziel = u->Pfad("ziel.sql");
  const QByteArray z = QFile::encodeName(ziel);
  if (art == "fifo") QCOMPARE(::mkfifo(z.constData(), 0600), 0);
  if (art == "ordner") QVERIFY(QDir(u->dir.path()).mkdir("ziel.sql"));
  // A link to /dev/null, so that writing through the name would reach a device.
  if (art == "geraet") QVERIFY(QFile::link("/dev/null", ziel));
  if (art == "verweis") QVERIFY(QFile::link(u->Pfad("nirgends.sql"), ziel));
  if (art == "fehlt") ziel = u->Pfad("fehlt/ziel.sql");
  const QFileInfo vorher(ziel);
  QVERIFY(!ExportKalender(ziel));
  QCOMPARE(u->sink.Texte(TMeldungArt::Fehler),
           QStringList{"Fehler beim Exportieren des Kalenders.\r\n" + grund.arg(ziel)});
  const QFileInfo nachher(ziel);
  QCOMPARE(nachher.exists(), vorher.exists());
  QCOMPARE(nachher.isSymLink(), vorher.isSymLink());
  QVERIFY(!QFile::exists(u->Pfad("nirgends.sql")));
  // No leftover *.teil file, hidden ones included.
  QCOMPARE(QDir(u->dir.path()).entryList({"*.teil"}, QDir::Files | QDir::Hidden), QStringList());
}

void TestSqlDump::exportFehler() {
  QVERIFY(!Kalender("a.db").isEmpty());
  FuelleKalender();

  // A folder that does not exist: nothing is created, the message names the file.
  const QString ohneOrdner = u->Pfad("fehlt/a.sql");
  QVERIFY(!ExportKalender(ohneOrdner));
  QVERIFY(!QFile::exists(ohneOrdner));
  QStringList fehler = u->sink.Texte(TMeldungArt::Fehler);
  QCOMPARE(fehler.size(), 1);
  QVERIFY(fehler[0].startsWith("Fehler beim Exportieren des Kalenders.\r\n"));
  QVERIFY(fehler[0].contains(ohneOrdner));

  // A failure while rows are read says why and leaves no file: a half dump under that name
  // would later import as if it were whole.
  u->sink.Leeren();
  // Without the KONTAKTE table, reading rows fails partway through the export, and the message has
  // to name the table.
  Sql("DROP TABLE KONTAKTE");
  QVERIFY(!ExportKalender(u->Pfad("b.sql")));
  fehler = u->sink.Texte(TMeldungArt::Fehler);
  QCOMPARE(fehler.size(), 1);
  QVERIFY2(fehler[0].startsWith("Fehler beim Exportieren des Kalenders.\r\n") &&
               fehler[0].contains("KONTAKTE"),
           qPrintable(fehler[0]));
  // No file matching *.sql* remains, neither b.sql nor any name built from it.
  QVERIFY(QDir(u->dir.path()).entryList({"*.sql*"}, QDir::Files | QDir::Hidden).isEmpty());
}

void TestSqlDump::importOhneLesbareDatei() {
  const QString a = Kalender("a.db");
  QVERIFY(!a.isEmpty());
  FuelleKalender();
  const QByteArray vorher = Pruefsumme(a);
  QVERIFY(!ImportDump(u->Pfad("gibtsnicht.sql")));
  const QStringList fehler = u->sink.Texte(TMeldungArt::Fehler);
  QCOMPARE(fehler.size(), 1);
  QVERIFY(fehler[0].startsWith("Fehler beim Importieren des Kalenders.\r\n"));
  QVERIFY(fehler[0].contains("gibtsnicht.sql"));
  QCOMPARE(Pruefsumme(a), vorher);
}

// ---------------------------------------------------------------- the shell reads it too

void TestSqlDump::shellLiestDenDump() {
  const QString shell = QStandardPaths::findExecutable("sqlite3");
  if (shell.isEmpty()) QSKIP("sqlite3 shell not installed");
  QVERIFY(!Kalender("a.db").isEmpty());
  const QStringList eintraege = FuelleKalender();
  QVERIFY(ExportKalender(u->Pfad("a.sql")));

  QProcess p;
  p.setStandardInputFile(u->Pfad("a.sql"));
  // The dump is fed on standard input into a new shell.db, and -bail stops the shell at the first
  // error.
  p.start(shell, {"-bail", u->Pfad("shell.db")});
  QVERIFY(p.waitForFinished(30000));
  // Any output on standard error counts as a failure, even if the exit code is 0.
  QCOMPARE(p.readAllStandardError(), QByteArray());
  QCOMPARE(p.exitCode(), 0);

  const QString b = Kalender("b.db");
  QVERIFY(ImportDump(u->Pfad("a.sql")));
  const QString s = u->Pfad("shell.db");
  QCOMPARE(Zeilen(s, AlleEintraege), eintraege);
  QCOMPARE(Zeilen(s, AlleKontakte), Zeilen(b, AlleKontakte));
  QCOMPARE(Zeilen(s, "SELECT * FROM CATEGORY"), Zeilen(b, "SELECT * FROM CATEGORY"));
  // The shell creates the same tables and indexes as ImportDump.
  QCOMPARE(Zeilen(s, "SELECT name FROM sqlite_master ORDER BY name"),
           Zeilen(b, "SELECT name FROM sqlite_master ORDER BY name"));
}

// A NUL byte ends a dump line for the reader and the shell, and a lone surrogate (stored by
// another program, or as CESU-8) is no UTF-8: such texts are written as their bytes in hex, and
// both readers give back exactly the stored bytes.
void TestSqlDump::nulUndKaputtesUtf8_data() {
  QTest::addColumn<QByteArray>("gespeichert");
  QTest::addColumn<QByteArray>("kodiert");  // what the entry and the note hold after the trip
  QTest::addColumn<QByteArray>("literal");  // how the entry's text is written
  // An explicit length is needed because a C string would end at the embedded NUL.
  const QByteArray nul("a\0b'c", 5);
  QTest::newRow("Nullzeichen") << nul << nul << QByteArray("CAST(X'6100622763' AS TEXT)");
  // The entry's text also gets the line end rule: CR LF becomes a literal \n and the trailing
  // spaces go, so 8 bytes become 6.
  QTest::newRow("Nullzeichen mit Zeilenumbruch")
      << QByteArray("a\0b\r\nc  ", 8) << QByteArray("a\0b\\nc", 6)
      << QByteArray("CAST(X'6100625C6E63' AS TEXT)");
  const QByteArray cesu("x\xED\xA0\x80'y");
  QTest::newRow("Surrogat als CESU-8")
      << cesu << cesu << QByteArray("CAST(X'78EDA0802779' AS TEXT)");
  // Not decoded, so nothing of it is replaced; the line break is safe inside the hex digits.
  const QByteArray cesuZeilen("x\xED\xB0\x80\r\ny");
  QTest::newRow("Surrogat mit Zeilenumbruch")
      << cesuZeilen << cesuZeilen << QByteArray("CAST(X'78EDB0800D0A79' AS TEXT)");
  QTest::newRow("ungültiges Byte")
      << QByteArray("\xFF") << QByteArray("\xFF") << QByteArray("CAST(X'FF' AS TEXT)");
  QTest::newRow("überlange Form") << QByteArray("\xC0\xA7") << QByteArray("\xC0\xA7")
                                  << QByteArray("CAST(X'C0A7' AS TEXT)");
  // Valid UTF-8 is written as an ordinary quoted literal, with its quote doubled.
  QTest::newRow("gültiges UTF-8 bleibt lesbar")
      << QByteArray("Öl 😀'") << QByteArray("Öl 😀'") << QByteArray("'Öl 😀'''");
}

void TestSqlDump::nulUndKaputtesUtf8() {
  QFETCH(QByteArray, gespeichert);
  QFETCH(QByteArray, kodiert);
  QFETCH(QByteArray, literal);
  const QString a = Kalender("a.db");
  QVERIFY(!a.isEmpty());
  // Text with exactly these bytes, as another program may store it.
  Sql("INSERT INTO TAGEBUCH VALUES(1,'2001-01-01',1,CAST(? AS TEXT))", {gespeichert});
  // The name and birthday must come back as the stored bytes; the note gets the same line end rule
  // as the entry.
  Sql("INSERT INTO KONTAKTE VALUES(1,CAST(? AS TEXT),'',1,CAST(? AS TEXT),CAST(? AS TEXT),0,0,"
      "'','','','','','','')",
      {gespeichert, gespeichert, gespeichert});
  QVERIFY(ExportKalender(u->Pfad("a.sql")));
  const QByteArray dump = Lies(u->Pfad("a.sql"));
  // The dump contains no NUL byte and is valid UTF-8, because decoding it and encoding it again
  // gives the same bytes.
  QVERIFY(!dump.contains('\0'));
  QCOMPARE(QString::fromUtf8(dump).toUtf8(), dump);
  QVERIFY2(dump.contains(QByteArray("VALUES(1,'2001-01-01',1," + literal + ");\r\n")),
           dump.constData());

  const QString eintrag = "SELECT typeof(EREIGNIS), hex(EREIGNIS) FROM TAGEBUCH";
  const QString kontakt = "SELECT hex(KNAME), typeof(KGEB), hex(KGEB), hex(KNOTIZ) FROM KONTAKTE";
  const QString hex = QString::fromLatin1(gespeichert.toHex().toUpper());
  const QStringList eintragSoll{"text|" + QString::fromLatin1(kodiert.toHex().toUpper())};
  // The expected row is the name's hex, the birthday's type and hex, then the note's hex after the
  // line end rule.
  const QStringList kontaktSoll{hex + "|text|" + hex + "|" +
                                QString::fromLatin1(kodiert.toHex().toUpper())};

  const QString b = Kalender("b.db");
  QVERIFY(ImportDump(u->Pfad("a.sql")));
  QVERIFY(u->sink.meldungen.isEmpty());
  QCOMPARE(Zeilen(b, eintrag), eintragSoll);
  QCOMPARE(Zeilen(b, kontakt), kontaktSoll);

  const QString shell = QStandardPaths::findExecutable("sqlite3");
  // The checks of ImportDump above still count when the shell is not installed.
  if (shell.isEmpty()) QSKIP("sqlite3 shell not installed");
  QProcess p;
  p.setStandardInputFile(u->Pfad("a.sql"));
  p.start(shell, {"-bail", u->Pfad("shell.db")});
  QVERIFY(p.waitForFinished(30000));
  QCOMPARE(p.readAllStandardError(), QByteArray());
  QCOMPARE(p.exitCode(), 0);
  QCOMPARE(Zeilen(u->Pfad("shell.db"), eintrag), eintragSoll);
  QCOMPARE(Zeilen(u->Pfad("shell.db"), kontakt), kontaktSoll);
}

// ---------------------------------------------------------------- proposed names

void TestSqlDump::dateiNamen_data() {
  QTest::addColumn<QDateTime>("jetzt");
  QTest::addColumn<QString>("kalender");
  QTest::addColumn<QString>("kontakte");
  // The seconds are dropped, so 14:05:59 gives "14_05".
  QTest::newRow("Nachmittag") << QDateTime(QDate(2022, 7, 23), QTime(14, 5, 59))
                              << "kalback 2022_07_23 14_05.sql"
                              << "kontfeier 2022_07_23 14_05.sql";
  // The year is padded to four digits, so 987 becomes "0987".
  QTest::newRow("kurz nach Mitternacht")
      << QDateTime(QDate(987, 1, 2), QTime(0, 9)) << "kalback 0987_01_02 00_09.sql"
      << "kontfeier 0987_01_02 00_09.sql";
}

void TestSqlDump::dateiNamen() {
  QFETCH(QDateTime, jetzt);
  QFETCH(QString, kalender);
  QFETCH(QString, kontakte);
  // DumpDateiName reads this clock; cleanup resets it afterwards.
  SetzeUhr(jetzt);
  QCOMPARE(DumpDateiName(TDumpArt::Kalender), kalender);
  QCOMPARE(DumpDateiName(TDumpArt::KontakteFeiertage), kontakte);
}

// ---------------------------------------------------------------- progress and stopping

const QString IMPORT = "Der Kalender wird importiert …";
// These texts are the step names that TFortschrittsProtokoll records and matches on.
const QString INDEXE = "Die Indexe des Kalenders werden angelegt …";
const QString EXPORT = "Der Kalender wird exportiert …";

void TestSqlDump::importFortschritt() {
  QVERIFY(!Kalender("a.db").isEmpty());
  const QStringList eintraege = FuelleKalender();
  QVERIFY(ExportKalender(u->Pfad("a.sql")));
  const QString b = Kalender("b.db");
  QVERIFY(!b.isEmpty());
  TFortschrittsProtokoll f;
  QVERIFY(ImportDump(u->Pfad("a.sql"), &f));
  // The share is the bytes read, up to the whole file.
  QVERIFY(f.Vollstaendig(IMPORT));
  // The last record's total equals the dump's size in bytes.
  QCOMPARE(f.Von(IMPORT).last().gesamt, QFileInfo(u->Pfad("a.sql")).size());
  QVERIFY(f.Von(IMPORT).size() > 10);
  QCOMPARE(Zeilen(b, AlleEintraege), eintraege);
  QVERIFY(u->sink.meldungen.isEmpty());
}

void TestSqlDump::importAbbrechen_data() {
  QTest::addColumn<QString>("schritt");
  QTest::addColumn<double>("anteil");
  QTest::addColumn<bool>("mitIndexen");
  QTest::newRow("before the first line") << IMPORT << 0.0 << false;
  QTest::newRow("half-way") << IMPORT << 0.5 << false;
  QTest::newRow("after the last line") << IMPORT << 1.0 << false;
  // The window's indexes come back inside the same transaction.
  QTest::newRow("while the indexes are made") << INDEXE << 0.0 << true;
}

void TestSqlDump::importAbbrechen() {
  QFETCH(QString, schritt);
  QFETCH(double, anteil);
  QFETCH(bool, mitIndexen);
  QVERIFY(!Kalender("a.db").isEmpty());
  const QStringList eintraege = FuelleKalender();
  QVERIFY(ExportKalender(u->Pfad("a.sql")));
  const QString b = Kalender("b.db");
  QVERIFY(!b.isEmpty());
  // A row only b holds; after the cancelled import it must still be there.
  Eintrag(1, "1999-09-09", 2, "bleibt");
  if (mitIndexen) QVERIFY(Tkdmod::ErgaenzeZusatzIndexe(kdmod->kalConn(), kdmod->kalQry()));
  // The file's raw bytes, compared again after the cancel.
  const QByteArray vorher = Lies(b);

  TFortschrittsProtokoll f;
  f.schritt = schritt;
  f.anteil = anteil;
  QVERIFY(!ImportDump(u->Pfad("a.sql"), &f));
  // The step being stopped was reported at least once before the stop.
  QVERIFY(!f.Von(schritt).isEmpty());
  // The user stopped it: a note, no error.
  QCOMPARE(u->sink.Texte(TMeldungArt::Info),
           QStringList{"Der Import wurde abgebrochen; der Kalender ist unverändert."});
  QVERIFY(u->sink.Texte(TMeldungArt::Fehler).isEmpty());
  QCOMPARE(sqlite3_get_autocommit(Tkdmod::Handle(u->mod->kalConn())), 1);
  QCOMPARE(Lies(b), vorher);
  QVERIFY(!QFile::exists(b + "-journal"));

  // The same dump imports afterwards.
  u->sink.Leeren();
  QVERIFY(ImportDump(u->Pfad("a.sql")));
  QCOMPARE(Zeilen(b, AlleEintraege), eintraege);
  // After the successful import, b has the ZF indexes exactly when it had them before.
  QCOMPARE(Tkdmod::HatZusatzIndexe(Tkdmod::Handle(u->mod->kalConn())), mitIndexen);
  QVERIFY(u->sink.meldungen.isEmpty());
}

void TestSqlDump::exportAbbrechen_data() {
  QTest::addColumn<bool>("nurKontakte");
  QTest::addColumn<double>("anteil");
  QTest::newRow("calendar, at once") << false << 0.0;
  QTest::newRow("calendar, half-way") << false << 0.5;
  QTest::newRow("calendar, after the last row") << false << 1.0;
  QTest::newRow("contacts and special days, half-way") << true << 0.5;
}

void TestSqlDump::exportAbbrechen() {
  QFETCH(bool, nurKontakte);
  QFETCH(double, anteil);
  QVERIFY(!Kalender("a.db").isEmpty());
  FuelleKalender();
  // With the category index the special days are counted too.
  QVERIFY(Tkdmod::ErgaenzeZusatzIndexe(kdmod->kalConn(), kdmod->kalQry()));
  const auto exportiere = nurKontakte ? &ExportKontakteFeiertage : &ExportKalender;
  const QString ziel = u->Pfad("a.sql");

  TFortschrittsProtokoll ganz;
  // A first, complete run serves as the reference for the totals and the file's bytes.
  QVERIFY(exportiere(ziel, &ganz));
  // Every row written counts: the contacts and the entries of the dump.
  QVERIFY(ganz.Vollstaendig(EXPORT));
  const QString eintraege =
      Zeilen(u->Pfad("a.db"), nurKontakte ? "SELECT count(*) FROM TAGEBUCH WHERE "
                                            "KATEGORIE = 22"
                                          : "SELECT count(*) FROM TAGEBUCH")
          .value(0);
  // The total is the entries written plus the two contacts: 10 + 2 = 12 for the full calendar, and
  // for contacts and special days the single category 22 entry plus two, which is 3.
  QCOMPARE(ganz.Von(EXPORT).last().gesamt, eintraege.toLongLong() + 2);
  const QByteArray vollstaendig = Lies(ziel);
  // Removed so that the next export does not stop at "existiert schon".
  QVERIFY(QFile::remove(ziel));

  TFortschrittsProtokoll f;
  f.anteil = anteil;
  QVERIFY(!exportiere(ziel, &f));
  QCOMPARE(u->sink.Texte(TMeldungArt::Info),
           QStringList{"Der Export wurde abgebrochen; es wurde keine Datei angelegt."});
  QVERIFY(u->sink.Texte(TMeldungArt::Fehler).isEmpty());
  // Neither the file nor its hidden temporary one.
  QCOMPARE(QDir(u->dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
           QStringList{"a.db"});

  u->sink.Leeren();
  QVERIFY(exportiere(ziel, nullptr));
  // A run without a protocol writes the same bytes as the complete reference run.
  QCOMPARE(Lies(ziel), vollstaendig);
  QVERIFY(u->sink.meldungen.isEmpty());
}

QTEST_GUILESS_MAIN(TestSqlDump)
#include "test_sqldump.moc"
