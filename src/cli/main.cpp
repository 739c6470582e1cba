#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "cli/zfcli.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QTextStream aus(stdout);
  QTextStream fehler(stderr);
  const int rc = ZfCli(QCoreApplication::arguments().mid(1), aus, fehler);
  aus.flush();
  fehler.flush();
  return rc;
}
