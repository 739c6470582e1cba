#include "gui/mainwindow/einzelstart.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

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
