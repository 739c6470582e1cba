/*
 * Tests of the day-entry store TTagesSpeicher and the calendar functions around it, each run
 * against a SQLite calendar file. They cover rejecting foreign or damaged files without changing
 * them, how entry texts are encoded and read back, how indexes are handed out, the day cursor,
 * changes by other connections, out-of-range values, one-step inserts with FuegeEintragEin, a full
 * disk, the optional extra indexes, and loading the private days of category 22. TKalender
 * supplies an open calendar where k.Eintrag adds entries; TTestUmgebung supplies options, model
 * and message sink without a calendar. Results are checked in the file through Zeilen and
 * Pruefsumme, and in reports through the sink.
 */
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include "core/calendarfile/kalenderdatei.h"
#include "core/calendarfile/sqltexte.h"
#include "core/dates/datumclass.h"
#include "core/kalender/kaldatmod.h"
#include "core/settings/textformen.h"
#include "core/store/privatetage.h"
#include "core/store/tagesspeicher.h"
#include "fortschrittprotokoll.h"
#include "testkalender.h"

namespace {
// The day most entries are written to.
const QDate MAI1(2024, 5, 1);
// The start of every message for a failed open.
const QString OEFFNEN = QStringLiteral("Fehler beim Öffnen des Kalenders:\r\n");

// Writes raw bytes to a file and stops the whole run if it cannot be opened. The QFile destructor
// closes it.
void Schreibe(const QString& datei, const QByteArray& inhalt) {
  QFile f(datei);
  if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write");
  f.write(inhalt);
}

// A SQLite file made by other means, with the given header values.
void FremdeDatenbank(const QString& datei, int nutzer, int programm, bool tabellen) {
  // Sets the two header values as given. With tabellen the calendar's own table is made, otherwise
  // an unrelated table x.
  QStringList sql{QStringLiteral("PRAGMA user_version = %1").arg(nutzer),
                  QStringLiteral("PRAGMA application_id = %1").arg(programm),
                  tabellen ? SQLTagCreate() : QStringLiteral("CREATE TABLE x(a)")};
  // 300 rows of 200-character text, so the file holds real data well past its first page.
  for (int i = 0; i < 300; ++i)
    sql << QStringLiteral("INSERT INTO %1 VALUES(%2,'2024-01-01',1,'%3')")
               .arg(tabellen ? QStringLiteral("TAGEBUCH") : QStringLiteral("x(a) --"))
               .arg(i)
               .arg(QString(200, QLatin1Char('t')));
  // Without the calendar's table the rows are commented out and fail: the table stays empty.
  const QString fehler = Fremd(datei, sql);
  // Only with the calendar's table must every statement succeed; then a failure stops the run.
  if (tabellen && !fehler.isEmpty()) qFatal("%s", qPrintable(fehler));
}

// The holiday list of `jahr` with the chosen kinds, from the date object `d`.
QStringList Liste(TDatumClass& d, int jahr, bool feste, bool bewegliche, bool privat) {
  TSortierteListe l;
  // Fills l with the holidays of the year; the three flags choose fixed, movable and private days.
  d.BerechneFeiertage(jahr, feste, bewegliche, privat, l);
  return l.Zeilen();
}
}  // namespace

class TestStore : public QObject {
  Q_OBJECT

 private slots:
  void fremdeDateien_data();
  void fremdeDateien();
  void gibtEsNicht();
  void texte_data();
  void texte();
  void gespeicherteTypen_data();
  void gespeicherteTypen();
  void ersterEintrag();
  void indexWiederverwendet();
  void reihenfolgeUndCursor();
  void wunschIndexFehlt();
  void tagOhneEintraege();
  void aendernOhneCursor();
  void schliessen();
  void fremdeAenderungSichtbar();
  void werteAusserhalb_data();
  void werteAusserhalb();
  void keinFreierIndex();
  void nurGeladeneZeileGeschrieben_data();
  void nurGeladeneZeileGeschrieben();
  void statusTexte_data();
  void statusTexte();
  void eintragInEinemSchritt_data();
  void eintragInEinemSchritt();
  void volleFestplatte();
  void mitUndOhneZusatzIndex();
  void zusatzIndexeAbbrechen();
  void privateTage_data();
  void privateTage();
  void privateTageNichtGeladen();
  void privateTageFehler_data();
  void privateTageFehler();
};

void TestStore::fremdeDateien_data() {
  // Which kind of file to build, and the exact reason expected after the open prefix.
  QTest::addColumn<QString>("art");
  QTest::addColumn<QString>("grund");  // part of the second line, empty: any
  QTest::newRow("SQLite ohne Kopfwerte") << "nullen"
                                         << "Der Kalender stammt nicht von Zeitfalke.";
  // The program id is right, but user_version 1 is not the one expected, and that alone rejects
  // the file.
  QTest::newRow("andere Nutzerversion") << "version"
                                        << "Der Kalender stammt nicht von Zeitfalke.";
  // The right table, but both header values are zero.
  QTest::newRow("Tabellen passen, Kopfwerte fehlen") << "tabellen"
                                                     << "Der Kalender stammt nicht von Zeitfalke.";
  QTest::newRow("Textdatei") << "text"
                             << "";
  QTest::newRow("leere Datei") << "leer"
                               << "Der Kalender stammt nicht von Zeitfalke.";
  // The first 3000 bytes of a real calendar.
  QTest::newRow("abgeschnittener Kalender") << "abgeschnitten"
                                            << "";
  QTest::newRow("Ordner") << "ordner"
                          << "";
  QTest::newRow("nicht lesbar") << "unlesbar"
                                << "";
}

// The file is built in u's folder and then opened from a second environment w, so nothing from
// building it carries over into the store.
void TestStore::fremdeDateien() {
  QFETCH(QString, art);
  QFETCH(QString, grund);
  TTestUmgebung u;
  const QString datei = u.Pfad(QStringLiteral("f.db"));
  if (art == QLatin1String("nullen")) {
    FremdeDatenbank(datei, 0, 0, false);
  } else if (art == QLatin1String("version")) {
    FremdeDatenbank(datei, 1, int(ProgrammID), true);
  } else if (art == QLatin1String("tabellen")) {
    FremdeDatenbank(datei, 0, 0, true);
  } else if (art == QLatin1String("text")) {
    Schreibe(datei, QByteArray("Liebes Tagebuch,\nheute ...\n").repeated(200));
  } else if (art == QLatin1String("leer")) {
    Schreibe(datei, QByteArray());
  } else if (art == QLatin1String("abgeschnitten")) {
    {
      // A real calendar with 200 entries of 500 characters, closed before its bytes are copied.
      TKalender k;
      for (int i = 0; i < 200; ++i) k.Eintrag(MAI1.addDays(i), 1, QString(500, QLatin1Char('a')));
      k.store.SchliesseKalender();
      QFile f(k.Datei());
      QVERIFY(f.open(QIODevice::ReadOnly));
      Schreibe(datei, f.read(3000));
    }
  } else if (art == QLatin1String("ordner")) {
    QVERIFY(QDir(u.dir.path()).mkdir(QStringLiteral("f.db")));
  } else if (art == QLatin1String("unlesbar")) {
    // The root user reads files regardless of permissions, so the case would not test anything.
    if (geteuid() == 0) QSKIP("root reads every file");
    FremdeDatenbank(datei, 0, 0, false);
    // Only the owner's write bit is left, so the file cannot be read.
    QFile::setPermissions(datei, QFileDevice::WriteOwner);
  }
  const QByteArray vorher = Pruefsumme(datei);

  TTestUmgebung w;  // a fresh program state; the file lives in u's folder
  w.opt->setDatenbankVerz(u.dir.path() + QLatin1Char('/'));
  w.opt->setDatenbankName(QStringLiteral("f.db"));
  TTagesSpeicher s;
  QVERIFY(!s.OeffneKalender());
  QVERIFY(!w.mod->Kalender().isDBOpen());
  QVERIFY(!w.mod->kalConn().isOpen());
  const QStringList fehler = w.sink.Texte(TMeldungArt::Fehler);
  // Exactly one error, starting with the open prefix and carrying some reason.
  QCOMPARE(fehler.size(), 1);
  QVERIFY2(fehler[0].startsWith(OEFFNEN), qPrintable(fehler[0]));
  QVERIFY(fehler[0].size() > OEFFNEN.size());
  if (!grund.isEmpty()) QCOMPARE(fehler[0], OEFFNEN + grund);
  // A failed open leaves the file's bytes unchanged.
  QCOMPARE(Pruefsumme(datei), vorher);
  // The loads that follow a failed open run nothing and report nothing.
  TAnzeige a;
  QVERIFY(!s.LadeKategorien());
  QVERIFY(!s.LadeMaxIndex());
  QVERIFY(!s.LadeTageseintraege(MAI1, 0, a));
  // Still only the single open error.
  QCOMPARE(w.sink.meldungen.size(), 1);
}

