/*
 * Tests the calendar's lock file, the finding and merging of conflict copies beside the calendar,
 * the detection of outside changes to the open file, writing after the file was renamed over,
 * read-only opening and the journal mode. Fremd changes a file through a separate SQLite
 * connection, so each change reaches the disk the way another program's would. FremdeSperre writes
 * a lock in the same line format the lock class writes itself. TSyncKalender redirects
 * XDG_DATA_HOME into the test's directory for its lifetime, so backups and kept conflict copies
 * land there and the variable is restored afterwards. Each slot builds its own calendar, so the
 * tests share no files.
 */
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTest>
#include <QTimeZone>

#include "core/backup/sicherung.h"
#include "core/calendarfile/sqldump.h"
#include "core/calendarfile/sqltexte.h"
#include "core/store/kontaktspeicher.h"
#include "core/sync/kalendersperre.h"
#include "core/sync/zusammenfuehren.h"
#include "testkalender.h"

namespace {
// A fixed UTC instant used as "now", so names built from it, such as that of a kept conflict copy,
// are known in advance and the same on every run.
const QDateTime JETZT(QDate(2026, 12, 16), QTime(12, 0), QTimeZone::utc());

// Runs statements on a connection of its own, as another program would.
void Fremd(const QString& datei, const QString& sql) {
  // Any failure, in opening or in a statement, ends the whole test run with SQLite's message; each
  // statement commits on its own, and the connection is closed before returning, so the change is
  // on disk before the code under test looks.
  sqlite3* h = nullptr;
  if (sqlite3_open(QFile::encodeName(datei).constData(), &h) != SQLITE_OK ||
      sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
    qFatal("%s", sqlite3_errmsg(h));
  sqlite3_close(h);
}

// Ordered by TAGINDEX so that two reads compare as lists; Zeilen returns each row as its columns
// joined by "|", as the expected strings below show.
const QString EINTRAEGE =
    QStringLiteral("SELECT TAGINDEX, DATUM, KATEGORIE, EREIGNIS FROM TAGEBUCH ORDER BY TAGINDEX");

// A lock file as another computer's program leaves it.
void FremdeSperre(const QString& kalender, const QByteArray& rechner, qint64 pid = 4711) {
  // Truncate makes the written content replace any lock already there, such as the one a test's
  // own holder took.
  QFile f(TKalenderSperre::Pfad(kalender));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("no lock file");
  f.write(QByteArray::number(pid) + "\nzeitfalke\n" + rechner +
          "\n0123456789abcdef0123456789abcdef\n00000000-0000-0000-0000-000000000000\n");
}

// The calendar k.db with backups of its own and a conflict copy beside it.
struct TSyncKalender : TKalender {
  // altDaten is initialised from the old value before the body overwrites it; the destructor puts
  // it back, so later tests see the environment as it was.
  TSyncKalender() : altDaten(qgetenv("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", Pfad(QStringLiteral("daten")).toUtf8());
  }
  ~TSyncKalender() { qputenv("XDG_DATA_HOME", altDaten); }
  QByteArray altDaten;
};
}  // namespace

class TestSync : public QObject {
  Q_OBJECT

