#include "gui/mainwindow/einzelstart.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <cstdio>

namespace {
// Only we can put a socket there: a real folder (no link), ours, closed to everybody else.
bool NurUnser(const QString& ordner) {
  struct stat st {};
  return ::lstat(QFile::encodeName(ordner).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}
}  // namespace

QString KanalOrdner() {
  // Read directly: Qt's stand-in for a missing one is named after the user, may belong to
  // someone else, and is not checked against links.
  const QString laufzeit = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (QDir::isAbsolutePath(laufzeit) && NurUnser(laufzeit)) return laufzeit;
  // Never the shared temporary folder itself: anybody could plant the socket there.
  const QString eigen =
      QDir::tempPath() + QStringLiteral("/zeitfalke-") + QString::number(::geteuid());
  ::mkdir(QFile::encodeName(eigen).constData(), 0700);  // an existing one is checked alike
  return NurUnser(eigen) ? eigen : QString();
}

QString KanalPfad(const QString& kennung) {
  const QString ordner = KanalOrdner();
  return ordner.isEmpty() ? QString() : ordner + QLatin1Char('/') + kennung;
}

bool SchonGestartet(const QString& kennung, const QString& text) {
  const QString pfad = KanalPfad(kennung);
  if (pfad.isEmpty()) {
    std::fprintf(stderr, "%s\n",
                 qPrintable(QCoreApplication::translate(
                     "zfmain",
                     "Warnung: Kein privater Ordner für den Einzelstart-Kanal; Zeitfalke startet "
                     "ohne Schutz vor einem zweiten Start.")));
    return false;
  }
  QLocalSocket client;
  client.connectToServer(pfad);
  if (!client.waitForConnected(500)) return false;  // nobody listens: we are the first
  client.write(text.toUtf8());
  client.waitForBytesWritten(500);
  client.disconnectFromServer();
  if (client.state() != QLocalSocket::UnconnectedState) client.waitForDisconnected(500);
  return true;
}

QLocalServer* StarteKanal(const QString& kennung, QObject* eltern) {
  const QString pfad = KanalPfad(kennung);
  if (pfad.isEmpty()) return nullptr;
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
  // Whether a calendar lies there is the window's to find out and to tell.
  return QFileInfo(pfad).absoluteFilePath();
}