// A missing calendar is reported, and opening must not create an empty file in its place.
void TestStore::gibtEsNicht() {
  TTestUmgebung u;
  u.opt->setDatenbankName(QStringLiteral("fehlt.db"));
  TTagesSpeicher s;
  QVERIFY(!s.OeffneKalender());
  QVERIFY(u.sink.Texte(TMeldungArt::Fehler).value(0).startsWith(OEFFNEN));
  QVERIFY(!QFileInfo::exists(u.Pfad(QStringLiteral("fehlt.db"))));
}

void TestStore::texte_data() {
  // The columns are: the editor text, the EREIGNIS value stored, and the lines shown when loaded.
  QTest::addColumn<QString>("editor");
  QTest::addColumn<QString>("gespeichert");
  QTest::addColumn<QStringList>("zeilen");
  QTest::newRow("Apostroph") << "Peter's\nBesuch"
                             << "Peter's\\nBesuch" << QStringList{"Peter's", "Besuch"};
  // Trailing blanks on the last text line and the blank lines after it go, and the inner empty
  // line stays.
  QTest::newRow("Leerzeilen und Blanks am Ende")
      << "Arzt\n\nRezept holen   \n\n  \n"
      << "Arzt\\n\\nRezept holen" << QStringList{"Arzt", "", "Rezept holen"};
  // Blanks alone are stored as an empty text and show no lines at all.
  QTest::newRow("nur Blanks") << "   "
                              << "" << QStringList{};
  // CR LF and LF give the same stored form, the characters backslash and n.
  QTest::newRow("CR LF vom Einfügen") << "a\r\nb"
                                      << "a\\nb" << QStringList{"a", "b"};
  // A typed backslash followed by n is stored as it is, so it reads back as a line break: "C:\neu"
  // shows as the lines "C:" and "eu".
  QTest::newRow("getipptes Backslash-n") << "C:\\neu"
                                         << "C:\\neu" << QStringList{"C:", "eu"};
  // Quotes, ampersand, semicolon and an SQL comment are stored as plain text.
  QTest::newRow("Umlaute und Anführungszeichen")
      << "Grüße an \"Jürgen\" & 'Änne' -- ; DROP TABLE TAGEBUCH;"
      << "Grüße an \"Jürgen\" & 'Änne' -- ; DROP TABLE TAGEBUCH;"
      << QStringList{"Grüße an \"Jürgen\" & 'Änne' -- ; DROP TABLE TAGEBUCH;"};
  // Both once ended the quoted literal early and turned the rest of the text into SQL.
  const QString nul(QChar(0)), hoch(QChar(0xD800));
  // Stored whole, NUL included; if cut at the NUL, the rest would run as SQL.
  const QString mitNul = "a" + nul + "b'); DROP TABLE TAGEBUCH; --";
  QTest::newRow("Nullzeichen") << mitNul << mitNul << QStringList{mitNul};
  // A lone surrogate has no UTF-8 form: it is stored as U+FFFD, the quote after it stays text.
  const QString ersetzt = "x\uFFFD'); DROP TABLE TAGEBUCH; --";
  QTest::newRow("Surrogat vor Apostroph")
      << QString("x" + hoch + "'); DROP TABLE TAGEBUCH; --") << ersetzt << QStringList{ersetzt};
  // A low surrogate on its own is replaced as well.
  QTest::newRow("tiefes Surrogat vor Apostroph")
      << QString(QChar(0xDC00) + QString("'x")) << "\uFFFD'x" << QStringList{"\uFFFD'x"};
  // A complete surrogate pair is a valid character and is kept.
  QTest::newRow("Surrogatpaar bleibt") << "😀'"
                                       << "😀'" << QStringList{"😀'"};
}

// Bound values must leave the file as the quoted statements did: the same type and the same
// bytes in every column, so files and their dumps stay identical.
void TestStore::gespeicherteTypen_data() {
  // Editor texts whose stored type must match the quoted statements.
  QTest::addColumn<QString>("editor");
  QTest::newRow("Text") << "Peter's Besuch";
  QTest::newRow("leer") << "   ";
  // Looks like a number but must stay text, leading zeros included.
  QTest::newRow("Zahl als Text") << "0042";
  QTest::newRow("Kommazahl als Text") << "1.5e3";
  QTest::newRow("mehrzeilig") << "a\n\nb ";
}

// The same row is rebuilt in alt.db with the literal statements, then typeof() and hex() are
// compared between the two files.
void TestStore::gespeicherteTypen() {
  QFETCH(QString, editor);
  TKalender k;
  QCOMPARE(k.Eintrag(MAI1, 5, editor), 1);

  // The statements the store ran before values were bound.
  const QString alt = k.Pfad("alt.db");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("alt"));
    db.setDatabaseName(alt);
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec(SQLTagCreate()));
    // Every value is quoted here, index and category too. The expected types below are integer for
    // both, so the table's definition must have SQLite store '1' and '5' as integers.
    QVERIFY(q.exec(Formatiere("INSERT INTO \"TAGEBUCH\" VALUES(%s,%s,%s,%s);",
                              {u"1", Quoted("2024-05-01"), u"1", Quoted("Kalendereintrag")})));
    QVERIFY(q.exec(
        Formatiere("UPDATE \"TAGEBUCH\" SET KATEGORIE = %s, EREIGNIS = %s WHERE TAGINDEX = %s;",
                   {Quoted("5"), Quoted(KodiereText(MitCRLF(editor))), Quoted("1")})));
    db.close();
  }
  // Called only after the connection's scope has ended, which Qt needs to remove it cleanly.
  QSqlDatabase::removeDatabase(QStringLiteral("alt"));

  const QString typen =
      "SELECT typeof(TAGINDEX), typeof(DATUM), typeof(KATEGORIE), typeof(EREIGNIS) FROM TAGEBUCH";
  const QString bytes =
      "SELECT hex(TAGINDEX), hex(DATUM), hex(KATEGORIE), hex(EREIGNIS) FROM TAGEBUCH";
  QCOMPARE(Zeilen(k.Datei(), typen), QStringList{"integer|text|integer|text"});
  QCOMPARE(Zeilen(k.Datei(), typen), Zeilen(alt, typen));
  QCOMPARE(Zeilen(k.Datei(), bytes), Zeilen(alt, bytes));
}