 private slots:
  void sperre();
  void fremdeSperre();
  void sperreEinesToten();
  void sperrInhaberLesbar_data();
  void sperrInhaberLesbar();
  void konfliktkopienFinden_data();
  void konfliktkopienFinden();
  void zusammenfuehren();
  void zusammenfuehrenKeinKalender();
  void zusammenfuehrenFehler_data();
  void zusammenfuehrenFehler();
  void ersetztUndGeschrieben();
  void schreibenNachUmbenennen();
  void nurLesen();
  void keinWal();
};

void TestSync::sperre() {
  TKalender k;
  {
    TKalenderSperre s(k.Datei());
    QCOMPARE(s.Nimm(), TKalenderSperre::TErgebnis::Genommen);
    QVERIFY(QFileInfo::exists(k.Datei() + ".lock"));
    QVERIFY(s.NochUnsere());
    // A second holder in this process is refused like any other.
    TKalenderSperre zweite(k.Datei());
    QCOMPARE(zweite.Nimm(), TKalenderSperre::TErgebnis::Belegt);
    // Inhaber reads back what the first holder wrote: this process id, this host and a valid start
    // time.
    const TSperrInhaber i = zweite.Inhaber();
    QVERIFY(i.gueltig);
    QCOMPARE(i.pid, qint64(QCoreApplication::applicationPid()));
    QCOMPARE(i.rechner, QSysInfo::machineHostName());
    QVERIFY(i.seit.isValid());
    QVERIFY(TKalenderSperre::InhaberText(k.Datei(), i).contains("auf diesem Rechner"));
    // Live and of this computer: never taken over.
    QCOMPARE(zweite.Uebernimm(), TKalenderSperre::TErgebnis::Belegt);
    QVERIFY(s.NochUnsere());
  }
  // Leaving the block destroys both holders and the file is gone, so destruction releases the lock
  // without a call to Gib.
  QVERIFY(!QFileInfo::exists(k.Datei() + ".lock"));

  // Taken away, or replaced by a sync client: no longer ours, and the other lock stays.
  TKalenderSperre s(k.Datei());
  QCOMPARE(s.Nimm(), TKalenderSperre::TErgebnis::Genommen);
  QFile::remove(k.Datei() + ".lock");
  // Once the file is removed, or replaced by another computer's content, the holder no longer
  // counts as owner, so ownership is judged from the file and not only from having taken it.
  QVERIFY(!s.NochUnsere());
  FremdeSperre(k.Datei(), "laptop");
  QVERIFY(!s.NochUnsere());
  // Gib from a holder that lost its lock leaves the other lock file in place; the following Nimm
  // confirms that lock still holds.
  s.Gib();
  QVERIFY(QFileInfo::exists(k.Datei() + ".lock"));
  QCOMPARE(s.Nimm(), TKalenderSperre::TErgebnis::Belegt);
}

void TestSync::fremdeSperre() {
  TKalender k;
  FremdeSperre(k.Datei(), "laptop");
  {
    QFile f(k.Datei() + ".lock");
    QVERIFY(f.open(QIODevice::ReadWrite));
    // The lock's modification time is set back so it looks old; it is still refused, and
    // InhaberText reports this time as the start.
    QVERIFY(f.setFileTime(QDateTime(QDate(2026, 12, 1), QTime(8, 30)),
                          QFileDevice::FileModificationTime));
  }
  TKalenderSperre s(k.Datei());
  // Old or not, another computer's lock holds until the user says otherwise.
  QCOMPARE(s.Nimm(), TKalenderSperre::TErgebnis::Belegt);
  QCOMPARE(TKalenderSperre::InhaberText(k.Datei(), s.Inhaber()),
           QStringLiteral("Der Kalender „k.db“ ist seit 01.12.2026, 08:30 Uhr auf dem Rechner "
                          "„laptop“ mit zeitfalke (Prozess 4711) zum Schreiben geöffnet."));
  // Uebernimm is the user's override: it takes the lock anyway and rewrites it with this host.
  QCOMPARE(s.Uebernimm(), TKalenderSperre::TErgebnis::Genommen);
  QCOMPARE(s.Inhaber().rechner, QSysInfo::machineHostName());
}

void TestSync::sperreEinesToten() {
  TKalender k;
  // Written by a process of this computer that has ended (a pid above any in use).
  {
    QFile f(TKalenderSperre::Pfad(k.Datei()));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The lock names this host with its own machine and boot ids but a pid no process has, so Nimm
    // takes it over without asking and writes this process's pid.
    f.write("2147480000\nzeitfalke\n" + QSysInfo::machineHostName().toUtf8() + "\n" +
            QSysInfo::machineUniqueId() + "\n" + QSysInfo::bootUniqueId() + "\n");
  }
  TKalenderSperre s(k.Datei());
  QCOMPARE(s.Nimm(), TKalenderSperre::TErgebnis::Genommen);
  QCOMPARE(s.Inhaber().pid, qint64(QCoreApplication::applicationPid()));
}

// What another computer or anyone with access to the folder wrote as a name is shown without
// control characters (no escape sequence reaches a terminal) and cut to a sane length.
void TestSync::sperrInhaberLesbar_data() {
  QTest::addColumn<QByteArray>("inhalt");
  QTest::addColumn<QString>("programm");
  QTest::addColumn<QString>("rechner");
  // Only the control characters are removed; the printable rest of each sequence stays, so
  // "]0;Titel" and "[31m" remain visible in the names.
  QTest::newRow("Escape-Folgen") << QByteArray(
                                        "4711\nzeit\x1b]0;Titel\x07"
                                        "falke\nlap\x1b[31mtop\n")
                                 << "zeit]0;Titelfalke"
                                 << "lap[31mtop";
  // The carriage return before each line end is dropped, not kept at the end of the name.
  QTest::newRow("Zeilenenden CR LF") << QByteArray("4711\r\nzeitfalke\r\nlaptop\r\n") << "zeitfalke"
                                     << "laptop";
  QTest::newRow("Richtungszeichen") << QByteArray(
                                           "4711\nzeit\xe2\x80\xae"
                                           "eklaf\nlaptop\n")
                                    << "zeiteklaf"
                                    << "laptop";
  // A 3000-character host is cut to its first 64 characters followed by an ellipsis character; the
  // program line is left as it is.
  QTest::newRow("überlang") << "4711\nzeitfalke\n" + QByteArray(3000, 'x') + "\n"
                            << "zeitfalke" << QString(64, 'x') + QChar(0x2026);
}

void TestSync::sperrInhaberLesbar() {
  QFETCH(QByteArray, inhalt);
  QFETCH(QString, programm);
  QFETCH(QString, rechner);
  TKalender k;
  {
    QFile f(TKalenderSperre::Pfad(k.Datei()));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(inhalt);
  }
  TKalenderSperre s(k.Datei());
  // Each row's lock is held by someone else, yet it is still read as a valid holder with pid 4711.
  QCOMPARE(s.Nimm(), TKalenderSperre::TErgebnis::Belegt);
  const TSperrInhaber i = s.Inhaber();
  QVERIFY(i.gueltig);
  QCOMPARE(i.pid, qint64(4711));
  QCOMPARE(i.programm, programm);
  QCOMPARE(i.rechner, rechner);
  // The user-facing text quotes the cleaned names, so nothing removed above reaches it either.
  QVERIFY(TKalenderSperre::InhaberText(k.Datei(), i).contains("„" + rechner + "“ mit " + programm));
}

void TestSync::konfliktkopienFinden_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("kopie");
  // The recognised patterns put the calendar's base name first; the negative rows differ in base
  // name ("kk"), in extension, or use a name not marked as a conflict.
  QTest::newRow("Dropbox") << "k (Hans's conflicted copy 2026-12-16).db" << true;
  QTest::newRow("Nextcloud") << "k (conflicted copy 2026-12-16 101502).db" << true;
  QTest::newRow("Syncthing") << "k.sync-conflict-20261216-101502-ABCDEFG.db" << true;
  QTest::newRow("anderer Kalender") << "kk (conflicted copy 2026-12-16 101502).db" << false;
  QTest::newRow("andere Endung") << "k (conflicted copy 2026-12-16).sqlite" << false;
  QTest::newRow("Sicherung") << "k-kopie.db" << false;
}

