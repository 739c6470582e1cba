/*
 * Checks the settings layer and the helpers around it. It covers line-break encoding in texts,
 * date parsing, the path of the configuration folder, message boxes, the XML property storage,
 * file modes, progress reports, background threads and the cleanup of partial files. Most tests
 * build a TTestUmgebung u: u.Pfad gives paths inside a scratch folder, u.opt the options and
 * u.sink the messages shown. Storage tests share one order: setFileName, Restore, read or
 * LadeOptionen, write, Save, and then a fresh storage Restores the same file to see what was kept.
 * Tests that count error messages first call TXMLPropStorage::VergissGemeldete, since an error is
 * reported once per file.
 */
#include <sys/stat.h>
#include <unistd.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <atomic>
#include <memory>
#include <thread>

#include "core/calendarfile/kalenderdatei.h"
#include "core/calendarfile/sqldump.h"
#include "core/settings/fortschritt.h"
#include "core/settings/hintergrund.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"
#include "core/settings/programmtexte.h"
#include "core/settings/propstorage.h"
#include "core/settings/teildatei.h"
#include "core/settings/textformen.h"
#include "testumgebung.h"

class TestSettings : public QObject {
  Q_OBJECT

 private slots:
  void fortschritt();
  void hintergrundLosgelassen();
  void teileAufraeumen();
  void kodiereText_data();
  void kodiereText();
  void zerlegeText_data();
  void zerlegeText();
  void textZuDatum_data();
  void textZuDatum();
  void textZuDatumFehler_data();
  void textZuDatumFehler();
  void roaming_data();
  void roaming();
  void appRoamingLinux();
  void appRoamingNichtAnlegbar();
  void meldungen();
  void anfangswerte();
  void programmtexte();
  void schemaImDumpUndKalender();
  void formatiere();
  void sortierteListe();
  void ersterStartOhneDatei();
  void rundreise();
  void knotenBleibenErhalten();
  void namensraeumeBleibenLesbar_data();
  void namensraeumeBleibenLesbar();
  void defekteDatei_data();
  void defekteDatei();
  void tiefeDatei_data();
  void tiefeDatei();
  void defektNichtDurchLink();
  void keineGewoehnlicheDatei_data();
  void keineGewoehnlicheDatei();
  void eigeneDateienOhneUmask();
  void konfigOrdnerNichtUnserer_data();
  void konfigOrdnerNichtUnserer();
  void libSqlite_data();
  void libSqlite();
};

// KodiereText turns each CR LF into the two characters backslash and n. It drops trailing breaks,
// blanks and control characters, and keeps leading blanks, a lone LF and a lone CR.
void TestSettings::kodiereText_data() {
  QTest::addColumn<QString>("ein");
  QTest::addColumn<QString>("aus");
  QTest::newRow("Zeilen mit CR LF, Umbrüche am Ende") << "a\r\nb\r\n\r\n"
                                                      << "a\\nb";
  QTest::newRow("nur LF bleibt") << "x\ny"
                                 << "x\ny";
  QTest::newRow("nur Blanks") << "  "
                              << "";
  QTest::newRow("leer") << ""
                        << "";
  QTest::newRow("Apostroph") << "Peter's\r\nBesuch"
                             << "Peter's\\nBesuch";
  // Traced: the inner empty line becomes a second mark, while the three blanks and the final CR LF
  // at the end go.
  QTest::newRow("Leerzeile innen, Blanks am Ende") << "Arzt\r\n\r\nRezept holen   \r\n"
                                                   << "Arzt\\n\\nRezept holen";
  QTest::newRow("Tab und Steuerzeichen am Ende") << "a\t\x01"
                                                 << "a";
  QTest::newRow("Blanks am Anfang bleiben") << "  a"
                                            << "  a";
  QTest::newRow("einzelnes CR innen bleibt") << "a\rb\r\nc"
                                             << "a\rb\\nc";
  QTest::newRow("Umlaute") << "Grüße\r\nÄmter"
                           << "Grüße\\nÄmter";
}

void TestSettings::kodiereText() {
  QFETCH(QString, ein);
  QFETCH(QString, aus);
  QCOMPARE(KodiereText(ein), aus);
}

// ZerlegeText splits at the two-character mark. A mark at the end adds no empty last line, and an
// empty text gives no lines at all.
void TestSettings::zerlegeText_data() {
  QTest::addColumn<QString>("ein");
  QTest::addColumn<QStringList>("aus");
  QTest::newRow("zwei Marken hintereinander") << "a\\n\\nb" << QStringList{"a", "", "b"};
  QTest::newRow("Marke am Ende") << "a\\n" << QStringList{"a"};
  QTest::newRow("leer") << "" << QStringList{};
  QTest::newRow("ohne Marke") << "abc" << QStringList{"abc"};
  // A mark alone gives exactly one empty line, not two.
  QTest::newRow("nur Marke") << "\\n" << QStringList{""};
  // A typed backslash before n cannot be told from an encoded break, so "C:\\neu" splits into "C:"
  // and "eu".
  QTest::newRow("getippter Backslash-n wird Umbruch") << "C:\\neu" << QStringList{"C:", "eu"};
}

void TestSettings::zerlegeText() {
  QFETCH(QString, ein);
  QFETCH(QStringList, aus);
  QCOMPARE(ZerlegeText(ein), aus);
}

// The accepted format is dd.MM.yyyy with dots or slashes, down to year 1.
void TestSettings::textZuDatum_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QDate>("datum");
  QTest::newRow("Punkte") << "24.12.2021" << QDate(2021, 12, 24);
  QTest::newRow("Schrägstriche") << "24/12/2021" << QDate(2021, 12, 24);
  QTest::newRow("Schalttag") << "29.02.2024" << QDate(2024, 2, 29);
  QTest::newRow("Jahr 1") << "01.01.0001" << QDate(1, 1, 1);
}

void TestSettings::textZuDatum() {
  QFETCH(QString, text);
  QFETCH(QDate, datum);
  QCOMPARE(TextZuDatum(text), datum);
}

