#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "gui/mainwindow/einzelstart.h"
#include "gui/mainwindow/zfmain.h"
#include "gui/dialogs/dlgfeiertag.h"
#include "gui/dialogs/dlgcontacts.h"
#include "gui/dialogs/dlgproginfo.h"
#include "gui/dialogs/dlgsearchdb.h"
#include "core/store/kaldatmod.h"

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

  // The main window first: the dialogs read the settings object it makes.
  TzfMainForm zfMainForm;
  TDlgFTage DlgFTage(nullptr, &zfMainForm);
  zfMainForm.ZeigeFeiertage = [&DlgFTage] { DlgFTage.exec(); };
  TdlgProgramInfo dlgProgramInfo(&zfMainForm);
  zfMainForm.ZeigeProgInfo = [&dlgProgramInfo](int seite) {
    dlgProgramInfo.ZeigeSeite(seite);
    dlgProgramInfo.exec();
  };
  TDlgSuchen DlgSuchen(&zfMainForm);
  zfMainForm.ZeigeSuchen = [&DlgSuchen] { DlgSuchen.exec(); };
  TdlgKontakte dlgKontakte(&zfMainForm);
  zfMainForm.ZeigeKontakte = [&dlgKontakte] { dlgKontakte.exec(); };
  Tkdmod datenmodul;
  kdmod = &datenmodul;
  zfMainForm.show();
  const int rc = app.exec();
  kdmod = nullptr;
  return rc;
}
