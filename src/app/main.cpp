#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "gui/mainwindow/einzelstart.h"
#include "gui/mainwindow/programm.h"
#include "gui/mainwindow/signalwache.h"
#include "gui/mainwindow/zfmain.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // A second copy only knocks at the running one and ends, without any window.
  if (SchonGestartet(QStringLiteral("RooServer"), QStringLiteral("Nur einmal starten möglich!")))
    return 0;

  QApplication::setApplicationName(QStringLiteral("Zeitfalke"));
  QApplication::setApplicationVersion(QStringLiteral(ZF_VERSION));
  // The program speaks German whatever the session's language: weekday names, Qt's dialogs.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QTranslator qtDeutsch;
  if (qtDeutsch.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtDeutsch);

  TZeitfalkeProgramm programm;
  WacheUeberSignale(&programm.zfMainForm());
  programm.zfMainForm().show();
  return app.exec();
}