void TestSync::konfliktkopienFinden() {
  QFETCH(QString, name);
  QFETCH(bool, kopie);
  TKalender k;
  k.store.SchliesseKalender();
  QVERIFY(QFile::copy(k.Datei(), k.Pfad(name)));
  // Named like one but no calendar: not offered.
  QFile fremd(k.Pfad("k (conflicted copy 2026-12-17).db"));
  QVERIFY(fremd.open(QIODevice::WriteOnly));
  fremd.write("kein Kalender");
  fremd.close();
  // The result is exactly one path when the row's name is a conflict copy, otherwise empty.
  QCOMPARE(FindeKonfliktkopien(k.Datei()), kopie ? QStringList{k.Pfad(name)} : QStringList{});
}

void TestSync::zusammenfuehren() {
  TSyncKalender k;
  k.Eintrag(QDate(2026, 12, 1), 2, "beide");
  k.Eintrag(QDate(2026, 12, 2), 3, "doppelt");
  k.store.SchliesseKalender();
  const QString kopie = k.Pfad("k (conflicted copy 2026-12-16).db");
  QVERIFY(QFile::copy(k.Datei(), kopie));
  // Each side went on alone: the copy got two new entries (one of them twice), another
  // "doppelt" and a contact; the calendar one entry of its own.
  Fremd(kopie,
        "INSERT INTO TAGEBUCH VALUES(3,'2026-12-03',1,'nur Kopie');"
        "INSERT INTO TAGEBUCH VALUES(4,'2026-12-03',1,'nur Kopie');"
        "INSERT INTO TAGEBUCH VALUES(5,'2026-12-02',3,'doppelt');"
        "INSERT INTO TAGEBUCH VALUES(6,'2026-12-04',22,'Jahrestag');"
        "INSERT INTO KONTAKTE VALUES(1,'Muster','Erika',1,NULL,'Notiz',1,0,NULL,NULL,NULL,NULL,"
        "NULL,NULL,NULL);");
  // The calendar's own new row takes index 3 too, the same index as the copy's first "nur Kopie",
  // so indexes alone cannot tell the sides apart.
  Fremd(k.Datei(), "INSERT INTO TAGEBUCH VALUES(3,'2026-12-05',4,'nur Kalender');");
  // vorher is read after both sides changed, so the comparison below proves the calendar's rows
  // survive the merge unchanged.
  const QStringList vorher = Zeilen(k.Datei(), EINTRAEGE);

  QVERIFY(k.store.OeffneKalender());
  const TZusammenfuehrung z = FuehreZusammen(kdmod->kalConn(), kdmod->kalQry(), kopie);
  // Of the copy's six rows, the two it shares with the calendar are skipped; both identical "nur
  // Kopie" rows are taken, and of its two "doppelt" rows one matches the calendar's and one is
  // taken, giving 4.
  QCOMPARE(z.eintraege, 4);
  QCOMPARE(z.kontakte, 1);
  QCOMPARE(ZusammenfuehrungText(z, kopie),
           QStringLiteral("Aus „k (conflicted copy 2026-12-16).db“ übernommen: 4 Einträge und 1 "
                          "Kontakte. Im Kalender wurde nichts geändert oder gelöscht."));
  // Nothing of the calendar changed; the new ones follow with the next indexes.
  const QStringList neu{"4|2026-12-03|1|nur Kopie", "5|2026-12-03|1|nur Kopie",
                        "6|2026-12-02|3|doppelt", "7|2026-12-04|22|Jahrestag"};
  // The calendar's highest index is 3, so the four taken rows get 4 to 7 in the copy's order, each
  // keeping its date, category and text.
  QCOMPARE(Zeilen(k.Datei(), EINTRAEGE), vorher + neu);
  QCOMPARE(Zeilen(k.Datei(), "SELECT KONINDEX, KNAME, KVORN, KGEB IS NULL FROM KONTAKTE"),
           QStringList{"1|Muster|Erika|1"});
  // Merged again: nothing more.
  const TZusammenfuehrung nochmal = FuehreZusammen(kdmod->kalConn(), kdmod->kalQry(), kopie);
  // The four rows already taken are recognised although their indexes now differ from the copy's.
  QCOMPARE(nochmal.eintraege, 0);
  QCOMPARE(nochmal.kontakte, 0);
  QCOMPARE(Zeilen(k.Datei(), EINTRAEGE).size(), 7);
  // The copy is no longer attached: the calendar takes normal writes.
  QVERIFY(k.Eintrag(QDate(2026, 12, 6), 1, "danach") == 8);

  // The copy is moved, not copied, into the backup folder; its new name is "konflikt-", the given
  // time down to milliseconds, and the old file name.
  const QString verwahrt = VerwahreKonfliktkopie(kopie, k.Datei(), JETZT);
  QVERIFY(!QFileInfo::exists(kopie));
  QCOMPARE(QFileInfo(verwahrt).fileName(),
           QStringLiteral("konflikt-2026-12-16_12-00-00-000-k (conflicted copy 2026-12-16).db"));
  QCOMPARE(QFileInfo(verwahrt).absolutePath(), SicherungsOrdner(k.Datei()));
  // Kept apart from the backups: neither listed nor rotated away.
  QVERIFY(ListeSicherungen(k.Datei()).isEmpty());
  Rotiere(SicherungsOrdner(k.Datei()), {}, JETZT.addYears(3));
  QVERIFY(QFileInfo::exists(verwahrt));
}

