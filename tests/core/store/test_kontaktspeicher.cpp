/*
 * Tests of the contact store TKontaktSpeicher, run against a real SQLite calendar file that the
 * TKalender fixture prepares. They cover opening and closing, creating, saving, finding and
 * deleting contacts, the columns and SQLite types each save leaves in KONTAKTE, and the messages
 * the store reports. Each slot builds its own TSpeicherKalender, so file, store and message sink
 * start fresh every time. OeffneKontakte must succeed before NeuerKontakt, AendereKontakt,
 * FindeKontakt or LoescheKontakt act on rows. Results are checked by reading the file separately
 * through Zeilen, Reihen or Db, which give each row as a "|"-joined string; questions are answered
 * ahead with k.u.sink.NaechsteAntwort.
 */
#include <QTest>
#include <cstdio>
#include <functional>

#include "core/calendarfile/sqltexte.h"
#include "core/settings/textformen.h"
#include "core/store/kontaktspeicher.h"
#include "kontaktkalender.h"

namespace {
// The fixture together with one store. Base classes are built before members, so the store is
// created after the fixture's environment and file exist, and it is destroyed before them.
struct TSpeicherKalender : TKalender {
  TKontaktSpeicher s;
};

// A contact with every field set away from its default, so that a round trip proves each column is
// written and read. kategoriePos 5 lands as KKATEG 6, frau as KFEMME 1, and the two-line note as
// the characters backslash and n between the lines.
TKontaktWerte Voll() {
  TKontaktWerte w;
  w.name = "Müller";
  w.vorname = "Hans";
  w.kategoriePos = 5;
  w.geburtstag = QDate(1970, 5, 31);
  w.notiz = "Zeile 1\nZeile 2";
  w.frau = true;
  w.privat = false;
  w.telefon = "030 1";
  w.funk = "0170 2";
  w.mail = "h@m.de";
  w.web = "m.de";
  w.plz = "10115";
  w.ort = "Berlin";
  w.strasse = "Hauptstraße 3";
  return w;
}
}  // namespace

// Registers TKontaktWerte with the meta-type system, which QTest::addColumn and QFETCH need for
// the "w" column in gespeicherteTypen_data.
Q_DECLARE_METATYPE(TKontaktWerte)

class TestKontaktSpeicher : public QObject {
  Q_OBJECT

 private slots:
  void leererKalender();
  void neueKontakteZaehlenWeiter();
  void neuerKontaktWirdGezeigt();
  void speichernSchreibtAlleSpalten();
  void gespeicherteFormen_data();
  void gespeicherteFormen();
  void gespeicherteTypen_data();
  void gespeicherteTypen();
  void nulUndSurrogat_data();
  void nulUndSurrogat();
  void nachSpeichernErsterGezeigt();
  void findeKontakt_data();
  void findeKontakt();
  void loeschen();
  void anderswoGeaendert_data();
  void anderswoGeaendert();
  void schreibfehler_data();
  void schreibfehler();
  void oeffnenFehlgeschlagen_data();
  void oeffnenFehlgeschlagen();
  void ohneKontakttabelle();
};

// An empty KONTAKTE table opens without any message and with no contact current. Closing reports
// "nicht geöffnet" and puts the counts back to zero.
void TestKontaktSpeicher::leererKalender() {
  TSpeicherKalender k;
  QVERIFY(k.s.OeffneKontakte());
  QVERIFY(k.s.Kontakte().isEmpty());
  QVERIFY(!k.s.Aktuell());
  QCOMPARE(k.s.StatusText(), QStringLiteral("Kontakte: privat.db, 0 von 0 Einträgen, Index: 0."));
  QVERIFY(k.u.sink.meldungen.isEmpty());
  // Nothing is held open between statements: another program can write at once.
  k.Kontakt(7, "Zander", "Eva");
  // Row 7 was written by the fixture's own connection while the store was open. The close below
  // must still succeed and leave the store's connection shut.
  k.s.SchliesseKontakte();
  QVERIFY(!k.u.mod->konConn().isOpen());
  QCOMPARE(k.s.StatusText(),
           QStringLiteral("Kontakte: nicht geöffnet, 0 von 0 Einträgen, Index: 0."));
  // Closing also zeroes the highest index, even though the file now holds a row with index 7.
  QCOMPARE(k.s.KonMaxIndex(), 0);
}

