#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>
#include <QTimeZone>
#include <csignal>
#include <functional>

#include "core/backup/sicherung.h"
#include "core/calendarfile/sqltexte.h"
#include "core/dates/datumclass.h"
#include "core/kalender/verschluesselung.h"
#include "core/settings/textformen.h"
#include "core/sync/kalendersperre.h"
#include "kontaktkalender.h"

namespace {

struct TLauf {
  int code = -1;
  QString aus, fehler;
};

// Runs the real executable in `ordner`; `vorher` runs in the child before the exec.
TLauf Cli(const QStringList& args, const QString& ordner,
          const std::function<void()>& vorher = {}) {
  QProcess p;
  p.setWorkingDirectory(ordner);
  if (vorher) p.setChildProcessModifier(vorher);
  p.start(QStringLiteral(ZF_CLI), args);
  TLauf r;
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return r;
  r.code = p.exitCode();
  r.aus = QString::fromUtf8(p.readAllStandardOutput());
  r.fehler = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// Runs the executable with writes limited to `grenze` bytes per file and SIGXFSZ ignored, so a
// write past it fails with EFBIG as on a full disk instead of ending the process.
TLauf CliMitGrenze(const QStringList& args, const QString& ordner, rlim_t grenze) {
  return Cli(args, ordner, [grenze] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit r{grenze, grenze};
    ::setrlimit(RLIMIT_FSIZE, &r);
  });
}

// Runs the executable without root's power over files: a folder without write access is one for
// it as for any user.
TLauf CliOhneRootRechte(const QStringList& args, const QString& ordner) {
  return Cli(args, ordner, [] {
    __user_cap_header_struct kopf{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct daten[2]{};
    if (::syscall(SYS_capget, &kopf, daten) != 0) return;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      // Neither kept through the exec nor gained by it.
      daten[cap / 32].inheritable &= ~(1u << (cap % 32));
      ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    }
    ::syscall(SYS_capset, &kopf, daten);
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  });
}

const QString AUFRUF = "Aufruf: zeitfalke-cli BEFEHL";
const QString OEFFNEN = "Fehler beim Öffnen des Kalenders:\n";

// privat.db with entries of several dates, categories and awkward texts.
struct TTagebuch : TKalender {
  TTagebuch() {
    Schreibe({"INSERT INTO TAGEBUCH VALUES(1,'2022-07-23',5,'Peter''s\\nBesuch')",
              "INSERT INTO TAGEBUCH VALUES(2,'2022-07-23',2,'Arzt')",
              "INSERT INTO TAGEBUCH VALUES(3,'1960-05-17',22,'Hochzeitstag')",
              "INSERT INTO TAGEBUCH VALUES(4,'2022-01-01',3,'50% Rabatt')",
              "INSERT INTO TAGEBUCH VALUES(5,'2022-12-31',3,'500 Euro')",
              "INSERT INTO TAGEBUCH VALUES(6,'2000-02-29',22,'Schalttag')"});
    Kontakt(1, "Nachbar", "");
  }
  TLauf Cli(QStringList args) const {
    args.replaceInStrings("{K}", Datei());
    return ::Cli(args, u.dir.path());
  }
  QStringList Eintraege() const {
    return Db("SELECT TAGINDEX, DATUM, KATEGORIE, EREIGNIS FROM TAGEBUCH ORDER BY TAGINDEX");
  }
};

// A diary whose backups and configuration lie in folders of its own, for this process and the
// executables it starts.
struct TGesichert : TTagebuch {
  TGesichert() {
    qputenv("XDG_DATA_HOME", u.Pfad("daten").toUtf8());
    qputenv("XDG_CONFIG_HOME", u.Pfad("konfig").toUtf8());
  }
  ~TGesichert() {
    qputenv("XDG_DATA_HOME", altDaten);
    qputenv("XDG_CONFIG_HOME", altKonfig);
  }
  QString Konfig() const { return u.Pfad("konfig/quarzo/Zeitfalke/Zeitfalke.xml"); }
  void Regel(const QByteArray& knoten) const {
    QDir().mkpath(QFileInfo(Konfig()).absolutePath());
    QFile f(Konfig());
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write");
    f.write("<?xml version=\"1.0\"?>\n<CONFIG>\n  " + knoten + "\n</CONFIG>\n");
  }
  QList<TSicherung> Liste() const { return ListeSicherungen(Datei()); }
  // Everything in the backup folder, hidden files too.
  QStringList Ordner() const {
    return QDir(SicherungsOrdner(Datei())).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
  QStringList Eintraege(const QString& datei) const {
    return Zeilen(datei,
                  "SELECT TAGINDEX, DATUM, KATEGORIE, EREIGNIS FROM TAGEBUCH ORDER BY "
                  "TAGINDEX");
  }
  using TTagebuch::Eintraege;

  const QByteArray altDaten = qgetenv("XDG_DATA_HOME"), altKonfig = qgetenv("XDG_CONFIG_HOME");
};

// Overwrites the header and the middle of a file, as a broken disk or a torn sync does.
void Beschaedige(const QString& datei) {
  QFile f(datei);
  if (!f.open(QIODevice::ReadWrite)) qFatal("cannot open");
  f.seek(100);
  f.write(QByteArray(1000, '\x33'));
  f.seek(f.size() / 2);
  f.write(QByteArray(4096, '\x5a'));
}

QString Liste(int jahr, bool feste, bool bewegliche, const QStringList& dazu = {}) {
  TSortierteListe l;
  TDatumClass().BerechneFeiertage(jahr, feste, bewegliche, false, l);
  for (const QString& z : dazu) l.Add(z);
  return l.Count() ? l.Zeilen().join('\n') + '\n' : QString();
}

// A file that is a calendar for SQLite but not for the program.
void FremdeDatenbank(const QString& datei) {
  const QString fehler =
      Fremd(datei, {SQLTagCreate(), "INSERT INTO TAGEBUCH VALUES(1,'2024-01-01',1,'x')"});
  if (!fehler.isEmpty()) qFatal("%s", qPrintable(fehler));
}

void Datei(const QString& pfad, const QByteArray& inhalt) {
  QFile f(pfad);
  if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write");
  f.write(inhalt);
}

}  // namespace

class TestCli : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void aufruf_data();
  void aufruf();
  void neuUndEintrag();
  void speichernFehlgeschlagen();
  void keinKalender_data();
  void keinKalender();
  void exportUndImport();
  void exportAbgebrochen();
  void keineGewoehnlicheDatei();
  void schreibfehlerAendertNichts_data();
  void schreibfehlerAendertNichts();
  void beschaedigterKalender_data();
  void beschaedigterKalender();
  void eintragSchreibtNichts_data();
  void eintragSchreibtNichts();
  void importErsetztNurAufWunsch();
  void feiertage_data();
  void feiertage();
  void privateTage();
  void tag();
  void suchen_data();
  void suchen();
  void suchenJenseitsVonAscii();
  void ausgabe();
  void suchfehler();
  void sichernUndWiederherstellen();
  void wiederherstellenNachRotation();
  void importSichertVorher();
  void eintragSichertStuendlich_data();
  void eintragSichertStuendlich();
  void sicherungUnmoeglich_data();
  void sicherungUnmoeglich();
  void sichernBeiVollerPlatte();
  void anlassJeBefehl_data();
  void anlassJeBefehl();
  void wiederherstellenSchreibfehler_data();
  void wiederherstellenSchreibfehler();
  void wiederherstellenBeschaedigt();
  void regelAusKonfiguration_data();
  void regelAusKonfiguration();
  void fremdeSperre_data();
  void fremdeSperre();
  void sperreEinesLaufendenProgramms();
  void sperrdateiKeineDatei_data();
  void sperrdateiKeineDatei();
  void sperrInhaberOhneSteuerzeichen();
  void zweiProgramme();
  void zusammenfuehren();
  void zusammenfuehrenPrueftKopie_data();
  void zusammenfuehrenPrueftKopie();
  void fortschrittNurAufTerminal();
  void verschluesselterKalender_data();
  void verschluesselterKalender();
  void verschluesseltGetoetet();
  void verschluesselteKonfliktkopie();
  void umwandelnGetoetet_data();
  void umwandelnGetoetet();

 private:
  // Backups of the other tests' calendars stay out of the user's folders.
  QTemporaryDir heim_;
};

void TestCli::initTestCase() {
  qputenv("XDG_DATA_HOME", heim_.filePath("daten").toUtf8());
  qputenv("XDG_CONFIG_HOME", heim_.filePath("konfig").toUtf8());
}

void TestCli::aufruf_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("meldung");

  QTest::newRow("Hilfe") << QStringList{"--help"} << 0 << "";
  QTest::newRow("Hilfe kurz") << QStringList{"-h"} << 0 << "";
  QTest::newRow("Hilfe zum Befehl") << QStringList{"suchen", "k.db", "--help"} << 0 << "";
  QTest::newRow("ohne Befehl") << QStringList{} << 2 << "Es fehlt der Befehl.";
  QTest::newRow("unbekannter Befehl")
      << QStringList{"loeschen", "k.db"} << 2 << "Unbekannter Befehl „loeschen“.";
  QTest::newRow("zu wenige") << QStringList{"tag", "k.db"} << 2 << "Falsche Anzahl von Argumenten.";
  QTest::newRow("zu viele") << QStringList{"neu", "a.db", "b.db"} << 2
                            << "Falsche Anzahl von Argumenten.";
  QTest::newRow("unbekannte Option")
      << QStringList{"export", "k.db", "d.sql", "--alles"} << 2 << "Unbekannte Option „--alles“.";
  QTest::newRow("Wert fehlt") << QStringList{"suchen", "k.db", "--text"} << 2
                              << "Der Option „--text“ fehlt ein Wert.";
  QTest::newRow("doppelt") << QStringList{"suchen", "k.db", "--kategorie", "1", "--kategorie", "2"}
                           << 2 << "Die Option „--kategorie“ ist doppelt angegeben.";
  QTest::newRow("kein Tag") << QStringList{"tag", "k.db", "2023-02-29"} << 2
                            << "„2023-02-29“ ist kein gültiges Datum (JJJJ-MM-TT).";
  QTest::newRow("ohne Nullen") << QStringList{"eintrag", "k.db", "2024-5-1", "1", "x"} << 2
                               << "„2024-5-1“ ist kein gültiges Datum (JJJJ-MM-TT).";
  QTest::newRow("Jahr 0") << QStringList{"tag", "k.db", "0000-01-01"} << 2
                          << "„0000-01-01“ ist kein gültiges Datum (JJJJ-MM-TT).";
  QTest::newRow("Kategorie 0") << QStringList{"eintrag", "k.db", "2024-05-01", "0", "x"} << 2
                               << "„0“ ist keine Kategorie: erlaubt sind 1 bis 22.";
  QTest::newRow("Kategorie 23") << QStringList{"suchen", "k.db", "--kategorie", "23"} << 2
                                << "„23“ ist keine Kategorie: erlaubt sind 1 bis 22.";
  QTest::newRow("Vergleich") << QStringList{"suchen", "k.db", "--datum", "vor", "2024-01-01"} << 2
                             << "„vor“: erlaubt sind kleiner, gleich und groesser.";
  QTest::newRow("von ohne bis") << QStringList{"suchen", "k.db", "--von", "2024-01-01"} << 2
                                << "--von und --bis gehören zusammen.";
  QTest::newRow("sichern ohne Kalender")
      << QStringList{"sichern"} << 2 << "Falsche Anzahl von Argumenten.";
  QTest::newRow("wiederherstellen ohne Sicherung")
      << QStringList{"wiederherstellen", "k.db"} << 2 << "Falsche Anzahl von Argumenten.";
  QTest::newRow("sicherungen mit Option")
      << QStringList{"sicherungen", "k.db", "--ersetzen"} << 2 << "Unbekannte Option „--ersetzen“.";
  QTest::newRow("datum und von") << QStringList{"suchen",     "k.db",       "--datum",
                                                "gleich",     "2024-01-01", "--von",
                                                "2024-01-01", "--bis",      "2024-01-02"}
                                 << 2 << "--datum und --von/--bis schließen einander aus.";
  QTest::newRow("ausgabe ohne Format")
      << QStringList{"ausgabe", "k.db", "-"} << 2 << "Es fehlt --format.";
  QTest::newRow("ausgabe falsches Format")
      << QStringList{"ausgabe", "k.db", "a.pdf", "--format", "pdf"} << 2
      << "„pdf“: erlaubt sind markdown, text, html, json und csv.";
  QTest::newRow("ausgabe einzeln als JSON")
      << QStringList{"ausgabe", "k.db", "tage", "--format", "json", "--einzeln"} << 2
      << "--einzeln gibt es nur für markdown und text.";
  QTest::newRow("ausgabe einzeln auf die Standardausgabe")
      << QStringList{"ausgabe", "k.db", "-", "--format", "markdown", "--einzeln"} << 2
      << "--einzeln braucht einen Ordner als ZIEL, nicht die Standardausgabe.";
  QTest::newRow("ausgabe mit von ohne bis")
      << QStringList{"ausgabe", "k.db", "-", "--format", "csv", "--von", "2024-01-01"} << 2
      << "--von und --bis gehören zusammen.";
}