void TestSync::zusammenfuehrenKeinKalender() {
  TKalender k;
  const QString fremd = k.Pfad("fremd.db");
  // A SQLite file with a TAGEBUCH table but without the calendar's header ids is refused by name;
  // the checksum shows the calendar was not written.
  Fremd(fremd, "CREATE TABLE TAGEBUCH(x);");
  const QByteArray vorher = Pruefsumme(k.Datei());
  try {
    FuehreZusammen(kdmod->kalConn(), kdmod->kalQry(), fremd);
    QFAIL("merged a file that is no calendar");
  } catch (const EZfFehler& e) {
    QCOMPARE(e.text(), QStringLiteral("„%1“ ist kein Kalender von Zeitfalke.").arg(fremd));
  }
  QCOMPARE(Pruefsumme(k.Datei()), vorher);
}

// A copy that cannot be merged is refused in German, naming what is wrong, and the calendar
// keeps every byte: a copy of another make (a column or a table missing, a row without a value
// the calendar requires) and the calendar itself under a second name (a hard link).
void TestSync::zusammenfuehrenFehler_data() {
  // Each broken copy starts with the calendar's two header ids, so it gets past the identity check
  // of zusammenfuehrenKeinKalender and fails on the fault its row is about.
  const QString kennung = QStringLiteral("PRAGMA application_id=%1;PRAGMA user_version=%2;")
                              .arg(ProgrammID)
                              .arg(NutzerID);
  const QString tagebuch = QStringLiteral(
      "CREATE TABLE TAGEBUCH(TAGINDEX INTEGER PRIMARY KEY,DATUM DATE,KATEGORIE INT,EREIGNIS "
      "TEXT);");
  QTest::addColumn<QString>("sql");
  QTest::addColumn<QString>("meldung");
  QTest::newRow("Spalte fehlt") << kennung +
                                       "CREATE TABLE TAGEBUCH(TAGINDEX INTEGER PRIMARY "
                                       "KEY,DATUM DATE,KATEGORIE INT);"
                                << "Der Tabelle TAGEBUCH der Kopie fehlt die Spalte EREIGNIS: Die "
                                   "Kopie ist anders aufgebaut als der Kalender.";
  QTest::newRow("Tabelle fehlt") << kennung + tagebuch
                                 << "Der Kopie fehlt die Tabelle KONTAKTE: Die Kopie ist anders "
                                    "aufgebaut als der Kalender.";
  QTest::newRow("Wert fehlt")
      << kennung + tagebuch + SQLKonCreate() + "INSERT INTO TAGEBUCH VALUES(1,NULL,1,'ohne Datum');"
      << "In der Tabelle TAGEBUCH der Kopie hat eine Zeile keinen Wert in der Spalte DATUM, die "
         "der Kalender verlangt.";
  // Rows the dump import would refuse, and tables that run the copy's own code when read: a
  // recursive view never ends.
  const QString kontakte = SQLKonCreate();
  const QString echt = kennung + SQLTagCreate() + kontakte;
  // Columns without a declared type keep values as stored, so an integer date or a blob category
  // reaches the merge unconverted.
  const QString ohneTyp =
      kennung + "CREATE TABLE TAGEBUCH(TAGINDEX INTEGER PRIMARY KEY,DATUM,KATEGORIE,EREIGNIS);" +
      kontakte;
  QTest::newRow("Datum Wort") << echt + "INSERT INTO TAGEBUCH VALUES(4,'gestern',1,'x');"
                              << "Eintrag 4 der Kopie: „gestern“ ist kein Datum des Kalenders "
                                 "(JJJJ-MM-TT). Es wurde nichts übernommen.";
  // A valid row comes before the bad one and the message says nothing was taken: the copy is
  // rejected as a whole, not row by row.
  QTest::newRow("Datum unmöglich")
      << echt +
             "INSERT INTO TAGEBUCH VALUES(1,'2026-12-01',2,'bleibt');"
             "INSERT INTO TAGEBUCH VALUES(5,'2020-13-45',1,'x');"
      << "Eintrag 5 der Kopie: „2020-13-45“ ist kein Datum des Kalenders (JJJJ-MM-TT). Es wurde "
         "nichts übernommen.";
  QTest::newRow("Datum Zahl") << ohneTyp + "INSERT INTO TAGEBUCH VALUES(6,20201231,1,'x');"
                              << "Eintrag 6 der Kopie: „20201231“ ist kein Datum des Kalenders "
                                 "(JJJJ-MM-TT). Es wurde nichts übernommen.";
  // 23 is one above the highest category the message allows.
  QTest::newRow("Kategorie 23") << echt + "INSERT INTO TAGEBUCH VALUES(7,'2026-12-03',23,'x');"
                                << "Eintrag 7 der Kopie: Die Kategorie 23 liegt nicht zwischen 1 "
                                   "und 22. Es wurde nichts übernommen.";
  QTest::newRow("Kategorie Blob")
      << ohneTyp + "INSERT INTO TAGEBUCH VALUES(8,'2026-12-03',X'41',  'x');"
      << "Eintrag 8 der Kopie: Die Kategorie A liegt nicht zwischen 1 und 22. Es wurde nichts "
         "übernommen.";
  // The view would never finish if read, so the copy must be refused from its schema before any of
  // its rows is read.
  QTest::newRow("Sicht endlos")
      << kennung +
             "CREATE VIEW TAGEBUCH AS WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
             "FROM r) SELECT i AS TAGINDEX, '2026-01-01' AS DATUM, 1 AS KATEGORIE, 'x' AS "
             "EREIGNIS FROM r;" +
             kontakte
      << "In der Kopie ist TAGEBUCH keine gewöhnliche Tabelle: Die Kopie ist anders aufgebaut "
         "als der Kalender.";
  // Reading the computed column would build a blob of a billion bytes; like the view, it is
  // refused from the schema alone.
  QTest::newRow("Spalte berechnet")
      << kennung +
             "CREATE TABLE TAGEBUCH(TAGINDEX INTEGER PRIMARY KEY,DATUM DATE,KATEGORIE INT,"
             "EREIGNIS TEXT AS (zeroblob(1000000000)));" +
             kontakte + "INSERT INTO TAGEBUCH VALUES(1,'2026-12-01',2);"
      << "Die Spalte EREIGNIS der Tabelle TAGEBUCH der Kopie wird berechnet: Die Kopie ist anders "
         "aufgebaut als der Kalender.";
  // An empty sql marks this row: the test body then creates the copy as a hard link to the
  // calendar instead of running statements.
  QTest::newRow("harter Link") << QString()
                               << "„{KOPIE}“ ist der Kalender selbst, nur unter einem anderen "
                                  "Namen; es gibt nichts zusammenzuführen.";
}

