#include <unistd.h>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <new>

#include "cli/zfcli.h"
#include "core/kalender/sqlzugriff.h"

int main(int argc, char* argv[]) {
  // The commands catch running out of memory themselves; this is for everything around them.
  try {
    QCoreApplication app(argc, argv);
    QTextStream aus(stdout);
    QTextStream fehler(stderr);
    // Progress only for a person watching: never into a file or a pipe.
    const int rc =
        ZfCli(QCoreApplication::arguments().mid(1), aus, fehler, ::isatty(STDERR_FILENO) == 1);
    aus.flush();
    fehler.flush();
    return rc;
  } catch (const std::bad_alloc& e) {
    std::fprintf(stderr, "%s\n", TSqlZugriff::AusnahmeText(e).toLocal8Bit().constData());
    return 1;
  }
}