// n is the new entry's index. The load below shows that entry, and category 5 comes back as
// position 4.
void TestStore::texte() {
  QFETCH(QString, editor);
  QFETCH(QString, gespeichert);
  QFETCH(QStringList, zeilen);
  TKalender k;
  const int n = k.Eintrag(MAI1, 5, editor);
  QCOMPARE(k.sink.meldungen.size(), 0);
  QCOMPARE(Zeilen(k.Datei(), QStringLiteral("SELECT EREIGNIS, KATEGORIE FROM TAGEBUCH")),
           QStringList{gespeichert + QStringLiteral("|5")});
  TAnzeige a;
  QVERIFY(k.store.LadeTageseintraege(MAI1, n, a));
  QCOMPARE(a.zeilen, zeilen);
  QCOMPARE(a.kategoriePos, 4);
}

// A new entry is a placeholder "Kalendereintrag" in category 1 at index 1, and the model's highest
// index follows it.
void TestStore::ersterEintrag() {
  TKalender k;
  QCOMPARE(k.mod->Kalender().TagMaxIndex(), 0);
  QCOMPARE(k.store.NeuerEintrag(MAI1), 1);
  QCOMPARE(k.mod->Kalender().TagMaxIndex(), 1);
  QCOMPARE(Zeilen(k.Datei(), QStringLiteral("SELECT * FROM TAGEBUCH")),
           QStringList{QStringLiteral("1|2024-05-01|1|Kalendereintrag")});
  QVERIFY(k.store.LadeMaxIndex());
  QCOMPARE(k.store.TagSaetze(), 1);
  TAnzeige a;
  QVERIFY(k.store.LadeTageseintraege(MAI1, 1, a));
  QCOMPARE(a.zeilen, QStringList{QStringLiteral("Kalendereintrag")});
  QCOMPARE(a.kategoriePos, 0);
  // TagesPos is the one-based place in the day's list, and TagesAnzahl is the number of entries
  // that day.
  QCOMPARE(k.store.TagesPos, 1);
  QCOMPARE(k.store.TagesAnzahl, 1);
  QCOMPARE(k.store.TagAktIndex(), 1);
}

// Indexes are the highest index plus one, not a running counter: after deleting entry 5 and
// reloading the highest index (4), the next entry gets 5 again.
void TestStore::indexWiederverwendet() {
  TKalender k;
  for (int i = 1; i <= 5; ++i) QCOMPARE(k.Eintrag(MAI1.addDays(i), 1, QStringLiteral("x")), i);
  TAnzeige a;
  QVERIFY(k.store.LadeTageseintraege(MAI1.addDays(5), 0, a));
  QCOMPARE(k.store.TagAktIndex(), 5);
  QVERIFY(k.store.LoescheEintrag());
  QVERIFY(k.store.LadeMaxIndex());
  QCOMPARE(k.mod->Kalender().TagMaxIndex(), 4);
  QCOMPARE(k.store.TagSaetze(), 4);
  QCOMPARE(k.store.NeuerEintrag(MAI1), 5);
}

// The day holds categories 5, 2 and 2, shown in category order and then by index: b2, c2, a5.
// Position 1 is b2, whose category 2 gives kategoriePos 1.
void TestStore::reihenfolgeUndCursor() {
  TKalender k;
  const int a5 = k.Eintrag(MAI1, 5, QStringLiteral("fünf"));
  const int b2 = k.Eintrag(MAI1, 2, QStringLiteral("zwei b"));
  const int c2 = k.Eintrag(MAI1, 2, QStringLiteral("zwei c"));
  k.Eintrag(MAI1.addDays(1), 1, QStringLiteral("anderer Tag"));
  TAnzeige a;
  QVERIFY(k.store.LadeTageseintraege(MAI1, 0, a));
  QCOMPARE(k.store.TagesAnzahl, 3);
  QCOMPARE(k.store.TagesPos, 1);
  QCOMPARE(a.kategoriePos, 1);
  // Stepping: no wrap-around at either end.
  QVERIFY(!k.store.Voriger(a));
  QCOMPARE(k.store.TagesPos, 1);
  QVERIFY(k.store.Naechster(a));
  QCOMPARE(k.store.TagesPos, 2);
  QVERIFY(k.store.Naechster(a));
  QCOMPARE(k.store.TagesPos, 3);
  QCOMPARE(a.zeilen, QStringList{QStringLiteral("fünf")});
  QCOMPARE(k.store.TagAktIndex(), a5);
  QVERIFY(!k.store.Naechster(a));
  QCOMPARE(k.store.TagesPos, 3);
  QVERIFY(k.store.Voriger(a));
  QCOMPARE(k.store.TagesPos, 2);

  // The wanted index is shown at its place in the category order.
  for (int wunsch : {b2, c2, a5}) {
    QVERIFY(k.store.LadeTageseintraege(MAI1, wunsch, a));
    QCOMPARE(k.store.TagAktIndex(), wunsch);
    QCOMPARE(k.store.TagesPos, wunsch == a5 ? 3 : (wunsch == b2 ? 1 : 2));
  }
  // Saving keeps the entry shown after the reload.
  QCOMPARE(k.store.AendereEintrag(0, QStringLiteral("jetzt Arbeit")), a5);
  QVERIFY(k.store.LadeTageseintraege(MAI1, a5, a));
  QCOMPARE(k.store.TagesPos, 1);
  QCOMPARE(a.zeilen, QStringList{QStringLiteral("jetzt Arbeit")});
}

