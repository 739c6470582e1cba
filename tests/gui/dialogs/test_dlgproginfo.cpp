#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include <QTabBar>
#include <QTabWidget>
#include "core/settings/programmtexte.h"
#include "gui/dialogs/dlgproginfo.h"

#include "guitest.h"
#include "testumgebung.h"

class TestDlgProgInfo : public QObject {
  Q_OBJECT

 private slots:
  void zugang();
  void seiten();
  void einmalGelesen();
  void ohneCopyright();
  void leseFehler();
  void hilfeText();
};

namespace {
QString Text(const TdlgProgramInfo& d, const char* name) {
  return d.findChild<QLabel*>(QLatin1StringView(name))->text();
}
int Seite(const TdlgProgramInfo& d) {
  return d.findChild<QTabWidget*>(QStringLiteral("pcProgInfo"))->currentIndex();
}
}  // namespace

void TestDlgProgInfo::seiten() {
  TTestUmgebung u;
  TdlgProgramInfo d;
  for (int seite : {1, 0, 1}) {
    d.ZeigeSeite(seite);
    d.show();
    QCOMPARE(Seite(d), seite);
    d.findChild<QTabWidget*>(QStringLiteral("pcProgInfo"))->setCurrentIndex(1 - seite);
    d.close();
  }
  QCOMPARE(d.windowTitle(), QStringLiteral("Zeitfalke — über das Programm"));
  QCOMPARE(d.size(), QSize(527, 320));
}

void TestDlgProgInfo::einmalGelesen() {
  TTestUmgebung u;
  TdlgProgramInfo d;
  int gelesen = 0;
  d.LeseVersion = [&gelesen]() {
    ++gelesen;
    return TVersionInfo{QStringLiteral("0.9.17.22"), QStringLiteral("© quarzo")};
  };
  d.show();
  d.close();
  d.show();
  QCOMPARE(gelesen, 1);
  QCOMPARE(Text(d, "lbProgName"), QStringLiteral("Zeitfalke"));
  QCOMPARE(Text(d, "lbProgVers"), QStringLiteral("0.9.17.22") + ProgVersion());
  QCOMPARE(Text(d, "lbCopyright"), QStringLiteral("© quarzo"));
  QVERIFY(Text(d, "lbErstelltMit").endsWith(QStringLiteral(" 64-Bit")));
  QVERIFY(Text(d, "lbHilfeVon1").endsWith(QStringLiteral(" 64-Bit")));
  // The SQLite the program runs with, not a library file of another system.
  QVERIFY2(Text(d, "lbHilfeVon2").startsWith(QStringLiteral("SQLite 3.")),
           qPrintable(Text(d, "lbHilfeVon2")));
  QCOMPARE(Text(d, "lbBeschreibung"), QStringLiteral("Ein Kalender als Tagebuch\nmit eigener "
                                                     "Kalenderkomponente\nund umfangreichen "
                                                     "Suchfunktionen."));
}

void TestDlgProgInfo::ohneCopyright() {
  TTestUmgebung u;
  TdlgProgramInfo d;
  d.LeseVersion = [] { return TVersionInfo{QStringLiteral("1.0.0"), QString()}; };
  d.show();
  QVERIFY(Text(d, "lbCopyright").isEmpty());
  QCOMPARE(Text(d, "lbProgVers"), QStringLiteral("1.0.0") + ProgVersion());
}

void TestDlgProgInfo::leseFehler() {
  TTestUmgebung u;
  TdlgProgramInfo d;
  bool scheitern = true;
  d.LeseVersion = [&scheitern]() -> TVersionInfo {
    if (scheitern) throw EZfFehler(QStringLiteral("keine Versionsangaben"));
    return {QStringLiteral("1.0.0"), QStringLiteral("c")};
  };
  d.show();
  QCOMPARE(u.sink.Texte(TMeldungArt::Fehler), QStringList{"keine Versionsangaben"});
  QVERIFY(!d.VersionGelesen());
  QVERIFY(Text(d, "lbProgName").isEmpty());
  d.close();
  scheitern = false;
  d.show();  // the next showing tries again
  QVERIFY(d.VersionGelesen());
  QCOMPARE(Text(d, "lbProgName"), QStringLiteral("Zeitfalke"));
}

// The help describes this program on Linux: no other system, no library to set up.
void TestDlgProgInfo::hilfeText() {
  TdlgProgramInfo d;
  const QString text = d.findChild<QPlainTextEdit*>(QStringLiteral("memHilfe"))->toPlainText();
  const QStringList zeilen = text.split(QLatin1Char('\n'));
  QCOMPARE(zeilen.size(), 11);
  for (int leer : {1, 3, 5, 7}) QVERIFY2(zeilen[leer].isEmpty(), qPrintable(zeilen[leer]));
  QVERIFY(zeilen[0].startsWith(QStringLiteral("Zeitfalke ist ein Tagebuch-Kalender für Linux.")));
  for (const char* fremd :
       {"Windows", "Fedora", "dll", "DLL", "lib64", "libsqlite", "libSqlite", "AppData", "64 Bit"})
    QVERIFY2(!text.contains(QLatin1StringView(fremd)), fremd);
  QVERIFY(zeilen[2].contains(QStringLiteral("›zeitfalke-cli‹")));
  QVERIFY(zeilen[4].contains(QStringLiteral("›.config/quarzo/Zeitfalke‹")));
  // One computer at a time, the lock question, where the backups are.
  for (const char* teil :
       {"nur auf einem Rechner zur Zeit", "›NAME.db.lock‹", "›Schreibgeschützt öffnen‹",
        "›Trotzdem öffnen‹", "›.local/share/quarzo/Zeitfalke/Sicherungen‹"})
    QVERIFY2(zeilen[6].contains(QString::fromUtf8(teil)), teil);
  // The keys of the window and the spell checking after another blank line.
  QVERIFY(zeilen[9].startsWith(QStringLiteral("- Alt+Bild↑ und Alt+Bild↓ (Menü Eintrag)")));
  QVERIFY(d.findChild<QPlainTextEdit*>(QStringLiteral("memHilfe"))->isReadOnly());
}

// Every control has a name a screen reader can say; Tab goes through the form as it is laid out.
void TestDlgProgInfo::zugang() {
  TdlgProgramInfo d;
  ZeigeAktiv(&d);
  QWidget* form = &d;
  QCOMPARE(OhneNamen(form), QStringList());
  // On the help page: the page tabs, the text, the close button (which has no name of its own).
  form->findChild<QTabWidget*>()->setCurrentIndex(1);
  QCOMPARE(TabFolge(form->findChild<QTabBar*>()),
           (QStringList{"qt_tabwidget_tabbar", "memHilfe", ""}));
}

QTEST_MAIN(TestDlgProgInfo)
#include "test_dlgproginfo.moc"
