#include <sys/prctl.h>
#include <unistd.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>
#include <optional>

#include "core/krypto/kryptovfs.h"
#include "core/krypto/schluesselbund.h"

// The passphrases of encrypted calendars in the desktop's keyring. Run twice by CTest: beside
// a real gnome-keyring-daemon in a session bus of its own (schluesselbund.sh), and with
// --ohne-dienst in a session bus without any, where gnome-keyring is only installed.

namespace {

constexpr char kSecrets[] = "org.freedesktop.secrets";

struct TLauf {
  int code = -1;
  QString aus, fehler;
};

// The real tool in `ordner`, its standard input a pipe at its end: no terminal to ask.
TLauf Cli(const QStringList& args, const QString& ordner,
          const QProcessEnvironment& umgebung = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setWorkingDirectory(ordner);
  p.setProcessEnvironment(umgebung);
  p.start(QStringLiteral(ZF_CLI), args);
  p.closeWriteChannel();
  TLauf r;
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return r;
  r.code = p.exitCode();
  r.aus = QString::fromUtf8(p.readAllStandardOutput());
  r.fehler = QString::fromUtf8(p.readAllStandardError());
  return r;
}

void Datei(const QString& pfad, const QByteArray& inhalt) {
  QFile f(pfad);
  if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write");
  f.write(inhalt);
}

// tagebuch.db in `dir` with one entry on 2024-05-17, encrypted by the tool with `passwort`.
// The password file it took is gone again.
QString VerschluesselterKalender(const QTemporaryDir& dir, const QByteArray& passwort,
                                 const QString& name = QStringLiteral("tagebuch.db")) {
  const QString k = dir.filePath(name);
  const QString pw = dir.filePath(QStringLiteral("pw"));
  Datei(pw, passwort + '\n');
  const bool ok =
      Cli({"neu", k}, dir.path()).code == 0 &&
      Cli({"eintrag", k, "2024-05-17", "3", "Zwetschgenkuchen mit Oma"}, dir.path()).code == 0 &&
      Cli({"--passwort-datei", pw, "verschluesseln", k}, dir.path()).code == 0;
  QFile::remove(pw);
  return ok ? k : QString();
}

// What libsecret's own tool finds under the service Zeitfalke for the entry: the proof that it
// lies in the real keyring. nullopt when it finds nothing.
std::optional<QByteArray> SecretTool(const QString& eintrag) {
  QProcess p;
  p.start(QStringLiteral("secret-tool"), {"lookup", "server", "Zeitfalke", "user", eintrag});
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return std::nullopt;
  return p.readAllStandardOutput();
}

bool HatBesitzer(const char* name) {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(name));
}

// The files below `ordner` that hold the passphrase, as it is or as base64 (qtkeychain's plain
// file fallback writes that form of bytes).
QStringList MitPasswort(const QString& ordner, const QByteArray& passwort) {
  QStringList r;
  QDirIterator it(ordner, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray inhalt = f.readAll();
    if (inhalt.contains(passwort) || inhalt.contains(passwort.toBase64())) r << it.filePath();
  }
  return r;
}

// Every message Qt or a library prints through Qt while it lives (QtTest's own handler is set
// while the tests run, so it is set in the test).
QStringList meldungen;
void Merke(QtMsgType, const QMessageLogContext&, const QString& text) {
  meldungen << text;
}
struct TMitschrift {
  TMitschrift() {
    meldungen.clear();
    alt = qInstallMessageHandler(&Merke);
  }
  ~TMitschrift() { qInstallMessageHandler(alt); }
  TMitschrift(const TMitschrift&) = delete;
  TMitschrift& operator=(const TMitschrift&) = delete;
  QtMessageHandler alt = nullptr;
};

}  // namespace

class TestMitDienst : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void speichernLesenVergessen_data();
  void speichernLesenVergessen();
  void werkzeugNimmtSchluesselbund();
  void passwortUndEntschluesseln();
  void keinKlartext();
};

void TestMitDienst::initTestCase() {
  QVERIFY2(Schluesselbund::Erreichbar(), "schluesselbund.sh starts gnome-keyring-daemon");
}

void TestMitDienst::speichernLesenVergessen_data() {
  QTest::addColumn<QByteArray>("vorher");
  QTest::addColumn<QByteArray>("passwort");
  // Each replaces an entry of the other kind: text by bytes, bytes by text.
  QTest::newRow("Text") << QByteArray("\xff\xfe alt") << QByteArray("Grüße aus Köln 1984");
  QTest::newRow("Leerzeichen") << QByteArray("\x80 alt") << QByteArray("  mit Leer  ");
  QTest::newRow("kein UTF-8") << QByteArray("alt") << QByteArray("\xff\xfe\x01 Sommer \xc3");
}

