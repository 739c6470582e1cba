#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <thread>

#include "gui/mainwindow/einzelstart.h"

namespace {
// What the channel's reading side gets when a client sends `teile` (a short pause between
// them) and then hangs up, or keeps the line open for a while when `auflegen` is false.
QByteArray Empfange(const QString& pfad, const QList<QByteArray>& teile, bool auflegen, int ms) {
  QLocalServer server;
  if (!server.listen(pfad)) return "kein Server";
  std::thread client([&pfad, &teile, auflegen] {
    QLocalSocket s;
    s.connectToServer(pfad);
    if (!s.waitForConnected(2000)) return;
    for (const QByteArray& t : teile) {
      s.write(t);
      s.waitForBytesWritten(2000);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    if (!auflegen) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    s.disconnectFromServer();
    if (s.state() != QLocalSocket::UnconnectedState) s.waitForDisconnected(2000);
  });
  QByteArray text = "keine Verbindung";
  if (server.waitForNewConnection(2000)) text = LiesNachricht(*server.nextPendingConnection(), ms);
  client.join();
  return text;
}

// Sets or unsets an environment variable as it was.
void Setze(const char* name, const QByteArray& wert) {
  if (wert.isNull())
    qunsetenv(name);
  else
    qputenv(name, wert);
}

// The runtime and temporary folders the channel may use, pointed into a test folder; each of
// them can be made as another user's, as an open folder or as a link.
struct TOrte {
  TOrte() : altLauf(qgetenv("XDG_RUNTIME_DIR")), altTmp(qgetenv("TMPDIR")) {
    QDir(dir.path()).mkdir(QStringLiteral("tmp"));
    qputenv("TMPDIR", tmp().toUtf8());
    qunsetenv("XDG_RUNTIME_DIR");
  }
  ~TOrte() {
    Setze("XDG_RUNTIME_DIR", altLauf);
    Setze("TMPDIR", altTmp);
  }
  QString tmp() const { return dir.filePath(QStringLiteral("tmp")); }
  QString ausweich() const {
    return tmp() + QStringLiteral("/zeitfalke-") + QString::number(geteuid());
  }
  // Qt's stand-in for a missing runtime folder, made another user's by the attack.
  QString qtLauf() const {
    return tmp() + QStringLiteral("/runtime-") +
           QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
  }
  // Makes `pfad` as `art` says: "gut", "fremd", "offen", "Verknüpfung" (to a good folder).
  static bool Lege(const QString& pfad, const QString& art) {
    const QByteArray p = QFile::encodeName(pfad);
    if (art == QStringLiteral("Verknüpfung")) {
      const QByteArray echt = p + ".echt";
      return mkdir(echt.constData(), 0700) == 0 && symlink(echt.constData(), p.constData()) == 0;
    }
    if (mkdir(p.constData(), 0700) != 0) return false;
    if (art == QLatin1String("offen")) return chmod(p.constData(), 0777) == 0;
    if (art == QLatin1String("fremd")) return chown(p.constData(), 65534, 65534) == 0;
    return art == QLatin1String("gut");
  }
  QTemporaryDir dir;
  QByteArray altLauf, altTmp;
};
}  // namespace

class TestEinzelstart : public QObject {
  Q_OBJECT

