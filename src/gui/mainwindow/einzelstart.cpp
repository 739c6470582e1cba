#include "gui/mainwindow/einzelstart.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>

QString KanalPfad(const QString& kennung) {
  QString ordner = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (ordner.isEmpty()) ordner = QDir::tempPath();
  return ordner + QLatin1Char('/') + kennung;
}

bool SchonGestartet(const QString& kennung, const QString& text) {
  QLocalSocket client;
  client.connectToServer(KanalPfad(kennung));
  if (!client.waitForConnected(500)) return false;  // nobody listens: we are the first
  client.write(text.toUtf8());
  client.waitForBytesWritten(500);
  client.disconnectFromServer();
  if (client.state() != QLocalSocket::UnconnectedState) client.waitForDisconnected(500);
  return true;
}

QLocalServer* StarteKanal(const QString& kennung, QObject* eltern) {
  const QString pfad = KanalPfad(kennung);
  auto* server = new QLocalServer(eltern);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(pfad)) {
    // Nobody answered the guard, so a socket file here is a leftover.
    QLocalServer::removeServer(pfad);
    if (!server->listen(pfad)) {
      delete server;
      return nullptr;
    }
  }
  return server;
}

QByteArray LiesNachricht(QLocalSocket& s, int ms) {
  // The socket never holds more than one byte past the limit.
  s.setReadBufferSize(kMaxNachricht + 1);
  const QDeadlineTimer frist(ms);
  QByteArray text;
  for (;;) {
    text += s.read(kMaxNachricht + 1 - text.size());
    if (text.size() > kMaxNachricht) return {};
    if (s.state() == QLocalSocket::UnconnectedState) {
      if (s.bytesAvailable() == 0) return text;
      continue;
    }
    if (frist.hasExpired()) return {};
    s.waitForReadyRead(int(frist.remainingTime()));
  }
}

QString KalenderAusNachricht(const QByteArray& nachricht) {
  if (nachricht.isEmpty() || nachricht.size() > kMaxNachricht || nachricht.contains('\0'))
    return {};
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString pfad = utf8(nachricht);
  if (utf8.hasError() || !QDir::isAbsolutePath(pfad)) return {};
  const QFileInfo info(pfad);
  return info.isFile() ? info.absoluteFilePath() : QString();
}