// A wrong call explains itself, uses no file and creates none.
void TestCli::aufruf() {
  QFETCH(QStringList, args);
  QFETCH(int, code);
  QFETCH(QString, meldung);
  QTemporaryDir dir;
  const TLauf r = Cli(args, dir.path());
  QCOMPARE(r.code, code);
  if (code == 0) {
    QVERIFY(r.aus.startsWith(AUFRUF));
    QCOMPARE(r.fehler, QString());
  } else {
    QCOMPARE(r.aus, QString());
    QVERIFY2(r.fehler.startsWith(meldung + "\n\n" + AUFRUF), qPrintable(r.fehler));
  }
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

void TestCli::neuUndEintrag() {
  QTemporaryDir dir;
  const QString k = dir.filePath("neu.db");
  TLauf r = Cli({"neu", k}, dir.path());
  QCOMPARE(r.code, 0);
  QCOMPARE(r.aus + r.fehler, QString());
  QCOMPARE(Zeilen(k, "PRAGMA user_version"), QStringList{"233706332"});
  QCOMPARE(Zeilen(k, "PRAGMA application_id"), QStringList{"233706320"});
  QCOMPARE(Zeilen(k, "SELECT count(*) FROM CATEGORY"), QStringList{"22"});

  const QByteArray vorher = Pruefsumme(k);
  r = Cli({"neu", k}, dir.path());
  QCOMPARE(r.code, 1);
  QCOMPARE(r.fehler, "Dieser Kalender existiert schon!\n");
  QCOMPARE(Pruefsumme(k), vorher);

  // Relative to the working folder, as a shell user types it.
  r = Cli({"eintrag", "neu.db", "2024-05-17", "22", "Hochzeitstag"}, dir.path());
  QCOMPARE(r.code, 0);
  QCOMPARE(r.aus, "1\n");
  r = Cli({"eintrag", k, "2024-05-17", "5", "Peter's\nBesuch\r\nheute\rabend  \n\n"}, dir.path());
  QCOMPARE(r.code, 0);
  QCOMPARE(r.aus, "2\n");
  QCOMPARE(r.fehler, QString());
  QCOMPARE(Zeilen(k, "SELECT TAGINDEX, DATUM, KATEGORIE, EREIGNIS FROM TAGEBUCH"),
           (QStringList{"1|2024-05-17|22|Hochzeitstag",
                        "2|2024-05-17|5|Peter's\\nBesuch\\nheute\\nabend"}));
}

// A refused write leaves no entry behind, placeholder or other.
void TestCli::speichernFehlgeschlagen() {
  TKalender kal;
  kal.Schreibe(
      {"CREATE TRIGGER sperre BEFORE INSERT ON TAGEBUCH "
       "BEGIN SELECT RAISE(ABORT, 'gesperrt'); END"});
  const TLauf r = Cli({"eintrag", kal.Datei(), "2024-05-17", "3", "Text"}, kal.u.dir.path());
  QCOMPARE(r.code, 1);
  QCOMPARE(r.aus, QString());
  QCOMPARE(r.fehler, "Fehler beim Einfügen eines neuen Eintrages:\ngesperrt\n");
  QCOMPARE(kal.Db("SELECT count(*) FROM TAGEBUCH"), QStringList{"0"});
}

void TestCli::keinKalender_data() {
  QTest::addColumn<QStringList>("args");
  QTest::newRow("export") << QStringList{"export", "{K}", "d.sql"};
  QTest::newRow("export kontakte") << QStringList{"export", "{K}", "d.sql", "--kontakte-feiertage"};
  QTest::newRow("import") << QStringList{"import", "{K}", "leer.sql"};
  QTest::newRow("tag") << QStringList{"tag", "{K}", "2024-05-01"};
  QTest::newRow("suchen") << QStringList{"suchen", "{K}"};
  QTest::newRow("eintrag") << QStringList{"eintrag", "{K}", "2024-05-01", "1", "x"};
  QTest::newRow("feiertage") << QStringList{"feiertage", "2024", "--private", "{K}"};
}

// Another program's database, a text file and a missing file are refused and left as they are.
void TestCli::keinKalender() {
  QFETCH(QStringList, args);
  QTemporaryDir dir;
  Datei(dir.filePath("leer.sql"), "");
  FremdeDatenbank(dir.filePath("fremd.db"));
  Datei(dir.filePath("text.db"), "Hallo\n");
  const QList<QPair<QString, QString>> faelle{
      {"fremd.db", OEFFNEN + "Der Kalender stammt nicht von Zeitfalke.\n"},
      {"text.db", OEFFNEN +
                      "Die Datei ist beschädigt oder kein Kalender. Nehmen Sie eine Sicherung "
                      "oder importieren Sie einen SQL-Dump in einen neuen Kalender. (file is not "
                      "a database)\n"},
      {"fehlt.db", OEFFNEN + "Die Datei " + dir.filePath("fehlt.db") + " existiert nicht.\n"}};
  for (const auto& [name, meldung] : faelle) {
    const QString datei = dir.filePath(name);
    const QByteArray vorher = Pruefsumme(datei);
    QStringList a = args;
    a.replaceInStrings("{K}", datei);
    const TLauf r = Cli(a, dir.path());
    QCOMPARE(r.code, 1);
    QCOMPARE(r.fehler, meldung);
    QCOMPARE(r.aus, QString());
    QCOMPARE(Pruefsumme(datei), vorher);
    QCOMPARE(QFileInfo::exists(datei), name != "fehlt.db");
    QVERIFY(!QFileInfo::exists(dir.filePath("d.sql")));
  }
}

void TestCli::exportUndImport() {
  TTagebuch kal;
  const QString d = kal.u.Pfad("d.sql"), kf = kal.u.Pfad("kf.sql"), n = kal.u.Pfad("n.db");
  TLauf r = kal.Cli({"export", "{K}", d});
  QCOMPARE(r.code, 0);
  QCOMPARE(r.aus + r.fehler, QString());
  r = kal.Cli({"export", "{K}", kf, "--kontakte-feiertage"});
  QCOMPARE(r.code, 0);
  const auto eintragZeilen = [](const QString& datei) {
    QFile f(datei);
    f.open(QIODevice::ReadOnly);
    QStringList z;
    for (const QByteArray& zeile : f.readAll().split('\n'))
      if (zeile.startsWith("INSERT INTO \"TAGEBUCH\"")) z << QString::fromUtf8(zeile);
    return z;
  };
  QCOMPARE(eintragZeilen(d).size(), 6);
  QCOMPARE(eintragZeilen(kf),
           (QStringList{"INSERT INTO \"TAGEBUCH\" VALUES(1,'1960-05-17',22,'Hochzeitstag');\r",
                        "INSERT INTO \"TAGEBUCH\" VALUES(2,'2000-02-29',22,'Schalttag');\r"}));

  // An existing dump is never overwritten.
  const QByteArray dumpVorher = Pruefsumme(kf);
  r = kal.Cli({"export", "{K}", kf});
  QCOMPARE(r.code, 1);
  QVERIFY2(r.fehler.startsWith("Fehler beim Exportieren des Kalenders.\n"), qPrintable(r.fehler));
  QCOMPARE(Pruefsumme(kf), dumpVorher);

  QCOMPARE(kal.Cli({"neu", n}).code, 0);
  r = kal.Cli({"import", n, d});
  QCOMPARE(r.code, 0);
  QCOMPARE(r.aus + r.fehler, QString());
  const QString sql = "SELECT DATUM, KATEGORIE, EREIGNIS FROM TAGEBUCH ORDER BY DATUM, KATEGORIE";
  QCOMPARE(Zeilen(n, sql), kal.Db(sql));
  QCOMPARE(Zeilen(n, "SELECT KNAME FROM KONTAKTE"), QStringList{"Nachbar"});

  // All or nothing: a dump failing in its last line leaves the calendar as it was.
  QFile::copy(d, kal.u.Pfad("kaputt.sql"));
  QFile f(kal.u.Pfad("kaputt.sql"));
  f.open(QIODevice::Append);
  f.write("INSERT INTO \"TAGEBUCH\" VALUES(1,'2024-01-01',1,'doppelt');\r\n");
  f.close();
  const QByteArray vorher = Pruefsumme(n);
  r = kal.Cli({"import", n, kal.u.Pfad("kaputt.sql"), "--ersetzen"});
  QCOMPARE(r.code, 1);
  QVERIFY2(r.fehler.startsWith("Fehler beim Importieren des Kalenders.\n"), qPrintable(r.fehler));
  QCOMPARE(Pruefsumme(n), vorher);
}

// A dump replaces the whole calendar: one that holds anything is replaced only on request.
// An export killed half-way leaves nothing under the dump's name, so no import can take a
// truncated dump for a whole one. The kill comes from a file size limit: the kernel ends the
// process with SIGXFSZ at its first write past 1 MiB, in the middle of the entries.
void TestCli::exportAbgebrochen() {
  TTagebuch kal;
  kal.Schreibe(
      {"WITH RECURSIVE n(i) AS (SELECT 7 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
       "INSERT INTO TAGEBUCH SELECT i, '2023-03-01', 1 + i % 22, printf('%.*c', 1500, 'x') "
       "FROM n"});
  const QString dump = kal.u.Pfad("d.sql");
  QProcess p;
  p.setChildProcessModifier([] {
    const rlimit grenze{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &grenze);
  });
  p.start(QStringLiteral(ZF_CLI), {"export", kal.Datei(), dump});
  QVERIFY(p.waitForFinished(60000));
  QCOMPARE(p.exitStatus(), QProcess::CrashExit);
  QVERIFY(!QFileInfo::exists(dump));
  const auto teil = [&] {
    return QDir(kal.u.dir.path()).entryInfoList({".d.sql.*.teil"}, QDir::Files | QDir::Hidden);
  };
  // The part written so far had no name yet (an unnamed temporary file where the file system
  // has them), so nothing at all is left.
  QVERIFY(teil().isEmpty());

  // A whole export afterwards gets the name, readable as before, and leaves no part behind.
  const TLauf r = kal.Cli({"export", "{K}", dump});
  QCOMPARE(r.code, 0);
  QVERIFY(teil().isEmpty());
  QVERIFY(QFileInfo(dump).permissions() & QFileDevice::ReadOther);
  QFile f(dump);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.readAll().count("INSERT INTO \"TAGEBUCH\""), 4000);
}

// A named pipe as calendar or dump is refused at once instead of waiting for a writer.
void TestCli::keineGewoehnlicheDatei() {
  TTagebuch kal;
  const QString rohr = kal.u.Pfad("rohr");
  QCOMPARE(::mkfifo(QFile::encodeName(rohr).constData(), 0600), 0);
  TLauf r = kal.Cli({"tag", rohr, "2022-07-23"});
  QCOMPARE(r.code, 1);
  QVERIFY2(r.fehler.contains(rohr + " ist keine gewöhnliche Datei."), qPrintable(r.fehler));
  const QByteArray vorher = Pruefsumme(kal.Datei());
  r = kal.Cli({"import", "{K}", rohr, "--ersetzen"});
  QCOMPARE(r.code, 1);
  QVERIFY2(r.fehler.contains("„" + rohr + "“ ist keine gewöhnliche Datei."), qPrintable(r.fehler));
  QCOMPARE(Pruefsumme(kal.Datei()), vorher);
}

