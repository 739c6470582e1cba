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
#include "core/kalender/sqlzugriff.h"
#include "core/search/textindex.h"
#include "core/settings/hintergrund.h"

#include "gui/mainwindow/einzelstart.h"
#include "gui/mainwindow/programm.h"
#include "gui/mainwindow/signalwache.h"
#include "gui/mainwindow/zfmain.h"

namespace {
// Qt's German catalogue, so that Qt's own texts (the usage text's headings, the parser's
// errors, the dialogs' buttons) speak German.
void LadeQtDeutsch(QTranslator& qtDeutsch) {
  if (qtDeutsch.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&qtDeutsch);
}

void RichteAufrufEin(QCommandLineParser& aufruf) {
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
}

// Qt's general options, which the window's application takes out of the arguments itself
// (QGuiApplication, QApplication and the xcb platform): known here, so that a call with them
// is no wrong call. Without the "=" those with a value take the next argument.
struct TQtOption {
  const char* name;
  bool wert;
};
constexpr TQtOption QT_OPTIONEN[] = {{"platform", true},
                                     {"platformpluginpath", true},
                                     {"platformtheme", true},
                                     {"plugin", true},
                                     {"qwindowgeometry", true},
                                     {"qwindowicon", true},
                                     {"qwindowtitle", true},
                                     {"geometry", true},
                                     {"icon", true},
                                     {"title", true},
                                     {"display", true},
                                     {"name", true},
                                     {"visual", true},
                                     {"session", true},
                                     {"style", true},
                                     {"stylesheet", true},
                                     {"qmljsdebugger", true},
                                     {"reverse", false},
                                     {"widgetcount", false},
                                     {"nograb", false},
                                     {"dograb", false},
                                     {"sync", false},
                                     {"testability", false}};

struct TAufruf {
  QString kalender;        // absolute; empty without one
  bool hilfeAlle = false;  // --help-all: only the window's application knows Qt's options
};

// Reads the call before any window system is touched: --help, --version and a wrong call
// answer and end the process here, also over SSH or in a script without a display.
TAufruf LiesAufruf(int& argc, char* argv[]) {
  QCoreApplication vorab(argc, argv);
  QTranslator qtDeutsch;
  LadeQtDeutsch(qtDeutsch);
  QCommandLineParser aufruf;
  RichteAufrufEin(aufruf);
  // Qt's own options are single-dash words (-platform, -style).
  aufruf.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const TQtOption& o : QT_OPTIONEN) {
    QCommandLineOption option(QLatin1StringView(o.name));
    if (o.wert) option.setValueName(QStringLiteral("WERT"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    aufruf.addOption(option);
  }
  if (!aufruf.parse(QCoreApplication::arguments())) {
    std::fprintf(stderr, "%s\n%s\n", qPrintable(aufruf.errorText()),
                 qPrintable(QCoreApplication::translate(
                     "main", "Aufruf: zeitfalke [KALENDER]; „zeitfalke --help“ nennt mehr.")));
    std::exit(EXIT_FAILURE);
  }
  if (aufruf.isSet(QStringLiteral("help-all"))) return {QString(), true};
  if (aufruf.isSet(QStringLiteral("help"))) aufruf.showHelp(EXIT_SUCCESS);
  if (aufruf.isSet(QStringLiteral("version"))) aufruf.showVersion();
  const QStringList kalender = aufruf.positionalArguments();
  if (kalender.size() > 1) {
    std::fprintf(stderr, "%s\n",
                 qPrintable(QCoreApplication::translate(
                     "main", "Zeitfalke öffnet nur einen Kalender auf einmal.")));
    std::exit(EXIT_FAILURE);
  }
  if (kalender.isEmpty() || kalender.constFirst().isEmpty()) return {};
  return {QFileInfo(kalender.constFirst()).absoluteFilePath(), false};
}

int Starte(int argc, char* argv[]) {
  QCoreApplication::setApplicationName(QStringLiteral("Zeitfalke"));
  QCoreApplication::setApplicationVersion(QStringLiteral(ZF_VERSION));
  const TAufruf aufruf = LiesAufruf(argc, argv);
  // The list of Qt's options needs the window's application, but no display: it only prints.
  if (aufruf.hilfeAlle) qputenv("QT_QPA_PLATFORM", "minimal");
  QApplication app(argc, argv);
  // Wayland compositors find the window's icon through the desktop entry of this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.quarzo.Zeitfalke"));
  // The program speaks German whatever the session's language: weekday names, Qt's dialogs.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QTranslator qtDeutsch;
  LadeQtDeutsch(qtDeutsch);
  if (aufruf.hilfeAlle) {
    QCommandLineParser hilfe;
    RichteAufrufEin(hilfe);
    hilfe.process(app);
    return 0;
  }
  const QString& kalender = aufruf.kalender;

  // A second copy only knocks at the running one, handing over the calendar to open, and
  // ends without any window.
  if (SchonGestartet(QStringLiteral("RooServer"),
                     kalender.isEmpty() ? QStringLiteral("Nur einmal starten möglich!") : kalender))
    return 0;

  // What killed copies, restores and index builds left behind.
  RaeumeSicherungsResteAuf();
  TextIndex::RaeumeResteAuf();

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
    std::fprintf(stderr, "%s\n", TSqlZugriff::AusnahmeText(e).toLocal8Bit().constData());
    return EXIT_FAILURE;
  }
}