// NeuerKontakt inserts a placeholder row at the highest index plus one. The row has a numbered
// name, category column 1, KFEMME and KPRIVAT 0, and every other column NULL.
void TestKontaktSpeicher::neueKontakteZaehlenWeiter() {
  TSpeicherKalender k;
  k.s.OeffneKontakte();
  QCOMPARE(k.s.NeuerKontakt(), 1);
  QCOMPARE(k.Reihen(), QStringList{"1|'Aaaah ein neuer Name1'|NULL|1|NULL|NULL|0|0|NULL|NULL|"
                                   "NULL|NULL|NULL|NULL|NULL"});
  QCOMPARE(k.s.StatusText(), QStringLiteral("Kontakte: privat.db, 1 von 1 Einträgen, Index: 1."));
  // NULL columns show as empty fields.
  QCOMPARE(k.s.Aktuell()->werte.vorname, QString());
  QVERIFY(!k.s.Aktuell()->werte.geburtstag.isValid());
  // KKATEG is one-based in the file and kategoriePos zero-based in memory, so the stored 1 reads
  // back as position 0.
  QCOMPARE(k.s.Aktuell()->werte.kategoriePos, 0);
  // The counter belongs to the run, not to one showing.
  k.s.SchliesseKontakte();
  k.s.OeffneKontakte();
  // Index 2 is the file's maximum plus one. The name suffix is also 2, not 1, because the counter
  // survived SchliesseKontakte and OeffneKontakte.
  QCOMPARE(k.s.NeuerKontakt(), 2);
  QCOMPARE(Zeilen(k.Datei(), "SELECT KNAME FROM KONTAKTE WHERE KONINDEX = 2"),
           QStringList{"Aaaah ein neuer Name2"});
  QVERIFY(k.u.sink.meldungen.isEmpty());
}

void TestKontaktSpeicher::neuerKontaktWirdGezeigt() {
  // Upper-case letters sort before "Aaaah" byte-wise; the new contact is still the one shown,
  // so what the user types next lands in it and not in "ADAC".
  TSpeicherKalender k;
  k.Kontakt(4, "ADAC", "");
  k.s.OeffneKontakte();
  QCOMPARE(k.s.NeuerKontakt(), 5);
  QCOMPARE(k.s.KonAktIndex(), 5);
  QCOMPARE(k.s.KonMaxIndex(), 5);
  // The three counters differ here. KonAnzSatz counts the listed rows (2), KonMaxIndex is the
  // highest index (5), and KonAktIndex is the shown contact (5). 'D' (0x44) sorts before 'a'
  // (0x61), so "ADAC" is row 1 and the new contact is row 2, which the status text shows as "2 von
  // 2".
  QCOMPARE(k.s.KonAnzSatz(), 2);
  QCOMPARE(k.s.Aktuell()->werte.name, QStringLiteral("Aaaah ein neuer Name1"));
  QCOMPARE(k.s.StatusText(), QStringLiteral("Kontakte: privat.db, 2 von 2 Einträgen, Index: 5."));
}

// AendereKontakt returns the index it saved to. Reihen shows quote() forms, so texts appear in
// single quotes and NULLs as NULL.
void TestKontaktSpeicher::speichernSchreibtAlleSpalten() {
  TSpeicherKalender k;
  k.s.OeffneKontakte();
  k.s.NeuerKontakt();
  QCOMPARE(k.s.AendereKontakt(Voll()), 1);
  QCOMPARE(k.Reihen(), QStringList{"1|'Müller'|'Hans'|6|'1970-05-31'|'Zeile 1\\nZeile 2'|1|0|"
                                   "'030 1'|'0170 2'|'h@m.de'|'m.de'|'10115'|'Berlin'|"
                                   "'Hauptstraße 3'"});
  // Read back through a fresh opening, every field comes back as it was given.
  k.s.SchliesseKontakte();
  k.s.OeffneKontakte();
  // Compares the whole value struct at once, so every field must survive the write and the read.
  QCOMPARE(k.s.Aktuell()->werte, Voll());
  QVERIFY(k.u.sink.meldungen.isEmpty());
}

