#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <atomic>

#include "core/calendarfile/dateistand.h"

struct sqlite3;
class TFortschritt;

// Automatic copies of a calendar, kept away from it (a sync folder or a broken disk must not
// take them along): $XDG_DATA_HOME/quarzo/Zeitfalke/Sicherungen/<file name>-<path hash>/.
// A copy is made by SQLite's backup interface on a connection of its own, written under a
// hidden name and given its final name only after it passed quick_check and the identity
// check; so every file with a final name in the folder is a good copy. Only the reading of the
// rule touches the settings; the rest may run on any thread.

// How many copies are kept (the node "Sicherung" of the configuration file).
struct TSicherungsRegel {
  // 4 GiB: every copy the rule keeps of a calendar of ordinary size (34 of 100 MB fit), three
  // of one with a million entries (1.3 GB) instead of 44 GB; a fixed amount is what the user
  // can weigh against the disk.
  static constexpr int kStandardMaxMB = 4096;

  bool aktiv = true;
  int anzahl = 10;  // the newest ones
  int tage = 7;     // plus the newest of each of the last days,
  int wochen = 5;   // weeks
  int monate = 12;  // and months
  // The space (MiB) the copies of one calendar may take: older ones the rule keeps go, oldest
  // first, until the rest fits. The newest copy stays even when it alone takes more.
  int maxMB = kStandardMaxMB;

  qint64 MaxBytes() const { return qint64(maxMB > 0 ? maxMB : kStandardMaxMB) * 1024 * 1024; }
  bool operator==(const TSicherungsRegel&) const = default;
};

// Why a copy was made; part of its name, so it goes wherever the copy goes.
enum class TSicherungsAnlass {
  Unbekannt,         // made before reasons were kept, or by a caller that gave none
  Schreiben,         // before the first write of a session
  Schliessen,        // when a calendar written to was left
  Import,            // before an import
  Zusammenfuehren,   // before a merge
  VieleEintraege,    // before a change of many entries at once
  Wiederherstellen,  // the state a restore replaced
  VonHand,           // asked for by the user
  VonAussenErsetzt,  // the state kept when another program renamed a file over the calendar
};
// The reason as the dialog and the tool show it, in German.
QString AnlassText(TSicherungsAnlass a);

// One good copy.
struct TSicherung {
  QString datei;   // absolute path
  QDateTime zeit;  // when it was made (UTC)
  qint64 groesse = 0;
  qint64 eintraege = -1;  // -1: could not be read
  qint64 kontakte = -1;
  TSicherungsAnlass anlass = TSicherungsAnlass::Unbekannt;
};

// The folder of the copies of `kalender` (need not exist).
QString SicherungsOrdner(const QString& kalender);

// Copies `kalender` now and rotates the folder; returns the new copy's path. Throws EZfFehler
// (German, naming the folder) when no good copy could be made; nothing half-made stays. With
// `f` it reports the pages copied, then the wait for the check; stopped there, it throws
// EAbgebrochen and leaves no file.
// With `nurWennGeaendert` (the copies the program makes on its own) no copy is made when the
// calendar is in the state of its newest copy, and that one is returned. The rotation never
// deletes `schuetze` (a copy being restored). `anlass` goes into the new copy's name.
QString ErstelleSicherung(const QString& kalender, const TSicherungsRegel& regel,
                          const QDateTime& jetzt, TFortschritt* f = nullptr,
                          const QString& schuetze = {}, bool nurWennGeaendert = false,
                          TSicherungsAnlass anlass = TSicherungsAnlass::Unbekannt);

// A checked copy made ahead of a write that may come (while the user looks at what a bulk
// change would hit), under a hidden name in the folder: it does not count as a copy yet.
struct TVorbereiteteSicherung {
  QString datei;
  QDateTime zeit;     // when it was made
  TDateiStand stand;  // the state of the calendar it is a copy of
};
// Makes one of `kalender` now, reading through a small cache (it runs beside a window). Throws
// EZfFehler as ErstelleSicherung; with `f` it reports and stops as that does, leaving no file.
TVorbereiteteSicherung BereiteSicherungVor(const QString& kalender, const QDateTime& jetzt,
                                           TFortschritt* f = nullptr);
// When `kalender` is still in the state the copy was made of, the copy gets its name (made at
// its own time) and the folder is rotated; returns its path. Else, or when it cannot be named,
// the copy is deleted and the result is empty: a fresh copy must be made.
QString UebernimmSicherung(const TVorbereiteteSicherung& s, const QString& kalender,
                           const TSicherungsRegel& regel, const QDateTime& jetzt,
                           TSicherungsAnlass anlass = TSicherungsAnlass::Unbekannt);