// Each text must throw an EZfFehler saying "kein gültiges Datum". Day and month need exactly two
// digits and the year four digits, and a year of 0 is refused.
void TestSettings::textZuDatumFehler_data() {
  QTest::addColumn<QString>("text");
  QTest::newRow("leer") << "";
  QTest::newRow("zu kurz") << "1.1.2024";
  QTest::newRow("Buchstaben") << "ab.cd.efgh";
  QTest::newRow("31. Februar") << "31.02.2024";
  QTest::newRow("29. Februar Gemeinjahr") << "29.02.2023";
  QTest::newRow("Monat 13") << "01.13.2024";
  QTest::newRow("Jahr 0") << "01.01.0000";
  QTest::newRow("Vorzeichen") << "-1.01.2024";
  QTest::newRow("Blank in der Zahl") << " 1.01.2024";
}

void TestSettings::textZuDatumFehler() {
  QFETCH(QString, text);
  // If no exception comes, the failure message shows the date that was parsed instead.
  try {
    const QDate d = TextZuDatum(text);
    QFAIL(qPrintable(QStringLiteral("kein Fehler, sondern ") + d.toString(Qt::ISODate)));
  } catch (const EZfFehler& e) {
    QVERIFY(e.text().contains(QStringLiteral("kein gültiges Datum")));
  }
}

// RoamingAusLokal replaces the Local folder of a Windows path with Roaming and the folders below
// it; a path without Local comes back unchanged.
void TestSettings::roaming_data() {
  QTest::addColumn<QString>("lokal");
  QTest::addColumn<QString>("ordner");
  QTest::newRow("Windows") << "C:\\Users\\x\\AppData\\Local\\Zeitfalke\\"
                           << "C:\\Users\\x\\AppData\\Roaming\\quarzo\\Zeitfalke";
  QTest::newRow("ohne Local") << "D:\\Daten\\Zeitfalke\\"
                              << "D:\\Daten\\Zeitfalke\\";
}

void TestSettings::roaming() {
  QFETCH(QString, lokal);
  QFETCH(QString, ordner);
  QCOMPARE(TOptionClass::RoamingAusLokal(lokal), ordner);
  // Slashes are turned into backslashes before comparing, so the separator KonfigPfad uses does
  // not matter.
  if (QTest::currentDataTag() == QByteArray("Windows"))
    QCOMPARE(TOptionClass::KonfigPfad(ordner).replace(QLatin1Char('/'), QLatin1Char('\\')),
             QStringLiteral("C:\\Users\\x\\AppData\\Roaming\\quarzo\\Zeitfalke\\Zeitfalke.xml"));
}

// The old XDG_CONFIG_HOME is put back before any check, because a failing QCOMPARE returns at once
// and would leave the environment changed for later tests.
void TestSettings::appRoamingLinux() {
  TTestUmgebung u;
  const QByteArray alt = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", u.Pfad(QStringLiteral("cfg")).toUtf8());
  const QString ordner = u.opt->AppRoaming();
  qputenv("XDG_CONFIG_HOME", alt);
  QCOMPARE(ordner, u.Pfad(QStringLiteral("cfg/quarzo/Zeitfalke")));
  QVERIFY(QFileInfo(ordner).isDir());
  QVERIFY(u.sink.meldungen.isEmpty());
  QCOMPARE(TOptionClass::KonfigPfad(ordner), ordner + QStringLiteral("/Zeitfalke.xml"));
}

// With XDG_CONFIG_HOME pointing to a plain file, AppRoaming cannot create its folder. It returns
// an empty string and shows a single error.
void TestSettings::appRoamingNichtAnlegbar() {
  TTestUmgebung u;
  // A file where the folder should be cannot become a folder.
  QFile f(u.Pfad(QStringLiteral("datei")));
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.close();
  const QByteArray alt = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", f.fileName().toUtf8());
  const QString ordner = u.opt->AppRoaming();
  qputenv("XDG_CONFIG_HOME", alt);
  QCOMPARE(ordner, QString());
  const QStringList fehler = u.sink.Texte(TMeldungArt::Fehler);
  QCOMPARE(fehler.size(), 1);
  QVERIFY2(fehler[0].startsWith(QStringLiteral("Fehler beim Erzeugen des Config-Verzeichnisses.")),
           qPrintable(fehler[0]));
  // No configuration file at all for this run, rather than one at the file system's root.
  QCOMPARE(TOptionClass::KonfigPfad(ordner), QString());
  // The check is against the state before the test, so a file that was already at the root does
  // not make the test fail.
  const bool warDa = QFileInfo::exists(QStringLiteral("/Zeitfalke.xml"));
  TXMLPropStorage s(QStringLiteral("Kalender"));
  s.setFileName(TOptionClass::KonfigPfad(ordner));
  // With an empty file name Restore still succeeds and the options keep their defaults; Save then
  // writes nowhere.
  QVERIFY(s.Restore());
  u.opt->LadeOptionen(s);
  QCOMPARE(u.opt->sqlitelib(), QStringLiteral("sqlite3.dll"));
  s.WriteInteger(QStringLiteral("Width"), 800);
  s.Save();
  QCOMPARE(QFileInfo::exists(QStringLiteral("/Zeitfalke.xml")), warDa);
  // Restore and Save without a file add no message of their own to the one error.
  QCOMPARE(u.sink.meldungen.size(), 1);
}

// Messages go to the test sink. NaechsteAntwort queues the answer for the next question only, so
// the second question gets the default "no". The error box has its own title, and both info and
// question boxes use the plain one.
void TestSettings::meldungen() {
  TTestUmgebung u;
  ZeigeFehler(QStringLiteral("x"));
  ZeigeInfo(QStringLiteral("i"));
  u.sink.NaechsteAntwort(true);
  QVERIFY(FrageJaNein(QStringLiteral("f1")));
  QVERIFY(!FrageJaNein(QStringLiteral("f2")));  // nothing queued: "Nein"
  QCOMPARE(u.sink.meldungen.size(), 4);
  QCOMPARE(u.sink.meldungen[0].titel, QStringLiteral("Zeitfalke — Fehler"));
  QCOMPARE(u.sink.meldungen[1].titel, QStringLiteral("Zeitfalke"));
  QCOMPARE(u.sink.meldungen[2].titel, QStringLiteral("Zeitfalke"));
  QCOMPARE(u.sink.meldungen[2].art, TMeldungArt::Frage);
}