// Each row gives an edit to apply to Voll(), the column to inspect, that column's quote() form in
// the file, and a check on what the store reads back after saving.
void TestKontaktSpeicher::gespeicherteFormen_data() {
  QTest::addColumn<std::function<void(TKontaktWerte&)>>("aendere");
  QTest::addColumn<QString>("spalte");
  QTest::addColumn<QString>("gespeichert");
  QTest::addColumn<std::function<bool(const TKontaktWerte&)>>("gelesen");
  using W = TKontaktWerte;
  QTest::newRow("leerer Vorname ist kein NULL")
      << std::function([](W& w) { w.vorname.clear(); }) << "KVORN"
      << "''" << std::function([](const W& w) { return w.vorname.isEmpty(); });
  QTest::newRow("Felder ungekürzt")
      << std::function([](W& w) { w.ort = "  Bad Tölz "; }) << "KORT"
      << "'  Bad Tölz '" << std::function([](const W& w) { return w.ort == "  Bad Tölz "; });
  // quote() doubles the apostrophe, so "'O''Brien'" means the file holds a single apostrophe.
  QTest::newRow("Apostroph") << std::function([](W& w) { w.name = "O'Brien"; }) << "KNAME"
                             << "'O''Brien'"
                             << std::function([](const W& w) { return w.name == "O'Brien"; });
  // Trailing blanks on the last line and the empty lines after it are both dropped: "a\nb  \n
  // \n\n" becomes a, line break, b. An empty line between text lines is kept, as the next row
  // shows.
  QTest::newRow("Notiz ohne Leerzeilen am Ende")
      << std::function([](W& w) { w.notiz = "a\nb  \n \n\n"; }) << "KNOTIZ"
      << "'a\\nb'" << std::function([](const W& w) { return w.notiz == "a\nb"; });
  QTest::newRow("Notiz mit Leerzeile innen")
      << std::function([](W& w) { w.notiz = "a\n\nb"; }) << "KNOTIZ"
      << "'a\\n\\nb'" << std::function([](const W& w) { return w.notiz == "a\n\nb"; });
  // No birthday is stored as 1899-12-30 and comes back as an invalid QDate.
  QTest::newRow("leerer Geburtstag")
      << std::function([](W& w) { w.geburtstag = QDate(); }) << "KGEB"
      << "'1899-12-30'" << std::function([](const W& w) { return !w.geburtstag.isValid(); });
  // A real date before 1900 must not be confused with the empty-birthday marker; it is stored and
  // read back unchanged.
  QTest::newRow("Geburtstag vor 1900")
      << std::function([](W& w) { w.geburtstag = QDate(1850, 3, 1); }) << "KGEB"
      << "'1850-03-01'"
      << std::function([](const W& w) { return w.geburtstag == QDate(1850, 3, 1); });
  // KKATEG is kategoriePos + 1, so position -1 (no category) is stored as 0 and reads back as -1.
  // The next row's position 21 is stored as 22.
  QTest::newRow("keine Kategorie")
      << std::function([](W& w) { w.kategoriePos = -1; }) << "KKATEG"
      << "0" << std::function([](const W& w) { return w.kategoriePos == -1; });
  QTest::newRow("letzte Kategorie")
      << std::function([](W& w) { w.kategoriePos = 21; }) << "KKATEG"
      << "22" << std::function([](const W& w) { return w.kategoriePos == 21; });
  QTest::newRow("Privat") << std::function([](W& w) { w.privat = true; }) << "KPRIVAT"
                          << "1" << std::function([](const W& w) { return w.privat; });
}

// Apart from the placeholder contact the file is empty, so the SELECT without WHERE returns
// exactly the saved row.
void TestKontaktSpeicher::gespeicherteFormen() {
  QFETCH(std::function<void(TKontaktWerte&)>, aendere);
  QFETCH(QString, spalte);
  QFETCH(QString, gespeichert);
  QFETCH(std::function<bool(const TKontaktWerte&)>, gelesen);
  TSpeicherKalender k;
  k.s.OeffneKontakte();
  k.s.NeuerKontakt();
  TKontaktWerte w = Voll();
  aendere(w);
  QCOMPARE(k.s.AendereKontakt(w), 1);
  QCOMPARE(Zeilen(k.Datei(), "SELECT quote(" + spalte + ") FROM KONTAKTE"),
           QStringList{gespeichert});
  // The check runs on the store's current contact after the save, which here can only be contact 1
  // read back.
  QVERIFY(gelesen(k.s.Aktuell()->werte));
}

// Bound values must leave the file as the quoted statements did: the same type and the same
// bytes in every column, so files and their dumps stay identical.
void TestKontaktSpeicher::gespeicherteTypen_data() {
  // With "aendern" false, only the NeuerKontakt placeholder is compared.
  QTest::addColumn<bool>("aendern");
  QTest::addColumn<TKontaktWerte>("w");
  QTest::addColumn<QString>("typen");
  // Once saved, every column that is not a number is text, even for fields the caller left
  // untouched.
  const QString geaendert =
      "integer|text|text|integer|text|text|integer|integer|text|text|text|text|text|text|text";
  QTest::newRow("neu") << false << TKontaktWerte()
                       << "integer|text|null|integer|null|null|integer|integer|null|null|null|"
                          "null|null|null|null";
  QTest::newRow("voll") << true << Voll() << geaendert;
  // Fields never touched hold null QStrings; they were '' and stay empty texts, not NULL.
  QTest::newRow("leer") << true << TKontaktWerte() << geaendert;
  // Texts that look like numbers must stay text: stored as integers, "01067" would lose its
  // leading zero and "1e3" could become another number.
  TKontaktWerte z = Voll();
  z.name = "42";
  z.vorname = "1e3";
  z.notiz = "0.5";
  z.telefon = "0170";
  z.plz = "01067";
  z.strasse = "-7";
  QTest::newRow("Zahlen als Text") << true << z << geaendert;
}