void TestCli::schreibfehlerAendertNichts_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<qint64>("luft");  // bytes the calendar may grow by
  QTest::newRow("Import") << QStringList{"import", "{K}", "gross.sql", "--ersetzen"}
                          << qint64(256 * 1024);
  QTest::newRow("Eintrag") << QStringList{"eintrag", "{K}", "2024-05-17", "3", "{LANG}"}
                           << qint64(0);
}

// A write the disk refuses half-way (here a file size limit) leaves the calendar byte for byte
// as it was when the command returns, with no journal whose loss would damage it, and says in
// German what happened.
void TestCli::schreibfehlerAendertNichts() {
  QFETCH(QStringList, args);
  QFETCH(qint64, luft);
  TTagebuch kal;
  QFile dump(kal.u.Pfad("gross.sql"));
  QVERIFY(dump.open(QIODevice::WriteOnly));
  dump.write((SQLTagDrop() + "\r\n" + SQLTagCreate() + "\r\n").toUtf8());
  for (int i = 1; i <= 3000; ++i)
    dump.write("INSERT INTO \"TAGEBUCH\" VALUES(" + QByteArray::number(i) + ",'2023-03-01',1,'" +
               QByteArray(1500, 'x') + "');\r\n");
  dump.close();
  args.replaceInStrings("{K}", kal.Datei());
  args.replaceInStrings("{LANG}", QString(100000, 'y'));
  const QByteArray vorher = Pruefsumme(kal.Datei());
  const TLauf r = CliMitGrenze(args, kal.u.dir.path(), QFileInfo(kal.Datei()).size() + luft);
  QCOMPARE(r.code, 1);
  QCOMPARE(r.aus, QString());
  QVERIFY2(r.fehler.contains("Die Kalenderdatei konnte nicht gelesen oder geschrieben werden. "
                             "Prüfen Sie den Datenträger und seinen freien Platz"),
           qPrintable(r.fehler));
  QCOMPARE(Pruefsumme(kal.Datei()), vorher);
  QVERIFY(!QFile::exists(kal.Datei() + "-journal"));
  QCOMPARE(kal.Cli({"tag", "{K}", "2022-07-23"}).code, 0);
}

void TestCli::beschaedigterKalender_data() {
  keinKalender_data();
}

// A file that fails the check at open is refused by every command, even one that would not
// read the damaged part, and stays as it is.
void TestCli::beschaedigterKalender() {
  QFETCH(QStringList, args);
  TTagebuch kaputt;
  // A page of the unique index over TAGINDEX, which reading a day never touches.
  const int seite =
      kaputt.Db("SELECT rootpage FROM sqlite_master WHERE name = 'TAGINDEX'").value(0).toInt();
  const int groesse = kaputt.Db("PRAGMA page_size").value(0).toInt();
  QVERIFY(seite > 1 && groesse > 0);
  {
    QFile f(kaputt.Datei());
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(qint64(seite - 1) * groesse));
    f.write(QByteArray(groesse, '\xFF'));
  }
  // Written by another program: an index the program's 32-bit numbers cannot hold.
  TTagebuch gross;
  gross.Schreibe({"INSERT INTO TAGEBUCH VALUES(2147483648,'2022-07-23',1,'zu gross')"});
  const QList<QPair<const TTagebuch*, QString>> faelle{
      {&kaputt, OEFFNEN +
                    "Die Datei ist beschädigt oder kein Kalender. Nehmen Sie eine Sicherung oder "
                    "importieren Sie einen SQL-Dump in einen neuen Kalender. ("},
      {&gross, OEFFNEN + "Der Kalender enthält den Index 2147483648; Zeitfalke kennt nur Indexe "
                         "von 1 bis 2147483647."}};
  for (const auto& [kal, meldung] : faelle) {
    Datei(kal->u.Pfad("leer.sql"), "");
    const QByteArray vorher = Pruefsumme(kal->Datei());
    const TLauf r = kal->Cli(args);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.fehler.startsWith(meldung), qPrintable(r.fehler));
    QCOMPARE(r.aus, QString());
    QCOMPARE(Pruefsumme(kal->Datei()), vorher);
    QVERIFY(!QFileInfo::exists(kal->u.Pfad("d.sql")));
  }
}

void TestCli::eintragSchreibtNichts_data() {
  QTest::addColumn<QString>("vorher");
  QTest::addColumn<QString>("fehler");
  QTest::newRow("höchster Index erreicht")
      << "INSERT INTO TAGEBUCH VALUES(2147483647,'2022-07-23',1,'letzter')"
      << "Fehler beim Einfügen eines neuen Eintrages:\nDer Kalender hat den höchsten Index "
         "2147483647 erreicht; es kann kein Eintrag mehr hinzugefügt werden.";
  QTest::newRow("ohne Kategorien") << "DROP TABLE CATEGORY"
                                   << "Fehler beim Laden der Kategorie:\nno such table: CATEGORY";
}

// Refused before or by the write: nothing written, no index printed.
void TestCli::eintragSchreibtNichts() {
  QFETCH(QString, vorher);
  QFETCH(QString, fehler);
  TTagebuch kal;
  kal.Schreibe({vorher});
  const QStringList eintraege = kal.Eintraege();
  const QByteArray summe = Pruefsumme(kal.Datei());
  const TLauf r = kal.Cli({"eintrag", "{K}", "2024-05-17", "3", "Text"});
  QCOMPARE(r.code, 1);
  QCOMPARE(r.aus, QString());
  QVERIFY2(r.fehler.startsWith(fehler), qPrintable(r.fehler));
  QCOMPARE(kal.Eintraege(), eintraege);
  QCOMPARE(Pruefsumme(kal.Datei()), summe);
}

void TestCli::importErsetztNurAufWunsch() {
  TTagebuch kal;
  const QString alt = kal.u.Pfad("alt.sql"), n = kal.u.Pfad("n.db");
  QCOMPARE(kal.Cli({"neu", n}).code, 0);
  QCOMPARE(kal.Cli({"eintrag", n, "2024-05-17", "1", "alt"}).code, 0);
  QCOMPARE(kal.Cli({"export", n, alt}).code, 0);
  // Since that dump: a newer entry in the calendar.
  QCOMPARE(kal.Cli({"eintrag", n, "2024-05-18", "1", "neuer"}).code, 0);
  const QByteArray vorher = Pruefsumme(n);
  TLauf r = kal.Cli({"import", n, alt});
  QCOMPARE(r.code, 1);
  QCOMPARE(r.aus, QString());
  QCOMPARE(r.fehler, "Der Kalender „" + n +
                         "“ ist nicht leer: 2 Einträge und 0 Kontakte gingen verloren, wenn sie "
                         "nicht im Dump stehen. Mit --ersetzen wird er trotzdem durch den Dump "
                         "ersetzt.\n");
  QCOMPARE(Pruefsumme(n), vorher);
  // Contacts alone count as content too.
  kal.Schreibe({"DELETE FROM TAGEBUCH"});
  r = kal.Cli({"import", "{K}", alt});
  QCOMPARE(r.code, 1);
  QVERIFY2(r.fehler.contains("0 Einträge und 1 Kontakte"), qPrintable(r.fehler));
  r = kal.Cli({"import", n, alt, "--ersetzen"});
  QCOMPARE(r.code, 0);
  QCOMPARE(r.aus + r.fehler, QString());
  QCOMPARE(Zeilen(n, "SELECT EREIGNIS FROM TAGEBUCH"), QStringList{"alt"});
  QVERIFY(kal.Cli({"--help"}).aus.contains("import KALENDER DUMP [--ersetzen]"));
}

void TestCli::feiertage_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("aus");
  QTest::addColumn<QString>("fehler");
  const QString vier = "Das Jahr muss aus vier Ziffern bestehen.\n";

  QTest::newRow("beide Arten") << QStringList{"2024"} << 0 << Liste(2024, true, true) << "";
  QTest::newRow("bewegliche") << QStringList{"2024", "--bewegliche"} << 0
                              << Liste(2024, false, true) << "";
  QTest::newRow("feste") << QStringList{"2022", "--feste"} << 0 << Liste(2022, true, false) << "";
  QTest::newRow("feste und bewegliche")
      << QStringList{"--bewegliche", "2008", "--feste"} << 0 << Liste(2008, true, true) << "";
  QTest::newRow("1583") << QStringList{"1583"} << 0 << Liste(1583, true, true) << "";
  QTest::newRow("9999") << QStringList{"9999"} << 0 << Liste(9999, true, true) << "";
  QTest::newRow("1582") << QStringList{"1582"} << 1 << ""
                        << "Vor 1583 funktionieren die Berechnungen nicht.\n";
  QTest::newRow("824") << QStringList{"824"} << 1 << "" << vier;
  QTest::newRow("02024") << QStringList{"02024"} << 1 << "" << vier;
  QTest::newRow("leer") << QStringList{""} << 1 << "" << vier;
  QTest::newRow("20a4") << QStringList{"20a4"} << 1 << ""
                        << "„20a4“ ist keine gültige Jahreszahl.\n";
}

void TestCli::feiertage() {
  QFETCH(QStringList, args);
  QFETCH(int, code);
  QFETCH(QString, aus);
  QFETCH(QString, fehler);
  QTemporaryDir dir;
  const TLauf r = Cli(QStringList{"feiertage"} + args, dir.path());
  QCOMPARE(r.code, code);
  QCOMPARE(r.aus, aus);
  QCOMPARE(r.fehler, fehler);
}

// Private days recur every year, in the dialog's order, 29 February in a common year too.
void TestCli::privateTage() {
  TTagebuch kal;
  kal.Schreibe({"INSERT INTO TAGEBUCH VALUES(7,'1960-05-17',22,'Hochzeitstag')"});
  const TLauf r = kal.Cli({"feiertage", "2023", "--feste", "--private", "{K}"});
  QCOMPARE(r.code, 0);
  QCOMPARE(r.fehler, QString());
  QCOMPARE(r.aus, Liste(2023, true, false,
                        {"2023-05-17: Hochzeitstag (1960).", "2023-02-29: Schalttag (2000)."}));
  // A calendar without private days gives the plain list.
  TKalender leer;
  const TLauf l = Cli({"feiertage", "2023", "--private", leer.Datei()}, leer.u.dir.path());
  QCOMPARE(l.code, 0);
  QCOMPARE(l.aus, Liste(2023, true, true));
}

void TestCli::tag() {
  TTagebuch kal;
  kal.Schreibe({"INSERT INTO TAGEBUCH VALUES(7,'2022-07-23',5,'zweiter Eintrag')",
                "INSERT INTO TAGEBUCH VALUES(8,'2022-05-17',22,'Verlobung')"});
  TLauf r = kal.Cli({"tag", "{K}", "2022-07-23"});
  QCOMPARE(r.code, 0);
  QCOMPARE(r.fehler, QString());
  QCOMPARE(r.aus, "2\tArzt\tArzt\n1\tBank\tPeter's\\nBesuch\n7\tBank\tzweiter Eintrag\n");
  // Movable, fixed, then private days; then the entries of the day.
  r = kal.Cli({"tag", "{K}", "2022-05-17"});
  QCOMPARE(r.aus, "Hochzeitstag (1960).\nVerlobung (2022).\n8\tBesondere Tage\tVerlobung\n");
  r = kal.Cli({"tag", "{K}", "2024-03-31"});
  QCOMPARE(r.aus, "Feiertag: Ostersonntag\nBeginn der Sommerzeit (Uhren vorstellen)\n");
  r = kal.Cli({"tag", "{K}", "2023-03-01"});
  QCOMPARE(r.code, 0);
  QCOMPARE(r.aus, QString());
}