// A TOptionClass not yet loaded from any storage.
void TestSettings::anfangswerte() {
  TOptionClass o;
  QCOMPARE(o.sqlitelib(), QStringLiteral("sqlite3.dll"));
  QVERIFY(o.DatenbankVerz().isEmpty() && o.DatenbankName().isEmpty() && o.ExportVerz().isEmpty());
}

// ZF_FREIGABE is an ISO date; ProgVersion shows it as dd.MM.yyyy after " vom ".
void TestSettings::programmtexte() {
  // The build's release date, as the man pages and the package give it.
  QCOMPARE(ProgVersion(),
           QStringLiteral(" vom ") + QDate::fromString(QStringLiteral(ZF_FREIGABE), Qt::ISODate)
                                         .toString(QStringLiteral("dd.MM.yyyy")));
  QVERIFY(!ProgVersion().contains(QStringLiteral("..")));
  QVERIFY(ProgErstellt().endsWith(QStringLiteral(" 64-Bit")));
  // The fixed texts are checked where they are shown: the description in the info dialog, the
  // file filters in the window's open, new and export dialogs, the error prefix when the
  // highest index cannot be read.
}

// The statement texts make what the file formats fix, whatever the texts say of themselves: a
// dump's schema lines as every dump has carried them, and a new calendar with the marks of its
// file type in its header, a unique contact key and empty contact fields stored as NULL.
void TestSettings::schemaImDumpUndKalender() {
  // SchreibeSchema writes 31 lines, each ended by CR LF. Splitting at LF leaves an empty last
  // piece, hence 32 entries, each but the last ending in CR.
  TTestUmgebung u;
  QBuffer dump;
  QVERIFY(dump.open(QIODevice::WriteOnly));
  QVERIFY(SchreibeSchema(dump));
  const QList<QByteArray> zeilen = dump.data().split('\n');
  QCOMPARE(zeilen.size(), 32);  // 31 lines, each ended by CR LF
  QCOMPARE(zeilen.last(), QByteArray());
  for (qsizetype i = 0; i + 1 < zeilen.size(); ++i) QVERIFY(zeilen[i].endsWith('\r'));
  QCOMPARE(zeilen[0], QByteArray("DROP TABLE IF EXISTS \"TAGEBUCH\";\r"));
  QCOMPARE(zeilen[8], QByteArray("CREATE UNIQUE INDEX \"KONINDEX\" ON \"KONTAKTE\" (\"KONINDEX\" "
                                 "ASC);\r"));
  QCOMPARE(zeilen[9], QByteArray("INSERT INTO \"CATEGORY\" VALUES(1,'Arbeit');\r"));
  // The category name is in the dump as UTF-8 bytes.
  QCOMPARE(zeilen[12], QByteArray("INSERT INTO \"CATEGORY\" VALUES(4,'\xC3\x84mter');\r"));
  QCOMPARE(zeilen[30], QByteArray("INSERT INTO \"CATEGORY\" VALUES(22,'Besondere Tage');\r"));

  // ErzeugeKalender creates k.db in the scratch folder. Its connection is closed before the header
  // is read straight from the file.
  u.opt->setDatenbankName(QStringLiteral("k.db"));
  QVERIFY(ErzeugeKalender());
  u.mod->kalConn().close();
  const QString datei = u.Pfad(QStringLiteral("k.db"));
  // Where the desktop's file-type rule looks: SQLite's user version at byte 60, its
  // application id at byte 68, both big-endian.
  QFile f(datei);
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QByteArray kopf = f.read(100);
  QCOMPARE(kopf.size(), 100);
  QCOMPARE(qFromBigEndian<quint32>(kopf.constData() + 60), 0x0DEE135Cu);
  QCOMPARE(qFromBigEndian<quint32>(kopf.constData() + 68), 0x0DEE1350u);
  f.close();
  const QString neu =
      QStringLiteral("INSERT INTO KONTAKTE (KONINDEX, KNAME, KKATEG) VALUES (1, '%1', 1)");
  // Fremd returns an empty text on success and the error text otherwise. A second contact with
  // KONINDEX 1 must fail with a UNIQUE error.
  QCOMPARE(Fremd(datei, {neu.arg(QStringLiteral("Adler"))}), QString());
  const QString doppelt = Fremd(datei, {neu.arg(QStringLiteral("Berg"))});
  QVERIFY2(doppelt.contains(QStringLiteral("UNIQUE")), qPrintable(doppelt));
  // quote() shows NULL as the word NULL and an empty string as two quotes. Twelve NULLs prove that
  // the fields not given were stored as NULL, not as empty strings.
  QCOMPARE(Zeilen(datei, QStringLiteral("SELECT quote(KVORN)||quote(KGEB)||quote(KNOTIZ)||"
                                        "quote(KFEMME)||quote(KPRIVAT)||quote(KTEL)||quote(KFUNK)||"
                                        "quote(KMAIL)||quote(KWEB)||quote(KPLZ)||quote(KORT)||"
                                        "quote(KSTRASSE) FROM KONTAKTE")),
           QStringList{QString(QStringLiteral("NULL")).repeated(12)});
}

// The %-codes work as in printf: %.4d pads 33 to 0033 and %% gives one percent sign.
void TestSettings::formatiere() {
  QCOMPARE(Formatiere(QStringLiteral("%.4d-%.2d-%.2d"), {33, 5, 1}), QStringLiteral("0033-05-01"));
  QCOMPARE(Formatiere(QStringLiteral("Kalender: %s, %d Einträge."), {QStringLiteral("a.db"), 57}),
           QStringLiteral("Kalender: a.db, 57 Einträge."));
  QCOMPARE(Formatiere(QStringLiteral("%d%%"), {-7}), QStringLiteral("-7%"));
  // Quoted doubles each apostrophe and adds one at each end: the three in "L'Aquila''" become six,
  // plus the two outer ones.
  QCOMPARE(Quoted(QStringLiteral("L'Aquila''")), QStringLiteral("'L''Aquila'''''"));
  QCOMPARE(DatumText(QDate(987, 3, 9)), QStringLiteral("0987-03-09"));
}

