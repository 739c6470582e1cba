#pragma once

#include <QSqlDatabase>
#include <QString>
#include <atomic>
#include <optional>
#include <vector>

#include "core/search/suchbedingung.h"

struct sqlite3;

// A trigram index of the entries' texts, in a cache file of the user's
// ($XDG_CACHE_HOME/quarzo/Zeitfalke/), never in the calendar: other programs open that file
// and may lack the full-text engine. It only narrows a text search down to candidates; each
// is still checked by the search's own condition, so what a search finds is the same with and
// without it.
//
// It counts only while it is current: built from the calendar as it is now, or from an
// earlier state plus the commits of our own connections since, which are logged beside it as
// a chain of the file's states (SQLite's change counter, size and modification time, device
// and inode). A change by anyone else breaks the chain; the search then reads every entry as
// before until the index is built again.
namespace TextIndex {

// The index and the log of our own commits of `kalender` (need not exist).
QString IndexDatei(const QString& kalender);
QString ProtokollDatei(const QString& kalender);

// Follows a connection opened for writing: which entries its transactions add or change.
void Beobachte(sqlite3* h, const QString& datei);
// After a commit on `h` succeeded: logs it beside the index, when there is one.
void NachCommit(sqlite3* h);
// The transaction on `h`, whose write lock is held, changes the file but no text (an index of
// its own, say): logged as such, so the index stays current. Call before the first change.
void OhneTextAenderung(sqlite3* h);
// While it lives, changed rows on this thread keep their texts (a category changed): they are
// not logged as changed.
struct TTexteBleiben {
  TTexteBleiben();
  ~TTexteBleiben();
  TTexteBleiben(const TTexteBleiben&) = delete;
  TTexteBleiben& operator=(const TTexteBleiben&) = delete;
};

// Whether the index of `kalender` is there and current.
bool Aktuell(const QString& kalender);

// Why a search could not use the index.
enum class TGrund { Genutzt, KeinMuster, Veraltet };

// The candidates for a LIKE pattern as the search binds it (sorted): every entry whose text
// the pattern can match is among them. None when the pattern has no run of three characters
// without % and _, or the index is not current (`grund`). The caller holds a read transaction
// on the calendar that has already read from it, so no commit can fall between this and its
// own statement.
std::optional<std::vector<qint64>> Kandidaten(const QString& kalender, const QString& muster,
                                              TGrund* grund = nullptr);

// The search condition `b` narrowed to the index's candidates, which go into a table of the
// connection's own (temp.ZF_KANDIDAT, never into the file); `b` unchanged when the index
// cannot be used. Opens a read transaction on `db` first when none is open (it stays open;
// when it cannot be opened, the index is not used).
// Throws EZfFehler when the temporary table cannot be written.
TSuchBedingung EngeEin(QSqlDatabase db, const QString& kalender, const TSuchBedingung& b,
                       TGrund* grund = nullptr);

// Builds the index from the calendar as it is now, reading in short transactions so a writer
// never waits long. False when stopped through `abbruch` or failed (the reason in `fehler`);
// the index that was there stays then.
bool Baue(const QString& kalender, const std::atomic<bool>* abbruch = nullptr,
          QString* fehler = nullptr);

// Builds it in a thread of its own at low priority, unless it is current or being built.
void StarteBau(const QString& kalender);
// Stops a build and waits for its thread.
// A file of what is derived from `kalender`, with `endung`, in the user's cache folder (made
// for the user alone); empty when that folder cannot be used.
QString CacheDatei(const QString& kalender, const QString& endung);
void HalteBau();
// Removes the partial indexes that builds of killed processes of this computer left.
void RaeumeResteAuf();
// Waits until a running build is done.
void WarteAufBau();

}  // namespace TextIndex
