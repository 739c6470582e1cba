#include "core/krypto/schluesselbund.h"

#include <openssl/crypto.h>
#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "core/krypto/kryptovfs.h"

namespace {

constexpr char kDienst[] = "Zeitfalke";
constexpr char kSecretService[] = "org.freedesktop.secrets";

std::chrono::milliseconds wartezeit{60000};
// The request a service left unanswered; the next ones are not queued behind it.
QPointer<QKeychain::Job> haengend;

QString Haengt() {
  return QCoreApplication::translate("schluesselbund",
                                     "Der Schlüsselbund des Desktops antwortet nicht.");
}

// Where a session bus is, without starting one: libdbus starts a bus of its own through X11
// when the variable is unset and the user's bus is not there.
bool BusDa() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString laufzeit = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !laufzeit.isEmpty() && QFileInfo::exists(laufzeit + QStringLiteral("/bus"));
}

// qtkeychain reaches the Secret Service through libsecret, which it loads at run time; without
// it it turns to KWallet's old interface, which may be started on demand.
bool LibsecretDa() {
  static const bool da = QLibrary(QStringLiteral("secret-1"), 0).load();
  return da;
}

// Wipes a buffer that a finished job may still share: detaching would wipe a copy only.
void WischeGeteilt(QByteArray& geheim) {
  if (!geheim.isEmpty())
    OPENSSL_cleanse(const_cast<char*>(geheim.constData()), std::size_t(geheim.size()));
  geheim.clear();
}

struct TAntwort {
  bool da = false;  // the service answered in time
  QKeychain::Error fehler = QKeychain::OtherError;
  QString text;
  QByteArray daten;
};

// Runs the job on an event loop of its own and waits for its end, at most `wartezeit`. Never an
// insecure fallback: without a service qtkeychain would keep the secret in a plain file.
TAntwort Warte(QKeychain::Job* job) {
  job->setInsecureFallback(false);
  job->setAutoDelete(true);
  TAntwort a;
  QEventLoop schleife;
  QObject::connect(job, &QKeychain::Job::finished, &schleife, [&a, &schleife](QKeychain::Job* j) {
    a.da = true;
    a.fehler = j->error();
    a.text = j->errorString();
    if (const auto* lesen = qobject_cast<QKeychain::ReadPasswordJob*>(j); lesen && !a.fehler)
      a.daten = lesen->binaryData();
    schleife.quit();
  });
  QTimer uhr;
  uhr.setSingleShot(true);
  QObject::connect(&uhr, &QTimer::timeout, &schleife, &QEventLoop::quit);
  job->start();
  uhr.start(wartezeit);
  if (!a.da) schleife.exec(QEventLoop::ExcludeUserInputEvents);
  // Left to end on its own: libsecret's callback still refers to it, so it must not be deleted.
  if (!a.da) haengend = job;
  return a;
}

// Why no request goes out now; empty when one may.
QString Hindernis() {
  if (haengend) return Haengt();
  if (!Schluesselbund::Erreichbar())
    return QCoreApplication::translate(
        "schluesselbund", "Kein Schlüsselbund des Desktops (Secret Service) ist erreichbar.");
  return {};
}

// Removes the entry, of either kind.
TAntwort Entferne(const QString& kalender) {
  auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kDienst));
  job->setKey(Schluesselbund::Eintrag(kalender));
  TAntwort a = Warte(job);
  if (a.fehler == QKeychain::EntryNotFound) a.fehler = QKeychain::NoError;
  return a;
}

QString Grund(const TAntwort& a) {
  if (!a.da) return Haengt();
  if (a.fehler == QKeychain::AccessDeniedByUser || a.fehler == QKeychain::AccessDenied)
    return QCoreApplication::translate("schluesselbund",
                                       "Der Zugriff auf den Schlüsselbund wurde verweigert.");
  // The service's own words, which are rarely German.
  return a.text;
}

}  // namespace

