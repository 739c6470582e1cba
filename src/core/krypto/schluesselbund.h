#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class TKalenderGeheimnis;

// The passphrases of encrypted calendars in the desktop's keyring: the Secret Service on the
// session bus (GNOME Keyring, KWallet, KeePassXC ...), under the service "Zeitfalke" with the
// calendar's canonical absolute path as the entry's name. Nowhere else: without a service
// nothing is stored, and neither the configuration nor any other file of ours ever holds one.
//
// Every call answers synchronously. It waits on an event loop of its own that takes no user
// input (a locked keyring may show its own unlock prompt meanwhile), at most Wartezeit(): a
// service that hangs delays the program, never freezes it, and while such a request is still
// pending every further call fails at once. Without a service each call answers at once and
// starts none. For the thread of the QCoreApplication (the window's, the tool's).
namespace Schluesselbund {

// Whether a Secret Service runs on the session bus now, and this is the application's thread.
bool Erreichbar();

// The passphrase stored for the calendar; nullopt when none is, or no service answers (that
// is said nowhere: the caller simply asks the user). Wipe it with KryptoVfs::Wische.
std::optional<QByteArray> Lies(const QString& kalender);

// Whether a passphrase is stored for the calendar.
bool Gespeichert(const QString& kalender);

// Stores the passphrase for the calendar, replacing the one stored before. On failure false
// and, in `fehler`, a German sentence for the user.
bool Speichere(const QString& kalender, const QByteArray& passwort, QString* fehler = nullptr);

// Removes the calendar's passphrase from the keyring; true when none is stored (any more), also
// without a service.
bool Vergiss(const QString& kalender, QString* fehler = nullptr);

// For the asker of KryptoVfs (KryptoVfs::setFrage): the stored passphrase as the calendar's
// secret, or null.
std::shared_ptr<TKalenderGeheimnis> Geheimnis(const QString& kalender);

// The name of the calendar's entry: its canonical absolute path.
QString Eintrag(const QString& kalender);

// How long a call waits for the service (a minute: time to type the keyring's own password).
std::chrono::milliseconds Wartezeit();
void setWartezeit(std::chrono::milliseconds zeit);
}  // namespace Schluesselbund