void TestSync::zusammenfuehrenFehler() {
  QFETCH(QString, sql);
  QFETCH(QString, meldung);
  TKalender k;
  k.Eintrag(QDate(2026, 12, 1), 2, "bleibt");
  const QString kopie = k.Pfad("k (conflicted copy 2026-12-16).db");
  if (sql.isEmpty())
    QCOMPARE(::link(QFile::encodeName(k.Datei()).constData(), QFile::encodeName(kopie).constData()),
             0);
  else
    Fremd(kopie, sql);
  // The checksum is taken after the copy exists, so only the merge could change the calendar
  // afterwards.
  const QByteArray vorher = Pruefsumme(k.Datei());
  try {
    FuehreZusammen(kdmod->kalConn(), kdmod->kalQry(), kopie);
    QFAIL("merged a copy that cannot be merged");
  } catch (const EZfFehler& e) {
    // replace fills in the copy's path, which only the test body knows.
    QCOMPARE(e.text(), meldung.replace("{KOPIE}", kopie));
  }
  QCOMPARE(Pruefsumme(k.Datei()), vorher);
  // Nothing stays attached: the calendar takes the next write.
  QCOMPARE(k.Eintrag(QDate(2026, 12, 2), 1, "danach"), 2);
}

void TestSync::ersetztUndGeschrieben() {
  TKalender k;
  k.Eintrag(QDate(2026, 12, 1), 1, "eins");
  QSqlDatabase db = kdmod->kalConn();
  using A = Tkdmod::TDateiAenderung;
  // Our own commit is no change from outside.
  QCOMPARE(Tkdmod::Veraendert(db), A::Keine);
  Fremd(k.Datei(), "INSERT INTO TAGEBUCH VALUES(9,'2026-12-01',1,'fremd');");
  // A commit by another connection counts as written; Merke then takes the current state as the
  // new baseline.
  QCOMPARE(Tkdmod::Veraendert(db), A::Geschrieben);
  Tkdmod::Merke(db);
  QCOMPARE(Tkdmod::Veraendert(db), A::Keine);

  // Rewritten in place with the same change counter, as a sync client copying the other
  // computer's file does: SQLite's cache would not see it.
  const QString anderer = k.Pfad("anderer.db");
  QVERIFY(QFile::copy(k.Datei(), anderer));
  Fremd(anderer, "UPDATE TAGEBUCH SET EREIGNIS = 'woanders' WHERE TAGINDEX = 9;");
  QFile von(anderer), nach(k.Datei());
  QVERIFY(von.open(QIODevice::ReadOnly) && nach.open(QIODevice::ReadWrite));
  QByteArray bytes = von.readAll();
  // The first 100 bytes are the SQLite header; bytes 24 to 27 hold the file change counter, and
  // the calendar's own value is copied into the other file's bytes before they overwrite it.
  nach.seek(0);
  const QByteArray kopf = nach.read(100);
  bytes.replace(24, 4, kopf.mid(24, 4));
  nach.seek(0);
  nach.write(bytes);
  nach.close();
  // Although the counter is unchanged, the content is recognised as replaced, not merely written.
  QCOMPARE(Tkdmod::Veraendert(db), A::Ersetzt);

  // A file renamed over it.
  Tkdmod::Merke(db);
  QVERIFY(QFile::copy(k.Datei(), k.Pfad("neu.db")));
  // rename swaps the directory entry at once, so the open connection keeps the old file while the
  // path names a new one.
  QVERIFY(::rename(QFile::encodeName(k.Pfad("neu.db")).constData(),
                   QFile::encodeName(k.Datei()).constData()) == 0);
  QCOMPARE(Tkdmod::Veraendert(db), A::Ersetzt);
  // A missing file counts as replaced as well.
  QFile::remove(k.Datei());
  QCOMPARE(Tkdmod::Veraendert(db), A::Ersetzt);
}