// Add refuses a line equal to one already held except for case, so the first spelling stays ("A"
// stays, "a" is refused). The list stays sorted without regard to case.
void TestSettings::sortierteListe() {
  TSortierteListe l;
  QVERIFY(l.Add(QStringLiteral("b")));
  QVERIFY(l.Add(QStringLiteral("A")));
  QVERIFY(!l.Add(QStringLiteral("a")));
  QVERIFY(l.Add(QStringLiteral("C")));
  QCOMPARE(l.Zeilen(), (QStringList{"A", "b", "C"}));
  // All at once, the same as one by one: sorted, the first of lines equal but for case stays.
  const QStringList zeilen{"b", "Ä", "a", "B", "ä", "A", "c", "b"};
  TSortierteListe einzeln, alle;
  for (const QString& z : zeilen) einzeln.Add(z);
  alle.Add(QStringLiteral("weg"));
  // Assign drops what was there ("weg" is gone). From {"b","Ä","a","B","ä","A","c","b"} it keeps
  // b, Ä and a, refuses B, ä, A and the second b, and sorts them as a, b, c, Ä.
  alle.Assign(zeilen);
  QCOMPARE(alle.Zeilen(), einzeln.Zeilen());
  QCOMPARE(alle.Zeilen(), (QStringList{"a", "b", "c", "Ä"}));
}

// A missing file is a normal first start: Restore succeeds and every read gives its default, as
// ReadInteger gives 1221 here.
void TestSettings::ersterStartOhneDatei() {
  TTestUmgebung u;
  const QString datei = u.Pfad(QStringLiteral("Zeitfalke.xml"));
  TXMLPropStorage s(QStringLiteral("Kalender"));
  s.setFileName(datei);
  QVERIFY(s.Restore());
  u.opt->LadeOptionen(s);
  QCOMPARE(u.opt->sqlitelib(), QStringLiteral("sqlite3.dll"));
  QVERIFY(u.opt->DatenbankVerz().isEmpty());
  QVERIFY(u.opt->DatenbankName().isEmpty() && u.opt->ExportVerz().isEmpty());
  QCOMPARE(s.ReadInteger(QStringLiteral("Width"), 1221), 1221);
  u.opt->SpeichereOptionen(s);
  s.Save();
  TXMLPropStorage t(QStringLiteral("Kalender"));
  t.setFileName(datei);
  QVERIFY(t.Restore());
  // SpeichereOptionen writes all four keys even when their values are defaults or empty.
  for (const char* key : {"libSqlite", "kalDirname", "kalDatname", "dmpDirName"})
    QVERIFY2(t.HatWert(QLatin1StringView(key)), key);
  QCOMPARE(t.ReadString(QStringLiteral("libSqlite")), QStringLiteral("sqlite3.dll"));
  QVERIFY(u.sink.meldungen.isEmpty());
}

// The values hold XML special characters, quotes, an umlaut and an apostrophe. All of them must
// come back unchanged in a new TOptionClass.
void TestSettings::rundreise() {
  TTestUmgebung u;
  const QString datei = u.Pfad(QStringLiteral("Zeitfalke.xml"));
  {
    TXMLPropStorage s(QStringLiteral("Kalender"));
    s.setFileName(datei);
    s.Restore();
    u.opt->setDatenbankVerz(QStringLiteral("/home/ä/Kalender \"neu\" & <alt>/"));
    u.opt->setDatenbankName(QStringLiteral("privat's.db"));
    u.opt->setExportVerz(QStringLiteral("/tmp/dumps/"));
    u.opt->SpeichereOptionen(s);
    s.WriteInteger(QStringLiteral("Left"), 12);
    s.WriteInteger(QStringLiteral("Top"), 34);
    s.WriteInteger(QStringLiteral("Width"), 800);
    s.WriteInteger(QStringLiteral("Height"), 600);
    s.Save();
  }
  TOptionClass neu;
  TXMLPropStorage s(QStringLiteral("Kalender"));
  s.setFileName(datei);
  QVERIFY(s.Restore());
  neu.LadeOptionen(s);
  QCOMPARE(neu.DatenbankVerz(), QStringLiteral("/home/ä/Kalender \"neu\" & <alt>/"));
  QCOMPARE(neu.DatenbankName(), QStringLiteral("privat's.db"));
  QCOMPARE(neu.ExportVerz(), QStringLiteral("/tmp/dumps/"));
  QCOMPARE(s.ReadInteger(QStringLiteral("Left"), 50), 12);
  QCOMPARE(s.ReadInteger(QStringLiteral("Top"), 50), 34);
  QCOMPARE(s.ReadInteger(QStringLiteral("Width"), 0), 800);
  QCOMPARE(s.ReadInteger(QStringLiteral("Height"), 0), 600);
}

// Save rewrites only the values of its own node. Attributes it does not know, other nodes and
// nested paths addressed with a slash, such as "Suchen/Spalten", stay.
void TestSettings::knotenBleibenErhalten() {
  TTestUmgebung u;
  const QString datei = u.Pfad(QStringLiteral("Zeitfalke.xml"));
  QFile f(datei);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<CONFIG>
  <Kalender kalDatname="alt.db" Fremd="bleibt"/>
  <Feiertage Jahr="2024" Left="7"/>
  <Suchen><Spalten Breite="9"/></Suchen>
</CONFIG>
)");
  f.close();
  TXMLPropStorage s(QStringLiteral("Kalender"));
  s.setFileName(datei);
  QVERIFY(s.Restore());
  QCOMPARE(s.ReadString(QStringLiteral("kalDatname")), QStringLiteral("alt.db"));
  s.WriteString(QStringLiteral("kalDatname"), QStringLiteral("neu.db"));
  s.Save();
  TXMLPropStorage k(QStringLiteral("Kalender")), fe(QStringLiteral("Feiertage")),
      su(QStringLiteral("Suchen/Spalten"));
  for (auto* x : {&k, &fe, &su}) {
    x->setFileName(datei);
    QVERIFY(x->Restore());
  }
  QCOMPARE(k.ReadString(QStringLiteral("kalDatname")), QStringLiteral("neu.db"));
  QCOMPARE(k.ReadString(QStringLiteral("Fremd")), QStringLiteral("bleibt"));
  QCOMPARE(fe.ReadString(QStringLiteral("Jahr")), QStringLiteral("2024"));
  QCOMPARE(su.ReadInteger(QStringLiteral("Breite"), 0), 9);
  QVERIFY(!QFileInfo::exists(datei + QStringLiteral(".defekt")));
}