// The same row is rebuilt in a second file, alt.db, from literal statements made with Formatiere
// and Quoted. Then typeof() and hex() of every column are compared between the store's file and
// alt.db.
void TestKontaktSpeicher::gespeicherteTypen() {
  QFETCH(bool, aendern);
  QFETCH(TKontaktWerte, w);
  QFETCH(QString, typen);
  TSpeicherKalender k;
  k.s.OeffneKontakte();
  QCOMPARE(k.s.NeuerKontakt(), 1);
  if (aendern) QCOMPARE(k.s.AendereKontakt(w), 1);
  QVERIFY(k.Fehler().isEmpty());

  // The statements the store ran before values were bound.
  const QString alt = k.u.Pfad("alt.db");
  {
    // A separately named connection, so it does not replace the default one the fixture may use.
    // The QSqlDatabase object goes out of scope before removeDatabase below, which Qt needs to
    // drop the connection without a warning.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("alt"));
    db.setDatabaseName(alt);
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec(SQLKonCreate()));
    QVERIFY(
        q.exec(Formatiere("INSERT INTO \"KONTAKTE\" VALUES(%d,%s,NULL,%d,NULL,NULL,0,0,NULL,"
                          "NULL,NULL,NULL,NULL,NULL,NULL);",
                          {1, Quoted("Aaaah ein neuer Name1"), 1})));
    // Mirrors how the store writes a missing birthday, as 1899-12-30.
    const QDate geb = w.geburtstag.isValid() ? w.geburtstag : QDate(1899, 12, 30);
    // Uses the store's encodings: the category shifted by one, and the note run through MitCRLF
    // and then KodiereText.
    if (aendern)
      QVERIFY(q.exec(
          Formatiere("UPDATE \"KONTAKTE\" SET KNAME = %s, KVORN = %s, KKATEG = %d, KGEB = %s, "
                     "KNOTIZ = %s, KFEMME = %d, KPRIVAT = %d, KTEL = %s, KFUNK = %s, KMAIL = %s, "
                     "KWEB = %s, KPLZ = %s, KORT = %s, KSTRASSE = %s WHERE KONINDEX = %d;",
                     {Quoted(w.name), Quoted(w.vorname), w.kategoriePos + 1, Quoted(DatumText(geb)),
                      Quoted(KodiereText(MitCRLF(w.notiz))), w.frau ? 1 : 0, w.privat ? 1 : 0,
                      Quoted(w.telefon), Quoted(w.funk), Quoted(w.mail), Quoted(w.web),
                      Quoted(w.plz), Quoted(w.ort), Quoted(w.strasse), 1})));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("alt"));

  QStringList typ, hex;
  // Column names in table order, so the "|"-joined rows line up with the expected type list.
  for (const char* c : {"KONINDEX", "KNAME", "KVORN", "KKATEG", "KGEB", "KNOTIZ", "KFEMME",
                        "KPRIVAT", "KTEL", "KFUNK", "KMAIL", "KWEB", "KPLZ", "KORT", "KSTRASSE"}) {
    typ << QString("typeof(%1)").arg(c);
    hex << QString("hex(%1)").arg(c);
  }
  const QString typSql = "SELECT " + typ.join(", ") + " FROM KONTAKTE";
  const QString hexSql = "SELECT " + hex.join(", ") + " FROM KONTAKTE";
  // First against the fixed expectation, then against alt.db for both types and raw bytes.
  QCOMPARE(k.Db(typSql), QStringList{typen});
  QCOMPARE(k.Db(typSql), Zeilen(alt, typSql));
  QCOMPARE(k.Db(hexSql), Zeilen(alt, hexSql));
}

// Both once ended the quoted literal early and turned the rest of the field into SQL.
void TestKontaktSpeicher::nulUndSurrogat_data() {
  QTest::addColumn<QString>("feld");
  QTest::addColumn<QString>("gespeichert");
  // A NUL character and a high surrogate with no partner.
  const QString nul(QChar(0)), hoch(QChar(0xD800));
  // If the text were cut at the NUL, the rest would read as SQL that sets KNAME. Storing the whole
  // field unchanged proves it stayed one value.
  const QString mitNul = "O" + nul + "', KNAME = 'weg";
  QTest::newRow("Nullzeichen im Namen") << mitNul << mitNul;
  // A lone surrogate has no UTF-8 form: it is stored as U+FFFD, the quote after it stays text.
  QTest::newRow("Surrogat vor Apostroph")
      << QString("O" + hoch + "', KNAME = 'weg") << "O\uFFFD', KNAME = 'weg";
}