void TestCli::suchen_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QStringList>("zeilen");
  const QString e1 = "1\t2022-07-23\t5\tPeter's\\nBesuch", e2 = "2\t2022-07-23\t2\tArzt",
                e3 = "3\t1960-05-17\t22\tHochzeitstag", e4 = "4\t2022-01-01\t3\t50% Rabatt",
                e5 = "5\t2022-12-31\t3\t500 Euro", e6 = "6\t2000-02-29\t22\tSchalttag";

  QTest::newRow("alles ungeordnet") << QStringList{} << QStringList{e1, e2, e3, e4, e5, e6};
  QTest::newRow("leerer Text") << QStringList{"--text", ""} << QStringList{e1, e2, e3, e4, e5, e6};
  QTest::newRow("kleiner") << QStringList{"--datum", "kleiner", "2022-07-23"}
                           << QStringList{e3, e6, e4};
  QTest::newRow("gleich nach Kategorie")
      << QStringList{"--datum", "gleich", "2022-07-23"} << QStringList{e2, e1};
  QTest::newRow("groesser") << QStringList{"--datum", "groesser", "2022-07-23"} << QStringList{e5};
  QTest::newRow("von bis mit Kategorie")
      << QStringList{"--von", "2022-01-01", "--bis", "2022-12-31", "--kategorie", "3"}
      << QStringList{e4, e5};
  QTest::newRow("Kategorie") << QStringList{"--kategorie", "22"} << QStringList{e3, e6};
  QTest::newRow("Apostroph") << QStringList{"--text", "peter's"} << QStringList{e1};
  QTest::newRow("Prozent als Platzhalter") << QStringList{"--text", "50%"} << QStringList{e4, e5};
  QTest::newRow("Text mit Strichen") << QStringList{"--text", "--x"} << QStringList{};
}

void TestCli::suchen() {
  QFETCH(QStringList, args);
  QFETCH(QStringList, zeilen);
  TTagebuch kal;
  const TLauf r = kal.Cli(QStringList{"suchen", "{K}"} + args);
  QCOMPARE(r.code, 0);
  QCOMPARE(r.fehler, QString());
  QCOMPARE(r.aus, zeilen.isEmpty() ? QString() : zeilen.join('\n') + '\n');
}

// The readable export: the criteria of suchen, standard output, and files replaced only on
// request.
void TestCli::ausgabe() {
  TTagebuch kal;
  TLauf r = kal.Cli({"ausgabe", "{K}", "-", "--format", "json", "--kategorie", "22"});
  QCOMPARE(r.fehler, QString());
  QCOMPARE(r.code, 0);
  QCOMPARE(r.aus, QString("[\n{\"index\":3,\"datum\":\"1960-05-17\",\"kategorie\":22,"
                          "\"kategorieName\":\"Besondere Tage\",\"text\":\"Hochzeitstag\"},\n"
                          "{\"index\":6,\"datum\":\"2000-02-29\",\"kategorie\":22,"
                          "\"kategorieName\":\"Besondere Tage\",\"text\":\"Schalttag\"}\n]\n"));

  r = kal.Cli({"ausgabe", "{K}", "-", "--format", "text", "--datum", "gleich", "2022-07-23"});
  QCOMPARE(r.code, 0);
  QVERIFY2(r.aus.endsWith("Samstag, 23. Juli 2022\n----------------------\n\n"
                          "Arzt: Arzt\n\nBank: Peter's\n  Besuch\n\n"),
           qPrintable(r.aus));

  const QString ziel = kal.u.Pfad("tagebuch.md");
  r = kal.Cli({"ausgabe", "{K}", ziel, "--format", "markdown"});
  QCOMPARE(r.code, 0);
  QFile f(ziel);
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QByteArray erst = f.readAll();
  f.close();
  QVERIFY(erst.contains("## Samstag, 23. Juli 2022\n"));
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("eigen");
  f.close();
  r = kal.Cli({"ausgabe", "{K}", ziel, "--format", "markdown"});
  QCOMPARE(r.code, 1);
  QCOMPARE(r.fehler, "Fehler beim Exportieren der Einträge.\nDie Datei „" + ziel +
                         "“ existiert schon. Es wurde nichts geschrieben.\n");
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.readAll(), QByteArray("eigen"));
  f.close();
  r = kal.Cli({"ausgabe", "{K}", ziel, "--format", "markdown", "--ueberschreiben"});
  QCOMPARE(r.code, 0);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.readAll(), erst);
}

// Case is ignored for every letter, as in the dialog; the file stays as it was, and a plain
// SQLite reading it knows nothing of that.
void TestCli::suchenJenseitsVonAscii() {
  TTagebuch kal;
  kal.Schreibe({"INSERT INTO TAGEBUCH VALUES(7,'2023-01-02',1,'Überstunden')",
                "INSERT INTO TAGEBUCH VALUES(8,'2023-01-03',1,'drüber_weg')"});
  QFile datei(kal.Datei());
  QVERIFY(datei.open(QIODevice::ReadOnly));
  const QByteArray vorher = datei.readAll();
  datei.close();
  const QString e7 = "7\t2023-01-02\t1\tÜberstunden\n", e8 = "8\t2023-01-03\t1\tdrüber_weg\n";
  TLauf r = kal.Cli({"suchen", "{K}", "--text", "über"});
  QCOMPARE(r.fehler, QString());
  QCOMPARE(r.aus, e7 + e8);
  r = kal.Cli({"suchen", "{K}", "--text", "ÜBER%DEN"});
  QCOMPARE(r.aus, e7);
  r = kal.Cli({"suchen", "{K}", "--text", "ÜBER_W"});
  QCOMPARE(r.aus, e8);
  QVERIFY(datei.open(QIODevice::ReadOnly));
  QCOMPARE(datei.readAll(), vorher);
  QCOMPARE(kal.Db("SELECT TAGINDEX FROM TAGEBUCH WHERE EREIGNIS LIKE '%über%'"), QStringList{"8"});
}

void TestCli::suchfehler() {
  TKalender kal;
  kal.Schreibe({"DROP TABLE TAGEBUCH"});
  const TLauf r = Cli({"suchen", kal.Datei(), "--text", "x"}, kal.u.dir.path());
  QCOMPARE(r.code, 1);
  QCOMPARE(r.aus, QString());
  QCOMPARE(r.fehler, "Fehler beim Laden der Suchergebnisse:\nno such table: TAGEBUCH\n");
}

// The tool lists what it copied, and a restore brings back exactly the copy's rows while the
// state it replaced is kept as a copy of its own.
void TestCli::sichernUndWiederherstellen() {
  TGesichert kal;
  const QStringList vorher = kal.Eintraege();
  const QStringList kontakte = kal.Reihen();
  TLauf r = kal.Cli({"sicherungen", "{K}"});
  QCOMPARE(r.code, 0);
  QCOMPARE(r.aus + r.fehler, QString());
  r = kal.Cli({"sichern", "{K}"});
  QCOMPARE(r.code, 0);
  QCOMPARE(r.fehler, QString());
  QList<TSicherung> liste = kal.Liste();
  QCOMPARE(liste.size(), 1);
  const QString kopie = liste[0].datei;
  QCOMPARE(r.aus, kopie + "\n");
  QCOMPARE(kal.Eintraege(kopie), vorher);

  kal.Schreibe({"DELETE FROM TAGEBUCH WHERE TAGINDEX < 4", "DELETE FROM KONTAKTE",
                "INSERT INTO TAGEBUCH VALUES(9,'2024-02-02',1,'später')"});
  const QStringList geaendert = kal.Eintraege();
  // By the name as listed, relative to nothing.
  r = kal.Cli({"wiederherstellen", "{K}", QFileInfo(kopie).fileName()});
  QCOMPARE(r.code, 0);
  QCOMPARE(r.aus + r.fehler, QString());
  QCOMPARE(kal.Eintraege(), vorher);
  QCOMPARE(kal.Reihen(), kontakte);

  liste = kal.Liste();
  QCOMPARE(liste.size(), 2);
  QCOMPARE(liste[1].datei, kopie);
  QCOMPARE(kal.Eintraege(liste[0].datei), geaendert);
  r = kal.Cli({"sicherungen", "{K}"});
  QCOMPARE(r.code, 0);
  QCOMPARE(r.fehler, QString());
  const auto zeile = [](const TSicherung& s, const QString& zahlen,
                        const QString& anlass) -> QString {
    return s.datei + '\t' + s.zeit.toLocalTime().toString("yyyy-MM-dd HH:mm:ss") + '\t' + zahlen +
           '\t' + QString::number(QFileInfo(s.datei).size()) + '\t' + anlass + '\n';
  };
  QCOMPARE(r.aus, zeile(liste[0], "4\t0", "vor dem Wiederherstellen") +
                      zeile(liste[1], "6\t1", "von Hand"));

  // By a path, and the calendar reached through another name.
  r = Cli({"wiederherstellen", "privat.db", liste[0].datei}, kal.u.dir.path());
  QCOMPARE(r.code, 0);
  QCOMPARE(kal.Eintraege(), geaendert);
  QCOMPARE(kal.Liste().size(), 3);
}

// A copy the rotation drops when the current state is saved is still restored whole.
void TestCli::wiederherstellenNachRotation() {
  TGesichert kal;
  kal.Regel(R"(<Sicherung Anzahl="1" Tage="0" Wochen="0" Monate="0"/>)");
  const QStringList vorher = kal.Eintraege();
  QCOMPARE(kal.Cli({"sichern", "{K}"}).code, 0);
  const QString alt = kal.Liste().value(0).datei;
  kal.Schreibe({"DELETE FROM TAGEBUCH WHERE TAGINDEX > 1"});
  const QStringList geaendert = kal.Eintraege();
  const TLauf r = kal.Cli({"wiederherstellen", "{K}", alt});
  QCOMPARE(r.code, 0);
  QCOMPARE(r.fehler, QString());
  QCOMPARE(kal.Eintraege(), vorher);
  // The newest is kept, the replaced state; and the copy restored, never rotated away by its
  // own restore.
  QCOMPARE(kal.Liste().size(), 2);
  QCOMPARE(kal.Eintraege(kal.Liste()[0].datei), geaendert);
  QCOMPARE(kal.Liste()[1].datei, alt);
}

// Every import is preceded by a copy of the state it replaces.
void TestCli::importSichertVorher() {
  TGesichert kal;
  const QString dump = kal.u.Pfad("d.sql");
  QCOMPARE(kal.Cli({"export", "{K}", dump}).code, 0);
  QVERIFY(kal.Liste().isEmpty());
  kal.Schreibe({"INSERT INTO TAGEBUCH VALUES(7,'2024-02-02',1,'nach dem Dump')"});
  const QStringList vorher = kal.Eintraege();
  TLauf r = kal.Cli({"import", "{K}", dump, "--ersetzen"});
  QCOMPARE(r.code, 0);
  QCOMPARE(r.aus + r.fehler, QString());
  QCOMPARE(kal.Liste().size(), 1);
  QCOMPARE(kal.Eintraege(kal.Liste()[0].datei), vorher);
  QCOMPARE(kal.Eintraege().size(), 6);
  // Not only once an hour.
  r = kal.Cli({"import", "{K}", dump, "--ersetzen"});
  QCOMPARE(r.code, 0);
  QCOMPARE(kal.Liste().size(), 2);
  // A refused import writes nothing and copies nothing.
  r = kal.Cli({"import", "{K}", dump});
  QCOMPARE(r.code, 1);
  QCOMPARE(kal.Liste().size(), 2);
}

void TestCli::eintragSichertStuendlich_data() {
  QTest::addColumn<bool>("vorhanden");
  QTest::addColumn<qint64>("alter");  // seconds since the prepared copy
  QTest::addColumn<bool>("kopie");
  QTest::newRow("noch keine") << false << qint64(0) << true;
  QTest::newRow("frisch") << true << qint64(0) << false;
  QTest::newRow("50 Minuten") << true << qint64(50 * 60) << false;
  QTest::newRow("zwei Stunden") << true << qint64(2 * 3600) << true;
  QTest::newRow("aus der Zukunft") << true << qint64(-24 * 3600) << true;
}

// A script adding many entries copies the calendar once an hour, not once an entry.
void TestCli::eintragSichertStuendlich() {
  QFETCH(bool, vorhanden);
  QFETCH(qint64, alter);
  QFETCH(bool, kopie);
  TGesichert kal;
  const QString vorbereitet =
      vorhanden ? ErstelleSicherung(kal.Datei(), {}, QDateTime::currentDateTime().addSecs(-alter))
                : QString();
  // Changed since: a copy of the same state would not be made again.
  if (vorhanden)
    kal.Schreibe({"UPDATE TAGEBUCH SET EREIGNIS = EREIGNIS || '!' WHERE TAGINDEX = 1"});
  const QStringList vorher = kal.Eintraege();
  const TLauf r = kal.Cli({"eintrag", "{K}", "2024-05-17", "3", "Text"});
  QCOMPARE(r.code, 0);
  QCOMPARE(r.fehler, QString());
  QCOMPARE(r.aus, "7\n");
  QStringList neue;
  for (const TSicherung& s : kal.Liste())
    if (s.datei != vorbereitet) neue << s.datei;
  QCOMPARE(neue.size(), kopie ? 1 : 0);
  if (kopie) QCOMPARE(kal.Eintraege(neue[0]), vorher);
}