// A wanted index that is not on the day leaves no entry current: TagesPos 0 and an empty editor.
// TagAktIndex keeps its old value, 77.
void TestStore::wunschIndexFehlt() {
  TKalender k;
  k.Eintrag(MAI1, 1, QStringLiteral("bleibt"));
  TAnzeige a;
  k.store.setTagAktIndex(77);
  QVERIFY(k.store.LadeTageseintraege(MAI1, 999, a));
  QCOMPARE(k.store.TagesAnzahl, 1);
  QCOMPARE(k.store.TagesPos, 0);
  QVERIFY(a.zeilen.isEmpty());
  QCOMPARE(k.store.TagAktIndex(), 77);
  // Nothing is current: neither a save nor a delete touches a row.
  QCOMPARE(k.store.AendereEintrag(3, QStringLiteral("falsch")), 0);
  QVERIFY(k.store.LadeTageseintraege(MAI1, 999, a));
  QVERIFY(k.store.LoescheEintrag());
  QCOMPARE(Zeilen(k.Datei(), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")),
           QStringList{QStringLiteral("bleibt")});
  QVERIFY(k.sink.meldungen.isEmpty());
}

// A day without entries gives zero counts, keeps the previous TagAktIndex, and allows no stepping
// either way.
void TestStore::tagOhneEintraege() {
  TKalender k;
  k.Eintrag(MAI1, 3, QStringLiteral("x"));
  TAnzeige a;
  QVERIFY(k.store.LadeTageseintraege(MAI1, 0, a));
  const int vorher = k.store.TagAktIndex();
  QVERIFY(k.store.LadeTageseintraege(MAI1.addDays(1), 0, a));
  QCOMPARE(k.store.TagesAnzahl, 0);
  QCOMPARE(k.store.TagesPos, 0);
  QVERIFY(a.zeilen.isEmpty());
  QCOMPARE(a.kategoriePos, 0);
  QCOMPARE(k.store.TagAktIndex(), vorher);
  QVERIFY(!k.store.Naechster(a) && !k.store.Voriger(a));
  // An empty cursor: the save uses index 0 and changes nothing, without a report.
  QCOMPARE(k.store.AendereEintrag(0, QStringLiteral("verloren?")), 0);
  QVERIFY(k.sink.meldungen.isEmpty());
  QCOMPARE(Zeilen(k.Datei(), QStringLiteral("SELECT count(*) FROM TAGEBUCH")), QStringList{"1"});
}

// Unlike an empty day's cursor, no cursor at all makes both the save and the delete report an
// error, while the row stays unchanged.
void TestStore::aendernOhneCursor() {
  TKalender k;
  k.Eintrag(MAI1, 3, QStringLiteral("x"));
  k.store.LadeMaxIndex();  // ends any day cursor
  QCOMPARE(k.store.AendereEintrag(0, QStringLiteral("y")), 0);
  QVERIFY(!k.store.LoescheEintrag());
  QCOMPARE(k.sink.Texte(TMeldungArt::Fehler).size(), 2);
  QVERIFY(k.sink.Texte(TMeldungArt::Fehler)[0].startsWith(
      QStringLiteral("Fehler beim Ändern des Tageseintrages:\r\n")));
  QVERIFY(k.sink.Texte(TMeldungArt::Fehler)[1].startsWith(
      QStringLiteral("Fehler beim Löschen eines Eintrages:\r\n")));
  QCOMPARE(Zeilen(k.Datei(), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")), QStringList{"x"});
}

// Closing ends the connection, zeroes the counters and clears FTageLoaded. The 22 category names
// stay.
void TestStore::schliessen() {
  TKalender k;
  k.Eintrag(MAI1, 3, QStringLiteral("x"));
  TAnzeige a;
  k.store.LadeTageseintraege(MAI1, 0, a);
  k.datum.setFTageLoaded(true);
  k.store.SchliesseKalender();
  QVERIFY(!k.mod->Kalender().isDBOpen());
  QVERIFY(!k.mod->kalConn().isOpen());
  QCOMPARE(k.mod->Kalender().Kategorie().size(), 22);  // kept for the dialogs
  // The six counters are checked together as one sum.
  QCOMPARE(k.store.TagSaetze() + k.mod->Kalender().TagMaxIndex() + k.store.TagAktIndex() +
               k.mod->Kalender().KatMaxIndex() + k.store.TagesPos + k.store.TagesAnzahl,
           0);
  QVERIFY(!k.datum.FTageLoaded());
  // Closed: the loads report nothing, the editor is emptied all the same.
  a.zeilen = QStringList{QStringLiteral("alt")};
  // A load on a closed calendar returns false but still clears the editor's lines.
  QVERIFY(!k.store.LadeTageseintraege(MAI1, 0, a));
  QVERIFY(a.zeilen.isEmpty());
  QCOMPARE(k.store.AendereEintrag(0, QStringLiteral("y")), 0);
  QVERIFY(k.sink.meldungen.isEmpty());
}

// Rows written by another connection appear on the next load without reopening.
void TestStore::fremdeAenderungSichtbar() {
  TKalender k;
  const int a = k.Eintrag(MAI1, 2, QStringLiteral("eigener"));
  TAnzeige anz;
  QVERIFY(k.store.LadeTageseintraege(MAI1, 0, anz));
  QCOMPARE(k.store.TagesAnzahl, 1);
  {
    // Another program (the command-line tool, say) writes while the calendar is open.
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("andere"));
    db.setDatabaseName(k.Datei());
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("INSERT INTO TAGEBUCH VALUES(50,'2024-05-01',2,'fremd')")));
    QVERIFY(q.exec(QStringLiteral("INSERT INTO TAGEBUCH VALUES(51,'2024-05-01',1,'zuerst')")));
    // Entry 51 moves to the next day, so only 50 and 52 join this day.
    QVERIFY(q.exec(QStringLiteral("UPDATE TAGEBUCH SET DATUM = '2024-05-02' WHERE TAGINDEX = 51")));
    QVERIFY(q.exec(QStringLiteral("INSERT INTO TAGEBUCH VALUES(52,'2024-05-01',1,'erster')")));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("andere"));
  QVERIFY(k.store.LadeTageseintraege(MAI1, 0, anz));
  QCOMPARE(k.store.TagesAnzahl, 3);
  // Category order, entries of one category in index order.
  QStringList texte;
  for (const TEintrag& e : k.store.Tagescursor()->Eintraege()) texte << e.ereignis;
  // 52 comes first as category 1. Among the category-2 entries, own entry 1 precedes 50.
  QCOMPARE(texte, (QStringList{"erster", "eigener", "fremd"}));
  QVERIFY(k.store.LadeTageseintraege(MAI1.addDays(1), 0, anz));
  QCOMPARE(anz.zeilen, QStringList{QStringLiteral("zuerst")});
  // The store's own delete is seen at once.
  QVERIFY(k.store.LadeTageseintraege(MAI1, a, anz));
  QVERIFY(k.store.LoescheEintrag());
  QVERIFY(k.store.LadeTageseintraege(MAI1, 0, anz));
  QCOMPARE(k.store.TagesAnzahl, 2);
}

// Written by another program: the values are named, never cut to 32 bits (which showed
// index 1 for 4294967297 and category 276447231 for 99999999999999).
void TestStore::werteAusserhalb_data() {
  // The row written by another connection, and the reason expected in the load error.
  QTest::addColumn<QString>("zeile");
  QTest::addColumn<QString>("meldung");
  QTest::newRow("Index über 32 Bit")
      << "4294967297,'2024-05-01',1,'x'"
      << "Der Kalender enthält einen Eintrag mit dem ungültigen Index 4294967297.";
  QTest::newRow("Index negativ")
      << "-3,'2024-05-01',1,'x'"
      << "Der Kalender enthält einen Eintrag mit dem ungültigen Index -3.";
  QTest::newRow("Kategorie riesig") << "7,'2024-05-01',99999999999999,'x'"
                                    << "Eintrag 7 hat die ungültige Kategorie 99999999999999.";
  // 22 is the highest category, so 23 is refused.
  QTest::newRow("Kategorie 23") << "7,'2024-05-01',23,'x'"
                                << "Eintrag 7 hat die ungültige Kategorie 23.";
}

// One bad row makes loading its day fail, with a single error that names the value, and leaves the
// editor empty.
void TestStore::werteAusserhalb() {
  QFETCH(QString, zeile);
  QFETCH(QString, meldung);
  TKalender k;
  k.Eintrag(MAI1, 2, QStringLiteral("eigener"));
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("x"));
    db.setDatabaseName(k.Datei());
    QVERIFY(db.open());
    QVERIFY(QSqlQuery(db).exec(QStringLiteral("INSERT INTO TAGEBUCH VALUES(%1)").arg(zeile)));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("x"));
  TAnzeige anz;
  QVERIFY(!k.store.LadeTageseintraege(MAI1, 0, anz));
  QCOMPARE(k.sink.Texte(TMeldungArt::Fehler),
           QStringList{QStringLiteral("Fehler beim Laden der Tageseinträge:\r\n") + meldung});
  QVERIFY(anz.zeilen.isEmpty());
}

// After index 2147483647 there is none: "neu" says so and writes nothing (it wrapped to a
// negative index before).
void TestStore::keinFreierIndex() {
  TKalender k;
  k.Eintrag(MAI1, 2, QStringLiteral("eigener"));
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("x"));
    db.setDatabaseName(k.Datei());
    QVERIFY(db.open());
    QVERIFY(QSqlQuery(db).exec(
        QStringLiteral("INSERT INTO TAGEBUCH VALUES(2147483647,'2024-05-02',1,'letzter')")));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("x"));
  // Checksum before both attempts; both must leave the file unchanged.
  const QByteArray vorher = Pruefsumme(k.Datei());
  QCOMPARE(k.store.NeuerEintrag(MAI1), 0);
  // SpeichereNeu is refused in the same way as NeuerEintrag.
  QCOMPARE(k.store.SpeichereNeu(MAI1, 3, QStringLiteral("Text")), 0);
  const QStringList fehler = k.sink.Texte(TMeldungArt::Fehler);
  QCOMPARE(fehler.size(), 2);
  for (const QString& f : fehler)
    QVERIFY2(f.startsWith(QStringLiteral("Fehler beim Einfügen eines neuen Eintrages:\r\nDer "
                                         "Kalender hat den höchsten Index 2147483647 erreicht")),
             qPrintable(f));
  QCOMPARE(Pruefsumme(k.Datei()), vorher);
}