// Contact 2 "Bleibt" is the witness: if any field escaped into SQL, the stray "KNAME = 'weg" would
// hit it too.
void TestKontaktSpeicher::nulUndSurrogat() {
  QFETCH(QString, feld);
  QFETCH(QString, gespeichert);
  TSpeicherKalender k;
  k.Kontakt(2, "Bleibt", "");
  k.s.OeffneKontakte();
  k.s.NeuerKontakt();
  // Every text column, so each of the eleven is bound as it was typed.
  TKontaktWerte w;
  for (QString* f : {&w.name, &w.vorname, &w.notiz, &w.telefon, &w.funk, &w.mail, &w.web, &w.plz,
                     &w.ort, &w.strasse})
    *f = feld;
  // The new contact gets index 3, one above the fixture's contact 2.
  QCOMPARE(k.s.AendereKontakt(w), 3);
  QVERIFY(k.Fehler().isEmpty());
  QCOMPARE(k.Db("SELECT KNAME FROM KONTAKTE WHERE KONINDEX = 2"), QStringList{"Bleibt"});
  const QStringList zeile = k.Db(
      "SELECT KNAME, KVORN, KNOTIZ, KTEL, KFUNK, KMAIL, KWEB, KPLZ, KORT, KSTRASSE FROM KONTAKTE "
      "WHERE KONINDEX = 3");
  // All ten text columns of contact 3 must hold exactly the stored form.
  QCOMPARE(zeile, QStringList{QStringList(10, gespeichert).join('|')});
  // Read back as stored.
  k.s.SchliesseKontakte();
  k.s.OeffneKontakte();
  // Selects contact 3 by index; true means it was found and is now current.
  QVERIFY(k.s.WaehleKontakt(3));
  TKontaktWerte erwartet = w;
  for (QString* f :
       {&erwartet.name, &erwartet.vorname, &erwartet.notiz, &erwartet.telefon, &erwartet.funk,
        &erwartet.mail, &erwartet.web, &erwartet.plz, &erwartet.ort, &erwartet.strasse})
    *f = gespeichert;
  // The test expects -1 as the category position of this contact when read back.
  erwartet.kategoriePos = -1;
  QCOMPARE(k.s.Aktuell()->werte, erwartet);
}

// After a save the store reloads and shows the first contact in list order, not the one just
// saved.
void TestKontaktSpeicher::nachSpeichernErsterGezeigt() {
  TSpeicherKalender k;
  k.Kontakt(1, "Bauer", "");
  k.Kontakt(2, "Zander", "");
  k.s.OeffneKontakte();
  QCOMPARE(k.s.FindeKontakt("Zander"), 2);
  TKontaktWerte w = k.s.Aktuell()->werte;
  w.telefon = "123";
  // The return value is still the saved index, 2, and the query below confirms the phone number
  // went to row 2.
  QCOMPARE(k.s.AendereKontakt(w), 2);
  QCOMPARE(k.s.KonAktIndex(), 1);
  QCOMPARE(k.s.StatusText(), QStringLiteral("Kontakte: privat.db, 1 von 2 Einträgen, Index: 1."));
  QCOMPARE(Zeilen(k.Datei(), "SELECT KONINDEX FROM KONTAKTE WHERE KTEL = '123'"), QStringList{"2"});
}

// A search text is either "name, first name" or the one part that is not empty. For "Meier, Karl"
// with first name "Otto" the label is "Meier, Karl, Otto". The match is case-sensitive, and 0
// means not found.
void TestKontaktSpeicher::findeKontakt_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("index");
  // Two contacts share this label; the first in list order, index 1, is returned.
  QTest::newRow("Name und Vorname") << "Müller, Hans" << 1;
  QTest::newRow("nur Name") << "Schulz" << 6;
  // Only contact 3 is listed as just "Hans"; contacts 1, 2 and 4 have a name in front.
  QTest::newRow("nur Vorname") << "Hans" << 3;
  QTest::newRow("Komma im Namen") << "Meier, Karl, Otto" << 5;
  QTest::newRow("Groß/klein zählt") << "müller, hans" << 0;
  QTest::newRow("unbekannt") << "Niemand" << 0;
}

void TestKontaktSpeicher::findeKontakt() {
  QFETCH(QString, text);
  QFETCH(int, index);
  TSpeicherKalender k;
  // "Anna, Hans" sorts before the contact listed as "Hans"; matching a first name alone
  // would pick it instead of the one the user chose.
  k.Kontakt(1, "Müller", "Hans");
  k.Kontakt(2, "Müller", "Hans");
  k.Kontakt(3, "", "Hans");
  k.Kontakt(4, "Anna", "Hans");
  k.Kontakt(5, "Meier, Karl", "Otto");
  k.Kontakt(6, "Schulz", "");
  k.s.OeffneKontakte();
  QCOMPARE(k.s.KonAktIndex(), 3);  // "" sorts first
  QCOMPARE(k.s.FindeKontakt(text), index);
  // Not found: the contact shown before stays the one that saving and deleting act on.
  const int erwartet = index == 0 ? 3 : index;
  QCOMPARE(k.s.KonAktIndex(), erwartet);
  QCOMPARE(k.s.Aktuell()->index, erwartet);
  // KonAktSatz is the one-based position of the current contact in Kontakte(), so subtracting 1
  // indexes the list.
  QCOMPARE(k.s.Kontakte()[k.s.KonAktSatz() - 1].index, erwartet);
}

