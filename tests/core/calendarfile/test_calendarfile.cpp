#include <QDir>
#include <QFile>
#include <QTest>

#include "core/calendarfile/kalenderdatei.h"
#include "core/store/tagesspeicher.h"
#include "testumgebung.h"

class TestCalendarFile : public QObject {
  Q_OBJECT

 private slots:
  void neuerKalender();
  void ordnerFehlt();
  void abbruchEntferntHalbeDatei();
  void vorhandeneDateiBleibt();
};

void TestCalendarFile::neuerKalender() {
  TTestUmgebung u;
  u.opt->setDatenbankName(QStringLiteral("neu.db"));
  QVERIFY(ErzeugeKalender());
  QVERIFY(u.sink.meldungen.isEmpty());
  QVERIFY(u.mod->kalConn().isOpen());  // the new calendar stays open
  u.mod->kalConn().close();

  const QString datei = u.Pfad(QStringLiteral("neu.db"));
  // Ordered by type and then by name, so the three indexes come before the three tables.
  QCOMPARE(Zeilen(datei, "SELECT type, name, tbl_name FROM sqlite_master ORDER BY type, name"),
           (QStringList{"index|CATINDEX|CATEGORY", "index|KONINDEX|KONTAKTE",
                        "index|TAGINDEX|TAGEBUCH", "table|CATEGORY|CATEGORY",
                        "table|KONTAKTE|KONTAKTE", "table|TAGEBUCH|TAGEBUCH"}));
  QCOMPARE(Zeilen(datei, "PRAGMA user_version"), QStringList{"233706332"});
  QCOMPARE(Zeilen(datei, "PRAGMA application_id"), QStringList{"233706320"});
  QCOMPARE(Zeilen(datei, "SELECT count(*) FROM TAGEBUCH"), QStringList{"0"});
  QCOMPARE(Zeilen(datei, "SELECT count(*) FROM KONTAKTE"), QStringList{"0"});
  const QStringList kat =
      Zeilen(datei, "SELECT CATINDEX, KATEGORIE FROM CATEGORY ORDER BY CATINDEX");
  // Category indexes run from 1 to 22 without gaps, with the first and last checked by name.
  QCOMPARE(kat.size(), 22);
  QCOMPARE(kat.first(), QStringLiteral("1|Arbeit"));
  QCOMPARE(kat.last(), QStringLiteral("22|Besondere Tage"));
  // "Ämter" as UTF-8 bytes in the file.
  QCOMPARE(Zeilen(datei, "SELECT hex(KATEGORIE) FROM CATEGORY WHERE CATINDEX = 4"),
           QStringList{QString::fromLatin1(QByteArray("Ämter").toHex().toUpper())});

  // What was created opens as a calendar of this program.
  TTagesSpeicher s;
  // The reopen uses the same configured name. The model's category list is zero-based, so element
  // 3 is CATINDEX 4, the "Ämter" row checked in hex above.
  QVERIFY(s.OeffneKalender());
  QVERIFY(s.LadeKategorien());
  QCOMPARE(u.mod->Kalender().KatMaxIndex(), 22);
  QCOMPARE(u.mod->Kalender().Kategorie()[3], QStringLiteral("Ämter"));
}

void TestCalendarFile::ordnerFehlt() {
  TTestUmgebung u;
  // The trailing slash makes this a folder path; the folder is never created, so opening the file
  // must fail.
  u.opt->setDatenbankVerz(u.Pfad(QStringLiteral("gibtesnicht/")));
  u.opt->setDatenbankName(QStringLiteral("neu.db"));
  QVERIFY(!ErzeugeKalender());
  const QStringList fehler = u.sink.Texte(TMeldungArt::Fehler);
  QCOMPARE(fehler.size(), 1);
  QVERIFY(fehler[0].startsWith(QStringLiteral("Fehler beim Anlegen eines neuen Kalenders:\r\n")));
  // The prefix is 44 characters, so a size above 45 means at least two characters of reason follow
  // the line break.
  QVERIFY(fehler[0].size() > 45);  // the driver's reason follows
  // ErzeugeKalender must not create a missing folder on its way to the file.
  QVERIFY(!QFileInfo::exists(u.Pfad(QStringLiteral("gibtesnicht"))));
  // After a failed create the calendar connection is closed, not left pointing at nothing.
  QVERIFY(!u.mod->kalConn().isOpen());
}

void TestCalendarFile::abbruchEntferntHalbeDatei() {
  TTestUmgebung u;
  // A folder in place of the rollback journal lets SQLite create the file but no write succeed.
  QVERIFY(QDir(u.dir.path()).mkdir(QStringLiteral("halb.db-journal")));
  u.opt->setDatenbankName(QStringLiteral("halb.db"));
  QVERIFY(!ErzeugeKalender());
  QCOMPARE(u.sink.Texte(TMeldungArt::Fehler).size(), 1);
  QVERIFY(u.sink.Texte(TMeldungArt::Fehler)[0].startsWith(
      QStringLiteral("Fehler beim Anlegen eines neuen Kalenders:\r\n")));
  QVERIFY(!QFileInfo::exists(u.Pfad(QStringLiteral("halb.db"))));
  // Only the database file that the call made is removed; the folder it ran into stays.
  QVERIFY(QFileInfo(u.Pfad(QStringLiteral("halb.db-journal"))).isDir());  // not ours to remove
}

void TestCalendarFile::vorhandeneDateiBleibt() {
  TTestUmgebung u;
  const QString datei = u.Pfad(QStringLiteral("text.db"));
  QFile f(datei);
  QVERIFY(f.open(QIODevice::WriteOnly));
  // Four KiB of 'x' is no SQLite file, so creating a calendar under this name has to fail.
  f.write(QByteArray(4096, 'x'));
  f.close();
  const QByteArray vorher = Pruefsumme(datei);
  u.opt->setDatenbankName(QStringLiteral("text.db"));
  QVERIFY(!ErzeugeKalender());
  QCOMPARE(u.sink.Texte(TMeldungArt::Fehler).size(), 1);
  // The checksum from before the call proves the existing file was neither overwritten nor
  // truncated.
  QCOMPARE(Pruefsumme(datei), vorher);
}

QTEST_GUILESS_MAIN(TestCalendarFile)
#include "test_calendarfile.moc"
