#pragma once

#include <QString>
#include <QtGlobal>

struct sqlite3;

// The state of a calendar file as seen from outside: which file it is and the change counter
// SQLite raises with every commit, with size and time of the last change. Two equal states
// mean nobody committed in between.
struct TDateiStand {
  quint64 geraet = 0, inode = 0;
  qint64 zaehler = -1, zeit = 0, groesse = 0;
  bool operator==(const TDateiStand&) const = default;
};

// Reads it; false when the file cannot be read, is no SQLite file or is in WAL mode (whose
// commits do not touch the file or its change counter).
//
// Never by a descriptor of our own: closing any descriptor of a file drops every POSIX lock
// the process holds on it, SQLite's included. The header is read through the descriptor of
// the connection `h` (which must have the file open as "main"); the path form opens a
// read-only connection of its own, whose close SQLite defers while locks of this process
// are held.
bool LiesDateiStand(sqlite3* h, TDateiStand& s);
bool LiesDateiStand(const QString& datei, TDateiStand& s);
// Only what `stat` tells of the file at `datei` (device, inode, size, time; the change counter
// stays -1): for a look that must not read the file at all. False when there is none.
bool LiesDateiOrt(const QString& datei, TDateiStand& s);