// Each LoescheKontakt asks first. A "no" returns false and deletes nothing, and the current
// contact stays as it was.
void TestKontaktSpeicher::loeschen() {
  TSpeicherKalender k;
  k.Kontakt(1, "Bauer", "");
  k.Kontakt(2, "Zander", "");
  k.s.OeffneKontakte();
  k.s.FindeKontakt("Zander");
  k.u.sink.NaechsteAntwort(false);
  QVERIFY(!k.s.LoescheKontakt());
  QCOMPARE(k.Reihen().size(), 2);
  QCOMPARE(k.s.KonAktIndex(), 2);
  k.u.sink.NaechsteAntwort(true);
  QVERIFY(k.s.LoescheKontakt());
  QCOMPARE(k.u.sink.Texte(TMeldungArt::Frage),
           (QStringList{"Diesen Eintrag wirklich löschen?", "Diesen Eintrag wirklich löschen?"}));
  QCOMPARE(Zeilen(k.Datei(), "SELECT KNAME FROM KONTAKTE"), QStringList{"Bauer"});
  QCOMPARE(k.s.StatusText(), QStringLiteral("Kontakte: privat.db, 1 von 1 Einträgen, Index: 1."));
  k.u.sink.NaechsteAntwort(true);
  QVERIFY(k.s.LoescheKontakt());
  // Deleting the last contact leaves an empty list with index 0 and no error.
  QCOMPARE(k.s.StatusText(), QStringLiteral("Kontakte: privat.db, 0 von 0 Einträgen, Index: 0."));
  QVERIFY(k.Fehler().isEmpty());
}

// Another program changes or removes the shown contact, or renumbers the contacts so its
// index belongs to someone else: saving or deleting must leave that row alone.
void TestKontaktSpeicher::anderswoGeaendert_data() {
  // The columns are: SQL run by another connection, the store's action, the rows afterwards,
  // AendereKontakt's result, the single info message, and whether the change arrives as a replaced
  // file.
  QTest::addColumn<QString>("fremd");
  QTest::addColumn<QString>("aktion");
  QTest::addColumn<QStringList>("danach");
  QTest::addColumn<int>("ergebnis");
  QTest::addColumn<QString>("meldung");
  QTest::addColumn<bool>("umbenannt");
  const QString neu =
      "Der Kontakt wurde inzwischen anderswo geändert; Ihre Angaben wurden als "
      "neuer Kontakt gespeichert.";
  const QString geladen =
      "Der Kontakt wurde inzwischen anderswo geändert oder gelöscht; die "
      "Kontakte werden neu angezeigt.";
  const QString nichtGeloescht =
      "Der Kontakt wurde inzwischen anderswo geändert oder gelöscht; "
      "er wurde nicht gelöscht.";
  // Every index moves up by 10 (Bauer 1 to 11, Albers 2 to 12), then 12 becomes 1 and is renamed
  // "Zander". Index 1 now belongs to someone else.
  const QString renummeriert =
      "UPDATE KONTAKTE SET KONINDEX = KONINDEX + 10; UPDATE KONTAKTE SET KONINDEX = 1, "
      "KNAME = 'Zander' WHERE KONINDEX = 12";
  // The shown contact changed, so the edited values are saved as a new contact 3 and row 1 keeps
  // the other program's phone number.
  QTest::newRow("geändert, bearbeitet gespeichert")
      << "UPDATE KONTAKTE SET KTEL = '999' WHERE KONINDEX = 1"
      << "speichern" << QStringList{"1|Bauer|999", "2|Albers|", "3|Müller|030 1"} << 3 << neu
      << false;
  // After the renumbering the highest index is 11, so the new contact gets 12.
  QTest::newRow("umnummeriert, bearbeitet gespeichert")
      << renummeriert << "speichern" << QStringList{"1|Zander|", "11|Bauer|", "12|Müller|030 1"}
      << 12 << neu << false;
  QTest::newRow("gelöscht, bearbeitet gespeichert")
      << "DELETE FROM KONTAKTE WHERE KONINDEX = 1"
      << "speichern" << QStringList{"2|Albers|", "3|Müller|030 1"} << 3 << neu << false;
  // The values are unchanged from what was shown, so nothing is saved (result 0) and the list is
  // just reloaded.
  QTest::newRow("geändert, unbearbeitet gespeichert")
      << "UPDATE KONTAKTE SET KTEL = '999' WHERE KONINDEX = 1"
      << "unbearbeitet" << QStringList{"1|Bauer|999", "2|Albers|"} << 0 << geladen << false;
  // Deleting is refused: neither index 1 (now Zander) nor Bauer at 11 is removed.
  QTest::newRow("umnummeriert, gelöscht")
      << renummeriert << "loeschen" << QStringList{"1|Zander|", "11|Bauer|"} << 0 << nichtGeloescht
      << false;
  // The other computer's file renamed over the open calendar by a sync client.
  QTest::newRow("ersetzt, bearbeitet gespeichert")
      << "UPDATE KONTAKTE SET KTEL = '999' WHERE KONINDEX = 1"
      << "speichern" << QStringList{"1|Bauer|999", "2|Albers|", "3|Müller|030 1"} << 3 << neu
      << true;
  // The shown contact is gone from the replacing file, so the deletion is refused and the file
  // keeps only Albers.
  QTest::newRow("ersetzt, gelöscht")
      << "DELETE FROM KONTAKTE WHERE KONINDEX = 1"
      << "loeschen" << QStringList{"2|Albers|"} << 0 << nichtGeloescht << true;
}

