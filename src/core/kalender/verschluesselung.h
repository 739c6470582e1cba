#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>

class TFortschritt;
class TKalenderGeheimnis;

// Writes the calendar anew with `neu` as its secret (null: a plain calendar), through SQLite:
// a new file beside it, with pages that have room for IV and HMAC, checked whole and then
// renamed over the calendar in one step under the calendar's write lock, so that a crash at
// any moment leaves the old file or the new one, never a mix. The calendar is read with the
// secret set for its path (KryptoVfs::Setze), which afterwards is `neu`. Encrypting,
// decrypting and changing the passphrase are this one step.
// Throws EZfFehler, EAbgebrochen when `f` was stopped; the calendar is then unchanged.
void SchreibeKalenderNeu(const QString& kalender, const std::shared_ptr<TKalenderGeheimnis>& neu,
                         TFortschritt* f = nullptr);

// The calendar's files in its backup folder (backups and kept conflict copies) that are plain
// SQLite files: copies made before it was encrypted, which hold its entries readable.
QStringList UnverschluesselteSicherungen(const QString& kalender);

// After the calendar got a new secret (SchreibeKalenderNeu): its encrypted copies in the backup
// folder that open with `alt` are written anew with the calendar's new key and salt, so that
// every copy opens with the new passphrase and recovery key and none with the old ones.
// Returns how many keep the old key: they did not open with it, could not be written, or came
// after a stop through `f`.
int SchreibeSicherungenNeu(const QString& kalender, const std::shared_ptr<TKalenderGeheimnis>& alt,
                           TFortschritt* f = nullptr);

// Whether the connection reads an encrypted calendar.
bool Verschluesselt(QSqlDatabase db);
// What the user is told before an encrypted calendar's entries go into a file that is not
// encrypted (a SQL dump, a readable export).
QString KlartextHinweis();
