#pragma once

#include <QString>

// Files written under a hidden name and renamed when whole (copies, restores, the text
// index). The name carries this computer and this process, so a leftover of a process that
// was killed is told from a file another program is writing right now, also in a folder a
// sync program shares with other computers.
//
// `ordner`/.`stamm`-HOST-PID-RANDOM.teil
QString TeilName(const QString& ordner, const QString& stamm);

// Removes from `ordner` the partial files (with their journals) that a process of this
// computer left which no longer runs; returns how many. Files of other computers and of
// running processes stay.
int RaeumeTeileAuf(const QString& ordner);

// Flushes the file, or the folder (`ordner`: its entries, after a rename), to the disk. False
// when it cannot be opened or flushed.
bool Synchronisiere(const QString& pfad, bool ordner);
