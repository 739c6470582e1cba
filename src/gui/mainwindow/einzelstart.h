#pragma once

#include <QByteArray>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QObject;

// The folder of the single-instance channel: the runtime folder when it is a real folder of
// ours with mode 0700, else "zeitfalke-<uid>" in the temporary folder (made so, or found so).
// Empty when neither can be trusted.
QString KanalOrdner();

// The single-instance channel: one local socket per user, named by the identifier, in
// KanalOrdner. Empty when there is no such folder.
QString KanalPfad(const QString& kennung);

// True when another copy runs; it has then been sent `text`. False otherwise, and also when
// there is no private folder for the channel (then after a warning on stderr: starting
// unguarded beats being kept from starting by whoever owns the shared places).
bool SchonGestartet(const QString& kennung, const QString& text);

// Starts listening under the identifier (user-only access); a socket left behind by a crashed
// run is removed first. Returns nullptr when the channel cannot be opened or has no folder.
QLocalServer* StarteKanal(const QString& kennung, QObject* eltern);

// The longest message the channel takes: a path of at most 4 KiB.
constexpr qsizetype kMaxNachricht = 4096;

// All a knocking start sent before it hung up, waiting at most `ms` for the rest. Empty when
// the message is longer than kMaxNachricht or not finished by then.
QByteArray LiesNachricht(QLocalSocket& s, int ms = 100);

// The calendar a message names: an absolute path in UTF-8, whether a file lies there or not.
// Anything else, the plain knock's text too, gives an empty text.
QString KalenderAusNachricht(const QByteArray& nachricht);