// Another connection changes the loaded row between loading and writing: the store writes
// only when the row is as loaded, and keeps edited text as a new entry of that day.
void TestStore::nurGeladeneZeileGeschrieben_data() {
  // The columns are: statements from another connection, the store's action, and all rows
  // afterwards by index.
  QTest::addColumn<QString>("fremd");
  QTest::addColumn<QString>("aktion");
  QTest::addColumn<QStringList>("danach");
  // Nothing changed elsewhere, so row 1 is overwritten with category 4 (position 3) and the new
  // text.
  QTest::newRow("unverändert gespeichert")
      << ""
      << "speichern" << QStringList{"1|2024-05-01|4|neu", "2|1999-01-01|1|alt"};
  // Row 1 keeps the other program's text, and the edit becomes entry 3 on the same day.
  QTest::newRow("Text geändert, gespeichert")
      << "UPDATE TAGEBUCH SET EREIGNIS = 'anders' WHERE TAGINDEX = 1"
      << "speichern"
      << QStringList{"1|2024-05-01|2|anders", "2|1999-01-01|1|alt", "3|2024-05-01|4|neu"};
  QTest::newRow("Kategorie geändert, gespeichert")
      << "UPDATE TAGEBUCH SET KATEGORIE = 9 WHERE TAGINDEX = 1"
      << "speichern"
      << QStringList{"1|2024-05-01|9|eigener", "2|1999-01-01|1|alt", "3|2024-05-01|4|neu"};
  // TAGINDEX = 3 - TAGINDEX + 10, then minus 10, swaps the two: 1 becomes 12 and then 2, and 2
  // becomes 11 and then 1. The loaded entry now sits at 2, and index 1 is "alt".
  QTest::newRow("umnummeriert, gespeichert")
      << "UPDATE TAGEBUCH SET TAGINDEX = 3 - TAGINDEX + 10; UPDATE TAGEBUCH SET TAGINDEX = "
         "TAGINDEX - 10"
      << "speichern"
      << QStringList{"1|1999-01-01|1|alt", "2|2024-05-01|2|eigener", "3|2024-05-01|4|neu"};
  // With false as the third argument and a changed row, nothing is written and 0 comes back.
  QTest::newRow("umnummeriert, unbearbeitet")
      << "UPDATE TAGEBUCH SET TAGINDEX = 3 - TAGINDEX + 10; UPDATE TAGEBUCH SET TAGINDEX = "
         "TAGINDEX - 10"
      << "unbearbeitet" << QStringList{"1|1999-01-01|1|alt", "2|2024-05-01|2|eigener"};
  QTest::newRow("umnummeriert, gelöscht")
      << "UPDATE TAGEBUCH SET TAGINDEX = 3 - TAGINDEX + 10; UPDATE TAGEBUCH SET TAGINDEX = "
         "TAGINDEX - 10"
      << "loeschen" << QStringList{"1|1999-01-01|1|alt", "2|2024-05-01|2|eigener"};
  // Nothing changed elsewhere, so the loaded entry 1 is deleted.
  QTest::newRow("unverändert gelöscht") << ""
                                        << "loeschen" << QStringList{"2|1999-01-01|1|alt"};
}

// Entry 1 is loaded on MAI1, then another connection acts before the store writes.
void TestStore::nurGeladeneZeileGeschrieben() {
  QFETCH(QString, fremd);
  QFETCH(QString, aktion);
  QFETCH(QStringList, danach);
  TKalender k;
  QCOMPARE(k.Eintrag(MAI1, 2, QStringLiteral("eigener")), 1);
  QCOMPARE(k.Eintrag(QDate(1999, 1, 1), 1, QStringLiteral("alt")), 2);
  TAnzeige anz;
  QVERIFY(k.store.LadeTageseintraege(MAI1, 1, anz));
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("x"));
    db.setDatabaseName(k.Datei());
    QVERIFY(db.open());
    // SkipEmptyParts turns the empty string of the unchanged rows into no statements.
    for (const QString& sql : fremd.split(QStringLiteral("; "), Qt::SkipEmptyParts))
      QVERIFY(QSqlQuery(db).exec(sql));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("x"));
  const bool anderswo = !fremd.isEmpty();
  if (aktion == QLatin1String("loeschen")) {
    QCOMPARE(k.store.LoescheEintrag(), !anderswo);
  } else {
    // The third argument is true only for the "speichern" rows.
    const int index = k.store.AendereEintrag(3, QStringLiteral("neu"), aktion == "speichern");
    // Expected: 1 when the row is as loaded, 3 when the edit is kept as a new entry, 0 when
    // unedited.
    QCOMPARE(index, aktion == "speichern" ? (anderswo ? 3 : 1) : 0);
  }
  QCOMPARE(k.store.AnderswoGeaendert(), anderswo);
  QCOMPARE(Zeilen(k.Datei(), QStringLiteral("SELECT TAGINDEX, DATUM, KATEGORIE, EREIGNIS FROM "
                                            "TAGEBUCH ORDER BY TAGINDEX")),
           danach);
  // One info message exactly when the row changed elsewhere, and never an error.
  QCOMPARE(k.sink.Texte(TMeldungArt::Info).size(), anderswo ? 1 : 0);
  QVERIFY(k.sink.Texte(TMeldungArt::Fehler).isEmpty());
}

void TestStore::statusTexte_data() {
  // The columns are: whether the calendar counts as open, the model's highest index, and the two
  // expected lines.
  QTest::addColumn<bool>("offen");
  QTest::addColumn<int>("maxIndex");
  QTest::addColumn<QString>("kalender");
  QTest::addColumn<QString>("eintrag");
  // When closed, the name, count and index are hidden, while the position text still comes from
  // TagesPos and TagesAnzahl.
  QTest::newRow("geschlossen") << false << 40 << "Kalender: nicht geöffnet, 0 Einträge."
                               << "Eintrag 2 von 3, Index: 0";
  // Open: the count is TagSaetze (57) and the index is TagAktIndex (40).
  QTest::newRow("offen") << true << 60 << "Kalender: privat.db, 57 Einträge."
                         << "Eintrag 2 von 3, Index: 40";
  // A highest index of 0 shows 0 entries and index 0, whatever TagSaetze and TagAktIndex hold.
  QTest::newRow("offen, leer") << true << 0 << "Kalender: privat.db, 0 Einträge."
                               << "Eintrag 2 von 3, Index: 0";
}

// The state is set directly through setters, with no calendar file involved.
void TestStore::statusTexte() {
  QFETCH(bool, offen);
  QFETCH(int, maxIndex);
  QFETCH(QString, kalender);
  QFETCH(QString, eintrag);
  TTestUmgebung u;
  TTagesSpeicher s;
  u.mod->Kalender().setIsDBOpen(offen);
  u.opt->setDatenbankName(QStringLiteral("privat.db"));
  u.mod->Kalender().setTagMaxIndex(maxIndex);
  s.setTagSaetze(57);
  s.setTagAktIndex(40);
  s.TagesPos = 2;
  s.TagesAnzahl = 3;
  // StatusTexte returns the calendar line and the entry line as a pair.
  const auto [k, e] = s.StatusTexte();
  QCOMPARE(k, kalender);
  QCOMPARE(e, eintrag);
}