// A sync client renames the other computer's version over the calendar while it is open: a
// write must land in the file now there, compared with what was loaded, and the state this
// connection still read is kept as a backup.
void TestSync::schreibenNachUmbenennen() {
  TSyncKalender k;
  const int eins = k.Eintrag(QDate(2026, 12, 1), 1, "eins");
  TAnzeige a;
  QVERIFY(k.store.LadeTageseintraege(QDate(2026, 12, 1), eins, a));
  sqlite3* alterStand = nullptr;
  int gesichert = 0;
  struct TPolitik final : TSchreibPolitik {
    std::function<void(sqlite3*)> neuverbinden;
    void VorDemSchreiben(const QString&, TSchreibArt) override {}
    // The reconnect hook receives the old connection's handle before the switch; the test keeps it
    // and makes a backup from it.
    void VorDemNeuverbinden(const QString&, sqlite3* h) override { neuverbinden(h); }
  } politik;
  politik.neuverbinden = [&](sqlite3* h) {
    alterStand = h;
    // gesichert++ both counts the backups and gives each a distinct time, one second apart.
    ErstelleSicherungAus(h, k.Datei(), {}, JETZT.addSecs(gesichert++));
  };
  kdmod->Kalender().setPolitik(&politik);
  // The policy is a local object, so the guard unsets it on every way out, including a failed
  // check.
  const auto ohne = qScopeGuard([] { kdmod->Kalender().setPolitik(nullptr); });
  const QString anderer = k.Pfad("anderer.db");
  QVERIFY(QFile::copy(k.Datei(), anderer));
  Fremd(anderer,
        "UPDATE TAGEBUCH SET EREIGNIS = 'dort geändert' WHERE TAGINDEX = 1;"
        "INSERT INTO TAGEBUCH VALUES(2,'2026-12-02',1,'dort neu');");
  // Row 7 is added from outside after the other file was copied and then made the baseline by
  // Merke, so it exists only in the file about to be renamed away.
  Fremd(k.Datei(), "INSERT INTO TAGEBUCH VALUES(7,'2026-12-07',1,'nur hier');");
  Tkdmod::Merke(kdmod->kalConn());
  QVERIFY(::rename(QFile::encodeName(anderer).constData(),
                   QFile::encodeName(k.Datei()).constData()) == 0);

  // The edit of the loaded entry lands as a new row 3, one past the new file's highest index, and
  // row 1 keeps the change made elsewhere.
  const int neu = k.store.AendereEintrag(0, "hier getippt");
  QVERIFY(k.store.AnderswoGeaendert());
  QCOMPARE(neu, 3);
  QCOMPARE(Zeilen(k.Datei(), EINTRAEGE),
           (QStringList{"1|2026-12-01|1|dort geändert", "2|2026-12-02|1|dort neu",
                        "3|2026-12-01|1|hier getippt"}));
  QVERIFY(alterStand);
  QCOMPARE(gesichert, 1);
  const QList<TSicherung> s = ListeSicherungen(k.Datei());
  QCOMPARE(s.size(), 1);
  // The single backup holds what the old connection still read: the original "eins" and the row 7
  // that the renamed file lacks.
  QCOMPARE(Zeilen(s[0].datei, EINTRAEGE),
           (QStringList{"1|2026-12-01|1|eins", "7|2026-12-07|1|nur hier"}));
}