void TestSettings::namensraeumeBleibenLesbar_data() {
  QTest::addColumn<QByteArray>("inhalt");
  QTest::newRow("an der Wurzel") << QByteArray(
      "<CONFIG xmlns:a=\"urn:x\"><Kalender a:x=\"1\" kalDatname=\"alt.db\"/></CONFIG>");
  QTest::newRow("am Knoten") << QByteArray(
      "<CONFIG><Kalender xmlns:a=\"urn:x\" a:x=\"1\" kalDatname=\"alt.db\"/></CONFIG>");
  QTest::newRow("Element mit Präfix") << QByteArray(
      "<CONFIG xmlns:a=\"urn:x\"><a:Fremd a:y=\"2\"/><Kalender kalDatname=\"alt.db\"/></CONFIG>");
}

// A file with namespaces reads well; saving it once made a file that no longer did.
void TestSettings::namensraeumeBleibenLesbar() {
  QFETCH(QByteArray, inhalt);
  TTestUmgebung u;
  // Clears the record of files already reported, so this test sees its own messages.
  TXMLPropStorage::VergissGemeldete();
  const QString datei = u.Pfad(QStringLiteral("Zeitfalke.xml"));
  QFile f(datei);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(inhalt);
  f.close();
  TXMLPropStorage s(QStringLiteral("Kalender"));
  s.setFileName(datei);
  QVERIFY(s.Restore());
  QCOMPARE(s.ReadString(QStringLiteral("kalDatname")), QStringLiteral("alt.db"));
  s.WriteString(QStringLiteral("kalDatname"), QStringLiteral("neu.db"));
  s.Save();
  TXMLPropStorage t(QStringLiteral("Kalender"));
  t.setFileName(datei);
  QVERIFY(t.Restore());
  QCOMPARE(t.ReadString(QStringLiteral("kalDatname")), QStringLiteral("neu.db"));
  QVERIFY(u.sink.meldungen.isEmpty());
  QVERIFY(!QFileInfo::exists(datei + QStringLiteral(".defekt")));
}

void TestSettings::defekteDatei_data() {
  QTest::addColumn<QByteArray>("inhalt");
  QTest::newRow("kein XML") << QByteArray("das ist \x01 kein xml");
  QTest::newRow("abgebrochen") << QByteArray("<?xml version=\"1.0\"?><CONFIG><Kalender kalDatn");
  QTest::newRow("anderes Wurzelelement") << QByteArray("<?xml version=\"1.0\"?><HTML/>");
  // An empty file counts as broken, unlike a missing one.
  QTest::newRow("leer") << QByteArray();
}

// Both storages fail to Restore, and the options keep their defaults.
void TestSettings::defekteDatei() {
  QFETCH(QByteArray, inhalt);
  TTestUmgebung u;
  TXMLPropStorage::VergissGemeldete();
  const QString datei = u.Pfad(QStringLiteral("Zeitfalke.xml"));
  QFile f(datei);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(inhalt);
  f.close();

  TXMLPropStorage k(QStringLiteral("Kalender")), fe(QStringLiteral("Feiertage"));
  k.setFileName(datei);
  fe.setFileName(datei);
  QVERIFY(!k.Restore());
  QVERIFY(!fe.Restore());
  u.opt->LadeOptionen(k);
  QCOMPARE(u.opt->sqlitelib(), QStringLiteral("sqlite3.dll"));
  // One box for the file, however many storages read it.
  const QStringList fehler = u.sink.Texte(TMeldungArt::Fehler);
  QCOMPARE(fehler.size(), 1);
  QVERIFY(fehler[0].startsWith(QStringLiteral("Fehler beim Laden der Einstellungen:\r\n")));
  // The message already names the .defekt file the content will move to, though that file is made
  // only on the next save.
  QVERIFY(fehler[0].contains(QStringLiteral("Zeitfalke.xml.defekt")));

  // Before the file is written again, the broken one is kept byte for byte.
  QVERIFY(!QFileInfo::exists(datei + QStringLiteral(".defekt")));
  // The save first moves the broken content aside unchanged, then writes a new file with the
  // options.
  u.opt->SpeichereOptionen(k);
  k.Save();
  QFile alt(datei + QStringLiteral(".defekt"));
  QVERIFY(alt.open(QIODevice::ReadOnly));
  QCOMPARE(alt.readAll(), inhalt);
  TXMLPropStorage neu(QStringLiteral("Kalender"));
  neu.setFileName(datei);
  QVERIFY(neu.Restore());
  QCOMPARE(neu.ReadString(QStringLiteral("libSqlite")), QStringLiteral("sqlite3.dll"));
  // The second storage now finds a good file and saves over it, so no .defekt.2 appears.
  fe.Save();  // the second storage finds a good file now
  QVERIFY(!QFileInfo::exists(datei + QStringLiteral(".defekt.2")));
}

void TestSettings::tiefeDatei_data() {
  // Counts the nested <e> elements added after Kalender; 31 levels pass and 32 are refused.
  QTest::addColumn<int>("ebenen");  // elements below CONFIG
  QTest::addColumn<bool>("gut");
  QTest::newRow("an der Grenze") << 31 << true;
  QTest::newRow("eine zu tief") << 32 << false;
  QTest::newRow("5000 Ebenen") << 5000 << false;
  QTest::newRow("400000 Ebenen") << 400000 << false;
}

