#pragma once

#include <QStringList>

class QTextStream;

// Runs one command of zeitfalke-cli; `argumente` without the program name. Data goes to `aus`,
// messages and the usage text after a wrong call to `fehler`. Returns the exit status: 0 done,
// 1 the operation failed, 2 wrong usage. With `fortschritt` (standard error is a terminal) the
// long jobs show a progress line on `fehler`, rewritten in place with CR.
int ZfCli(const QStringList& argumente, QTextStream& aus, QTextStream& fehler,
          bool fortschritt = false);

// The progress line of a job: its text, and the share done in whole percent when known.
QString FortschrittsZeile(const QString& text, qint64 getan, qint64 gesamt);