// Stored through a link to the calendar, read through its real path and found by libsecret's
// own tool under the canonical path; gone after forgetting.
void TestMitDienst::speichernLesenVergessen() {
  QFETCH(QByteArray, vorher);
  QFETCH(QByteArray, passwort);
  QTemporaryDir dir;
  const QString k = dir.filePath("tagebuch.db");
  Datei(k, "x");
  const QString verweis = dir.filePath("verweis.db");
  QVERIFY(QFile::link(k, verweis));
  const QString eintrag = QFileInfo(k).canonicalFilePath();
  QCOMPARE(Schluesselbund::Eintrag(verweis), eintrag);
  std::optional<TMitschrift> mitschrift(std::in_place);

  QString fehler = "unverändert";
  QVERIFY(Schluesselbund::Speichere(k, vorher, &fehler));
  QVERIFY(Schluesselbund::Speichere(verweis, passwort, &fehler));
  QVERIFY(fehler.isEmpty());
  QCOMPARE(Schluesselbund::Lies(k), std::optional(passwort));
  QVERIFY(Schluesselbund::Gespeichert(verweis));
  QVERIFY(Schluesselbund::Geheimnis(k));
  const std::optional<QByteArray> gefunden = SecretTool(eintrag);
  QVERIFY(gefunden);
  if (QByteArrayView(passwort).isValidUtf8())
    QCOMPARE(*gefunden, passwort);
  else
    QCOMPARE(*gefunden, passwort.toBase64());

  QVERIFY(Schluesselbund::Vergiss(verweis, &fehler));
  QCOMPARE(Schluesselbund::Lies(k), std::nullopt);
  QVERIFY(!Schluesselbund::Geheimnis(k));
  QCOMPARE(SecretTool(eintrag), std::nullopt);
  // Nothing to forget is no failure.
  QVERIFY(Schluesselbund::Vergiss(k, &fehler));
  QVERIFY(fehler.isEmpty());
  mitschrift.reset();
  QVERIFY2(meldungen.isEmpty(), qPrintable(meldungen.join('\n')));
}

// The tool without a terminal takes the stored passphrase; a passphrase file comes first; a
// wrong one in the keyring ends as any wrong passphrase does, and says where it came from.
void TestMitDienst::werkzeugNimmtSchluesselbund() {
  QTemporaryDir dir;
  const QString k = VerschluesselterKalender(dir, "Sommer 1984");
  QVERIFY(!k.isEmpty());
  QVERIFY(Schluesselbund::Speichere(k, "Sommer 1984"));
  TLauf r = Cli({"tag", k, "2024-05-17"}, dir.path());
  QCOMPARE(r.code, 0);
  QVERIFY2(r.aus.contains("Zwetschgenkuchen mit Oma"), qPrintable(r.aus + r.fehler));
  QCOMPARE(r.fehler, QString());

  Datei(dir.filePath("falsch"), "Winter 1984\n");
  r = Cli({"--passwort-datei", dir.filePath("falsch"), "tag", k, "2024-05-17"}, dir.path());
  QCOMPARE(r.code, 1);
  QVERIFY(!r.fehler.contains("Schlüsselbund"));

  QVERIFY(Schluesselbund::Speichere(k, "Winter 1984"));
  r = Cli({"tag", k, "2024-05-17"}, dir.path());
  QCOMPARE(r.code, 1);
  QVERIFY2(
      r.fehler.contains("Das im Schlüsselbund gespeicherte Passwort für „" + k + "“ ist falsch.") &&
          r.fehler.contains("Das Passwort oder der Wiederherstellungsschlüssel ist falsch."),
      qPrintable(r.fehler));
  Datei(dir.filePath("pw"), "Sommer 1984\n");
  r = Cli({"--passwort-datei", dir.filePath("pw"), "tag", k, "2024-05-17"}, dir.path());
  QCOMPARE(r.code, 0);
  QVERIFY(Schluesselbund::Vergiss(k));
}