// A deeply nested file once overflowed the stack when its tree was freed, and a merely deep
// one grew by four spaces per level on every save.
void TestSettings::tiefeDatei() {
  QFETCH(int, ebenen);
  QFETCH(bool, gut);
  TTestUmgebung u;
  TXMLPropStorage::VergissGemeldete();
  const QString datei = u.Pfad(QStringLiteral("Zeitfalke.xml"));
  // For ebenen = 2 the file is <CONFIG><Kalender kalDatname="tief.db"/><e><e></e></e></CONFIG>.
  QByteArray inhalt = "<CONFIG><Kalender kalDatname=\"tief.db\"/>";
  for (int i = 0; i < ebenen; ++i) inhalt += "<e>";
  for (int i = 0; i < ebenen; ++i) inhalt += "</e>";
  inhalt += "</CONFIG>";
  QFile f(datei);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(inhalt);
  f.close();

  TXMLPropStorage s(QStringLiteral("Kalender"));
  s.setFileName(datei);
  QCOMPARE(s.Restore(), gut);
  // A refused file gives no values, so kalDatname reads empty.
  QCOMPARE(s.ReadString(QStringLiteral("kalDatname")), gut ? QStringLiteral("tief.db") : QString());
  s.WriteString(QStringLiteral("kalDatname"), QStringLiteral("neu.db"));
  s.Save();
  if (gut) {
    QVERIFY(u.sink.meldungen.isEmpty());
    QVERIFY(!QFileInfo::exists(datei + QStringLiteral(".defekt")));
    return;
  }
  const QStringList fehler = u.sink.Texte(TMeldungArt::Fehler);
  QCOMPARE(fehler.size(), 1);
  QVERIFY2(fehler[0].contains(QStringLiteral("tiefer als 32 Ebenen")), qPrintable(fehler[0]));
  QFile alt(datei + QStringLiteral(".defekt"));
  QVERIFY(alt.open(QIODevice::ReadOnly));
  QCOMPARE(alt.readAll(), inhalt);
  // The rewritten file keeps only what the storage holds, so it is small however deep the old one
  // was.
  QVERIFY(QFileInfo(datei).size() < 1000);
  TXMLPropStorage neu(QStringLiteral("Kalender"));
  neu.setFileName(datei);
  QVERIFY(neu.Restore());
  QCOMPARE(neu.ReadString(QStringLiteral("kalDatname")), QStringLiteral("neu.db"));
}

// Whatever already carries the .defekt name, a dangling link included, is neither replaced nor
// written through: the broken file goes to the next free name.
void TestSettings::defektNichtDurchLink() {
  // A dangling link already named .defekt must not be replaced or followed: ziel is never created,
  // and the broken content goes to .defekt.2, which the message names.
  TTestUmgebung u;
  TXMLPropStorage::VergissGemeldete();
  const QString datei = u.Pfad(QStringLiteral("Zeitfalke.xml"));
  const QString ziel = u.Pfad(QStringLiteral("ziel"));
  QVERIFY(QFile::link(ziel, datei + QStringLiteral(".defekt")));
  QFile f(datei);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("kaputt");
  f.close();

  TXMLPropStorage s(QStringLiteral("Kalender"));
  s.setFileName(datei);
  QVERIFY(!s.Restore());
  QVERIFY(u.sink.Texte(TMeldungArt::Fehler)
              .value(0)
              .contains(QStringLiteral("Zeitfalke.xml.defekt.2")));
  s.Save();
  QVERIFY(!QFileInfo::exists(ziel));
  QCOMPARE(QFileInfo(datei + QStringLiteral(".defekt")).symLinkTarget(), ziel);
  QFile alt(datei + QStringLiteral(".defekt.2"));
  QVERIFY(alt.open(QIODevice::ReadOnly));
  QCOMPARE(alt.readAll(), QByteArray("kaputt"));
  TXMLPropStorage neu(QStringLiteral("Kalender"));
  neu.setFileName(datei);
  QVERIFY(neu.Restore());
}

void TestSettings::keineGewoehnlicheDatei_data() {
  QTest::addColumn<QString>("art");
  QTest::addColumn<QString>("grund");
  // Valid XML, but far more than a configuration: every storage parsed it whole at the start.
  QTest::newRow("zu groß") << "gross"
                           << "ist mit 5,0 MB zu groß (höchstens 4,0 MB).";
  QTest::newRow("Verweis auf /dev/zero") << "null"
                                         << "ist keine gewöhnliche Datei.";
  // The window's start waited for a writer for ever.
  QTest::newRow("FIFO") << "fifo"
                        << "ist keine gewöhnliche Datei.";
}

// A file that is no configuration by its kind or size is not read: told once with the reason,
// the defaults hold, and the next save keeps it aside and writes a proper file.
void TestSettings::keineGewoehnlicheDatei() {
  // Three kinds of file: a link to /dev/zero, a FIFO, and valid XML filled with lines of about
  // 1000 bytes until it reaches 5 MiB.
  QFETCH(QString, art);
  QFETCH(QString, grund);
  TTestUmgebung u;
  TXMLPropStorage::VergissGemeldete();
  const QString datei = u.Pfad(QStringLiteral("Zeitfalke.xml"));
  if (art == "null") {
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), datei));
  } else if (art == "fifo") {
    QCOMPARE(::mkfifo(QFile::encodeName(datei).constData(), 0600), 0);
  } else {
    QFile f(datei);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file's own libSqlite value would show if it were read; the default that appears proves
    // it was not.
    f.write("<?xml version=\"1.0\"?>\n<CONFIG>\n<Kalender libSqlite=\"gross.dll\"/>\n");
    while (f.size() < 5 * 1024 * 1024)
      f.write(QByteArray("<Fuell a=\"") + QByteArray(1000, 'x') + "\"/>\n");
    f.write("</CONFIG>\n");
  }
  TXMLPropStorage k(QStringLiteral("Kalender")), fe(QStringLiteral("Feiertage"));
  k.setFileName(datei);
  fe.setFileName(datei);
  QVERIFY(!k.Restore());
  QVERIFY(!fe.Restore());
  u.opt->LadeOptionen(k);
  QCOMPARE(u.opt->sqlitelib(), QStringLiteral("sqlite3.dll"));
  const QStringList fehler = u.sink.Texte(TMeldungArt::Fehler);
  QCOMPARE(fehler.size(), 1);
  QVERIFY2(fehler[0].contains("„" + datei + "“ " + grund), qPrintable(fehler[0]));
  u.opt->SpeichereOptionen(k);
  k.Save();
  // Save moves the original aside as it is: the link stays a link and the FIFO stays a FIFO. A
  // regular file is written in its place.
  QCOMPARE(QFileInfo(datei + QStringLiteral(".defekt")).isSymLink(), art == "null");
  struct stat st {};
  // lstat is used so a link is inspected itself, not its target.
  QCOMPARE(::lstat(QFile::encodeName(datei + QStringLiteral(".defekt")).constData(), &st), 0);
  QCOMPARE(S_ISFIFO(st.st_mode), art == "fifo");
  QVERIFY(QFileInfo(datei).isFile() && !QFileInfo(datei).isSymLink());
  TXMLPropStorage neu(QStringLiteral("Kalender"));
  neu.setFileName(datei);
  QVERIFY(neu.Restore());
  QCOMPARE(neu.ReadString(QStringLiteral("libSqlite")), QStringLiteral("sqlite3.dll"));
}