void TestStore::eintragInEinemSchritt_data() {
  QTest::addColumn<qint64>("hoechster");  // highest index already there, 0: none
  QTest::addColumn<QString>("datum");
  QTest::addColumn<int>("kategorie");
  QTest::addColumn<qint64>("neu");  // 0: refused
  QTest::addColumn<QString>("fehler");
  // The refusal text for a calendar that has reached the highest possible index.
  const QString voll = "Der Kalender hat den höchsten Index 2147483647 erreicht";
  QTest::newRow("leerer Kalender") << qint64(0) << "2024-05-01" << 3 << qint64(1) << "";
  // The new index is the highest plus one: 41 gives 42. Category 22 is still in range.
  QTest::newRow("nach einer Lücke") << qint64(41) << "2024-02-29" << 22 << qint64(42) << "";
  QTest::newRow("bis zur Grenze") << qint64(2147483646) << "2024-05-01" << 1 << qint64(2147483647)
                                  << "";
  QTest::newRow("über die Grenze") << qint64(2147483647) << "2024-05-01" << 1 << qint64(0) << voll;
  // February 2024 has 29 days, so the 30th is refused.
  QTest::newRow("30. Februar") << qint64(0) << "2024-02-30" << 1 << qint64(0)
                               << "Das Datum „2024-02-30“ gibt es nicht (JJJJ-MM-TT).";
  QTest::newRow("Jahr 0") << qint64(0) << "0000-01-01" << 1 << qint64(0)
                          << "Das Datum „0000-01-01“ gibt es nicht (JJJJ-MM-TT).";
  QTest::newRow("Kategorie 0") << qint64(0) << "2024-05-01" << 0 << qint64(0)
                               << "Die Kategorie 0 liegt nicht zwischen 1 und 22.";
  QTest::newRow("Kategorie 23") << qint64(0) << "2024-05-01" << 23 << qint64(0)
                                << "Die Kategorie 23 liegt nicht zwischen 1 und 22.";
}

// The entry arrives whole with its text in one write, or nothing is written at all.
void TestStore::eintragInEinemSchritt() {
  QFETCH(qint64, hoechster);
  QFETCH(QString, datum);
  QFETCH(int, kategorie);
  QFETCH(qint64, neu);
  QFETCH(QString, fehler);
  TKalender k;
  QSqlDatabase db = k.mod->kalConn();
  // The ? is bound to the highest index that should already exist.
  if (hoechster > 0)
    SchreibeEinzeln(db, k.mod->kalQry(), "INSERT INTO TAGEBUCH VALUES(?,'2020-01-01',1,'alt')",
                    {hoechster});
  const QByteArray vorher = Pruefsumme(k.Datei());
  QString meldung;
  qint64 n = 0;
  try {
    // The text is passed already encoded, and it is expected in the file exactly like that.
    n = FuegeEintragEin(kdmod->Kalender(), db, k.mod->kalQry(), datum, kategorie, "eins\\nzwei");
  } catch (const EZfFehler& e) {
    meldung = e.text();
  }
  // Success or failure, no transaction is left open.
  QVERIFY(!Tkdmod::InTransaktion(db));
  QCOMPARE(n, neu);
  if (neu == 0) {
    QVERIFY2(meldung.startsWith(fehler), qPrintable(meldung));
    QCOMPARE(Pruefsumme(k.Datei()), vorher);
    return;
  }
  QCOMPARE(meldung, QString());
  // The newest row by index carries the given date, category and text.
  QCOMPARE(Zeilen(k.Datei(),
                  "SELECT TAGINDEX, DATUM, KATEGORIE, EREIGNIS FROM TAGEBUCH "
                  "ORDER BY TAGINDEX DESC LIMIT 1"),
           QStringList{QString::number(neu) + "|" + datum + "|" + QString::number(kategorie) +
                       "|eins\\nzwei"});
}

// A full disk, as SQLite reports it: said in German with the engine's words after it, and the
// file stays as it was with no journal left behind.
void TestStore::volleFestplatte() {
  TKalender k;
  QSqlDatabase db = k.mod->kalConn();
  QSqlQuery& q = k.mod->kalQry();
  // Sets the page limit to the current page count, so any write that needs a new page fails as a
  // full disk.
  const qint64 seiten = Tkdmod::LeseZahl(q, "PRAGMA page_count;");
  Tkdmod::LeseZahl(q, "PRAGMA max_page_count = " + QString::number(seiten) + ";");
  const QByteArray vorher = Pruefsumme(k.Datei());
  // 100000 characters cannot fit into the existing pages.
  const QString lang(100000, QLatin1Char('x'));
  QString meldung;
  try {
    FuegeEintragEin(kdmod->Kalender(), db, q, "2024-05-01", 1, lang);
  } catch (const EZfFehler& e) {
    meldung = e.text();
  }
  // The German text first, then SQLite's own words in parentheses.
  QCOMPARE(meldung,
           "Die Festplatte ist voll. Schaffen Sie Platz und versuchen Sie es erneut. "
           "(database or disk is full)");
  // meldung is cleared only if the insert succeeds, so the startsWith check fails in that case.
  try {
    SchreibeEinzeln(db, q, "INSERT INTO TAGEBUCH VALUES(7,'2024-05-01',1,?)", {lang});
    meldung.clear();
  } catch (const EZfFehler& e) {
    meldung = e.text();
  }
  QVERIFY2(meldung.startsWith("Die Festplatte ist voll."), qPrintable(meldung));
  QVERIFY(!Tkdmod::InTransaktion(db));
  QCOMPARE(Pruefsumme(k.Datei()), vorher);
  // The rolled-back write left no journal file behind.
  QVERIFY(!QFile::exists(k.Datei() + "-journal"));
  // With room again the same connection writes on.
  Tkdmod::LeseZahl(q, "PRAGMA max_page_count = 1000000;");
  // Index 1, because neither failed write left a row.
  QCOMPARE(FuegeEintragEin(kdmod->Kalender(), db, q, "2024-05-01", 1, lang), qint64(1));
}