// A new passphrase replaces a stored one, and only a stored one; a calendar made plain keeps
// none in the keyring.
void TestMitDienst::passwortUndEntschluesseln() {
  QTemporaryDir dir;
  const QString k = VerschluesselterKalender(dir, "Sommer 1984");
  const QString ohne = VerschluesselterKalender(dir, "Sommer 1984", "ohne.db");
  QVERIFY(!k.isEmpty() && !ohne.isEmpty());
  QVERIFY(Schluesselbund::Speichere(k, "Sommer 1984"));
  Datei(dir.filePath("neu"), "Herbst 2026\n");
  TLauf r = Cli({"passwort", k, "--neues-passwort-datei", dir.filePath("neu")}, dir.path());
  QCOMPARE(r.code, 0);
  QVERIFY2(!r.fehler.contains("Warnung"), qPrintable(r.fehler));
  QCOMPARE(Schluesselbund::Lies(k), std::optional(QByteArray("Herbst 2026")));
  QCOMPARE(SecretTool(QFileInfo(k).canonicalFilePath()), std::optional(QByteArray("Herbst 2026")));
  QCOMPARE(Cli({"tag", k, "2024-05-17"}, dir.path()).code, 0);

  Datei(dir.filePath("pw"), "Sommer 1984\n");
  r = Cli({"--passwort-datei", dir.filePath("pw"), "passwort", ohne, "--neues-passwort-datei",
           dir.filePath("neu")},
          dir.path());
  QCOMPARE(r.code, 0);
  QCOMPARE(Schluesselbund::Lies(ohne), std::nullopt);

  r = Cli({"entschluesseln", k}, dir.path());
  QCOMPARE(r.code, 0);
  QVERIFY2(!r.fehler.contains("Warnung"), qPrintable(r.fehler));
  QCOMPARE(Schluesselbund::Lies(k), std::nullopt);
  QCOMPARE(SecretTool(QFileInfo(k).canonicalFilePath()), std::nullopt);
}

// The keyring's file under HOME is encrypted with the login password; no other file there,
// the configuration included, ever holds a stored passphrase.
void TestMitDienst::keinKlartext() {
  QTemporaryDir dir;
  const QByteArray passwort = "Kirschblüte 7311";
  const QString k = VerschluesselterKalender(dir, passwort);
  QVERIFY(!k.isEmpty());
  QVERIFY(Schluesselbund::Speichere(k, passwort));
  QCOMPARE(Cli({"tag", k, "2024-05-17"}, dir.path()).code, 0);
  const QString schluesselbund = qEnvironmentVariable("XDG_DATA_HOME") + "/keyrings/login.keyring";
  QVERIFY(QFileInfo::exists(schluesselbund) && schluesselbund.startsWith(QDir::homePath() + '/'));
  const QStringList mit = MitPasswort(QDir::homePath(), passwort);
  QVERIFY2(mit.isEmpty(), qPrintable(mit.join(' ')));
  QVERIFY(Schluesselbund::Vergiss(k));
}

class TestOhneDienst : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void ohneDienst_data();
  void ohneDienst();
  void haengenderDienst();
};

void TestOhneDienst::initTestCase() {
  QVERIFY(QDBusConnection::sessionBus().isConnected());
  // Installed, so a careless call would start it.
  QVERIFY(QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(
      QString::fromLatin1(kSecrets)));
  QVERIFY(!HatBesitzer(kSecrets));
}

void TestOhneDienst::ohneDienst_data() {
  QTest::addColumn<bool>("ohneBus");
  QTest::newRow("Bus ohne Dienst") << false;
  QTest::newRow("ohne Bus") << true;
}

