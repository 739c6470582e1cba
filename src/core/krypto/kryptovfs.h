#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/krypto/seitenschutz.h"

struct sqlite3;

// What opens an encrypted calendar: its passphrase, or its raw key. The keys derived from it
// are kept per salt, so a second connection to the same file does not pay for PBKDF2 again.
// Everything secret is wiped from memory when the last holder lets it go.
class TKalenderGeheimnis final {
 public:
  // `format` fixes the parameters; without one a file is tried as version 4, then version 3,
  // and a new file is written as version 4.
  static std::shared_ptr<TKalenderGeheimnis> AusPasswort(
      const QByteArray& passwort, std::optional<TSeitenFormat> format = std::nullopt);
  // The recovery key: x'<64 hex digits>' (the key; the salt is the file's) or x'<96 hex
  // digits>' (key and salt). Null when the text is no such key.
  static std::shared_ptr<TKalenderGeheimnis> AusRohschluessel(
      const QByteArray& text, std::optional<TSeitenFormat> format = std::nullopt);
  ~TKalenderGeheimnis();
  TKalenderGeheimnis(const TKalenderGeheimnis&) = delete;
  TKalenderGeheimnis& operator=(const TKalenderGeheimnis&) = delete;

  // The key of a file with this salt in this format (derived on first use, slow by design).
  std::shared_ptr<const TSeitenSchluessel> Schluessel(const QByteArray& salt,
                                                      const TSeitenFormat& format);
  // The formats an existing file is tried in.
  QList<TSeitenFormat> Formate() const;
  TSeitenFormat NeuesFormat() const;
  // The salt of a new file: the recovery key's own, or fresh random bytes.
  QByteArray NeuesSalt() const;

  // The same secret for a copy of the file last opened with it (a backup, a conflict copy):
  // the copy gets that file's salt and format, so it has the same key and opens with the
  // same passphrase and the same recovery key.
  std::shared_ptr<TKalenderGeheimnis> FuerKopie() const;
  // The secret of the files made from the content of the file last opened with it (its search
  // index in the cache): a raw key and salt derived from that file's key, the same each time
  // and new with a new passphrase. Null before a file was opened with it.
  std::shared_ptr<TKalenderGeheimnis> FuerAbgeleitetes(const QByteArray& zweck);
  // The recovery key of the file last opened with it: x'<key><salt>' in hex; empty before.
  QByteArray Wiederherstellungsschluessel() const;
  // The format of the file last opened with it.
  std::optional<TSeitenFormat> ZuletztFormat() const;
  // Shared by the secrets made from one passphrase or key (FuerKopie): a file that one of them
  // does not open, none of them opens in the same format.
  std::weak_ptr<const char> Familie() const { return familie_; }

  // Whether `anderes` gives the key of the file last opened with this one (the present
  // passphrase asked again before it is changed). Derives that key when it must.
  bool GleicherSchluessel(TKalenderGeheimnis& anderes) const;

  // What the last open of a file with it found; the layer below SQLite cannot say it in an
  // error message of its own.
  enum class TBefund { Offen, Ok, Falsch, Unverschluesselt };
  TBefund Befund() const { return befund_; }
  void setBefund(TBefund b) { befund_ = b; }
  void setZuletzt(std::shared_ptr<const TSeitenSchluessel> k);

 private:
  TKalenderGeheimnis() = default;
  std::vector<unsigned char> passwort_;
  std::vector<unsigned char> rohschluessel_;  // 32 bytes, or empty
  QByteArray rohsalt_;                        // 16 bytes, or empty
  std::optional<TSeitenFormat> format_;
  std::shared_ptr<const char> familie_ = std::make_shared<const char>('\0');
  mutable std::mutex m_;
  std::vector<std::shared_ptr<const TSeitenSchluessel>> abgeleitet_;
  std::shared_ptr<const TSeitenSchluessel> zuletzt_;
  struct TAbgeleitet {
    QByteArray zweck;
    std::shared_ptr<const TSeitenSchluessel> von;
    std::shared_ptr<TKalenderGeheimnis> geheimnis;
  };
  std::vector<TAbgeleitet> fuerAbgeleitetes_;
  std::atomic<TBefund> befund_ = TBefund::Offen;
};

// The file layer of encrypted calendars, a VFS over SQLite's own: the pages of the calendar
// and the page images of its rollback journal are encrypted as they are written and checked
// and decrypted as they are read; temporary files of such a connection stay in memory.
// A plain calendar never passes through it.
namespace KryptoVfs {
inline constexpr char kName[] = "zf-krypto";
// The file control (sqlite3_file_control, argument sqlite3_file**) that hands out the file
// below the layer, SQLite's own, whose bytes are the encrypted ones on disk: a copy of the
// calendar's bytes reads them there. SQLITE_NOTFOUND for a plain file.
inline constexpr int kUntereDatei = 0x5a460001;

// From now on every connection the program opens on `pfad` (absolute) goes through the
// layer with this secret; null forgets it. Forget it only once no connection is open on it.
void Setze(const QString& pfad, std::shared_ptr<TKalenderGeheimnis> geheimnis);
std::shared_ptr<TKalenderGeheimnis> Geheimnis(const QString& pfad);
// Forgets every secret (the end of a command, a test).
void VergissAlle();
// What a connection's URI for `pfad` needs besides its mode ("vfs=…&zfgeheimnis=N"), or
// empty for a plain calendar. Registers the layer with SQLite on first use.
QString UriTeil(const QString& pfad);
// Wipes a secret the caller held in a QByteArray of its own.
void Wische(QByteArray& geheim);
// For an encrypted file without a secret of its own: the secrets known for other files tried
// on it (a backup or a copy of an open calendar has the same passphrase); the one that opens
// it is set for it and returned.
std::shared_ptr<TKalenderGeheimnis> Probiere(const QString& pfad);
// Sees that the secret of an existing file is set when the file is encrypted: the one set is
// taken, the known ones are tried, and the user is asked (Frage; again after a wrong one) where
// someone can be asked, on the application's thread. Gesetzt: a secret is set for the file.
// Ohne: none is (SQLite reads it without one, or nobody could be asked). Abgelehnt: the user
// gave none. Falsch: the last one given was wrong, and no other came.
enum class TSchluessel { Gesetzt, Ohne, Abgelehnt, Falsch };
TSchluessel Beschaffe(const QString& pfad);
// Opens a connection as sqlite3_open_v2 does, through the layer when a secret is set for the
// file or one known opens it; else the user is asked (`fragen`) where someone can be.
int Oeffne(const QString& pfad, sqlite3** h, int flags, bool fragen = true);
// Gives a new file opened through the layer the page size and the room for IV and HMAC that
// its format needs, before its first page is written (Oeffne does it on its own).
void RichteEin(sqlite3* h, const QString& pfad);
// Whether a file that SQLite does not take for a database may be an encrypted one: a regular
// file of whole pages. Looks by path only.
bool VielleichtVerschluesselt(const QString& pfad);

// Who is asked for the secret of an encrypted file met without one: the window's dialog, the
// tool's terminal or password file. `nochmal` after a wrong one. Null: the user gave none.
using TFrage =
    std::function<std::shared_ptr<TKalenderGeheimnis>(const QString& pfad, bool nochmal)>;
void setFrage(TFrage frage);
bool KannFragen();
std::shared_ptr<TKalenderGeheimnis> Frage(const QString& pfad, bool nochmal);
}  // namespace KryptoVfs