// The program's own indexes change no result: every day, read through the date map, through
// the index, and by the command-line tool's one pass, gives the same entries in the same
// order, and the private days are the same; what another program writes is seen either way.
void TestStore::mitUndOhneZusatzIndex() {
  TKalender k;
  // Includes a leap day and year 1 as edge dates.
  const QList<QDate> tage{MAI1, MAI1.addDays(1), QDate(1999, 12, 31), QDate(2024, 2, 29),
                          QDate(1, 1, 1)};
  int n = 0;
  // Five entries per day with repeated categories, so the order by category and then by index is
  // checked. Category 22 also makes them private days. n numbers the texts E1 to E25.
  for (const QDate& d : tage)
    for (int kat : {22, 3, 1, 3, 22}) k.Eintrag(d, kat, QStringLiteral("E%1").arg(++n));
  // A private day of another year on a day shown, and one on no day shown.
  k.Eintrag(QDate(1950, 5, 1), 22, QStringLiteral("Jahrestag"));
  k.Eintrag(QDate(1950, 5, 3), 22, QStringLiteral("Anderer Tag"));
  {
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("andere"));
    db.setDatabaseName(k.Datei());
    QVERIFY(db.open());
    QSqlQuery q(db);
    // Dates as another program may have stored them: never a day of the calendar.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO TAGEBUCH VALUES(90, 20240501, 1, 'Zahl')")));
    QVERIFY(q.exec(QStringLiteral("INSERT INTO TAGEBUCH VALUES(91, '2024-05-01 ', 1, 'Leer')")));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("andere"));
  // For each day, six strings: the entries through the cursor, the private days from one pass, the
  // month's days with entries, and the previous and next day with entries. Any disagreement
  // returns a marker list instead, which makes the comparison fail visibly.
  const auto lies = [&] {
    QStringList r;
    for (const QDate& d : tage) {
      TAnzeige a;
      if (!k.store.LadeTageseintraege(d, 0, a)) return QStringList{QStringLiteral("Fehler")};
      QStringList tag;
      for (const TEintrag& e : k.store.Tagescursor()->Eintraege())
        tag << QStringLiteral("%1|%2|%3|%4")
                   .arg(e.index)
                   .arg(e.datum)
                   .arg(e.kategorie)
                   .arg(e.ereignis);
      QList<QPair<QString, QString>> privat;
      QStringList einzeln;
      // LeseTag returns the day's entries and fills privat with that day's private days.
      for (const TEintrag& e : TTagesSpeicher::LeseTag(d, &privat))
        einzeln << QStringLiteral("%1|%2|%3|%4")
                       .arg(e.index)
                       .arg(e.datum)
                       .arg(e.kategorie)
                       .arg(e.ereignis);
      if (einzeln != tag) return QStringList{QStringLiteral("LeseTag weicht ab")};
      // The one pass brings the private days of the day's month and day, as the whole list
      // has them; with the indexes the window reads the lines of a day when it is shown.
      k.datum.setFTageLoaded(true);
      k.datum.SetzePrivateTage(2000, privat);
      const QStringList ausEinemGang = k.datum.FTageSorted();
      const QString text = k.datum.FeiertagsText(d);
      LadePrivateTage(k.datum, 2000);
      if (k.datum.FeiertagsText(d) != text)
        return QStringList{QStringLiteral("Feiertagstext weicht ab")};
      Liste(k.datum, 2000, false, false, true);
      k.datum.setFTageLoaded(false);
      QStringList amTag;
      for (const QString& z : k.datum.FTageSorted())
        if (z.mid(5, 5) == d.toString(QStringLiteral("MM-dd"))) amTag << z;
      if (amTag != ausEinemGang) return QStringList{QStringLiteral("private Tage weichen ab")};
      r << tag.join(u';') << ausEinemGang.join(u';');
      QStringList monat;
      for (int z : k.store.EintraegeImMonat(d.year(), d.month())) monat << QString::number(z);
      r << monat.join(u',') << k.store.TagMitEintraegen(d, -1).toString(Qt::ISODate)
        << k.store.TagMitEintraegen(d, 1).toString(Qt::ISODate)
        << k.store.TagMitEintraegen(d.addDays(-1), 1).toString(Qt::ISODate);
    }
    return r;
  };
  const QStringList ohne = lies();
  // Six strings per day.
  QCOMPARE(ohne.size(), 6 * tage.size());
  QVERIFY(ohne[0].contains(QStringLiteral("|22|")));
  QVERIFY(ohne[1].contains(QStringLiteral("Jahrestag (1950)")));
  QVERIFY(!ohne.join(u' ').contains(QStringLiteral("Anderer Tag")));
  // A fresh calendar has no extra indexes.
  QVERIFY(!Tkdmod::HatZusatzIndexe(Tkdmod::Handle(kdmod->kalConn())));
  // An index of that name on the category alone, as an older version made it, is made anew.
  QVERIFY(k.mod->kalQry().exec(
      QStringLiteral("CREATE INDEX ZF_TAGEBUCH_KATEGORIE ON TAGEBUCH (KATEGORIE)")));
  QVERIFY(
      k.mod->kalQry().exec(QStringLiteral("CREATE INDEX ZF_TAGEBUCH_DATUM ON TAGEBUCH (DATUM)")));
  // Indexes of these names with the wrong columns do not count as present.
  QVERIFY(!Tkdmod::HatZusatzIndexe(Tkdmod::Handle(kdmod->kalConn())));
  QCOMPARE(lies(), ohne);
  QVERIFY(k.store.ErgaenzeIndexe());
  QVERIFY(Tkdmod::HatZusatzIndexe(Tkdmod::Handle(kdmod->kalConn())));
  // After ErgaenzeIndexe the category index covers two columns.
  QCOMPARE(Tkdmod::LeseZahl(
               k.mod->kalQry(),
               QStringLiteral("SELECT count(*) FROM pragma_index_info('ZF_TAGEBUCH_KATEGORIE')")),
           2);
  QCOMPARE(lies(), ohne);
  // Twice is harmless; the store's own writes and another program's are seen at once.
  QVERIFY(k.store.ErgaenzeIndexe());
  k.Eintrag(MAI1, 2, QStringLiteral("neu"));
  TAnzeige a;
  QVERIFY(k.store.LadeTageseintraege(MAI1, 0, a));
  // The five own entries plus "neu"; rows 90 and 91 never match the day.
  QCOMPARE(k.store.TagesAnzahl, 6);
  {
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("andere"));
    db.setDatabaseName(k.Datei());
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(
        q.exec(QStringLiteral("UPDATE TAGEBUCH SET DATUM = '2024-05-02' WHERE EREIGNIS = 'neu'")));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("andere"));
  QVERIFY(k.store.LadeTageseintraege(MAI1, 0, a));
  // Moved to the next day by the other connection, "neu" is gone from this day.
  QCOMPARE(k.store.TagesAnzahl, 5);
  // Read-only, nothing is added.
  k.store.SchliesseKalender();
  QSqlDatabase db = kdmod->kalConn();
  // Opens the file directly and drops one index, so ErgaenzeIndexe would have something to add.
  Tkdmod::Verbinde(db, k.Datei());
  QVERIFY(QSqlQuery(db).exec(QStringLiteral("DROP INDEX ZF_TAGEBUCH_DATUM")));
  db.close();
  // The exact bytes before the read-only opening.
  const QByteArray vorher = [&] {
    QFile f(k.Datei());
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  kdmod->Kalender().setNurLesen(true);
  QVERIFY(k.store.OeffneKalender());
  // Read-only, ErgaenzeIndexe returns false and the bytes stay the same.
  QVERIFY(!k.store.ErgaenzeIndexe());
  k.store.SchliesseKalender();
  kdmod->Kalender().setNurLesen(false);
  QFile f(k.Datei());
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.readAll(), vorher);
}

// Stopped while the engine builds them: rolled back, added by the next try.
void TestStore::zusatzIndexeAbbrechen() {
  TFortschritt::setTakt(0);
  TKalender k;
  {
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("andere"));
    db.setDatabaseName(k.Datei());
    QVERIFY(db.open());
    // 20000 rows over 3000 days and all 22 categories, so building the indexes is real work that
    // can be stopped halfway.
    QVERIFY(QSqlQuery(db).exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) INSERT "
        "INTO TAGEBUCH SELECT i, date('2000-01-01', '+' || (i % 3000) || ' days'), 1 + i % 22, "
        "'x' FROM n")));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("andere"));
  const QString text = QStringLiteral("Der Kalender wird für schnelles Lesen vorbereitet …");
  const QByteArray vorher = Pruefsumme(k.Datei());
  TFortschrittsProtokoll f;
  f.anteil = 0;
  f.nachMeldungen = 1;
  // With these settings the progress protocol ends the work, and ErgaenzeZusatzIndexe is expected
  // to throw EAbgebrochen.
  QVERIFY_THROWS_EXCEPTION(EAbgebrochen,
                           Tkdmod::ErgaenzeZusatzIndexe(kdmod->kalConn(), kdmod->kalQry(), &f));
  // Stopped from inside the statement, not before it.
  QCOMPARE(f.Von(text).size(), 2);
  QVERIFY(!Tkdmod::HatZusatzIndexe(Tkdmod::Handle(kdmod->kalConn())));
  QVERIFY(!Tkdmod::InTransaktion(kdmod->kalConn()));
  // After the stop the file is byte for byte as before.
  QCOMPARE(Pruefsumme(k.Datei()), vorher);
  // The store stays quiet about it and adds them next time.
  TFortschrittsProtokoll nochmal;
  nochmal.anteil = 0;
  // Stopped by the protocol again, ErgaenzeIndexe returns false without a message. The call after
  // it, without a protocol, completes.
  QVERIFY(!k.store.ErgaenzeIndexe(&nochmal));
  QVERIFY(k.sink.meldungen.isEmpty());
  QVERIFY(k.store.ErgaenzeIndexe());
  QVERIFY(Tkdmod::HatZusatzIndexe(Tkdmod::Handle(kdmod->kalConn())));
}