// Every call answers at once and quietly, starts no service and writes nothing; the tool says
// what it says without a keyring.
void TestOhneDienst::ohneDienst() {
  QFETCH(bool, ohneBus);
  const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
  if (ohneBus) {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    umgebung.remove("DBUS_SESSION_BUS_ADDRESS");
  }
  const auto zurueck = qScopeGuard([&bus] { qputenv("DBUS_SESSION_BUS_ADDRESS", bus); });
  QTemporaryDir dir;
  const QByteArray passwort = "Kirschblüte 7311";
  const QString k = VerschluesselterKalender(dir, passwort);
  QVERIFY(!k.isEmpty());

  std::optional<TMitschrift> mitschrift(std::in_place);
  QElapsedTimer uhr;
  uhr.start();
  QVERIFY(!Schluesselbund::Erreichbar());
  QString fehler;
  QVERIFY(!Schluesselbund::Speichere(k, passwort, &fehler));
  QCOMPARE(fehler,
           "Das Passwort wurde nicht im Schlüsselbund gespeichert. Kein Schlüsselbund des "
           "Desktops (Secret Service) ist erreichbar.");
  QCOMPARE(Schluesselbund::Lies(k), std::nullopt);
  QVERIFY(!Schluesselbund::Gespeichert(k));
  QVERIFY(!Schluesselbund::Geheimnis(k));
  QVERIFY(Schluesselbund::Vergiss(k, &fehler));
  QVERIFY(fehler.isEmpty());
  // D-Bus gives up on a call after 25 s; a started keyring takes seconds.
  QVERIFY2(uhr.elapsed() < 5000, qPrintable(QString::number(uhr.elapsed())));
  mitschrift.reset();
  QVERIFY2(meldungen.isEmpty(), qPrintable(meldungen.join('\n')));

  TLauf r = Cli({"tag", k, "2024-05-17"}, dir.path(), umgebung);
  QCOMPARE(r.code, 1);
  QCOMPARE(r.fehler,
           "Fehler beim Öffnen des Kalenders:\nDer Kalender " + k +
               " ist verschlüsselt oder keine SQLite-Datenbank. Verschlüsselt öffnet er sich nur "
               "mit seinem Passwort oder seinem Wiederherstellungsschlüssel.\n");
  Datei(dir.filePath("pw"), passwort + '\n');
  r = Cli({"--passwort-datei", dir.filePath("pw"), "entschluesseln", k}, dir.path(), umgebung);
  QCOMPARE(r.code, 0);
  QVERIFY2(!r.fehler.contains("Warnung"), qPrintable(r.fehler));
  QFile::remove(dir.filePath("pw"));

  if (!ohneBus) QVERIFY(!HatBesitzer(kSecrets));
  const QStringList mit = MitPasswort(QDir::homePath(), passwort);
  QVERIFY2(mit.isEmpty(), qPrintable(mit.join(' ')));
}

// A service that owns its name and never answers: the first call gives up after the waiting
// time, the next ones at once while it still hangs.
void TestOhneDienst::haengenderDienst() {
  QProcess dienst;
  dienst.start(QCoreApplication::applicationFilePath(), {"--haengen"});
  QVERIFY(dienst.waitForStarted());
  const auto ende = qScopeGuard([&dienst] {
    dienst.kill();
    dienst.waitForFinished();
  });
  const QString stat = QStringLiteral("/proc/%1/stat").arg(dienst.processId());
  const auto angehalten = [&stat] {
    QFile f(stat);
    return f.open(QIODevice::ReadOnly) && f.readAll().split(' ').value(2) == "T";
  };
  QVERIFY(QTest::qWaitFor(angehalten, 60000));
  QVERIFY(HatBesitzer(kSecrets));

  const auto vorher = Schluesselbund::Wartezeit();
  Schluesselbund::setWartezeit(std::chrono::seconds(3));
  const auto zurueck = qScopeGuard([vorher] { Schluesselbund::setWartezeit(vorher); });
  QElapsedTimer uhr;
  uhr.start();
  QCOMPARE(Schluesselbund::Lies("/tmp/tagebuch.db"), std::nullopt);
  QVERIFY2(uhr.elapsed() >= 2500 && uhr.elapsed() < 20000,
           qPrintable(QString::number(uhr.elapsed())));
  uhr.restart();
  QString fehler;
  QVERIFY(!Schluesselbund::Speichere("/tmp/tagebuch.db", "Sommer 1984", &fehler));
  QCOMPARE(fehler,
           "Das Passwort wurde nicht im Schlüsselbund gespeichert. Der Schlüsselbund des "
           "Desktops antwortet nicht.");
  QVERIFY(!Schluesselbund::Vergiss("/tmp/tagebuch.db", &fehler));
  QVERIFY2(uhr.elapsed() < 2000, qPrintable(QString::number(uhr.elapsed())));
}

// The service that hangs: it takes the Secret Service's name and stops itself, until the test
// kills it; it dies with the test in any case.
int Haengen(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (!QDBusConnection::sessionBus().registerService(QString::fromLatin1(kSecrets))) return 1;
  ::raise(SIGSTOP);
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--haengen") == 0) return Haengen(argc, argv);
  const bool ohne = argc > 1 && std::strcmp(argv[1], "--ohne-dienst") == 0;
  if (ohne) {
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  QCoreApplication app(argc, argv);
  int code = 0;
  if (ohne) {
    TestOhneDienst t;
    code = QTest::qExec(&t, argc, argv);
  } else {
    TestMitDienst t;
    code = QTest::qExec(&t, argc, argv);
  }
  return code;
}

#include "test_schluesselbund.moc"
