#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/backup/sicherung.h"
#include "core/search/suchindex.h"
#include "core/settings/hintergrund.h"
#include "core/store/kaldatmod.h"

#include "gui/mainwindow/einzelstart.h"
#include "gui/mainwindow/programm.h"
#include "gui/mainwindow/signalwache.h"
#include "gui/mainwindow/zfmain.h"

namespace {
// The calendar named on the command line, absolute; empty without one. --help, --version and
// a wrong call end the process here.
QString AufrufKalender(const QApplication& app) {
  QCommandLineParser aufruf;
  aufruf.setApplicationDescription(
      QCoreApplication::translate("main", "Zeitfalke, ein Tagebuch-Kalender."));
  aufruf.addHelpOption();
  aufruf.addVersionOption();
  aufruf.addPositionalArgument(
      QStringLiteral("KALENDER"),
      QCoreApplication::translate("main",
                                  "Kalender, der geöffnet wird; läuft Zeitfalke schon, öffnet "
                                  "ihn das laufende Fenster."),
      QStringLiteral("[KALENDER]"));
  aufruf.process(app);
  const QStringList kalender = aufruf.positionalArguments();
  if (kalender.size() > 1) {
    std::fprintf(stderr, "%s\n",
                 qPrintable(QCoreApplication::translate(
                     "main", "Zeitfalke öffnet nur einen Kalender auf einmal.")));
    std::exit(EXIT_FAILURE);
  }
  if (kalender.isEmpty() || kalender.constFirst().isEmpty()) return {};
  return QFileInfo(kalender.constFirst()).absoluteFilePath();
}

int Starte(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zeitfalke"));
  QApplication::setApplicationVersion(QStringLiteral(ZF_VERSION));
  // Wayland compositors find the window's icon through the desktop entry of this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.quarzo.Zeitfalke"));
  // The program speaks German whatever the session's language: weekday names, Qt's dialogs.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QTranslator qtDeutsch;
  if (qtDeutsch.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtDeutsch);
  const QString kalender = AufrufKalender(app);

  // A second copy only knocks at the running one, handing over the calendar to open, and
  // ends without any window.
  if (SchonGestartet(QStringLiteral("RooServer"),
                     kalender.isEmpty() ? QStringLiteral("Nur einmal starten möglich!") : kalender))
    return 0;

  // What killed copies, restores and index builds left behind.
  RaeumeSicherungsResteAuf();
  SuchIndex::RaeumeResteAuf();

  TZeitfalkeProgramm programm;
  WacheUeberSignale(&programm.zfMainForm());
  programm.zfMainForm().show();
  if (!kalender.isEmpty()) programm.zfMainForm().OeffneVonAussen(kalender);
  return app.exec();
}
}  // namespace

int main(int argc, char* argv[]) {
  // Out of memory outside the event loop: a sentence the user understands, not an abort.
  try {
    const int rc = Starte(argc, argv);
    // A background job that was stopped but has not noticed yet (it gets a core only when
    // another would idle) is not waited for; what it leaves is removed at the next start.
    if (THintergrundFaden::LaufenNoch()) {
      std::fflush(nullptr);
      std::_Exit(rc);
    }
    return rc;
  } catch (const std::bad_alloc& e) {
    std::fprintf(stderr, "%s\n", Tkdmod::AusnahmeText(e).toLocal8Bit().constData());
    return EXIT_FAILURE;
  }
}