// Deletes a copy that is not needed.
void VerwirfSicherung(const TVorbereiteteSicherung& s);

// Copies the state an open connection still reads (`quelle`, the calendar as it was before
// another file was renamed over it) into the folder of `kalender`, checked, and rotates; its
// reason is VonAussenErsetzt. Throws EZfFehler as ErstelleSicherung; reports and stops as it
// does.
QString ErstelleSicherungAus(sqlite3* quelle, const QString& kalender,
                             const TSicherungsRegel& regel, const QDateTime& jetzt,
                             TFortschritt* f = nullptr);

// Moves a conflict copy that was merged into the folder of `kalender`'s backups, as
// "konflikt-<time>-<its name>" (kept, not rotated); returns its new path. Throws EZfFehler.
QString VerwahreKonfliktkopie(const QString& kopie, const QString& kalender,
                              const QDateTime& jetzt);

// Why an import, a merge or a bulk change was refused when its copy could not be made.
QString KeinWechselOhneSicherung();

// Removes what copies and restores of killed processes of this computer left in the backup
// folders.
void RaeumeSicherungsResteAuf();

// The good copies of `kalender`, newest first, with their counts and reasons.
QList<TSicherung> ListeSicherungen(const QString& kalender);
// "12 Sicherungen, zusammen 1,3 GB": how many there are and the space they take.
QString PlatzText(const QList<TSicherung>& sicherungen);
// "1,3 GB", "20,0 KB": a size in German, counted in 1024s.
QString DatenGroesse(qint64 bytes);
// When the newest good copy was made; invalid when there is none.
QDateTime NeuesteSicherung(const QString& kalender);

// Which copies to keep, for times given newest first: the `anzahl` newest, and the newest of
// each of the last `tage` days, `wochen` weeks (Monday to Sunday) and `monate` months, counted
// in local time back from `jetzt`. The newest is always kept.
QList<bool> ZuBehalten(const QList<QDateTime>& zeitenNeuesteZuerst, const TSicherungsRegel& regel,
                       const QDateTime& jetzt);
// Deletes the copies the rule does not keep, then, oldest first, those that do not fit into the
// rule's space, and hidden leftovers of killed copies. Copies named in the future count as
// made `jetzt`. The first of `schuetze` is the copy just made and counts as the newest; none of
// `schuetze` is deleted, nor the newest.
void Rotiere(const QString& ordner, const TSicherungsRegel& regel, const QDateTime& jetzt,
             const QStringList& schuetze = {});

// Whether `datei` is a sound calendar: quick_check passes and both identity values match.
// Returns an empty text when it is, else the German reason. Setting `abbruch` from another
// thread ends the check early (its result then means nothing); such a check runs beside a
// window and reads through a small cache rather than mapping the file. With `nurLesen` the file
// is opened read-only: a journal left beside it is then not rolled back. With `f` it reports
// while it reads (share unknown) and ends early when the user stops (check f->Abgebrochen()).
QString PruefeKalender(const QString& datei, const std::atomic<bool>* abbruch = nullptr,
                       bool nurLesen = false, TFortschritt* f = nullptr);

// Replaces `kalender` by the copy `sicherung`: the copy is checked, the current state is
// saved as a copy first (a damaged one as a plain file copy beside the good ones), then the
// file is replaced in one step (temporary file in the same folder, flushed, renamed). No
// connection of this process may be open on `kalender`. Throws EZfFehler; the calendar is
// then as it was. With `f` it reports each step (the check, the copy of the current state,
// the bytes written); stopped before the file is replaced, it throws EAbgebrochen with the
// calendar as it was (a finished copy of its current state stays, as a good copy).
void StelleWiederHer(const QString& kalender, const QString& sicherung,
                     const TSicherungsRegel& regel, const QDateTime& jetzt,
                     TFortschritt* f = nullptr);

// Writes the copy to `ziel` (replacing it in one step), leaving the calendar alone. With `f`
// it reports the bytes written; stopped, it throws EAbgebrochen and `ziel` is as it was.
void SpeichereKopie(const QString& sicherung, const QString& ziel, TFortschritt* f = nullptr);

// The node "Sicherung" of the configuration file `konfigDatei`; a missing or unreadable value
// keeps its default.
TSicherungsRegel LeseSicherungsRegel(const QString& konfigDatei);
// Writes the rule into the file when the node is missing, so the user finds the values there.
// Throws EZfFehler when the file cannot be written.
void ErgaenzeSicherungsRegel(const QString& konfigDatei, const TSicherungsRegel& regel);