void TestCli::sicherungUnmoeglich_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("aus");
  QTest::addColumn<QString>("anzahl");  // entries afterwards
  QTest::newRow("import") << QStringList{"import", "{K}", "leer.sql", "--ersetzen"} << 1 << ""
                          << "6";
  QTest::newRow("zusammenfuehren") << QStringList{"zusammenfuehren", "{K}", "leer.db"} << 1 << ""
                                   << "6";
  QTest::newRow("eintrag") << QStringList{"eintrag", "{K}", "2024-05-17", "3", "x"} << 0 << "7\n"
                           << "7";
  QTest::newRow("sichern") << QStringList{"sichern", "{K}"} << 1 << ""
                           << "6";
}

// A backup folder that cannot be made never stops an entry: a German warning, the write,
// status 0. An import or a merge, which replace or add much at once, is refused as a restore
// is, and so is the copy itself: nothing changes.
void TestCli::sicherungUnmoeglich() {
  QFETCH(QStringList, args);
  QFETCH(int, code);
  QFETCH(QString, aus);
  QFETCH(QString, anzahl);
  TGesichert kal;
  const QString leer = kal.u.Pfad("leer.db");
  QCOMPARE(kal.Cli({"neu", leer}).code, 0);
  QCOMPARE(kal.Cli({"export", leer, kal.u.Pfad("leer.sql")}).code, 0);
  Datei(kal.u.Pfad("sperre"), "");
  qputenv("XDG_DATA_HOME", kal.u.Pfad("sperre/unten").toUtf8());
  const QByteArray vorher = Pruefsumme(kal.Datei());
  const TLauf r = kal.Cli(args);
  QCOMPARE(r.code, code);
  QCOMPARE(r.aus, aus);
  const QString meldung = "Die Sicherung des Kalenders in „" +
                          kal.u.Pfad("sperre/unten/quarzo/Zeitfalke/Sicherungen/privat.db-");
  if (code == 0) {
    QVERIFY2(r.fehler.startsWith("Warnung: " + meldung), qPrintable(r.fehler));
    QVERIFY2(r.fehler.endsWith("\nDer Kalender wird trotzdem geändert.\n"), qPrintable(r.fehler));
  } else {
    QVERIFY2(r.fehler.startsWith(meldung), qPrintable(r.fehler));
    if (args[0] != "sichern")
      QVERIFY2(r.fehler.contains("es wurde nichts geändert"), qPrintable(r.fehler));
    QCOMPARE(Pruefsumme(kal.Datei()), vorher);
  }
  QCOMPARE(kal.Db("SELECT count(*) FROM TAGEBUCH"), QStringList{anzahl});
  QVERIFY(kal.Liste().isEmpty());
}

// A disk that fills during the copy: the command fails, nothing is counted as a copy, nothing
// half-made stays, and the calendar is untouched.
void TestCli::sichernBeiVollerPlatte() {
  TGesichert kal;
  kal.Schreibe(
      {"WITH RECURSIVE n(i) AS (SELECT 7 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
       "INSERT INTO TAGEBUCH SELECT i, '2023-03-01', 1, printf('%.*c', 500, 'x') FROM n"});
  QCOMPARE(kal.Cli({"sichern", "{K}"}).code, 0);
  const QStringList ordner = kal.Ordner();
  QCOMPARE(ordner.size(), 1);
  const QByteArray vorher = Pruefsumme(kal.Datei());
  const TLauf r =
      CliMitGrenze({"sichern", kal.Datei()}, kal.u.dir.path(), QFileInfo(kal.Datei()).size() / 2);
  QCOMPARE(r.code, 1);
  QCOMPARE(r.aus, QString());
  QVERIFY2(r.fehler.startsWith("Die Sicherung des Kalenders in „" + SicherungsOrdner(kal.Datei()) +
                               "“ ist fehlgeschlagen.\n"),
           qPrintable(r.fehler));
  QCOMPARE(kal.Ordner(), ordner);
  QCOMPARE(kal.Liste().size(), 1);
  QCOMPARE(Pruefsumme(kal.Datei()), vorher);
}

void TestCli::anlassJeBefehl_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("anlass");
  QTest::newRow("sichern") << QStringList{"sichern", "{K}"} << "von Hand";
  QTest::newRow("eintrag") << QStringList{"eintrag", "{K}", "2024-05-17", "3", "x"}
                           << "vor dem Schreiben";
  QTest::newRow("import") << QStringList{"import", "{K}", "{D}", "--ersetzen"}
                          << "vor einem Import";
  QTest::newRow("zusammenfuehren")
      << QStringList{"zusammenfuehren", "{K}", "{C}"} << "vor dem Zusammenführen";
  QTest::newRow("wiederherstellen")
      << QStringList{"wiederherstellen", "{K}", "{S}"} << "vor dem Wiederherstellen";
}

// Each command's copy says why it was made, in the listing's last column, and an older copy
// without a reason is still listed, as "unbekannt".
void TestCli::anlassJeBefehl() {
  QFETCH(QStringList, args);
  QFETCH(QString, anlass);
  TGesichert kal;
  const QString dump = kal.u.Pfad("d.sql");
  QCOMPARE(kal.Cli({"export", "{K}", dump}).code, 0);
  const QString konflikt = kal.u.Pfad("konflikt.db");
  QVERIFY(QFile::copy(kal.Datei(), konflikt));
  const QString alt = SicherungsOrdner(kal.Datei()) + "/2020-01-01_00-00-00-000.db";
  QVERIFY(QDir().mkpath(SicherungsOrdner(kal.Datei())));
  QVERIFY(QFile::copy(kal.Datei(), alt));
  kal.Schreibe({"INSERT INTO TAGEBUCH VALUES(7,'2024-02-02',1,'danach')"});
  args.replaceInStrings("{D}", dump).replaceInStrings("{C}", konflikt).replaceInStrings("{S}", alt);
  TLauf r = kal.Cli(args);
  QVERIFY2(r.code == 0, qPrintable(r.fehler));
  r = kal.Cli({"sicherungen", "{K}"});
  QCOMPARE(r.code, 0);
  const QStringList zeilen = r.aus.split('\n', Qt::SkipEmptyParts);
  QCOMPARE(zeilen.size(), 2);
  QCOMPARE(zeilen[0].split('\t').value(5), anlass);
  const QString damals = QDateTime(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::utc())
                             .toLocalTime()
                             .toString("yyyy-MM-dd HH:mm:ss");
  QCOMPARE(zeilen[1], alt + '\t' + damals + "\t6\t1\t" + QString::number(QFileInfo(alt).size()) +
                          "\tunbekannt");
}

void TestCli::wiederherstellenSchreibfehler_data() {
  QTest::addColumn<bool>("voll");  // else the calendar's folder is read-only
  QTest::addColumn<QString>("grund");
  QTest::newRow("Datei zu groß") << true
                                 << "Die Datei wird größer, als das System einer Datei erlaubt.";
  QTest::newRow("Ordner schreibgeschützt") << false << "Keine Berechtigung.";
}