// The umbenannt branch changes a copy of the file and renames it over the original, which the
// store must also notice. The other branch runs the statements on the file directly, split at ";
// ".
void TestKontaktSpeicher::anderswoGeaendert() {
  QFETCH(QString, fremd);
  QFETCH(QString, aktion);
  QFETCH(QStringList, danach);
  QFETCH(int, ergebnis);
  QFETCH(QString, meldung);
  QFETCH(bool, umbenannt);
  TSpeicherKalender k;
  k.Kontakt(1, "Bauer", "");
  k.Kontakt(2, "Albers", "");
  k.s.OeffneKontakte();
  QCOMPARE(k.s.FindeKontakt("Bauer"), 1);
  // The values as loaded, used as the "unbearbeitet" save.
  const TKontaktWerte gezeigt = k.s.Aktuell()->werte;
  if (umbenannt) {
    const QString dort = k.u.Pfad("dort.db");
    QVERIFY(QFile::copy(k.Datei(), dort));
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "dort");
      db.setDatabaseName(dort);
      QVERIFY(db.open());
      QVERIFY(QSqlQuery(db).exec(fremd));
      db.close();
    }
    QSqlDatabase::removeDatabase("dort");
    // ::rename replaces the file under the same name, unlike writing into it.
    QVERIFY(::rename(QFile::encodeName(dort).constData(),
                     QFile::encodeName(k.Datei()).constData()) == 0);
  } else {
    k.Schreibe(fremd.split("; "));
  }
  if (aktion == "loeschen") {
    k.u.sink.NaechsteAntwort(true);
    QVERIFY(!k.s.LoescheKontakt());
  } else {
    TKontaktWerte w = Voll();
    if (aktion == "unbearbeitet") w = gezeigt;
    QCOMPARE(k.s.AendereKontakt(w), ergebnis);
  }
  // In every row the store reports that the contact was changed elsewhere.
  QVERIFY(k.s.AnderswoGeaendert());
  // coalesce turns a NULL phone into '', which gives rows like "2|Albers|".
  QCOMPARE(Zeilen(k.Datei(),
                  "SELECT KONINDEX, KNAME, coalesce(KTEL, '') FROM KONTAKTE "
                  "ORDER BY KONINDEX"),
           danach);
  QCOMPARE(k.u.sink.Texte(TMeldungArt::Info), QStringList{meldung});
  QVERIFY(k.Fehler().isEmpty());
  // The rows shown are the file's rows now; a kept contact is the one shown.
  QCOMPARE(k.s.Kontakte().size(), danach.size());
  if (ergebnis != 0) QCOMPARE(k.s.KonAktIndex(), ergebnis);
}

void TestKontaktSpeicher::schreibfehler_data() {
  // Which write the trigger blocks, and the message prefix the store puts before SQLite's text.
  QTest::addColumn<QString>("ereignis");
  QTest::addColumn<QString>("prefix");
  QTest::newRow("Einfügen") << "INSERT"
                            << "Fehler beim Einfügen:\r\n";
  QTest::newRow("Update") << "UPDATE"
                          << "Fehler beim Update:\r\n";
  QTest::newRow("Löschen") << "DELETE"
                           << "Fehler beim Löschen:\r\n";
}