 private slots:
  void kalenderAusNachricht_data();
  void kalenderAusNachricht();
  void liesNachricht_data();
  void liesNachricht();
  void kanalOrdner_data();
  void kanalOrdner();
  void fremderKanalImTemp();
};

void TestEinzelstart::kalenderAusNachricht_data() {
  QTest::addColumn<QByteArray>("nachricht");
  QTest::addColumn<QString>("erwartet");  // relative to the test folder; empty: ignored
  QTest::newRow("Kalender") << QByteArray("@/a.db") << "a.db";
  QTest::newRow("Umlaute") << QByteArray("@/Kalender für Jörg.db") << "Kalender für Jörg.db";
  QTest::newRow("Verknüpfung") << QByteArray("@/verweis.db") << "verweis.db";
  QTest::newRow("Anklopfen") << QByteArray("Nur einmal starten möglich!") << "";
  QTest::newRow("leer") << QByteArray() << "";
  QTest::newRow("relativ") << QByteArray("a.db") << "";
  // Handed on: the window says why it does not open them.
  QTest::newRow("fehlt") << QByteArray("@/fehlt.db") << "fehlt.db";
  QTest::newRow("Ordner") << QByteArray("@/ordner.db") << "ordner.db";
  QTest::newRow("Pipe") << QByteArray("@/pipe.db") << "pipe.db";
  // Decoded leniently these bytes would name the file "\uFFFD.db", which exists.
  QTest::newRow("kein UTF-8") << QByteArray("@/\xff.db") << "";
  QTest::newRow("NUL") << QByteArray("@/a.db\0/x", 9) << "";
}

void TestEinzelstart::kalenderAusNachricht() {
  QFETCH(QByteArray, nachricht);
  QFETCH(QString, erwartet);
  QTemporaryDir dir;
  const QDir d(dir.path());
  for (const QString& name : {QStringLiteral("a.db"), QStringLiteral("Kalender für Jörg.db"),
                              QStringLiteral("\uFFFD.db")}) {
    QFile f(d.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  QVERIFY(
      QFile::link(d.filePath(QStringLiteral("a.db")), d.filePath(QStringLiteral("verweis.db"))));
  QVERIFY(d.mkdir(QStringLiteral("ordner.db")));
  QCOMPARE(mkfifo(QFile::encodeName(d.filePath(QStringLiteral("pipe.db"))).constData(), 0600), 0);
  nachricht.replace("@", QFile::encodeName(dir.path()));
  const QString vorher = QDir::currentPath();
  QDir::setCurrent(dir.path());  // so that a relative name would find a file
  const QString pfad = KalenderAusNachricht(nachricht);
  QDir::setCurrent(vorher);
  QCOMPARE(pfad, erwartet.isEmpty() ? QString() : d.filePath(erwartet));
}

void TestEinzelstart::liesNachricht_data() {
  QTest::addColumn<QList<QByteArray>>("teile");
  QTest::addColumn<bool>("auflegen");
  QTest::addColumn<QByteArray>("erwartet");
  const QByteArray voll(kMaxNachricht, 'x');
  QTest::newRow("ein Stück") << QList<QByteArray>{"/tmp/a.db"} << true << QByteArray("/tmp/a.db");
  QTest::newRow("in Stücken") << QList<QByteArray>{"/tmp/", "kalender", ".db"} << true
                              << QByteArray("/tmp/kalender.db");
  QTest::newRow("nichts") << QList<QByteArray>{} << true << QByteArray();
  QTest::newRow("4 KiB") << QList<QByteArray>{voll} << true << voll;
  QTest::newRow("ein Byte zu viel") << QList<QByteArray>{voll, "x"} << true << QByteArray();
  QTest::newRow("viel zu viel") << QList<QByteArray>{QByteArray(1 << 20, 'x')} << true
                                << QByteArray();
  // Not finished within the reading time: a message cut short never counts.
  QTest::newRow("legt nicht auf") << QList<QByteArray>{"/tmp/a.db"} << false << QByteArray();
}

void TestEinzelstart::liesNachricht() {
  QFETCH(QList<QByteArray>, teile);
  QFETCH(bool, auflegen);
  QFETCH(QByteArray, erwartet);
  QTemporaryDir dir;
  // A finished message is read at once, however long the reader would wait.
  QCOMPARE(Empfange(dir.filePath(QStringLiteral("kanal")), teile, auflegen, auflegen ? 5000 : 300),
           erwartet);
}

void TestEinzelstart::kanalOrdner_data() {
  QTest::addColumn<QString>("lauf");      // XDG_RUNTIME_DIR; empty: unset, Qt's folder foreign
  QTest::addColumn<QString>("ausweich");  // zeitfalke-<uid> in the temporary folder; empty: none
  QTest::addColumn<QString>("erwartet");  // "lauf", "ausweich" or empty: no guard
  QTest::newRow("Laufzeitordner") << "gut"
                                  << ""
                                  << "lauf";
  QTest::newRow("Laufzeitordner fremd") << "fremd"
                                        << ""
                                        << "ausweich";
  QTest::newRow("Laufzeitordner offen") << "offen"
                                        << ""
                                        << "ausweich";
  QTest::newRow("Laufzeitordner verknüpft") << "Verknüpfung"
                                            << ""
                                            << "ausweich";
  QTest::newRow("ohne Laufzeitordner") << ""
                                       << ""
                                       << "ausweich";
  QTest::newRow("Ausweichordner schon da") << ""
                                           << "gut"
                                           << "ausweich";
  QTest::newRow("Ausweichordner fremd") << ""
                                        << "fremd"
                                        << "";
  QTest::newRow("Ausweichordner offen") << "fremd"
                                        << "offen"
                                        << "";
  QTest::newRow("Ausweichordner verknüpft") << ""
                                            << "Verknüpfung"
                                            << "";
}

// Only a folder nobody else can write into may hold the channel; without one the program
// starts unguarded rather than letting another user's socket keep it from starting.
void TestEinzelstart::kanalOrdner() {
  QFETCH(QString, lauf);
  QFETCH(QString, ausweich);
  QFETCH(QString, erwartet);
  if (geteuid() != 0) QSKIP("Folders of another user need root to be made.");
  TOrte o;
  const QString laufPfad = o.dir.filePath(QStringLiteral("lauf"));
  if (lauf.isEmpty()) {
    QVERIFY(TOrte::Lege(o.qtLauf(), QStringLiteral("fremd")));
  } else {
    QVERIFY(TOrte::Lege(laufPfad, lauf));
    qputenv("XDG_RUNTIME_DIR", laufPfad.toUtf8());
  }
  if (!ausweich.isEmpty()) QVERIFY(TOrte::Lege(o.ausweich(), ausweich));

  const QString ordner = erwartet == QLatin1String("lauf")       ? laufPfad
                         : erwartet == QLatin1String("ausweich") ? o.ausweich()
                                                                 : QString();
  QCOMPARE(KanalOrdner(), ordner);
  QCOMPARE(KanalPfad(QStringLiteral("Kanal")),
           ordner.isEmpty() ? QString() : ordner + QStringLiteral("/Kanal"));
  QObject eltern;
  QLocalServer* server = StarteKanal(QStringLiteral("Kanal"), &eltern);
  if (ordner.isEmpty()) {
    QVERIFY(!server);
    QVERIFY(!SchonGestartet(QStringLiteral("Kanal"), QStringLiteral("x")));
    QVERIFY(QDir(o.tmp()).entryList({QStringLiteral("Kanal")}, QDir::System).isEmpty());
    return;
  }
  QVERIFY(server);
  QCOMPARE(server->fullServerName(), ordner + QStringLiteral("/Kanal"));
  struct stat st {};
  QCOMPARE(lstat(QFile::encodeName(ordner).constData(), &st), 0);
  QCOMPARE(st.st_mode & 07777, mode_t(0700));
  QVERIFY(SchonGestartet(QStringLiteral("Kanal"), QStringLiteral("x")));
}

// Another user's socket under the channel's name in the shared temporary folder, where the
// channel once went without a runtime folder, does not stop the start.
void TestEinzelstart::fremderKanalImTemp() {
  if (geteuid() != 0) QSKIP("A socket of another user needs root to be made.");
  TOrte o;
  QVERIFY(TOrte::Lege(o.qtLauf(), QStringLiteral("fremd")));
  QLocalServer fremd;
  QVERIFY(fremd.listen(o.tmp() + QStringLiteral("/Kanal")));
  QCOMPARE(chown(QFile::encodeName(fremd.fullServerName()).constData(), 65534, 65534), 0);
  QVERIFY(!SchonGestartet(QStringLiteral("Kanal"), QStringLiteral("x")));
  QObject eltern;
  QVERIFY(StarteKanal(QStringLiteral("Kanal"), &eltern));
  QVERIFY(SchonGestartet(QStringLiteral("Kanal"), QStringLiteral("x")));
  QVERIFY(!fremd.hasPendingConnections());
}

QTEST_MAIN(TestEinzelstart)
#include "test_einzelstart.moc"
