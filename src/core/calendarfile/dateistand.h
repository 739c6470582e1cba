#pragma once

#include <QString>
#include <QtGlobal>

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
bool LiesDateiStand(const QString& datei, TDateiStand& s);