// The private days of a real calendar: only category 22, the stored text whole, inner line
// breaks as blanks, duplicates once (whatever their case), the loading year replaced by the
// year in use. The same when the calendar has the window's indexes and only the dates are
// read at once, the lines of a day when it is shown and the whole list when it is asked for.
void TestStore::privateTage_data() {
  // Whether the extra indexes exist before loading, so that only the dates are read at once.
  QTest::addColumn<bool>("beiBedarf");
  QTest::newRow("ganz gelesen") << false;
  QTest::newRow("bei Bedarf") << true;
}

void TestStore::privateTage() {
  QFETCH(bool, beiBedarf);
  TKalender k;
  // Three spellings of one text are shown once, in the first spelling.
  k.Eintrag(QDate(1960, 5, 17), 22, "Hochzeitstag");
  k.Eintrag(QDate(1960, 5, 17), 22, "Hochzeitstag");
  k.Eintrag(QDate(1960, 5, 17), 22, "HOCHZEITSTAG");
  k.Eintrag(QDate(1980, 2, 29), 22, "Schalttag");
  k.Eintrag(QDate(1990, 12, 24), 22, "Erste Zeile\nzweite Zeile   ");
  k.Eintrag(QDate(999, 6, 1), 22, "Sehr alt");
  // Category 1 is not a private day and never appears.
  k.Eintrag(QDate(2024, 5, 17), 1, "Zahnarzt");
  if (beiBedarf) QVERIFY(Tkdmod::ErgaenzeZusatzIndexe(k.mod->kalConn(), k.mod->kalQry()));
  // Loaded for 2030: every year becomes 2030 and the original year goes in parentheses. The 29
  // February line keeps its day even though 2030 has none.
  QVERIFY(LadePrivateTage(k.datum, 2030));
  QCOMPARE(k.datum.FTageNurDaten(), beiBedarf);
  if (!beiBedarf)
    QCOMPARE(k.datum.FTageSorted(), QStringList({
                                        "2030-02-29: Schalttag (1980).",
                                        "2030-05-17: Hochzeitstag (1960).",
                                        "2030-06-01: Sehr alt (0999).",
                                        "2030-12-24: Erste Zeile zweite Zeile (1990).",
                                    }));
  QVERIFY(k.sink.meldungen.isEmpty());

  k.datum.setFTageLoaded(true);
  // One bit per day of the month, day d at bit d-1: the 17th is 1 << 16, the 29th 1 << 28, the
  // 24th 1 << 23.
  QCOMPARE(k.datum.PrivateTageImMonat(2024, 5), 1u << 16);
  QCOMPARE(k.datum.PrivateTageImMonat(2024, 2), 1u << 28);
  // 2023 has no 29 February, so that month has no private day.
  QCOMPARE(k.datum.PrivateTageImMonat(2023, 2), 0u);
  QCOMPARE(k.datum.PrivateTageImMonat(2024, 12), 1u << 23);
  QCOMPARE(k.datum.FeiertagsText(QDate(2024, 5, 17)), "Hochzeitstag (1960).");
  // The public holiday comes first, then a CRLF and the private day.
  QCOMPARE(k.datum.FeiertagsText(QDate(2024, 12, 24)),
           "Heiligabend" + CRLF + "Erste Zeile zweite Zeile (1990).");
  QCOMPARE(k.datum.FeiertagsText(QDate(2024, 2, 29)), "Schalttag (1980).");
  // The leap-day private day is not moved to the days next to it in a common year.
  QCOMPARE(k.datum.FeiertagsText(QDate(2023, 2, 28)), "");
  QCOMPARE(k.datum.FeiertagsText(QDate(2023, 3, 1)), "");
  QCOMPARE(k.datum.FeiertagsText(QDate(999, 6, 1)), "Sehr alt (0999).");
  QCOMPARE(k.datum.FTageNurDaten(), beiBedarf);
  // The list still prints "2023-02-29", because the year is only put in front of the stored month
  // and day.
  QCOMPARE(Liste(k.datum, 2023, false, false, true),
           QStringList({
               "2023-02-29: Schalttag (1980).",
               "2023-05-17: Hochzeitstag (1960).",
               "2023-06-01: Sehr alt (0999).",
               "2023-12-24: Erste Zeile zweite Zeile (1990).",
           }));
  const QStringList alle = Liste(k.datum, 2024, true, true, true);
  QCOMPARE(alle.size(), 40);
  // Within the sorted list, the private line "Erste Zeile..." comes before "Heiligabend" on the
  // same day.
  QCOMPARE(
      alle.mid(alle.indexOf("2024-12-22: Feiertag: Vierter Advent") + 1, 2),
      QStringList({"2024-12-24: Erste Zeile zweite Zeile (1990).", "2024-12-24: Heiligabend"}));

  k.datum.setFTageLoaded(false);
  // With FTageLoaded off, neither texts nor the list show private days.
  QCOMPARE(k.datum.FeiertagsText(QDate(2024, 5, 17)), "");
  QCOMPARE(Liste(k.datum, 2023, false, false, true), QStringList());
}

// false also means "no private days": without a calendar, or with no category 22 entry, the list
// is cleared and nothing is reported.
void TestStore::privateTageNichtGeladen() {
  {
    // No calendar open: the old list is cleared, nothing is shown.
    TTestUmgebung u;
    TDatumClass d;
    d.setFTageSorted({"2024-07-07: Geburtstag (1970)."});
    QVERIFY(!LadePrivateTage(d, 2024));
    QCOMPARE(d.FTageSorted().size(), 0);
    QVERIFY(u.sink.meldungen.isEmpty());
  }
  TKalender k;
  k.Eintrag(QDate(2024, 5, 17), 1, "Zahnarzt");
  QVERIFY(!LadePrivateTage(k.datum, 2024));
  QCOMPARE(k.datum.FTageSorted().size(), 0);
  QVERIFY(k.sink.meldungen.isEmpty());
}

void TestStore::privateTageFehler_data() {
  // The SQL that breaks loading, and the text expected after the error header.
  QTest::addColumn<QString>("sql");
  QTest::addColumn<QString>("meldung");
  QTest::newRow("table gone") << "DROP TABLE TAGEBUCH"
                              << "no such table: TAGEBUCH";
  QTest::newRow("unreadable date") << "INSERT INTO TAGEBUCH VALUES(99,'17.05.1960',22,'x')"
                                   << "Ungültiges Datum im Kalender: 17.05.1960";
}

void TestStore::privateTageFehler() {
  QFETCH(QString, sql);
  QFETCH(QString, meldung);
  TKalender k;
  k.Eintrag(QDate(1960, 5, 17), 22, "Hochzeitstag");
  // Runs the statement on the store's own query.
  Tkdmod::Ausfuehren(k.mod->kalQry(), sql);
  QVERIFY(!LadePrivateTage(k.datum, 2024));
  // One error, made of the header, CRLF and the reason.
  QCOMPARE(k.sink.Texte(TMeldungArt::Fehler),
           QStringList({"Fehler beim Laden der Feiertage" + CRLF + meldung}));
}

// Runs the test object without a GUI application. The moc include is needed because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
