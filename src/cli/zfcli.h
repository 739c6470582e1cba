#pragma once

#include <QStringList>

class QTextStream;

// Runs one command of zeitfalke-cli; `argumente` without the program name. Data goes to `aus`,
// messages and the usage text after a wrong call to `fehler`. Returns the exit status: 0 done,
// 1 the operation failed, 2 wrong usage.
int ZfCli(const QStringList& argumente, QTextStream& aus, QTextStream& fehler);