// The configuration says whether there are backups and where: with the umask 000 it was
// written 0666 in 0777 folders, for anyone to change. Ours are the user's alone.
void TestSettings::eigeneDateienOhneUmask() {
  TTestUmgebung u;
  const QByteArray alt = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", u.Pfad(QStringLiteral("cfg")).toUtf8());
  // With umask 0 the resulting modes come from the code alone. The old mask is put back before any
  // check can return.
  const mode_t maske = ::umask(0);
  const QString ordner = u.opt->AppRoaming();
  TXMLPropStorage s(QStringLiteral("Kalender"));
  s.setFileName(TOptionClass::KonfigPfad(ordner));
  s.WriteString(QStringLiteral("kalDatname"), QStringLiteral("a.db"));
  s.Save();
  // A file the user (or an older version) left open to all is closed on the next save.
  QVERIFY(QFile::setPermissions(s.FileName(), QFileDevice::Permissions(0x6666)));
  s.Save();
  ::umask(maske);
  qputenv("XDG_CONFIG_HOME", alt);
  QCOMPARE(ordner, u.Pfad(QStringLiteral("cfg/quarzo/Zeitfalke")));
  QVERIFY(u.sink.meldungen.isEmpty());
  // Returns the permission bits of the path itself without following links, or -1 if lstat fails.
  const auto modus = [](const QString& p) {
    struct stat st {};
    return ::lstat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
  };
  QCOMPARE(modus(u.Pfad(QStringLiteral("cfg/quarzo"))), 0700);
  QCOMPARE(modus(ordner), 0700);
  QCOMPARE(modus(s.FileName()), 0600);
}

// Either the parent folder or the program's own folder is the link.
void TestSettings::konfigOrdnerNichtUnserer_data() {
  QTest::addColumn<QString>("verweis");  // which of our folders is a link
  QTest::newRow("quarzo") << "cfg/quarzo";
  QTest::newRow("Zeitfalke") << "cfg/quarzo/Zeitfalke";
}

// A link in place of one of our folders is refused with a clear reason: the configuration would
// be written wherever it points, another user's folder included.
void TestSettings::konfigOrdnerNichtUnserer() {
  // fremd is made 01777, open to all with the sticky bit. The test then checks that its contents
  // and its mode are both untouched.
  QFETCH(QString, verweis);
  TTestUmgebung u;
  const QString fremd = u.Pfad(QStringLiteral("fremd"));
  QVERIFY(QDir().mkpath(fremd));
  QCOMPARE(::chmod(QFile::encodeName(fremd).constData(), 01777), 0);
  QVERIFY(QDir().mkpath(QFileInfo(u.Pfad(verweis)).absolutePath()));
  QVERIFY(QFile::link(fremd, u.Pfad(verweis)));
  const QByteArray alt = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", u.Pfad(QStringLiteral("cfg")).toUtf8());
  const QString ordner = u.opt->AppRoaming();
  qputenv("XDG_CONFIG_HOME", alt);
  QCOMPARE(ordner, QString());
  const QStringList fehler = u.sink.Texte(TMeldungArt::Fehler);
  QCOMPARE(fehler.size(), 1);
  QVERIFY2(fehler[0].startsWith("Fehler beim Erzeugen des Config-Verzeichnisses.\r\nDer Ordner „" +
                                u.Pfad(verweis) + "“ ist ein symbolischer Verweis."),
           qPrintable(fehler[0]));
  QVERIFY(QDir(fremd).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(fremd).constData(), &st), 0);
  QCOMPARE(int(st.st_mode & 07777), 01777);
}

// An empty attribute falls back to the default library name; a full path is kept as given.
void TestSettings::libSqlite_data() {
  QTest::addColumn<QString>("wert");
  QTest::addColumn<QString>("lib");
  QTest::newRow("leer") << ""
                        << "sqlite3.dll";
  QTest::newRow("voller Pfad") << "/lib64/libsqlite3.so.0.8.6"
                               << "/lib64/libsqlite3.so.0.8.6";
}

void TestSettings::libSqlite() {
  QFETCH(QString, wert);
  QFETCH(QString, lib);
  TTestUmgebung u;
  const QString datei = u.Pfad(QStringLiteral("Zeitfalke.xml"));
  QFile f(datei);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(QStringLiteral("<?xml version=\"1.0\"?><CONFIG><Kalender libSqlite=\"%1\"/></CONFIG>")
              .arg(wert)
              .toUtf8());
  f.close();
  TXMLPropStorage s(QStringLiteral("Kalender"));
  s.setFileName(datei);
  QVERIFY(s.Restore());
  u.opt->LadeOptionen(s);
  QCOMPARE(u.opt->sqlitelib(), lib);
}

