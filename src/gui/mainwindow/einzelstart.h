#pragma once

#include <QString>

class QLocalServer;
class QObject;

// The single-instance channel: one local socket per user, named by the identifier, in the
// user's private runtime folder.
QString KanalPfad(const QString& kennung);

// True when another copy runs; it has then been sent `text`. False otherwise.
bool SchonGestartet(const QString& kennung, const QString& text);

// Starts listening under the identifier (user-only access); a socket left behind by a crashed
// run is removed first. Returns nullptr when the channel cannot be opened.
QLocalServer* StarteKanal(const QString& kennung, QObject* eltern);