bool Schluesselbund::Erreichbar() {
  // The jobs' answers come through the event loop of this thread.
  const QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread() || !BusDa() || !LibsecretDa()) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // Asks the bus only: a call to the service itself would start one that is merely installed.
  QDBusMessage frage = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  frage << QString::fromLatin1(kSecretService);
  const QDBusMessage antwort = bus.call(frage, QDBus::Block, 5000);
  return antwort.type() == QDBusMessage::ReplyMessage && antwort.arguments().value(0).toBool();
}

QString Schluesselbund::Eintrag(const QString& kalender) {
  const QFileInfo info(kalender);
  const QString echt = info.canonicalFilePath();
  return echt.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : echt;
}

std::optional<QByteArray> Schluesselbund::Lies(const QString& kalender) {
  if (!Hindernis().isEmpty()) return std::nullopt;
  auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kDienst));
  job->setKey(Eintrag(kalender));
  TAntwort a = Warte(job);
  if (!a.da || a.fehler != QKeychain::NoError || a.daten.isEmpty()) {
    WischeGeteilt(a.daten);
    return std::nullopt;
  }
  QByteArray passwort(a.daten.constData(), a.daten.size());
  WischeGeteilt(a.daten);
  return passwort;
}

bool Schluesselbund::Gespeichert(const QString& kalender) {
  std::optional<QByteArray> passwort = Lies(kalender);
  if (!passwort) return false;
  KryptoVfs::Wische(*passwort);
  return true;
}

bool Schluesselbund::Speichere(const QString& kalender, const QByteArray& passwort,
                               QString* fehler) {
  const auto nicht = [fehler](const QString& grund) {
    if (fehler)
      *fehler = QCoreApplication::translate(
                    "schluesselbund", "Das Passwort wurde nicht im Schlüsselbund gespeichert.") +
                QLatin1Char(' ') + grund;
    return false;
  };
  if (const QString grund = Hindernis(); !grund.isEmpty()) return nicht(grund);
  // An entry of the other kind (text or bytes) would otherwise stay beside the new one, and the
  // text is the one read first.
  if (const TAntwort a = Entferne(kalender); !a.da || a.fehler != QKeychain::NoError)
    return nicht(Grund(a));
  auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kDienst));
  job->setKey(Eintrag(kalender));
  // As text when it is one, so that the keyring's own program shows it readably.
  QString text;
  QByteArray bytes;
  if (QByteArrayView(passwort).isValidUtf8()) {
    text = QString::fromUtf8(passwort);
    job->setTextData(text);
    OPENSSL_cleanse(text.data(), std::size_t(text.size()) * sizeof(QChar));
  } else {
    bytes = QByteArray(passwort.constData(), passwort.size());
    job->setBinaryData(bytes);
  }
  const TAntwort a = Warte(job);
  WischeGeteilt(bytes);
  if (a.da && a.fehler == QKeychain::NoError) {
    if (fehler) fehler->clear();
    return true;
  }
  return nicht(Grund(a));
}

bool Schluesselbund::Vergiss(const QString& kalender, QString* fehler) {
  if (fehler) fehler->clear();
  if (haengend) {
    if (fehler) *fehler = Haengt();
    return false;
  }
  if (!Erreichbar()) return true;
  const TAntwort a = Entferne(kalender);
  if (a.da && a.fehler == QKeychain::NoError) return true;
  if (fehler)
    *fehler = QCoreApplication::translate(
                  "schluesselbund", "Das Passwort wurde nicht aus dem Schlüsselbund entfernt.") +
              QLatin1Char(' ') + Grund(a);
  return false;
}

std::shared_ptr<TKalenderGeheimnis> Schluesselbund::Geheimnis(const QString& kalender) {
  std::optional<QByteArray> passwort = Lies(kalender);
  if (!passwort) return nullptr;
  auto g = TKalenderGeheimnis::AusPasswort(*passwort);
  KryptoVfs::Wische(*passwort);
  return g;
}

std::chrono::milliseconds Schluesselbund::Wartezeit() {
  return wartezeit;
}

void Schluesselbund::setWartezeit(std::chrono::milliseconds zeit) {
  wartezeit = zeit;
}