// Between two looks at the clock only the total gets through; a stop is final.
void TestSettings::fortschritt() {
  // TZeige records every report shown and returns false on the haltBei-th one, counting from 1.
  struct TZeige : TFortschritt {
    QStringList gezeigt;
    int haltBei = -1;
    bool Zeige(const QString& text, qint64 getan, qint64 gesamt) override {
      gezeigt << QStringLiteral("%1 %2/%3").arg(text).arg(getan).arg(gesamt);
      return gezeigt.size() != haltBei;
    }
  } f;
  // With a very long interval, only the start line that Beginne shows and the final total get
  // through. The thousand reports in between show nothing, and reporting the total again adds
  // nothing.
  TFortschritt::setTakt(1000000000);
  f.Beginne(QStringLiteral("a"), 1000);
  for (qint64 i = 1; i <= 1000; ++i) QVERIFY(f.Melde(i));
  QVERIFY(f.Melde(1000));
  QCOMPARE(f.gezeigt, (QStringList{"a 0/1000", "a 1000/1000"}));
  // Steps of one: the total arrives all the same.
  f.gezeigt.clear();
  f.Beginne(QStringLiteral("b"), 3);
  for (int i = 0; i < 3; ++i) QVERIFY(f.Weiter());
  QCOMPARE(f.gezeigt, (QStringList{"b 0/3", "b 3/3"}));

  // With interval 0 every MeldeSelten is shown: "c" gives three lines, one from Beginne and one
  // per call.
  TFortschritt::setTakt(0);
  f.gezeigt.clear();
  f.Beginne(QStringLiteral("c"), 0);
  QVERIFY(f.MeldeSelten(0));
  QVERIFY(f.MeldeSelten(0));
  QCOMPARE(f.gezeigt, (QStringList{"c 0/0", "c 0/0", "c 0/0"}));
  // The fourth line returns false, and the job counts as stopped from then on.
  f.haltBei = 4;
  QVERIFY(!f.MeldeSelten(0));
  QVERIFY(f.Abgebrochen());
  // Nothing is shown any more, and every report says stop.
  f.Beginne(QStringLiteral("d"), 10);
  QVERIFY(!f.Melde(10));
  QVERIFY(!f.Weiter());
  QCOMPARE(f.gezeigt.size(), 4);
  TFortschritt::setTakt(50);

  // Without one, a job reports to nobody and goes on.
  TFortschritt still;
  still.Beginne(QStringLiteral("e"), 5);
  QVERIFY(still.Melde(5));
}

// Letting a job go never waits for it: it may not be scheduled for seconds. It notices the
// stop later on its own and then undoes what it left; a job that is done is simply joined.
void TestSettings::hintergrundLosgelassen() {
  // Held in shared_ptr because the thread may outlive this block; each lambda owns a copy.
  auto freigabe = std::make_shared<std::atomic<bool>>(false);
  auto sahStopp = std::make_shared<std::atomic<bool>>(false);
  auto aufgeraeumt = std::make_shared<std::atomic<bool>>(false);
  {
    // The job spins until released, then records whether it had been told to stop.
    THintergrundFaden f("zf-test", [freigabe, sahStopp](const std::atomic<bool>& abbruch) {
      while (!*freigabe) std::this_thread::yield();
      *sahStopp = abbruch.load();
    });
    // LasseLos returns while the job still runs, before the cleanup has run; both happen later
    // once freigabe is set.
    f.LasseLos([aufgeraeumt] { *aufgeraeumt = true; });
    QVERIFY(THintergrundFaden::LaufenNoch());
    QVERIFY(!*aufgeraeumt);
  }
  *freigabe = true;
  // QTRY_VERIFY polls until the released job has finished and run its cleanup.
  QTRY_VERIFY(!THintergrundFaden::LaufenNoch());
  QVERIFY(*sahStopp);
  QVERIFY(*aufgeraeumt);

  // Done before it is let go: joined, and what undoes it runs on the caller's thread.
  THintergrundFaden f("zf-test", [](const std::atomic<bool>&) {});
  QTRY_VERIFY(f.Fertig());
  const auto hier = std::this_thread::get_id();
  std::thread::id wo;
  f.LasseLos([&wo] { wo = std::this_thread::get_id(); });
  QCOMPARE(wo, hier);
  QVERIFY(!THintergrundFaden::LaufenNoch());
}

// Partial files of processes of this computer that no longer run go; those of a running
// process, of another computer, and files that only look alike stay.
void TestSettings::teileAufraeumen() {
  QTemporaryDir d;
  const QString name = TeilName(d.path(), QStringLiteral("k.db"));
  QVERIFY(QFileInfo(name).fileName().startsWith(QStringLiteral(".k.db-")));
  // This computer as the name carries it.
  const QString rechner = QFileInfo(name).fileName().section(u'-', -3, -3);
  QVERIFY(!rechner.isEmpty());
  const QString tot = QStringLiteral("4294967295");
  // These three names carry this computer and, in the process field, a value the code treats as no
  // running process. They are removed, the -journal companion included.
  const QStringList weg{QStringLiteral(".sicherung-%1-%2-1a2b.teil").arg(rechner, tot),
                        QStringLiteral(".sicherung-%1-%2-1a2b.teil-journal").arg(rechner, tot),
                        QStringLiteral(".mein-kalender.db-%1-%2-ff.teil").arg(rechner, tot)};
  // These stay: the name of this process, another computer's file, this computer with the current
  // pid, a name without the process field, and ordinary files.
  const QStringList bleibt{QFileInfo(name).fileName(),
                           QStringLiteral(".sicherung-anderer_rechner-%1-1a2b.teil").arg(tot),
                           QStringLiteral(".sicherung-%1-%2-1a2b.teil")
                               .arg(rechner, QString::number(QCoreApplication::applicationPid())),
                           QStringLiteral(".sicherung-%1.teil").arg(tot),
                           QStringLiteral("k.db"),
                           QStringLiteral("2026-12-17_09-15-22-008.db")};
  for (const QString& n : weg + bleibt) {
    QFile f(d.filePath(n));
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  // RaeumeTeileAuf returns how many files it removed, here three.
  QCOMPARE(RaeumeTeileAuf(d.path()), int(weg.size()));
  QStringList da = QDir(d.path()).entryList(QDir::Files | QDir::Hidden);
  QStringList erwartet = bleibt;
  da.sort();
  erwartet.sort();
  QCOMPARE(da, erwartet);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
