#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QFile;

// Files and folders of ours that anyone with access to their folder may have replaced: a FIFO
// would block the read for ever, a device (a link to /dev/zero) never ends, a file of
// gigabytes eats the memory, a link in place of one of our folders sends our files elsewhere.
//
// Never for a calendar: closing any descriptor of a file SQLite has open drops SQLite's locks
// on it.

enum class TLesbar {
  Ja,          // open
  Fehlt,       // nothing at the path
  KeineDatei,  // a FIFO, a device, a socket, a folder
  Verweis,     // a symbolic link where none is allowed
  ZuGross,     // more than the limit
  Fehler       // cannot be opened (rights, ...)
};

// Opens `pfad` read-only into `f` (which must be closed) only when it is a regular file of at
// most `grenze` bytes. The open never waits (a FIFO, a device), and the type and size checked
// are those of the opened descriptor, so nothing can be swapped in between. With
// `verweisErlaubt` false a symbolic link at the path is refused. `fehler` gets a German reason
// naming the file for every result but Ja and Fehlt; after Fehlt and Fehler errno says why.
TLesbar OeffneZumLesen(QFile& f, const QString& pfad, qint64 grenze, QString* fehler = nullptr,
                       bool verweisErlaubt = true);

// The whole file as OeffneZumLesen finds it; nothing when it is not Ja (`art` says what).
std::optional<QByteArray> LeseGanz(const QString& pfad, qint64 grenze, QString* fehler = nullptr,
                                   TLesbar* art = nullptr, bool verweisErlaubt = true);

// Creates the folder `ordner` for the user alone (0700, whatever the umask) and returns it.
// The last `eigene` parts of the path are ours (".../quarzo/Zeitfalke"): each must be a real
// folder of the user, never a symbolic link or another user's folder, and is given 0700. What
// lies above them is the user's own business (a linked ~/.cache is fine) and only created
// when missing. Throws EZfFehler with a German reason naming the folder.
QString LegeEigenenOrdnerAn(const QString& ordner, int eigene);

// Whether the last `eigene` parts of `ordner` are there as real folders of the user, none a
// link: what is read from our folders is only read there.
bool EigenerOrdner(const QString& ordner, int eigene);

// "4 KB", "12,5 MB": for the texts that say a file is too large.
QString GroessenText(qint64 bytes);