void TestSync::nurLesen() {
  TKalender k;
  k.Eintrag(QDate(2026, 12, 1), 1, "eins");
  k.store.SchliesseKalender();
  const QByteArray vorher = Pruefsumme(k.Datei());
  // Read-only is set before opening, so the connection is opened that way from the start.
  kdmod->Kalender().setNurLesen(true);
  QVERIFY(k.store.OeffneKalender());
  TAnzeige a;
  QVERIFY(k.store.LadeTageseintraege(QDate(2026, 12, 1), 1, a));
  QCOMPARE(a.zeilen, QStringList{"eins"});
  // Both writes return 0 instead of an index.
  QCOMPARE(k.store.AendereEintrag(0, "zwei"), 0);
  QCOMPARE(k.store.SpeichereNeu(QDate(2026, 12, 2), 0, "neu"), 0);
  QVERIFY(!ImportDump(k.Pfad("gibtsnicht.sql")));
  // The error sink holds the read-only message among its errors.
  QVERIFY(k.sink.Texte(TMeldungArt::Fehler).join('\n').contains(Tkdmod::NurLesenText()));
  // Even past the program's own checks, SQLite refuses: the connection is read-only.
  QSqlQuery q(kdmod->kalConn());
  QVERIFY(!q.exec("DELETE FROM TAGEBUCH"));
  k.store.SchliesseKalender();
  QCOMPARE(Pruefsumme(k.Datei()), vorher);
  QVERIFY(!QFileInfo::exists(k.Datei() + "-journal"));
}