// A restore that cannot write the calendar names the cause in German (it said "Unknown error"
// or the system's English words), and the calendar stays as it was.
void TestCli::wiederherstellenSchreibfehler() {
  QFETCH(bool, voll);
  QFETCH(QString, grund);
  TGesichert kal;
  kal.Schreibe(
      {"WITH RECURSIVE n(i) AS (SELECT 7 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
       "INSERT INTO TAGEBUCH SELECT i, '2023-03-01', 1, printf('%.*c', 900, 'x') FROM n"});
  QCOMPARE(kal.Cli({"sichern", "{K}"}).code, 0);
  const QString gross = kal.Liste().value(0).datei;
  // Small again: its own safety copy fits below the limit, the big copy does not.
  kal.Schreibe({"DELETE FROM TAGEBUCH WHERE TAGINDEX > 6", "VACUUM"});
  const qint64 klein = QFileInfo(kal.Datei()).size();
  QVERIFY(klein * 4 < QFileInfo(gross).size());
  const QByteArray vorher = Pruefsumme(kal.Datei());
  const QStringList neben = QDir(kal.u.dir.path()).entryList(QDir::Files | QDir::Hidden);
  const QStringList args{"wiederherstellen", kal.Datei(), gross, "--trotzdem"};
  TLauf r;
  if (voll) {
    r = CliMitGrenze(args, kal.u.dir.path(), rlim_t(klein * 2));
  } else {
    QVERIFY(
        QFile::setPermissions(kal.u.dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    r = CliOhneRootRechte(args, kal.u.dir.path());
    QVERIFY(QFile::setPermissions(kal.u.dir.path(), QFileDevice::ReadOwner |
                                                        QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner));
  }
  QCOMPARE(r.code, 1);
  QVERIFY2(r.fehler.endsWith("Der Kalender wurde nicht wiederhergestellt.\nDie Datei „" +
                             kal.Datei() + "“ kann nicht ersetzt werden: " + grund + '\n'),
           qPrintable(r.fehler));
  QCOMPARE(Pruefsumme(kal.Datei()), vorher);
  QCOMPARE(QDir(kal.u.dir.path()).entryList(QDir::Files | QDir::Hidden), neben);
}

// A damaged copy is never restored; a damaged calendar is what a restore is for.
void TestCli::wiederherstellenBeschaedigt() {
  TGesichert kal;
  const QStringList vorher = kal.Eintraege();
  QCOMPARE(kal.Cli({"sichern", "{K}"}).code, 0);
  const QString gut = kal.Liste().value(0).datei;
  const QString kaputt = SicherungsOrdner(kal.Datei()) + "/2020-01-01_00-00-00-000.db";
  QVERIFY(QFile::copy(gut, kaputt));
  Beschaedige(kaputt);
  const QByteArray summe = Pruefsumme(kal.Datei());
  const QString nicht = "Der Kalender wurde nicht wiederhergestellt.\n";
  TLauf r = kal.Cli({"wiederherstellen", "{K}", "2020-01-01_00-00-00-000.db"});
  QCOMPARE(r.code, 1);
  QVERIFY2(r.fehler.startsWith(nicht + "Die Sicherung „" + kaputt + "“: Die Datei ist beschädigt"),
           qPrintable(r.fehler));
  QCOMPARE(Pruefsumme(kal.Datei()), summe);
  QCOMPARE(kal.Ordner().size(), 2);
  r = kal.Cli({"wiederherstellen", "{K}", "fehlt.db"});
  QCOMPARE(r.code, 1);
  QCOMPARE(r.fehler, nicht + "Die Sicherung „fehlt.db“ gibt es weder als Datei noch in „" +
                         SicherungsOrdner(kal.Datei()) + "“.\n");
  QCOMPARE(Pruefsumme(kal.Datei()), summe);

  Beschaedige(kal.Datei());
  const QByteArray beschaedigt = Pruefsumme(kal.Datei());
  r = kal.Cli({"wiederherstellen", "{K}", gut});
  QCOMPARE(r.code, 0);
  QCOMPARE(r.fehler, QString());
  QCOMPARE(kal.Eintraege(), vorher);
  // The damaged state is kept beside the copies, byte for byte, but never listed as one.
  const QStringList abgelegt = kal.Ordner().filter(".beschaedigt");
  QCOMPARE(abgelegt.size(), 1);
  QCOMPARE(Pruefsumme(SicherungsOrdner(kal.Datei()) + '/' + abgelegt[0]), beschaedigt);
  QCOMPARE(kal.Liste().size(), 2);
}

void TestCli::regelAusKonfiguration_data() {
  QTest::addColumn<QByteArray>("knoten");
  QTest::addColumn<int>("kopien");  // by one import and one entry
  QTest::addColumn<QString>("fehler");
  QTest::newRow("aus") << QByteArray(R"(<Sicherung Aktiv="False"/>)") << 0 << "";
  // The entry follows the import's fresh copy: none of its own.
  QTest::newRow("an") << QByteArray(R"(<Sicherung Aktiv="True" Anzahl="5"/>)") << 1 << "";
  // Told, but the defaults hold and nothing fails.
  QTest::newRow("beschädigt") << QByteArray("<Sicherung Aktiv=") << 1
                              << "Fehler beim Laden der Einstellungen:\nDie Konfigurationsdatei ";
}

// The rule of the configuration file holds for the tool too, which reads it and never writes it.
void TestCli::regelAusKonfiguration() {
  QFETCH(QByteArray, knoten);
  QFETCH(int, kopien);
  QFETCH(QString, fehler);
  TGesichert kal;
  kal.Regel(knoten);
  const QByteArray konfig = Pruefsumme(kal.Konfig());
  const QString dump = kal.u.Pfad("d.sql");
  QCOMPARE(kal.Cli({"export", "{K}", dump}).code, 0);
  for (const QStringList& args : {QStringList{"import", "{K}", dump, "--ersetzen"},
                                  QStringList{"eintrag", "{K}", "2024-05-17", "3", "x"}}) {
    const TLauf r = kal.Cli(args);
    QCOMPARE(r.code, 0);
    QVERIFY2(fehler.isEmpty() ? r.fehler.isEmpty() : r.fehler.startsWith(fehler),
             qPrintable(r.fehler));
  }
  QCOMPARE(kal.Liste().size(), kopien);
  QCOMPARE(kal.Eintraege().size(), 7);
  QCOMPARE(Pruefsumme(kal.Konfig()), konfig);
  QCOMPARE(QDir(QFileInfo(kal.Konfig()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
           QStringList{"Zeitfalke.xml"});
  // Asked for, a copy is made whatever the rule.
  QCOMPARE(kal.Cli({"sichern", "{K}"}).code, 0);
  QCOMPARE(kal.Liste().size(), kopien + 1);
}

// Another computer holds the calendar: every writing command stops with who and since when,
// and changes nothing; the reading ones go on.
void TestCli::fremdeSperre_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("code");
  QTest::newRow("eintrag") << QStringList{"eintrag", "{K}", "2026-12-16", "1", "x"} << 1;
  QTest::newRow("import") << QStringList{"import", "{K}", "{D}", "--ersetzen"} << 1;
  QTest::newRow("zusammenfuehren") << QStringList{"zusammenfuehren", "{K}", "{C}"} << 1;
  QTest::newRow("wiederherstellen") << QStringList{"wiederherstellen", "{K}", "{C}"} << 1;
  QTest::newRow("tag liest") << QStringList{"tag", "{K}", "2022-07-23"} << 0;
  QTest::newRow("export liest") << QStringList{"export", "{K}", "{E}"} << 0;
}

void TestCli::fremdeSperre() {
  QFETCH(QStringList, args);
  QFETCH(int, code);
  TGesichert kal;
  const QString kopie = kal.u.Pfad("kopie.db");
  QVERIFY(QFile::copy(kal.Datei(), kopie));
  QVERIFY(kal.Cli({"export", "{K}", kal.u.Pfad("k.sql")}).code == 0);
  {
    QFile f(TKalenderSperre::Pfad(kal.Datei()));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("4711\nzeitfalke\nlaptop\n0123456789abcdef\n00000000-0000-0000-0000-000000000000\n");
  }
  const QByteArray sperre = Pruefsumme(TKalenderSperre::Pfad(kal.Datei()));
  const QByteArray vorher = Pruefsumme(kal.Datei());
  args.replaceInStrings("{D}", kal.u.Pfad("k.sql"));
  args.replaceInStrings("{C}", kopie);
  args.replaceInStrings("{E}", kal.u.Pfad("aus.sql"));
  const TLauf r = kal.Cli(args);
  QCOMPARE(r.code, code);
  QCOMPARE(Pruefsumme(TKalenderSperre::Pfad(kal.Datei())), sperre);
  if (code == 0) return;
  QVERIFY2(r.fehler.startsWith("Der Kalender „privat.db“ ist seit ") &&
               r.fehler.contains("auf dem Rechner „laptop“ mit zeitfalke (Prozess 4711) zum "
                                 "Schreiben geöffnet.\nEs wurde nichts geändert. Mit --trotzdem"),
           qPrintable(r.fehler));
  QCOMPARE(Pruefsumme(kal.Datei()), vorher);
  QVERIFY(QFileInfo::exists(kopie));
  // Said so: the lock is taken over, and given back at the end.
  const TLauf trotzdem = kal.Cli(args + QStringList{"--trotzdem"});
  QVERIFY2(trotzdem.code == 0, qPrintable(trotzdem.fehler));
  QVERIFY(!QFileInfo::exists(TKalenderSperre::Pfad(kal.Datei())));
}

// The lock of a program that runs on this computer (here: this test) is never taken over;
// --trotzdem writes beside it.
void TestCli::sperreEinesLaufendenProgramms() {
  TGesichert kal;
  TKalenderSperre sperre(kal.Datei());
  QCOMPARE(sperre.Nimm(), TKalenderSperre::TErgebnis::Genommen);
  const TLauf r = kal.Cli({"eintrag", "{K}", "2026-12-16", "1", "x"});
  QCOMPARE(r.code, 1);
  QVERIFY2(r.fehler.contains("auf diesem Rechner"), qPrintable(r.fehler));
  const TLauf trotzdem = kal.Cli({"eintrag", "{K}", "2026-12-16", "1", "x", "--trotzdem"});
  QCOMPARE(trotzdem.code, 0);
  QCOMPARE(trotzdem.aus, QStringLiteral("7\n"));
  QVERIFY(sperre.NochUnsere());
  sperre.Gib();
  // Free again: taken and given back without a word.
  const TLauf frei = kal.Cli({"eintrag", "{K}", "2026-12-17", "1", "y"});
  QCOMPARE(frei.code, 0);
  QCOMPARE(frei.fehler, QString());
  QVERIFY(!QFileInfo::exists(TKalenderSperre::Pfad(kal.Datei())));
}

// A lock file that is no plain file of a few lines is neither read nor waited on: every writing
// command stops at once with a German reason, and nothing is written. The FIFO and the device
// used to hang the tool for ever, the device with its memory growing.
void TestCli::sperrdateiKeineDatei_data() {
  QTest::addColumn<QString>("art");
  QTest::addColumn<QString>("grund");
  QTest::newRow("FIFO") << "fifo"
                        << "ist keine gewöhnliche Datei.";
  QTest::newRow("Verweis auf /dev/zero") << "null"
                                         << "ist ein symbolischer Verweis.";
  QTest::newRow("Verweis auf eine Sperre") << "verweis"
                                           << "ist ein symbolischer Verweis.";
  QTest::newRow("zu groß") << "gross"
                           << "ist mit 8,0 MB zu groß (höchstens 4 KB).";
}

void TestCli::sperrdateiKeineDatei() {
  QFETCH(QString, art);
  QFETCH(QString, grund);
  TGesichert kal;
  const QString dump = kal.u.Pfad("k.sql");
  QCOMPARE(kal.Cli({"export", "{K}", dump}).code, 0);
  const QString sperre = TKalenderSperre::Pfad(kal.Datei());
  const QByteArray name = QFile::encodeName(sperre);
  if (art == "fifo") {
    QCOMPARE(::mkfifo(name.constData(), 0600), 0);
  } else if (art == "null") {
    QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
  } else if (art == "verweis") {
    Datei(kal.u.Pfad("woanders"), "4711\nzeitfalke\nlaptop\n");
    QCOMPARE(::symlink(QFile::encodeName(kal.u.Pfad("woanders")).constData(), name.constData()), 0);
  } else {
    Datei(sperre, QByteArray(8 << 20, '7'));
  }
  struct stat vorherSt {};
  QCOMPARE(::lstat(name.constData(), &vorherSt), 0);
  const QByteArray vorher = Pruefsumme(kal.Datei());
  for (const QStringList& args : {QStringList{"eintrag", "{K}", "2026-12-16", "1", "x"},
                                  QStringList{"import", "{K}", dump, "--ersetzen"}}) {
    const TLauf r = kal.Cli(args);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.fehler.startsWith("Die Sperrdatei des Kalenders kann nicht benutzt werden: „" +
                                 sperre + "“ " + grund),
             qPrintable(r.fehler));
    QCOMPARE(Pruefsumme(kal.Datei()), vorher);
  }
  QVERIFY(kal.Liste().isEmpty());
  // Left as it was: the user decides what it is.
  struct stat nachherSt {};
  QCOMPARE(::lstat(name.constData(), &nachherSt), 0);
  QCOMPARE(nachherSt.st_ino, vorherSt.st_ino);
  QCOMPARE(nachherSt.st_mode, vorherSt.st_mode);
}

// What another computer wrote as its name reaches the terminal without escape sequences.
void TestCli::sperrInhaberOhneSteuerzeichen() {
  TGesichert kal;
  Datei(TKalenderSperre::Pfad(kal.Datei()),
        "4711\nzeit\x1b]0;neuer Titel\x07"
        "falke\nlap\x1b[2J\x1b[31mtop\r\n");
  const TLauf r = kal.Cli({"eintrag", "{K}", "2026-12-16", "1", "x"});
  QCOMPARE(r.code, 1);
  QVERIFY2(r.fehler.contains("auf dem Rechner „lap[2J[31mtop“ mit zeit]0;neuer Titelfalke "
                             "(Prozess 4711)"),
           qPrintable(r.fehler));
  for (const QChar c : r.fehler) QVERIFY2(c == '\n' || c.isPrint(), qPrintable(r.fehler));
}

// Two runs of the tool on one calendar: while one imports, the other's write stops, naming it.
void TestCli::zweiProgramme() {
  TGesichert kal;
  kal.Schreibe(
      {"WITH RECURSIVE n(i) AS (SELECT 7 UNION ALL SELECT i + 1 FROM n WHERE i < "
       "300000) INSERT INTO TAGEBUCH SELECT i, '2020-01-01', 1, 'Eintrag ' || i FROM n"});
  const QString dump = kal.u.Pfad("gross.sql");
  QCOMPARE(kal.Cli({"export", "{K}", dump}).code, 0);
  const QString ziel = kal.u.Pfad("ziel.db");
  QCOMPARE(::Cli({"neu", ziel}, kal.u.dir.path()).code, 0);
  QProcess import;
  import.start(QStringLiteral(ZF_CLI), {"import", ziel, dump});
  QVERIFY(import.waitForStarted());
  const qint64 pid = import.processId();
  QTRY_VERIFY_WITH_TIMEOUT(
      QFileInfo::exists(ziel + ".lock") || import.state() == QProcess::NotRunning, 60000);
  if (import.state() == QProcess::NotRunning) QSKIP("the import ended before it could be met");
  const TLauf r = ::Cli({"eintrag", ziel, "2026-12-16", "1", "x"}, kal.u.dir.path());
  QVERIFY(import.waitForFinished(120000));
  QCOMPARE(import.exitCode(), 0);
  QCOMPARE(r.code, 1);
  QVERIFY2(
      r.fehler.contains(QStringLiteral("auf diesem Rechner („%1“) mit zeitfalke-cli (Prozess %2)")
                            .arg(QSysInfo::machineHostName())
                            .arg(pid)),
      qPrintable(r.fehler));
  QVERIFY(!QFileInfo::exists(ziel + ".lock"));
  QCOMPARE(Zeilen(ziel, "SELECT count(*) FROM TAGEBUCH"), QStringList{"300000"});
}

void TestCli::zusammenfuehren() {
  TGesichert kal;
  const QString kopie = kal.u.Pfad("privat.sync-conflict-20261216-101502-ABCDEFG.db");
  QVERIFY(QFile::copy(kal.Datei(), kopie));
  QCOMPARE(Fremd(kopie, {"INSERT INTO TAGEBUCH VALUES(7,'2026-12-16',1,'nur in der Kopie')",
                         "INSERT INTO KONTAKTE VALUES(2,'Muster','Erika',1,NULL,NULL,0,0,NULL,NULL,"
                         "NULL,NULL,NULL,NULL,NULL)"}),
           QString());
  const QStringList vorher = kal.Eintraege();
  const TLauf r = kal.Cli({"zusammenfuehren", "{K}", kopie});
  QVERIFY2(r.code == 0, qPrintable(r.fehler));
  const QString verwahrt = SicherungsOrdner(kal.Datei()) + "/konflikt-";
  QVERIFY2(r.aus.startsWith("Aus „privat.sync-conflict-20261216-101502-ABCDEFG.db“ übernommen: 1 "
                            "Einträge und 1 Kontakte. Im Kalender wurde nichts geändert oder "
                            "gelöscht.\nDie Kopie liegt jetzt in „" +
                            verwahrt),
           qPrintable(r.aus));
  QCOMPARE(kal.Eintraege(), vorher + QStringList{"7|2026-12-16|1|nur in der Kopie"});
  QVERIFY(!QFileInfo::exists(kopie));
  // The calendar was backed up before.
  QCOMPARE(kal.Liste().size(), 1);
  QCOMPARE(kal.Eintraege(kal.Liste()[0].datei), vorher);
  // The same copy once more (fetched back from the backup folder): nothing to add.
  const QString zurueck = kal.u.Pfad("zurueck.db");
  QVERIFY(QFile::copy(r.aus.section("„", -1).section("“", 0, 0), zurueck));
  const TLauf nochmal = kal.Cli({"zusammenfuehren", "{K}", zurueck});
  QCOMPARE(nochmal.code, 0);
  QVERIFY(nochmal.aus.startsWith("Aus „zurueck.db“ übernommen: 0 Einträge und 0 Kontakte."));
  QCOMPARE(kal.Eintraege().size(), vorher.size() + 1);
  // No calendar, or the calendar itself: refused, nothing written.
  const QByteArray stand = Pruefsumme(kal.Datei());
  QFile text(kal.u.Pfad("text.db"));
  QVERIFY(text.open(QIODevice::WriteOnly));
  text.write("kein Kalender");
  text.close();
  // A hard link is the calendar under another name: said so, not "used by another program".
  const QString link = kal.u.Pfad("privat.sync-conflict-link.db");
  QCOMPARE(::link(QFile::encodeName(kal.Datei()).constData(), QFile::encodeName(link).constData()),
           0);
  for (const QString& falsch : {kal.u.Pfad("text.db"), kal.Datei(), link}) {
    const TLauf f = kal.Cli({"zusammenfuehren", "{K}", falsch});
    QCOMPARE(f.code, 1);
    QVERIFY2(f.fehler.startsWith("Die Kopie wurde nicht übernommen.\n"), qPrintable(f.fehler));
    if (falsch != kal.u.Pfad("text.db"))
      QCOMPARE(f.fehler,
               "Die Kopie wurde nicht übernommen.\nKalender und Kopie sind dieselbe "
               "Datei.\n");
  }
  QCOMPARE(Pruefsumme(kal.Datei()), stand);
}

// A copy with rows the calendar cannot hold, or whose table is an endless view, is refused at
// once: nothing merged, and the calendar's own dump still imports.
void TestCli::zusammenfuehrenPrueftKopie_data() {
  QTest::addColumn<QStringList>("sql");
  QTest::addColumn<QString>("grund");
  QTest::newRow("Kategorie") << QStringList{"INSERT INTO TAGEBUCH VALUES(7,'2026-12-16',23,'x')"}
                             << "Eintrag 7 der Kopie: Die Kategorie 23 liegt nicht zwischen 1 "
                                "und 22. Es wurde nichts übernommen.";
  QTest::newRow("endlose Sicht")
      << QStringList{"DROP TABLE TAGEBUCH",
                     "CREATE VIEW TAGEBUCH AS WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT "
                     "i + 1 FROM r) SELECT i AS TAGINDEX, '2026-01-01' AS DATUM, 1 AS KATEGORIE, "
                     "'x' AS EREIGNIS FROM r"}
      << "In der Kopie ist TAGEBUCH keine gewöhnliche Tabelle: Die Kopie ist anders aufgebaut "
         "als der Kalender.";
}

void TestCli::zusammenfuehrenPrueftKopie() {
  QFETCH(QStringList, sql);
  QFETCH(QString, grund);
  TGesichert kal;
  const QString kopie = kal.u.Pfad("privat.sync-conflict-20261216-101502-ABCDEFG.db");
  QVERIFY(QFile::copy(kal.Datei(), kopie));
  QCOMPARE(Fremd(kopie, sql), QString());
  const QByteArray stand = Pruefsumme(kal.Datei());
  const TLauf r = kal.Cli({"zusammenfuehren", "{K}", kopie});
  QCOMPARE(r.code, 1);
  QCOMPARE(r.fehler, "Die Kopie wurde nicht übernommen.\n" + grund + "\n");
  QCOMPARE(Pruefsumme(kal.Datei()), stand);
  QVERIFY(QFileInfo::exists(kopie));
  const QString dump = kal.u.Pfad("d.sql");
  QCOMPARE(kal.Cli({"export", "{K}", dump}).code, 0);
  const QString neu = kal.u.Pfad("neu.db");
  QCOMPARE(kal.Cli({"neu", neu}).code, 0);
  const TLauf import = kal.Cli({"import", neu, dump, "--ersetzen"});
  QVERIFY2(import.code == 0, qPrintable(import.fehler));
}

// On a terminal the long jobs show their progress on standard error, each step on a line of
// its own rewritten in place; into a file or a pipe nothing at all.
void TestCli::fortschrittNurAufTerminal() {
  if (QStandardPaths::findExecutable("script").isEmpty()) QSKIP("script (bsdutils) is missing");
  TGesichert kal;
  const QString dump = kal.u.Pfad("d.sql");
  QCOMPARE(kal.Cli({"export", "{K}", dump}).code, 0);
  // Runs a shell command line on a pseudo-terminal; returns what the terminal showed.
  const auto imTerminal = [&kal](const QString& befehl) {
    QProcess p;
    p.setWorkingDirectory(kal.u.dir.path());
    p.start("script", {"-qec", befehl, "/dev/null"});
    if (!p.waitForFinished(120000)) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
  };
  const auto q = [](const QString& s) -> QString { return "'" + s + "'"; };
  const QString import = q(ZF_CLI) + " import " + q(kal.Datei()) + " " + q(dump) + " --ersetzen";

  // Standard error on the terminal, standard output away.
  const QString terminal = imTerminal(import + " 2>&1 >/dev/null");
  QVERIFY2(terminal.contains("\rDer Kalender wird gesichert … 0 %"), qPrintable(terminal));
  QVERIFY2(terminal.contains("\rDer Kalender wird gesichert … 100 %\r\n"), qPrintable(terminal));
  QVERIFY2(terminal.endsWith("\rDer Kalender wird importiert … 100 %\r\n"), qPrintable(terminal));
  QCOMPARE(kal.Liste().size(), 1);

  // Standard error into a file: nothing, though standard output is a terminal.
  const QString datei = kal.u.Pfad("fehler.txt");
  QCOMPARE(imTerminal(import + " 2>" + q(datei)), QString());
  QVERIFY(QFileInfo::exists(datei));
  QCOMPARE(QFileInfo(datei).size(), 0);
  QCOMPARE(kal.Liste().size(), 2);
  QCOMPARE(kal.Eintraege().size(), 6);
}

namespace {
// Every file below `ordner` that holds `marke` in its bytes.
QStringList MitMarke(const QString& ordner, const QByteArray& marke) {
  QStringList r;
  QDirIterator it(ordner, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    if (f.open(QIODevice::ReadOnly) && f.readAll().contains(marke)) r << it.filePath();
  }
  return r;
}
}  // namespace

void TestCli::verschluesselterKalender_data() {
  QTest::addColumn<bool>("version3");
  QTest::newRow("Version 4") << false;
  QTest::newRow("Version 3") << true;
}

// The way through an encrypted calendar on the command line: encrypt, every command with the
// passphrase or the recovery key, a wrong one refused without a change, a new passphrase,
// and back to plain. No file written anywhere holds an entry's words meanwhile.
void TestCli::verschluesselterKalender() {
  QFETCH(bool, version3);
  QTemporaryDir dir;
  const QString k = dir.filePath("tagebuch.db");
  QCOMPARE(Cli({"neu", k}, dir.path()).code, 0);
  QCOMPARE(Cli({"eintrag", k, "2024-05-17", "3", "Zwetschgenkuchen mit Oma"}, dir.path()).code, 0);
  Datei(dir.filePath("pw"), "Sommer 1984\n");
  Datei(dir.filePath("falsch"), "Winter 1984\n");
  Datei(dir.filePath("neu"), "Herbst 2026\r\n");
  // A plain copy from before: counted, or deleted when asked for.
  QCOMPARE(Cli({"sichern", k}, dir.path()).code, 0);
  QStringList args{"--passwort-datei", dir.filePath("pw"), "verschluesseln", k};
  if (version3)
    args << "--version3";
  else
    args << "--sicherungen-loeschen";
  TLauf r = Cli(args, dir.path());
  QCOMPARE(r.code, 0);
  QCOMPARE(r.fehler.contains("unverschlüsselte Kopien des Kalenders"), version3);
  if (version3)
    for (const QString& d : UnverschluesselteSicherungen(k)) QVERIFY(QFile::remove(d));
  QVERIFY(UnverschluesselteSicherungen(k).isEmpty());
  const QRegularExpression schluessel(QStringLiteral("x'[0-9a-f]{96}'"));
  const QString wiederherstellung = schluessel.match(r.aus).captured();
  QVERIFY2(!wiederherstellung.isEmpty(), qPrintable(r.aus));
  QVERIFY(r.fehler.contains("unverschlüsselte SQLite-Dateien"));
  QVERIFY(!Pruefsumme(k).isEmpty());
  QFile roh(k);
  QVERIFY(roh.open(QIODevice::ReadOnly));
  QVERIFY(!roh.read(16).startsWith("SQLite format 3"));
  roh.close();

  const QStringList pw{"--passwort-datei", dir.filePath("pw")};
  r = Cli(pw + QStringList{"eintrag", k, "2024-05-18", "3", "Pflaumenmus einkochen"}, dir.path());
  QCOMPARE(r.code, 0);
  r = Cli(pw + QStringList{"suchen", k, "--text", "pflaumen"}, dir.path());
  QCOMPARE(r.code, 0);
  QVERIFY2(r.aus.contains("Pflaumenmus einkochen"), qPrintable(r.aus + r.fehler));
  r = Cli(pw + QStringList{"sichern", k}, dir.path());
  QCOMPARE(r.code, 0);
  const QString sicherung = r.aus.trimmed();
  QVERIFY(QFileInfo::exists(sicherung));
  // The backup restores with the same passphrase (the calendar gained an entry meanwhile).
  QCOMPARE(Cli(pw + QStringList{"eintrag", k, "2024-05-19", "3", "Quittengelee"}, dir.path()).code,
           0);
  r = Cli(pw + QStringList{"wiederherstellen", k, sicherung}, dir.path());
  QCOMPARE(r.code, 0);
  r = Cli(pw + QStringList{"tag", k, "2024-05-19"}, dir.path());
  QCOMPARE(r.code, 0);
  QVERIFY(!r.aus.contains("Quittengelee"));
  r = Cli(pw + QStringList{"tag", k, "2024-05-18"}, dir.path());
  QVERIFY(r.aus.contains("Pflaumenmus einkochen"));
  {
    // Plaintext by nature; the tool says so.
    QTemporaryDir aussen;
    r = Cli(pw + QStringList{"export", k, aussen.filePath("d.sql")}, dir.path());
    QCOMPARE(r.code, 0);
    QVERIFY2(r.fehler.contains("die Datei wird es nicht"), qPrintable(r.fehler));
  }
  Datei(dir.filePath("schluessel"), wiederherstellung.toLatin1() + '\n');
  r = Cli({"--schluessel-datei", dir.filePath("schluessel"), "tag", k, "2024-05-17"}, dir.path());
  QCOMPARE(r.code, 0);
  QVERIFY(r.aus.contains("Zwetschgenkuchen mit Oma"));
  if (version3 && !QStandardPaths::findExecutable("sqlcipher").isEmpty()) {
    QProcess andere;
    andere.start("sqlcipher", {"-batch", k});
    andere.write("PRAGMA key = 'Sommer 1984'; SELECT EREIGNIS FROM TAGEBUCH ORDER BY 1;\n");
    andere.closeWriteChannel();
    QVERIFY(andere.waitForFinished(60000));
    QCOMPARE(andere.readAllStandardOutput(), "Pflaumenmus einkochen\nZwetschgenkuchen mit Oma\n");
  }

  // Wrong or missing: status 1, a German sentence, not a byte changed.
  const QByteArray vorher = Pruefsumme(k);
  r = Cli({"--passwort-datei", dir.filePath("falsch"), "eintrag", k, "2024-05-19", "3", "x"},
          dir.path());
  QCOMPARE(r.code, 1);
  QVERIFY2(r.fehler.contains("Das Passwort oder der Wiederherstellungsschlüssel ist falsch."),
           qPrintable(r.fehler));
  r = Cli({"tag", k, "2024-05-17"}, dir.path());
  QCOMPARE(r.code, 1);
  QVERIFY(r.fehler.contains("ist verschlüsselt"));
  QCOMPARE(Pruefsumme(k), vorher);

  // A new passphrase: the old one and the old recovery key no longer open it.
  r = Cli(pw + QStringList{"passwort", k, "--neues-passwort-datei", dir.filePath("neu")},
          dir.path());
  QCOMPARE(r.code, 0);
  QVERIFY(schluessel.match(r.aus).captured() != wiederherstellung);
  QCOMPARE(Cli(pw + QStringList{"tag", k, "2024-05-17"}, dir.path()).code, 1);
  QCOMPARE(
      Cli({"--schluessel-datei", dir.filePath("schluessel"), "tag", k, "2024-05-17"}, dir.path())
          .code,
      1);
  const QStringList neu{"--passwort-datei", dir.filePath("neu")};
  QCOMPARE(Cli(neu + QStringList{"tag", k, "2024-05-17"}, dir.path()).code, 0);
  // The backups followed: the new passphrase opens them, the old one none.
  QCOMPARE(Cli(neu + QStringList{"tag", sicherung, "2024-05-17"}, dir.path()).code, 0);
  QCOMPARE(Cli(pw + QStringList{"tag", sicherung, "2024-05-17"}, dir.path()).code, 1);

  QVERIFY2(MitMarke(dir.path(), "Zwetschgenkuchen").isEmpty(),
           qPrintable(MitMarke(dir.path(), "Zwetschgenkuchen").join(u' ')));
  QVERIFY2(MitMarke(heim_.path(), "Zwetschgenkuchen").isEmpty(),
           qPrintable(MitMarke(heim_.path(), "Zwetschgenkuchen").join(u' ')));
  QVERIFY(MitMarke(dir.path(), "Pflaumenmus").isEmpty());

  r = Cli(neu + QStringList{"entschluesseln", k}, dir.path());
  QCOMPARE(r.code, 0);
  QCOMPARE(Zeilen(k, "SELECT EREIGNIS FROM TAGEBUCH ORDER BY 1"),
           (QStringList{"Pflaumenmus einkochen", "Zwetschgenkuchen mit Oma"}));
  QCOMPARE(Zeilen(k, "PRAGMA integrity_check"), QStringList{"ok"});
}

// Two encrypted copies of one calendar, written apart (two computers and a sync client): the
// merge reads the conflict copy with the calendar's passphrase, takes what only it has, and
// keeps it encrypted among the backups.
void TestCli::verschluesselteKonfliktkopie() {
  QTemporaryDir dir;
  const QString k = dir.filePath("tagebuch.db");
  const QString kopie = dir.filePath("tagebuch (Konfliktkopie).db");
  Datei(dir.filePath("pw"), "Sommer 1984\n");
  const QStringList pw{"--passwort-datei", dir.filePath("pw")};
  QCOMPARE(Cli({"neu", k}, dir.path()).code, 0);
  QCOMPARE(Cli({"eintrag", k, "2024-05-17", "3", "Zwetschgenkuchen"}, dir.path()).code, 0);
  QCOMPARE(Cli(pw + QStringList{"verschluesseln", k}, dir.path()).code, 0);
  QVERIFY(QFile::copy(k, kopie));
  QCOMPARE(Cli(pw + QStringList{"eintrag", k, "2024-05-18", "3", "Pflaumenmus"}, dir.path()).code,
           0);
  QCOMPARE(
      Cli(pw + QStringList{"eintrag", kopie, "2024-05-19", "3", "Quittengelee"}, dir.path()).code,
      0);
  const TLauf r = Cli(pw + QStringList{"zusammenfuehren", k, kopie}, dir.path());
  QVERIFY2(r.code == 0, qPrintable(r.fehler));
  QVERIFY(!QFileInfo::exists(kopie));
  const TLauf t = Cli(pw + QStringList{"suchen", k}, dir.path());
  QCOMPARE(t.code, 0);
  for (const char* text : {"Zwetschgenkuchen", "Pflaumenmus", "Quittengelee"})
    QVERIFY2(t.aus.contains(text), qPrintable(t.aus));
  for (const char* marke : {"Zwetschgenkuchen", "Pflaumenmus", "Quittengelee"}) {
    QVERIFY2(MitMarke(dir.path(), marke).isEmpty(), marke);
    QVERIFY2(MitMarke(heim_.path(), marke).isEmpty(), marke);
  }
}

namespace {
// 20,000 entries "Zwetschgenkuchen N …" written into the new calendar `k` by another program.
void ZwanzigTausend(const QString& k) {
  sqlite3* h = nullptr;
  QCOMPARE(sqlite3_open(k.toUtf8().constData(), &h), SQLITE_OK);
  QCOMPARE(sqlite3_exec(h,
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                        "i < 20000) INSERT INTO TAGEBUCH SELECT i, date('2000-01-01', '+' || "
                        "(i % 9000) || ' days'), 1 + i % 21, 'Zwetschgenkuchen ' || i || ' ' || "
                        "hex(randomblob(30)) FROM n;",
                        nullptr, nullptr, nullptr),
           SQLITE_OK);
  sqlite3_close(h);
}
}  // namespace

// A kill -9 while a large write into an encrypted calendar is under way: the journal beside it
// holds no plaintext, and the next open rolls it back, here and in the other implementation.
void TestCli::verschluesseltGetoetet() {
  QTemporaryDir dir;
  const QString k = dir.filePath("t.db");
  QCOMPARE(Cli({"neu", k}, dir.path()).code, 0);
  ZwanzigTausend(k);
  const QString dump = dir.filePath("d.sql");
  QCOMPARE(Cli({"export", k, dump}, dir.path()).code, 0);
  Datei(dir.filePath("pw"), "Sommer 1984\n");
  const QStringList pw{"--passwort-datei", dir.filePath("pw")};
  QCOMPARE(Cli(pw + QStringList{"verschluesseln", k, "--version3"}, dir.path()).code, 0);

  QProcess p;
  p.setWorkingDirectory(dir.path());
  p.start(QStringLiteral(ZF_CLI), pw + QStringList{"import", k, dump, "--ersetzen"});
  QVERIFY(p.waitForStarted());
  const QString journal = k + "-journal";
  // Killed once the journal is hot: its header is on the disk, pages of the file may be new.
  const auto heiss = [&journal] {
    QFile j(journal);
    return j.open(QIODevice::ReadOnly) && j.read(8) == QByteArray::fromHex("d9d505f920a163d7");
  };
  QVERIFY(QTest::qWaitFor(heiss, 120000));
  ::kill(pid_t(p.processId()), SIGKILL);
  QVERIFY(p.waitForFinished(60000));
  QFile j(journal);
  QVERIFY2(j.open(QIODevice::ReadOnly), "the import ended before it was killed");
  QVERIFY(!j.readAll().contains("Zwetschgenkuchen"));
  j.close();

  const QString kopie = dir.filePath("kopie.db");
  QVERIFY(QFile::copy(k, kopie));
  QVERIFY(QFile::copy(journal, kopie + "-journal"));
  // Here: the rollback on the next open.
  TLauf r = Cli(pw + QStringList{"suchen", k, "--text", "Zwetschgenkuchen 19999 "}, dir.path());
  QVERIFY2(r.code == 0, qPrintable(r.fehler));
  QVERIFY2(r.aus.contains("Zwetschgenkuchen 19999 "), qPrintable(r.aus + r.fehler));
  QCOMPARE(Cli(pw + QStringList{"eintrag", k, "2024-05-17", "3", "danach"}, dir.path()).code, 0);
  QVERIFY(!QFileInfo::exists(journal));
  QCOMPARE(Cli(pw + QStringList{"entschluesseln", k}, dir.path()).code, 0);
  QCOMPARE(Zeilen(k, "PRAGMA integrity_check"), QStringList{"ok"});
  QCOMPARE(Zeilen(k, "SELECT count(*) FROM TAGEBUCH"), QStringList{"20001"});

  // There.
  if (QStandardPaths::findExecutable("sqlcipher").isEmpty()) QSKIP("sqlcipher is not installed");
  QProcess andere;
  andere.start("sqlcipher", {"-batch", kopie});
  andere.write(
      "PRAGMA key = 'Sommer 1984'; PRAGMA integrity_check; SELECT count(*) FROM TAGEBUCH;\n");
  andere.closeWriteChannel();
  QVERIFY(andere.waitForFinished(60000));
  QCOMPARE(andere.readAllStandardOutput(), "ok\n20000\n");
  QVERIFY(!QFileInfo::exists(kopie + "-journal"));
}

void TestCli::umwandelnGetoetet_data() {
  QTest::addColumn<QString>("befehl");
  QTest::addColumn<double>("anteil");  // of the new file written when the kill comes
  QTest::newRow("verschluesseln, neue Datei angelegt") << "verschluesseln" << 0.0;
  QTest::newRow("verschluesseln, halb geschrieben") << "verschluesseln" << 0.5;
  QTest::newRow("entschluesseln, halb geschrieben") << "entschluesseln" << 0.5;
  QTest::newRow("passwort, fast fertig") << "passwort" << 0.97;
}

// A kill -9 while the calendar is written anew leaves the old file or the new one, never a mix:
// it opens with the passphrase of one of them and holds every entry; what the killed run left
// beside it is gone after the next open.
void TestCli::umwandelnGetoetet() {
  QFETCH(QString, befehl);
  QFETCH(double, anteil);
  QTemporaryDir dir;
  const QString k = dir.filePath("t.db");
  QCOMPARE(Cli({"neu", k}, dir.path()).code, 0);
  ZwanzigTausend(k);
  const qint64 groesse = QFileInfo(k).size();
  Datei(dir.filePath("alt"), "Sommer 1984\n");
  Datei(dir.filePath("neu"), "Herbst 2026\n");
  const QStringList alt{"--passwort-datei", dir.filePath("alt")};
  const QStringList neu{"--passwort-datei", dir.filePath("neu")};
  if (befehl != "verschluesseln")
    QCOMPARE(Cli(alt + QStringList{"verschluesseln", k}, dir.path()).code, 0);
  QStringList args = (befehl == "verschluesseln" ? neu : alt) + QStringList{befehl, k};
  if (befehl == "passwort") args << "--neues-passwort-datei" << dir.filePath("neu");

  QProcess p;
  p.setWorkingDirectory(dir.path());
  p.start(QStringLiteral(ZF_CLI), args);
  QVERIFY(p.waitForStarted());
  const auto teile = [&dir] {
    return QDir(dir.path()).entryInfoList({".*.teil"}, QDir::Files | QDir::Hidden);
  };
  const auto soweit = [&] {
    const QFileInfoList t = teile();
    return p.state() == QProcess::NotRunning ||
           (!t.isEmpty() && t.first().size() >= qint64(anteil * double(groesse)));
  };
  QVERIFY(QTest::qWaitFor(soweit, 120000));
  ::kill(pid_t(p.processId()), SIGKILL);
  QVERIFY(p.waitForFinished(60000));

  // Old or new: one of the two passphrases (or none, for a plain file) opens every entry.
  TLauf r;
  QStringList gueltig;
  for (const QStringList& pw : {QStringList{}, alt, neu}) {
    r = Cli(pw + QStringList{"suchen", k, "--text", "Zwetschgenkuchen 19999 "}, dir.path());
    if (r.code == 0) {
      gueltig = pw;
      break;
    }
  }
  QVERIFY2(r.code == 0, qPrintable(r.fehler));
  QVERIFY(r.aus.contains("Zwetschgenkuchen 19999 "));
  QVERIFY2(teile().isEmpty(), qPrintable(teile().value(0).fileName()));
  if (!gueltig.isEmpty())
    QCOMPARE(Cli(gueltig + QStringList{"entschluesseln", k}, dir.path()).code, 0);
  QCOMPARE(Zeilen(k, "PRAGMA integrity_check"), QStringList{"ok"});
  QCOMPARE(Zeilen(k, "SELECT count(*) FROM TAGEBUCH"), QStringList{"20000"});
}

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
