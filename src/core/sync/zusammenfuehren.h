#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

// Conflict copies that sync clients leave beside a calendar when two computers changed it:
// "NAME (… conflicted copy …).db" (Dropbox, Nextcloud, ownCloud) and
// "NAME.sync-conflict-….db" (Syncthing). Only files that carry the calendar identity count.
QStringList FindeKonfliktkopien(const QString& kalender);

// Whether the two paths name one file (same device and inode): a hard link or another name of
// the calendar is the calendar itself. False when either cannot be reached.
bool DieselbeDatei(const QString& a, const QString& b);

// What a merge added.
struct TZusammenfuehrung {
  qint64 eintraege = 0;
  qint64 kontakte = 0;
};

// Adds to the calendar open on `db` the entries and contacts that only `kopie` holds: an
// entry is the same when date, category and text are, a contact when every field but its
// index is; one the copy holds twice and the calendar once is added once. Nothing of the
// calendar is changed or deleted, new entries and contacts get the next free indexes, and a
// second merge of the same copy adds nothing. One transaction; throws EZfFehler with nothing
// written (for a copy that is no calendar of this program, or that is the calendar itself
// under another name, too).
TZusammenfuehrung FuehreZusammen(QSqlDatabase db, QSqlQuery& q, const QString& kopie);

// "3 Einträge und 1 Kontakt aus „…“ übernommen."
QString ZusammenfuehrungText(const TZusammenfuehrung& z, const QString& kopie);