void TestKontaktSpeicher::schreibfehler() {
  QFETCH(QString, ereignis);
  QFETCH(QString, prefix);
  TSpeicherKalender k;
  k.Kontakt(1, "Bauer", "");
  k.Kontakt(2, "Zander", "");
  // A BEFORE trigger that raises ABORT with "gesperrt" makes exactly this kind of write fail, with
  // SQLite's message.
  k.Schreibe({"CREATE TRIGGER sperre BEFORE " + ereignis +
              " ON KONTAKTE BEGIN SELECT RAISE(ABORT, 'gesperrt'); END"});
  k.s.OeffneKontakte();
  k.s.FindeKontakt("Zander");
  const QStringList vorher = k.Reihen();
  // Tries the write and returns whether it succeeded. For the delete, the confirmation is answered
  // "yes" first.
  const auto versuche = [&]() {
    if (ereignis == "INSERT") return k.s.NeuerKontakt() != 0;
    if (ereignis == "UPDATE") return k.s.AendereKontakt(Voll()) != 0;
    k.u.sink.NaechsteAntwort(true);
    return k.s.LoescheKontakt();
  };
  QVERIFY(!versuche());
  QCOMPARE(k.Fehler(), QStringList{prefix + "gesperrt"});
  QCOMPARE(k.Reihen(), vorher);
  // The shown contact is still the one a second try acts on.
  QCOMPARE(k.s.KonAktIndex(), 2);
  QCOMPARE(k.s.Kontakte().size(), 2);
  // With the trigger gone, the same attempt must now succeed on contact 2.
  k.Schreibe({"DROP TRIGGER sperre"});
  QVERIFY(versuche());
  // The update lands on contact 2, the contact still shown after the failure.
  if (ereignis == "UPDATE")
    QCOMPARE(Zeilen(k.Datei(), "SELECT KONINDEX FROM KONTAKTE WHERE KNAME = 'Müller'"),
             QStringList{"2"});
  if (ereignis == "DELETE")
    QCOMPARE(Zeilen(k.Datei(), "SELECT KNAME FROM KONTAKTE"), QStringList{"Bauer"});
  // Nothing of the failed write stayed pending on the connection.
  k.Kontakt(9, "Fremd", "");
}

void TestKontaktSpeicher::oeffnenFehlgeschlagen_data() {
  // The file name the options point to, and a piece of the expected error text.
  QTest::addColumn<QString>("datei");
  QTest::addColumn<QString>("fehler");
  QTest::newRow("fehlende Datei") << "fehlt.db"
                                  << "existiert nicht";
  QTest::newRow("fremde Datenbank") << "fremd.db"
                                    << "Der Kalender stammt nicht von Zeitfalke.";
  QTest::newRow("keine Datenbank") << "text.db"
                                   << "not a database";
}

void TestKontaktSpeicher::oeffnenFehlgeschlagen() {
  QFETCH(QString, datei);
  QFETCH(QString, fehler);
  TSpeicherKalender k;
  // A SQLite file with the contacts table but none of the program's header values; an empty return
  // means it was created.
  QCOMPARE(Fremd(k.u.Pfad("fremd.db"), {SQLKonCreate()}), QString());
  // 3000 bytes of 'x', which SQLite rejects as "not a database".
  QFile text(k.u.Pfad("text.db"));
  text.open(QIODevice::WriteOnly);
  text.write(QByteArray(3000, 'x'));
  text.close();
  // Checksum before the attempt. For the missing file, comparing it afterwards shows the file was
  // not created.
  const QByteArray summe = Pruefsumme(k.u.Pfad(datei));

  // Points the store at the chosen file instead of the fixture's calendar.
  k.u.opt->setDatenbankName(datei);
  QVERIFY(!k.s.OeffneKontakte());
  QVERIFY(!k.s.KonOffen());
  QVERIFY(!k.u.mod->konConn().isOpen());
  // Exactly one error for the failed open.
  QCOMPARE(k.Fehler().size(), 1);
  QVERIFY2(k.Fehler()[0].contains(fehler), qPrintable(k.Fehler()[0]));
  QCOMPARE(k.s.StatusText(),
           QStringLiteral("Kontakte: nicht geöffnet, 0 von 0 Einträgen, Index: 0."));
  QCOMPARE(Pruefsumme(k.u.Pfad(datei)), summe);  // untouched, and not created
  QCOMPARE(QFile::exists(k.u.Pfad(datei)), datei != "fehlt.db");
  // On a store that is not open, NeuerKontakt returns 0 and reports that the contacts are not
  // open, without touching the file.
  QCOMPARE(k.s.NeuerKontakt(), 0);
  QCOMPARE(k.Fehler().last(),
           QStringLiteral("Fehler beim Einfügen:\r\nDie Kontakte sind nicht geöffnet."));
  QCOMPARE(Pruefsumme(k.u.Pfad(datei)), summe);
}

// Without KONTAKTE, opening still counts as success. Loading the highest index and loading the
// list each report once, the second with SQLite's text alone.
void TestKontaktSpeicher::ohneKontakttabelle() {
  TSpeicherKalender k;
  k.Schreibe({"DROP TABLE KONTAKTE"});
  QVERIFY(k.s.OeffneKontakte());
  QCOMPARE(k.Fehler(),
           (QStringList{"Fehler beim Laden des höchsten Index:\r\nno such table: KONTAKTE",
                        "no such table: KONTAKTE"}));
  QVERIFY(k.s.Kontakte().isEmpty());
  QCOMPARE(k.s.StatusText(), QStringLiteral("Kontakte: privat.db, 0 von 0 Einträgen, Index: 0."));
}

// Runs the test object without a GUI application. The moc include is needed because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestKontaktSpeicher)
#include "test_kontaktspeicher.moc"