void TestSync::keinWal() {
  TSyncKalender k;
  k.Eintrag(QDate(2026, 12, 1), 1, "eins");
  // A calendar opened for writing uses the rollback journal, which SQLite reports as "delete".
  QCOMPARE(Zeilen(k.Datei(), "PRAGMA journal_mode").value(0), QStringLiteral("delete"));
  k.store.SchliesseKalender();
  // Another program switched it to WAL: opened for writing, it goes back.
  Fremd(k.Datei(), "PRAGMA journal_mode = WAL;");
  QVERIFY(k.store.OeffneKalender());
  k.Eintrag(QDate(2026, 12, 2), 1, "zwei");
  const QString kopie = k.Pfad("k.sync-conflict-1.db");
  QVERIFY(QFile::copy(k.Datei(), kopie));
  // Merge, export, import and backup run in turn; after all of them the mode must still be
  // "delete" with no side files left.
  FuehreZusammen(kdmod->kalConn(), kdmod->kalQry(), kopie);
  QVERIFY(ExportKalender(k.Pfad("k.sql")));
  QVERIFY(k.store.OeffneKalender());
  QVERIFY(ImportDump(k.Pfad("k.sql")));
  ErstelleSicherung(k.Datei(), {}, JETZT);
  k.store.SchliesseKalender();
  QCOMPARE(Zeilen(k.Datei(), "PRAGMA journal_mode").value(0), QStringLiteral("delete"));
  // WAL mode leaves "-wal" and "-shm" files beside a database; none may remain anywhere in the
  // test's directory.
  const QStringList reste = QDir(k.dir.path()).entryList({"*-wal", "*-shm"}, QDir::Files);
  QVERIFY2(reste.isEmpty(), qPrintable(reste.join(' ')));
}

QTEST_GUILESS_MAIN(TestSync)
#include "test_sync.moc"
