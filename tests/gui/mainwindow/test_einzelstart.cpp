#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <memory>

#include "gui/mainwindow/einzelstart.h"
#include "guitest.h"
#include "kanaltest.h"

namespace {
// True when the channel has taken every byte sent so far on its one open connection: none
// waits in the kernel, none in the socket's buffer.
bool AllesGenommen(const TEinzelKanal& kanal) {
  const QList<QLocalSocket*> s = kanal.findChildren<QLocalSocket*>();
  int imKern = -1;
  return s.size() == 1 && ::ioctl(int(s[0]->socketDescriptor()), FIONREAD, &imKern) == 0 &&
         imKern == 0 && s[0]->bytesAvailable() == 0;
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
  void angeklopft_data();
  void angeklopft();
  void nebeneinander();
  void endeMitOffenemAnruf();
  void fristLiestZuEnde();
  void verwaisterKanal();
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

void TestEinzelstart::angeklopft_data() {
  QTest::addColumn<QList<QByteArray>>("teile");  // each taken by the channel before the next
  QTest::addColumn<bool>("auflegen");            // false: the start holds the line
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
  // Not finished when its time is up: a message cut short never counts, and the line is cut.
  QTest::newRow("legt nicht auf") << QList<QByteArray>{"/tmp/a.db"} << false << QByteArray();
  QTest::newRow("schweigt") << QList<QByteArray>{} << false << QByteArray();
}

// Each knock is told once, when the start has hung up, sent too much or run out of time; its
// connection is closed then and nothing of it stays.
void TestEinzelstart::angeklopft() {
  QFETCH(QList<QByteArray>, teile);
  QFETCH(bool, auflegen);
  QFETCH(QByteArray, erwartet);
  TLaufzeit laufzeit;
  QObject eltern;
  TEinzelKanal* kanal = StarteKanal(QStringLiteral("Kanal"), &eltern);
  QVERIFY(kanal);
  // Who holds the line is cut off soon; who hangs up is never hurried, however busy the machine.
  kanal->setFrist(auflegen ? ZF_GEDULD_MS : 100);
  QSignalSpy angeklopft(kanal, &TEinzelKanal::Angeklopft);
  QLocalSocket start;
  start.connectToServer(kanal->Pfad());
  QVERIFY(start.waitForConnected(ZF_GEDULD_MS));
  for (qsizetype i = 0; i < teile.size(); ++i) {
    start.write(teile[i]);
    start.flush();
    if (i + 1 < teile.size()) {
      QCOMPARE(start.bytesToWrite(), qint64(0));
      QTRY_VERIFY_WITH_TIMEOUT(AllesGenommen(*kanal), ZF_GEDULD_MS);
      QCOMPARE(angeklopft.count(), 0);
    }
  }
  if (auflegen) start.disconnectFromServer();
  QTRY_COMPARE_WITH_TIMEOUT(angeklopft.count(), 1, ZF_GEDULD_MS);
  QCOMPARE(angeklopft[0][0].toByteArray(), erwartet);
  QTRY_COMPARE_WITH_TIMEOUT(start.state(), QLocalSocket::UnconnectedState, ZF_GEDULD_MS);
  QTRY_VERIFY_WITH_TIMEOUT(kanal->findChildren<QLocalSocket*>().isEmpty(), ZF_GEDULD_MS);
  QCOMPARE(angeklopft.count(), 1);
}

// A start that connects and says nothing holds up nobody: the knock after it is told while it
// still holds the line.
void TestEinzelstart::nebeneinander() {
  TLaufzeit laufzeit;
  QObject eltern;
  TEinzelKanal* kanal = StarteKanal(QStringLiteral("Kanal"), &eltern);
  QVERIFY(kanal);
  kanal->setFrist(ZF_GEDULD_MS);
  QSignalSpy angeklopft(kanal, &TEinzelKanal::Angeklopft);
  QLocalSocket stumm;
  stumm.connectToServer(kanal->Pfad());
  QVERIFY(stumm.waitForConnected(ZF_GEDULD_MS));
  QTRY_COMPARE_WITH_TIMEOUT(kanal->findChildren<QLocalSocket*>().size(), 1, ZF_GEDULD_MS);
  QVERIFY(SchonGestartet(QStringLiteral("Kanal"), QStringLiteral("/tmp/b.db")));
  QTRY_COMPARE_WITH_TIMEOUT(angeklopft.count(), 1, ZF_GEDULD_MS);
  QCOMPARE(angeklopft[0][0].toByteArray(), QByteArray("/tmp/b.db"));
  QCOMPARE(stumm.state(), QLocalSocket::ConnectedState);
  QCOMPARE(kanal->findChildren<QLocalSocket*>().size(), 1);
  // Hanging up at last, it was a plain knock.
  stumm.disconnectFromServer();
  QTRY_COMPARE_WITH_TIMEOUT(angeklopft.count(), 2, ZF_GEDULD_MS);
  QCOMPARE(angeklopft[1][0].toByteArray(), QByteArray());
}

// The window closes while a start is still on the line: the channel goes with its connections
// and tells nobody of them any more.
void TestEinzelstart::endeMitOffenemAnruf() {
  TLaufzeit laufzeit;
  auto eltern = std::make_unique<QObject>();
  TEinzelKanal* kanal = StarteKanal(QStringLiteral("Kanal"), eltern.get());
  QVERIFY(kanal);
  kanal->setFrist(ZF_GEDULD_MS);
  QObject empfaenger;
  int gemeldet = 0;
  QObject::connect(kanal, &TEinzelKanal::Angeklopft, &empfaenger, [&gemeldet] { ++gemeldet; });
  QLocalSocket start;
  start.connectToServer(kanal->Pfad());
  QVERIFY(start.waitForConnected(ZF_GEDULD_MS));
  start.write("/tmp/a.db");
  start.flush();
  QTRY_VERIFY_WITH_TIMEOUT(AllesGenommen(*kanal), ZF_GEDULD_MS);
  eltern.reset();
  QTRY_COMPARE_WITH_TIMEOUT(start.state(), QLocalSocket::UnconnectedState, ZF_GEDULD_MS);
  QCOMPARE(gemeldet, 0);
}

// A start that sent its message and hung up before the channel looked is read whole even when
// its time is up first (here at once: the time-out and the socket's notice are due in the same
// pass of the loop), not cut off as one still on the line.
void TestEinzelstart::fristLiestZuEnde() {
  TLaufzeit laufzeit;
  QObject eltern;
  TEinzelKanal* kanal = StarteKanal(QStringLiteral("Kanal"), &eltern);
  QVERIFY(kanal);
  kanal->setFrist(0);
  QSignalSpy angeklopft(kanal, &TEinzelKanal::Angeklopft);
  QLocalSocket start;
  start.connectToServer(kanal->Pfad());
  QVERIFY(start.waitForConnected(ZF_GEDULD_MS));
  start.write("/tmp/a.db");
  QVERIFY(start.flush());
  start.disconnectFromServer();
  QCOMPARE(start.state(), QLocalSocket::UnconnectedState);
  QTRY_COMPARE_WITH_TIMEOUT(angeklopft.count(), 1, ZF_GEDULD_MS);
  QCOMPARE(angeklopft[0][0].toByteArray(), QByteArray("/tmp/a.db"));
}

// The socket file a killed copy leaves behind: nobody answers there, so the next start runs
// and listens in its place.
void TestEinzelstart::verwaisterKanal() {
  TLaufzeit laufzeit;
  const QByteArray pfad = QFile::encodeName(KanalPfad(QStringLiteral("Kanal")));
  sockaddr_un adresse{};
  adresse.sun_family = AF_UNIX;
  QVERIFY(pfad.size() < qsizetype(sizeof adresse.sun_path));
  std::memcpy(adresse.sun_path, pfad.constData(), size_t(pfad.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  QVERIFY(fd >= 0);
  QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse), 0);
  ::close(fd);
  struct stat st {};
  QCOMPARE(::lstat(pfad.constData(), &st), 0);
  QVERIFY(S_ISSOCK(st.st_mode));

  QVERIFY(!SchonGestartet(QStringLiteral("Kanal"), QStringLiteral("x")));
  QObject eltern;
  TEinzelKanal* kanal = StarteKanal(QStringLiteral("Kanal"), &eltern);
  QVERIFY(kanal);
  QSignalSpy angeklopft(kanal, &TEinzelKanal::Angeklopft);
  QVERIFY(SchonGestartet(QStringLiteral("Kanal"), QStringLiteral("x")));
  QTRY_COMPARE_WITH_TIMEOUT(angeklopft.count(), 1, ZF_GEDULD_MS);
  QCOMPARE(angeklopft[0][0].toByteArray(), QByteArray("x"));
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
  TEinzelKanal* kanal = StarteKanal(QStringLiteral("Kanal"), &eltern);
  if (ordner.isEmpty()) {
    QVERIFY(!kanal);
    QVERIFY(!SchonGestartet(QStringLiteral("Kanal"), QStringLiteral("x")));
    QVERIFY(QDir(o.tmp()).entryList({QStringLiteral("Kanal")}, QDir::System).isEmpty());
    return;
  }
  QVERIFY(kanal);
  QCOMPARE(kanal->Pfad(), ordner + QStringLiteral("/Kanal"));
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
