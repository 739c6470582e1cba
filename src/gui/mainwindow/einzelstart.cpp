#include "gui/mainwindow/einzelstart.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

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
  QString laufzeit = qEnvironmentVariable("XDG_RUNTIME_DIR");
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

namespace {
// One knocking start, read as its bytes come. It ends when the start hangs up, sends too much,
// or is still on the line when its time is up; then its connection is closed and `fertig`
// told what it sent. It owns the connection, and the channel owns it: gone with the channel,
// neither calls back.
class TAnruf : public QObject {
 public:
  TAnruf(QLocalSocket* s, int frist, QObject* kanal, std::function<void(const QByteArray&)> fertig)
      : QObject(kanal), s_(s), fertig_(std::move(fertig)) {
    s->setParent(this);
    // The socket never holds more than one byte past the limit.
    s->setReadBufferSize(kMaxNachricht + 1);
    connect(s, &QLocalSocket::readyRead, this, [this] { Lies(false); });
    connect(s, &QLocalSocket::disconnected, this, [this] { Lies(false); });
    uhr_.setSingleShot(true);
    connect(&uhr_, &QTimer::timeout, this, [this] { Lies(true); });
    uhr_.start(frist);
  }
  // The socket, deleted after this, says it hung up; nobody listens any more.
  ~TAnruf() override { QObject::disconnect(s_, nullptr, this, nullptr); }
  Q_DISABLE_COPY_MOVE(TAnruf)

 private:
  void Lies(bool fristUm) {
    if (ende_) return;
    // A last look also takes what a busy loop has not passed on yet (while a copy runs, the
    // socket's notifications wait): a message that is all there is never loses to the clock.
    // Our handlers are off first, so a hang-up seen now does not call back in here.
    if (fristUm) QObject::disconnect(s_, nullptr, this, nullptr);
    for (;;) {
      text_ += s_->read(kMaxNachricht + 1 - text_.size());
      if (text_.size() > kMaxNachricht) return Ende({});
      if (s_->state() == QLocalSocket::UnconnectedState) {
        if (s_->bytesAvailable() == 0) return Ende(text_);
        continue;
      }
      if (!fristUm) return;
      // Still on the line when its time is up: a message cut short never counts.
      if (!s_->waitForReadyRead(0) && s_->state() != QLocalSocket::UnconnectedState)
        return Ende({});
    }
  }

  void Ende(const QByteArray& text) {
    ende_ = true;
    uhr_.stop();
    QObject::disconnect(s_, nullptr, this, nullptr);
    // Closed before anybody hears of it: what the knock sets off (a message box, say) may run
    // an event loop of its own for a long while.
    s_->abort();
    deleteLater();
    const auto fertig = fertig_;
    fertig(text);  // `this` may be gone once it returns
  }

  QLocalSocket* s_;
  std::function<void(const QByteArray&)> fertig_;
  QTimer uhr_;
  QByteArray text_;
  bool ende_ = false;
};
}  // namespace

TEinzelKanal::TEinzelKanal(QObject* eltern) : QObject(eltern), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &TEinzelKanal::NimmAn);
}

TEinzelKanal::~TEinzelKanal() = default;

QString TEinzelKanal::Pfad() const {
  return server_->fullServerName();
}

void TEinzelKanal::NimmAn() {
  while (QLocalSocket* s = server_->nextPendingConnection())
    new TAnruf(s, frist_, this, [this](const QByteArray& text) { Q_EMIT Angeklopft(text); });
}

TEinzelKanal* StarteKanal(const QString& kennung, QObject* eltern) {
  const QString pfad = KanalPfad(kennung);
  if (pfad.isEmpty()) return nullptr;
  auto kanal = std::unique_ptr<TEinzelKanal>(new TEinzelKanal(nullptr));
  if (!kanal->server_->listen(pfad)) {
    // Nobody answered the guard, so a socket file here is a leftover.
    QLocalServer::removeServer(pfad);
    if (!kanal->server_->listen(pfad)) return nullptr;
  }
  kanal->setParent(eltern);
  return kanal.release();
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
