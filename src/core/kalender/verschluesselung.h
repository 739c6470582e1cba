#pragma once

#include <QString>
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
