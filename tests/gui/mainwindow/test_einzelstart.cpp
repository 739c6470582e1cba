#include <sys/stat.h>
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
}  // namespace

class TestEinzelstart : public QObject {
  Q_OBJECT

 private slots:
  void kalenderAusNachricht_data();
  void kalenderAusNachricht();
  void liesNachricht_data();
  void liesNachricht();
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
  QTest::newRow("fehlt") << QByteArray("@/fehlt.db") << "";
  QTest::newRow("Ordner") << QByteArray("@/ordner.db") << "";
  QTest::newRow("Pipe") << QByteArray("@/pipe.db") << "";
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

QTEST_MAIN(TestEinzelstart)
#include "test_einzelstart.moc"
