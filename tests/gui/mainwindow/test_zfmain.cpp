#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <csignal>
#include <memory>
#include <vector>

#include "core/backup/sicherung.h"
#include "core/calendarfile/kalenderdatei.h"
#include "core/calendarfile/sqltexte.h"
#include "core/settings/meldung.h"
#include "core/settings/propstorage.h"
#include "core/settings/uhr.h"
#include "core/sync/kalendersperre.h"
#include "fortschrittklick.h"
#include "gui/common/dateidialoge.h"
#include "gui/common/farben.h"
#include "gui/common/rechtschreibung.h"
#include "gui/dialogs/dlgcontacts.h"
#include "gui/dialogs/dlgfeiertag.h"
#include "gui/dialogs/dlgsearchdb.h"
#include "gui/dialogs/dlgsicherungen.h"
#include "gui/mainwindow/einzelstart.h"
#include "gui/mainwindow/programm.h"
#include "gui/mainwindow/signalwache.h"
#include "gui/mainwindow/zfmain.h"
#include "gui/panel/dzeitfalke.h"
#include "guitest.h"
#include "kanaltest.h"
#include "pdftext.h"
#include "testfenster.h"
#include "testumgebung.h"

namespace {
// The files a process holds open, as Linux shows them.
QStringList OffeneDateien(qint64 pid) {
  QStringList r;
  const QDir fd(QStringLiteral("/proc/%1/fd").arg(pid));
  for (const QFileInfo& i : fd.entryInfoList(QDir::Files | QDir::System)) r << i.symLinkTarget();
  return r;
}

// A lock file as another computer's Zeitfalke leaves it.
void FremdeSperre(const QString& kalender) {
  QFile f(TKalenderSperre::Pfad(kalender));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("no lock file");
  f.write("4711\nzeitfalke\nlaptop\n0123456789abcdef\n00000000-0000-0000-0000-000000000000\n");
}

// Runs `tu` once from inside the window's next long job (its reports let timers run). The
// progress dialog stays hidden: nothing modal keeps the window's handlers away meanwhile.
struct TWaehrendArbeit : QObject {
  TWaehrendArbeit(TzfMainForm* w, const std::function<void()>& tu) {
    TFortschritt::setTakt(0);
    TFortschrittsDialog::setVerzoegerung(1000000);
    connect(&uhr, &QTimer::timeout, this, [this, w, tu] {
      if (!w->Arbeitet()) return;
      uhr.stop();
      lief = true;
      tu();
    });
    uhr.start(0);
  }
  ~TWaehrendArbeit() override {
    TFortschritt::setTakt(50);
    TFortschrittsDialog::setVerzoegerung(400);
  }
  QTimer uhr;
  bool lief = false;
};

QByteArray Lies(const QString& datei) {
  QFile f(datei);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList Aktiv(const TzfMainForm& w) {
  QStringList r;
  for (const char* n : {"acliOpenDB", "acliCloseDB", "acliNewDB", "acliExportDB", "acliImportDB",
                        "acliExit", "acliFindDB", "acliFeiertage", "acliKontakte", "acliHilfe",
                        "acliInfo", "mms_ExportKontakte"})
    if (w.findChild<QAction*>(QLatin1StringView(n))->isEnabled()) r << QLatin1StringView(n);
  return r;
}

// Whether the process has its handler for SIGTERM in place: before it, a SIGTERM ends it the
// hard way, as any program that has not started yet.
bool FaengtSigterm(qint64 prozess) {
  QFile status(QStringLiteral("/proc/%1/status").arg(prozess));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& zeile : status.readAll().split('\n'))
    if (zeile.startsWith("SigCgt:"))
      return (zeile.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1U;
  return false;
}

// Holds a thread of another process, found by its name, where it next reads or writes a
// file: a thread that never gets the processor again. Stopped at any point it might hold a
// lock of the memory allocator that the ending program needs as well; a thread that is only
// starved gives such a lock back at its next turn, one held for ever does not. Entering a read
// or a write it holds none.
class THalt {
 public:
  bool Halte(qint64 prozess, const QByteArray& name) {
    const QDir aufgaben(QStringLiteral("/proc/%1/task").arg(prozess));
    const auto finde = [&] {
      for (const QString& t : aufgaben.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(aufgaben.filePath(t + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
          faden_ = pid_t(t.toInt());
      }
      return faden_ != 0;
    };
    if (!QTest::qWaitFor(finde, ZF_GEDULD_MS)) return false;
    if (::ptrace(PTRACE_SEIZE, faden_, nullptr, PTRACE_O_TRACESYSGOOD) != 0) {
      verboten_ = true;
      return false;
    }
    if (::ptrace(PTRACE_INTERRUPT, faden_, nullptr, nullptr) != 0) return false;
    if (::waitpid(faden_, &zustand_, __WALL) != faden_ || !WIFSTOPPED(zustand_)) return false;
    int weiter = 0;  // a signal that stopped it goes on to it
    for (;;) {
      if (::ptrace(PTRACE_SYSCALL, faden_, nullptr, weiter) != 0) return false;
      if (::waitpid(faden_, &zustand_, __WALL) != faden_ || !WIFSTOPPED(zustand_)) return false;
      weiter = 0;
      if (WSTOPSIG(zustand_) != (SIGTRAP | 0x80)) {
        if (zustand_ >> 16 == 0 && WSTOPSIG(zustand_) != SIGTRAP) weiter = WSTOPSIG(zustand_);
        continue;
      }
      __ptrace_syscall_info ruf{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, faden_, sizeof ruf, &ruf) <= 0) return false;
      if (ruf.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
      for (const long nr : {SYS_read, SYS_write, SYS_pread64, SYS_pwrite64})
        if (ruf.entry.nr == static_cast<__uint64_t>(nr)) return true;
    }
  }
  // The end of the process kills the held thread too; as its tracer we take its end, without
  // which the process could not be reaped.
  bool Verboten() const { return verboten_; }
  bool Geerntet() {
    return QTest::qWaitFor(
        [this] {
          const pid_t r = ::waitpid(faden_, &zustand_, __WALL | WNOHANG);
          return r == faden_ && (WIFEXITED(zustand_) || WIFSIGNALED(zustand_));
        },
        ZF_GEDULD_MS);
  }

 private:
  pid_t faden_ = 0;
  int zustand_ = 0;
  bool verboten_ = false;
};
}  // namespace

class TestZfMain : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void startZustand();
  void meldungenGehenMitDemFenster();
  void aktionen_data();
  void aktionen();
  void neuerKalender();
  void neuOhneEndung();
  void neuUeberVorhandenen();
  void fremdeDateiOeffnen();
  void oeffnenMerktOrdner();
  void dreiEintraegeBlaettern();
  void tippenUndVerlassen();
  void neuNachFremdemEintrag();
  void anderswoUmnummeriert_data();
  void anderswoUmnummeriert();
  void tabVerlaesstEditor_data();
  void tabVerlaesstEditor();
  void fokusNachBefehlen();
  void neuUndLoeschen();
  void loeschenNein();
  void panelKlickSpeichert();
  void tastenkuerzelSpeichertErst_data();
  void tastenkuerzelSpeichertErst();
  void schliessfeldSpeichertErst();
  void tippenAufLeeremTag();
  void speichernFehlgeschlagen();
  void kategorieSofort();
  void kategorieRadNurMitFokus();
  void privateTageNachOeffnen();
  void privateTageSofort();
  void langerFeiertag_data();
  void langerFeiertag();
  void exportUndImport();
  void druckenNachSpeichern();
  void eintraegeExportieren();
  void zeitraumGetippt();
  void sicherungenBeimSchreiben();
  void sicherungFehlgeschlagen();
  void beschaedigterKalender_data();
  void beschaedigterKalender();
  void importFragtVorErsetzen();
  void konfigurationRundreise();
  void zweiterStart();
  void aufrufOhneAnzeige_data();
  void aufrufOhneAnzeige();
  void signalSpeichertUndSchliesst_data();
  void signalSpeichertUndSchliesst();
  void sitzungSichern();
  void sigtermBeendetProgramm();
  void sigtermWaehrendIndexbauOhneRechenzeit();
  void sigtermWaehrendWoerterbuchLaedt();
  void fremdeDateiImProgramm_data();
  void fremdeDateiImProgramm();
  void anklopfenHoltNachVorne();
  void vonAussenSichertErst();
  void kalenderUeberKanal();
  void keinKalenderUeberKanal_data();
  void keinKalenderUeberKanal();
  void kalenderBeimStartUndZweitemStart();
  void popupMenue();
  void hilfeUndInfo();
  void markenUndSpruenge();
  void markenNachAenderungVonAussen();
  void rechtschreibungUnterstreicht();
  void rechtschreibPopup();
  void rechtschreibungNurLesen();
  void rechtschreibWahlBleibt();
  void ohneWoerterbuch();
  void zugang();
  void dunklePaletteUndSchrift();
  void panelMitGrosserSchrift_data();
  void panelMitGrosserSchrift();
  void formenPassenAufDenBildschirm();
  void sperreBeimOeffnen_data();
  void sperreBeimOeffnen();
  void fensterSperrtKommandozeile();
  void fensterNebenWerkzeug();
  void sperreVerloren();
  void ersetztWaehrendOffen_data();
  void ersetztWaehrendOffen();
  void konfliktkopien();
  void nachDialog_data();
  void nachDialog();
  void zusatzIndexe();
  void importAbbrechen_data();
  void importAbbrechen();
  void exportAbbrechen();
  void exportBeschaedigt();
  void waehrendEinerArbeit();
  void schliessenWartetAufArbeit();
  void zusatzIndexeAbbrechen();
};

namespace {
// The German dictionary the set-up script installs; the tests of spell checking need it.
const QString HUNSPELL = QStringLiteral("/usr/share/hunspell");

bool DeutschDa() {
  return QFileInfo::exists(HUNSPELL + QStringLiteral("/de_DE.dic"));
}

// The ranges of the editor's first block drawn with the red wave.
QStringList Unterstrichen(QPlainTextEdit* e) {
  const QTextBlock b = e->document()->firstBlock();
  QStringList r;
  for (const QTextLayout::FormatRange& f : b.layout()->formats())
    if (f.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
      r << b.text().mid(f.start, f.length);
  return r;
}

// Opens the editor's popup menu over `wort` and hands it to `tu` while it is shown.
void Popup(QPlainTextEdit* e, const QString& wort, const std::function<void(QMenu*)>& tu) {
  const int pos = e->toPlainText().indexOf(wort) + 1;
  QTextCursor c(e->document());
  c.setPosition(pos);
  const QPoint p = e->cursorRect(c).center();
  e->setFocus(Qt::MouseFocusReason);  // as the right click gives it
  bool gezeigt = false;
  QTimer::singleShot(0, [&] {
    auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!m) return;
    gezeigt = true;
    tu(m);
    if (m->isVisible()) m->close();
  });
  Q_EMIT e->customContextMenuRequested(p);
  QVERIFY(gezeigt);
}

QStringList Eintraege(QMenu* m) {
  QStringList r;
  for (QAction* a : m->actions())
    if (!a->isSeparator()) r << a->text();
  return r;
}

QAction* Aktion(QMenu* m, const QString& text) {
  for (QAction* a : m->actions())
    if (a->text() == text) return a;
  return nullptr;
}
}  // namespace

void TestZfMain::initTestCase() {
  // Windows of other tests do not load a dictionary: each would wait for it at its end.
  TRechtschreibung::setSuchpfade({QStringLiteral("/nicht/da")});
}

void TestZfMain::startZustand() {
  TFenster f;
  QCOMPARE(f.w->windowTitle(), QStringLiteral("Zeitfalke"));
  QCOMPARE(f.w->size(), QSize(1221, 744));
  QCOMPARE(f.w->pos(), QPoint(50, 50));
  QCOMPARE(Aktiv(*f.w),
           (QStringList{"acliOpenDB", "acliNewDB", "acliExit", "acliHilfe", "acliInfo"}));
  for (const char* n : {"bbt_AddEntry", "bbt_NextEntry", "bbt_PrevEntry", "bbt_SaveEntry",
                        "bbt_DelEntry", "chb_Kategorie", "mem_Tageseintrag", "bbt_DBClose"})
    QVERIFY2(!f.Teil(n)->isEnabled(), n);
  QCOMPARE(f.Status(), QStringLiteral("Kalender: nicht geöffnet, 0 Einträge."));
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 0 von 0, Index: 0"));
  QCOMPARE(QApplication::focusWidget(), f.Teil("bbt_DBOpen"));
  QCOMPARE(f.Teil<QPushButton>("bbt_Exit")->text(), QStringLiteral("Beenden"));
  QVERIFY(f.Feiertag().isEmpty());
  QCOMPARE(f.w->dzfal()->KalDatum(), MAI1);
  QVERIFY(f.sink.meldungen.isEmpty());
  QVERIFY(!f.mod->kalConn().isOpen());
}

// The window's sink goes with the window: what comes after it reaches the sink from before.
void TestZfMain::meldungenGehenMitDemFenster() {
  TAufzeichnungSink vorher;
  setMeldungSink(&vorher);
  {
    TFenster f;
    QCOMPARE(MeldungSink(), &f.sink);
  }
  QCOMPARE(MeldungSink(), &vorher);
  setMeldungSink(nullptr);
}

void TestZfMain::aktionen_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("hint");
  QTest::addColumn<QKeySequence>("taste");
  const auto zeile = [](const char* n, const char* t, const char* h, const char* k) {
    QTest::newRow(n) << n << t << h << QKeySequence(QString::fromLatin1(k));
  };
  zeile("acliOpenDB", "Öffnen", "... eines Kalenders", "Ctrl+O");
  zeile("acliCloseDB", "Schließen", "... des Kalenders", "Ctrl+S");
  zeile("acliNewDB", "Neu", "... anlegen eines Kalenders", "Ctrl+N");
  zeile("acliExportDB", "Export", "... Kalender als SQL-Dump", "Ctrl+E");
  zeile("acliImportDB", "Import", "... Kalender als SQL-Dump", "Ctrl+M");
  zeile("acliExit", "Beenden", "... des Programms", "Ctrl+Q");
  zeile("acliFindDB", "Suchen", "... im Kalender", "Ctrl+F");
  zeile("acliFeiertage", "Feiertage", "... berechnen und anzeigen", "Ctrl+T");
  zeile("acliKontakte", "Kontakte", "... anzeigen", "Ctrl+K");
  zeile("acliHilfe", "Hilfe", "", "F1");
  zeile("acliInfo", "Info", "", "Ctrl+I");
  zeile("acliAusgabe", "Einträge exportieren…",
        "... als Markdown, Text, HTML, JSON oder CSV zum Lesen und Drucken", "");
  zeile("acliTagDrucken", "Tag drucken…", "... die Einträge des gewählten Tages", "Ctrl+P");
  zeile("acliZeitraumDrucken", "Zeitraum drucken…",
        "... die Einträge von einem Tag bis zu einem anderen", "Ctrl+Shift+P");
}

void TestZfMain::aktionen() {
  QFETCH(QString, name);
  QFETCH(QString, text);
  QFETCH(QString, hint);
  QFETCH(QKeySequence, taste);
  TFenster f;
  auto* a = f.w->findChild<QAction*>(name);
  QVERIFY(a);
  QCOMPARE(a->text(), text);
  QCOMPARE(a->statusTip(), hint);
  QCOMPARE(a->shortcut(), taste);
  QVERIFY(!a->icon().isNull());
}

void TestZfMain::neuerKalender() {
  TFenster f;
  f.Neu(QStringLiteral("neu.db"));
  QVERIFY(f.sink.meldungen.isEmpty());
  QCOMPARE(f.dialoge.aufrufe.size(), 1);
  QCOMPARE(f.dialoge.aufrufe[0].titel, QStringLiteral("Zeitfalke neu anlegen"));
  QCOMPARE(f.dialoge.aufrufe[0].filter, QStringLiteral("Zeitfalke|*.db|alle Dateien|*.*"));
  QCOMPARE(f.Status(), QStringLiteral("Kalender: neu.db, 0 Einträge."));
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 0 von 0, Index: 0"));
  QCOMPARE(Aktiv(*f.w).size(), 12);
  QCOMPARE(f.Kategorie()->count(), 22);
  QCOMPARE(f.Kategorie()->currentText(), QStringLiteral("Arbeit"));
  QCOMPARE(optionen->DatenbankVerz(), f.dir.path() + QLatin1Char('/'));
  QCOMPARE(optionen->DatenbankName(), QStringLiteral("neu.db"));
}

// A name typed without extension gets the calendar's, so "Öffnen" finds the file later.
void TestZfMain::neuOhneEndung() {
  TFenster f;
  f.Neu(QStringLiteral("zweiter"));
  QCOMPARE(f.Status(), QStringLiteral("Kalender: zweiter.db, 0 Einträge."));
  QVERIFY(QFileInfo::exists(f.Pfad(QStringLiteral("zweiter.db"))));
  QVERIFY(!QFileInfo::exists(f.Pfad(QStringLiteral("zweiter"))));
  f.dialoge.NaechsteDatei(f.Pfad(QStringLiteral("kalback")));
  f.Klick("bbt_DBExport");
  QVERIFY(QFileInfo::exists(f.Pfad(QStringLiteral("kalback.sql"))));
}

void TestZfMain::neuUeberVorhandenen() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  QFile andere(f.Pfad(QStringLiteral("b.db")));
  QVERIFY(andere.open(QIODevice::WriteOnly));
  andere.write("vorher");
  andere.close();
  f.Neu(QStringLiteral("b.db"));
  QCOMPARE(f.sink.Texte(TMeldungArt::Fehler), QStringList{"Dieser Kalender existiert schon!"});
  QCOMPARE(f.sink.meldungen[0].titel, QStringLiteral("Zeitfalke — Fehler"));
  QCOMPARE(f.Status(), QStringLiteral("Kalender: a.db, 0 Einträge."));
  QVERIFY(f.mod->kalConn().isOpen());
  QCOMPARE(optionen->DatenbankName(), QStringLiteral("a.db"));
  QVERIFY(andere.open(QIODevice::ReadOnly));
  QCOMPARE(andere.readAll(), QByteArray("vorher"));
}

void TestZfMain::fremdeDateiOeffnen() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  QFile text(f.Pfad(QStringLiteral("text.db")));
  QVERIFY(text.open(QIODevice::WriteOnly));
  text.write(QByteArray(5000, 'x'));
  text.close();
  f.dialoge.NaechsteDatei(text.fileName());
  f.Klick("bbt_DBOpen");
  const QStringList fehler = f.sink.Texte(TMeldungArt::Fehler);
  QCOMPARE(fehler.size(), 1);
  QVERIFY(fehler[0].startsWith(QStringLiteral("Fehler beim Öffnen des Kalenders:\r\n")));
  QCOMPARE(f.Status(), QStringLiteral("Kalender: nicht geöffnet, 0 Einträge."));
  QCOMPARE(Aktiv(*f.w).size(), 5);
  QVERIFY(!f.Editor()->isEnabled());
}

void TestZfMain::oeffnenMerktOrdner() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("unter")));
  QVERIFY(QFile::copy(f.Pfad(QStringLiteral("a.db")), f.Pfad(QStringLiteral("unter/b.db"))));
  f.dialoge.NaechsteDatei(f.Pfad(QStringLiteral("unter/b")));  // typed without extension
  f.Klick("bbt_DBOpen");
  QCOMPARE(f.dialoge.aufrufe.last().titel, QStringLiteral("Zeitfalke öffnen"));
  QCOMPARE(f.dialoge.aufrufe.last().ordner, f.dir.path() + QLatin1Char('/'));
  QCOMPARE(f.dialoge.aufrufe.last().name, QStringLiteral("a.db"));
  QCOMPARE(optionen->DatenbankVerz(), f.Pfad(QStringLiteral("unter/")));
  QCOMPARE(optionen->DatenbankName(), QStringLiteral("b.db"));
  QCOMPARE(f.Status(), QStringLiteral("Kalender: b.db, 0 Einträge."));
  f.Klick("bbt_DBOpen");  // cancelled: nothing changes
  QCOMPARE(f.dialoge.aufrufe.last().ordner, f.Pfad(QStringLiteral("unter/")));
  QCOMPARE(f.Status(), QStringLiteral("Kalender: b.db, 0 Einträge."));
}

void TestZfMain::dreiEintraegeBlaettern() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  for (int i = 0; i < 3; ++i) f.Klick("bbt_AddEntry");
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 3 von 3, Index: 3"));
  f.Klick("bbt_NextEntry");
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 3 von 3, Index: 3"));  // no wrap-around
  f.Klick("bbt_PrevEntry");
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 2 von 3, Index: 2"));
  f.Klick("bbt_PrevEntry");
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 1 von 3, Index: 1"));
  f.Klick("bbt_PrevEntry");
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 1 von 3, Index: 1"));
  f.Klick("bbt_NextEntry");
  f.Klick("bbt_NextEntry");
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 3 von 3, Index: 3"));
  QCOMPARE(f.Status(), QStringLiteral("Kalender: a.db, 3 Einträge."));
  QCOMPARE(f.EditorFarbe(), CREME);  // showing entries is no edit
  QVERIFY(!f.w->MemoGeaendert());
}

void TestZfMain::tippenUndVerlassen() {
  TFenster f;
  f.NeuMitText(QStringLiteral("a.db"), QStringLiteral("Peter's Besuch\nGrüße   "));
  QCOMPARE(f.EditorFarbe(), GELB);
  QVERIFY(f.w->MemoGeaendert());
  f.VerlasseEditor();
  QCOMPARE(f.EditorFarbe(), CREME);
  QVERIFY(!f.w->MemoGeaendert());
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")),
           QStringList{QStringLiteral("Peter's Besuch\\nGrüße")});
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("Peter's Besuch\nGrüße"));
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 1 von 1, Index: 1"));
}

// Another program adds an entry while the window has the calendar open: "neu" still works.
void TestZfMain::neuNachFremdemEintrag() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Klick("bbt_AddEntry");
  QProcess cli;
  cli.start(QStringLiteral(ZF_CLI), {QStringLiteral("eintrag"), f.Pfad(QStringLiteral("a.db")),
                                     QStringLiteral("2024-05-02"), QStringLiteral("3"),
                                     QStringLiteral("von draussen"), QStringLiteral("--trotzdem")});
  QVERIFY(cli.waitForFinished(ZF_GEDULD_MS));
  QCOMPARE(cli.exitCode(), 0);
  QCOMPARE(cli.readAllStandardOutput(), QByteArray("2\n"));
  f.Klick("bbt_AddEntry");
  QVERIFY2(f.sink.meldungen.isEmpty(), qPrintable(f.sink.Texte(TMeldungArt::Fehler).join('\n')));
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 2 von 2, Index: 3"));
  QCOMPARE(f.Db(QStringLiteral("a.db"),
                QStringLiteral("SELECT TAGINDEX, DATUM, EREIGNIS FROM TAGEBUCH ORDER BY TAGINDEX")),
           (QStringList{"1|2024-05-01|Kalendereintrag", "2|2024-05-02|von draussen",
                        "3|2024-05-01|Kalendereintrag"}));
}

// While the window shows index 1, another program exports and imports the calendar, which
// numbers the entries anew: index 1 is now somebody else's entry. Whatever the user does next
// must not touch that row.
void TestZfMain::anderswoUmnummeriert_data() {
  QTest::addColumn<QString>("aktion");
  QTest::addColumn<QStringList>("danach");
  QTest::addColumn<QString>("meldung");
  const QString alt = QStringLiteral("1|1999-03-04|1|Neunundneunzig");
  QTest::newRow("getippt und gespeichert")
      << "tippen"
      << QStringList{alt, "2|2024-05-01|1|GUI-Eintrag", "3|2024-05-01|1|GUI-Eintrag neu"}
      << "Der Eintrag wurde inzwischen anderswo geändert; Ihr Text wurde als neuer Eintrag "
         "gespeichert.";
  QTest::newRow("nur Kategorie gewählt")
      << "kategorie" << QStringList{alt, "2|2024-05-01|1|GUI-Eintrag"}
      << "Der Eintrag wurde inzwischen anderswo geändert oder gelöscht; der Tag wird neu "
         "angezeigt.";
  QTest::newRow("gelöscht")
      << "loeschen" << QStringList{alt, "2|2024-05-01|1|GUI-Eintrag"}
      << "Der Eintrag wurde inzwischen anderswo geändert oder gelöscht; er wurde nicht gelöscht.";
}

void TestZfMain::anderswoUmnummeriert() {
  QFETCH(QString, aktion);
  QFETCH(QStringList, danach);
  QFETCH(QString, meldung);
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("GUI-Eintrag"));
  f.VerlasseEditor();
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 1 von 1, Index: 1"));
  const QString kal = f.Pfad(QStringLiteral("a.db"));
  const QString dump = f.Pfad(QStringLiteral("a.sql"));
  const auto cli = [](const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(ZF_CLI), args);
    QVERIFY(p.waitForFinished(ZF_GEDULD_MS));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
  };
  // The window holds the calendar's lock; the other program writes all the same.
  cli({QStringLiteral("eintrag"), kal, QStringLiteral("1999-03-04"), QStringLiteral("1"),
       QStringLiteral("Neunundneunzig"), QStringLiteral("--trotzdem")});
  cli({QStringLiteral("export"), kal, dump});
  cli({QStringLiteral("import"), kal, dump, QStringLiteral("--ersetzen"),
       QStringLiteral("--trotzdem")});
  const QString sql =
      QStringLiteral("SELECT TAGINDEX, DATUM, KATEGORIE, EREIGNIS FROM TAGEBUCH ORDER BY TAGINDEX");
  QCOMPARE(f.Db(QStringLiteral("a.db"), sql),
           (QStringList{"1|1999-03-04|1|Neunundneunzig", "2|2024-05-01|1|GUI-Eintrag"}));

  if (aktion == QLatin1String("tippen")) {
    f.Editor()->moveCursor(QTextCursor::End);
    f.Tippe(QStringLiteral(" neu"));
    f.Klick("bbt_SaveEntry");
  } else if (aktion == QLatin1String("kategorie")) {
    f.Kategorie()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.Kategorie(), Qt::Key_Down);
  } else {
    f.sink.NaechsteAntwort(true);
    f.Klick("bbt_DelEntry");
  }
  QCOMPARE(f.Db(QStringLiteral("a.db"), sql), danach);
  QCOMPARE(f.sink.Texte(TMeldungArt::Info), QStringList{meldung});
  QVERIFY(f.sink.Texte(TMeldungArt::Fehler).isEmpty());
  // The day is shown as it is in the file now, nothing left marked as unsaved.
  QVERIFY(!f.w->MemoGeaendert());
  QCOMPARE(f.Editor()->toPlainText(), danach.last().section(QLatin1Char('|'), 3));
  QCOMPARE(f.Status(), QStringLiteral("Kalender: a.db, %1 Einträge.").arg(danach.size()));
}

// Tab and Shift+Tab leave the editor like any other field; the text gets no tab character.
void TestZfMain::tabVerlaesstEditor_data() {
  QTest::addColumn<int>("taste");
  QTest::newRow("Tab") << int(Qt::Key_Tab);
  QTest::newRow("Umschalt+Tab") << int(Qt::Key_Backtab);
}

void TestZfMain::tabVerlaesstEditor() {
  QFETCH(int, taste);
  TFenster f;
  f.NeuMitText(QStringLiteral("a.db"), QStringLiteral("Arzt"));
  QTest::keyClick(f.Editor(), Qt::Key(taste),
                  taste == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
  QVERIFY(QApplication::focusWidget() != f.Editor());
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")),
           QStringList{"Arzt"});
  // Going round the window with Tab comes back into the editor and out again.
  for (int i = 0; i < 16; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QVERIFY(!f.Editor()->toPlainText().contains(QLatin1Char('\t')));
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")),
           QStringList{"Arzt"});
}

// "neu" puts the focus into the editor with the placeholder selected; opening a calendar and
// a click into the panel leave the focus where the user clicked.
void TestZfMain::fokusNachBefehlen() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Klick("bbt_AddEntry");
  QCOMPARE(QApplication::focusWidget(), f.Editor());
  QCOMPARE(f.Editor()->textCursor().selectedText(), QStringLiteral("Kalendereintrag"));
  TastenText(QApplication::focusWidget(), QStringLiteral("Arzt"));
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("Arzt"));
  f.dialoge.NaechsteDatei(f.Pfad(QStringLiteral("a.db")));
  QTest::mouseClick(f.Teil<QPushButton>("bbt_DBOpen"), Qt::LeftButton);
  QCOMPARE(QApplication::focusWidget(), f.Teil("bbt_DBOpen"));
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")),
           QStringList{"Arzt"});
  auto* gitter = f.w->dzfal()->findChild<QTableWidget*>(QStringLiteral("sgr_Kalender"));
  QTest::mouseClick(gitter->viewport(), Qt::LeftButton, {},
                    gitter->visualRect(gitter->model()->index(1, 3)).center());
  QCOMPARE(f.w->dzfal()->KalDatum(), QDate(2024, 5, 2));
  QCOMPARE(QApplication::focusWidget(), gitter);
}

void TestZfMain::neuUndLoeschen() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Klick("bbt_AddEntry");
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 1 von 1, Index: 1"));
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("Kalendereintrag"));
  QCOMPARE(f.EditorFarbe(), CREME);  // the placeholder is no edit
  QCOMPARE(f.Kategorie()->currentIndex(), 0);
  QCOMPARE(f.Status(), QStringLiteral("Kalender: a.db, 1 Einträge."));
  f.sink.NaechsteAntwort(true);
  f.Klick("bbt_DelEntry");
  QCOMPARE(f.sink.Texte(TMeldungArt::Frage), QStringList{"Diesen Eintrag wirklich löschen?"});
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 0 von 0, Index: 0"));
  QVERIFY(f.Editor()->toPlainText().isEmpty());
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT count(*) FROM TAGEBUCH")),
           QStringList{"0"});
}

void TestZfMain::loeschenNein() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Klick("bbt_AddEntry");
  f.sink.NaechsteAntwort(false);
  f.Klick("bbt_DelEntry");
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 1 von 1, Index: 1"));
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT count(*) FROM TAGEBUCH")),
           QStringList{"1"});
}

void TestZfMain::panelKlickSpeichert() {
  TFenster f;
  f.NeuMitText(QStringLiteral("a.db"), QStringLiteral("alter Tag"));
  // A click into the panel takes the focus first, then changes the date.
  auto* gitter = f.w->dzfal()->findChild<QTableWidget*>(QStringLiteral("sgr_Kalender"));
  QVERIFY(gitter);
  // May 2024 begins on a Wednesday: with Monday first, the 2nd is row 1, column 3.
  const QRect zelle = gitter->visualRect(gitter->model()->index(1, 3));
  QTest::mouseClick(gitter->viewport(), Qt::LeftButton, {}, zelle.center());
  QCOMPARE(f.w->dzfal()->KalDatum(), QDate(2024, 5, 2));
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT DATUM, EREIGNIS FROM TAGEBUCH")),
           QStringList{QStringLiteral("2024-05-01|alter Tag")});
  QVERIFY(f.Editor()->toPlainText().isEmpty());
  // The index of the last shown entry stays until another entry is shown.
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 0 von 0, Index: 1"));
}

void TestZfMain::tastenkuerzelSpeichertErst_data() {
  QTest::addColumn<QKeySequence>("taste");
  QTest::newRow("Schließen") << QKeySequence(Qt::CTRL | Qt::Key_S);
  QTest::newRow("Beenden") << QKeySequence(Qt::CTRL | Qt::Key_Q);
  QTest::newRow("Öffnen, abgebrochen") << QKeySequence(Qt::CTRL | Qt::Key_O);
  QTest::newRow("Neu, abgebrochen") << QKeySequence(Qt::CTRL | Qt::Key_N);
  QTest::newRow("Feiertage") << QKeySequence(Qt::CTRL | Qt::Key_T);
  QTest::newRow("Suchen") << QKeySequence(Qt::CTRL | Qt::Key_F);
  QTest::newRow("Kontakte") << QKeySequence(Qt::CTRL | Qt::Key_K);
}

void TestZfMain::tastenkuerzelSpeichertErst() {
  QFETCH(QKeySequence, taste);
  TFenster f;
  f.NeuMitText(QStringLiteral("a.db"), QStringLiteral("nicht verlieren"));
  QTest::keySequence(f.Editor(), taste);
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")),
           QStringList{QStringLiteral("nicht verlieren")});
}

void TestZfMain::schliessfeldSpeichertErst() {
  TFenster f;
  f.NeuMitText(QStringLiteral("a.db"), QStringLiteral("letzte Worte"));
  QVERIFY(f.w->close());
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")),
           QStringList{QStringLiteral("letzte Worte")});
}

void TestZfMain::tippenAufLeeremTag() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Kategorie()->setCurrentIndex(3);  // chosen before typing
  f.Tippe(QStringLiteral("Ohne neu getippt"));
  f.VerlasseEditor();
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT * FROM TAGEBUCH")),
           QStringList{QStringLiteral("1|2024-05-01|4|Ohne neu getippt")});
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 1 von 1, Index: 1"));
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("Ohne neu getippt"));
  QCOMPARE(f.EditorFarbe(), CREME);
  // Only blanks typed on an empty day make no entry.
  f.w->dzfal()->setKalDatum(QDate(2024, 5, 3));
  f.Tippe(QStringLiteral("   "));
  f.VerlasseEditor();
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT count(*) FROM TAGEBUCH")),
           QStringList{"1"});
}

void TestZfMain::speichernFehlgeschlagen() {
  TFenster f;
  f.NeuMitText(QStringLiteral("a.db"), QStringLiteral("wichtig"));
  {
    // Another program holds the file locked.
    QSqlDatabase sperre =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sp"));
    sperre.setDatabaseName(f.Pfad(QStringLiteral("a.db")));
    QVERIFY(sperre.open());
    QSqlQuery q(sperre);
    QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    f.VerlasseEditor();
    QCOMPARE(f.sink.Texte(TMeldungArt::Fehler).size(), 1);
    QVERIFY(f.sink.Texte(TMeldungArt::Fehler)[0].startsWith(
        QStringLiteral("Fehler beim Ändern des Tageseintrages:\r\n")));
    QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("wichtig"));
    QVERIFY(f.w->MemoGeaendert());
    QCOMPARE(f.EditorFarbe(), GELB);
    // A command that would replace the text stops instead; so does closing, if the user says so.
    QTest::keySequence(f.Editor(), QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(f.Status(), QStringLiteral("Kalender: a.db, 1 Einträge."));
    QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("wichtig"));
    f.sink.NaechsteAntwort(false);
    QVERIFY(!f.w->close());
    QVERIFY(f.w->isVisible());
    QCOMPARE(f.sink.Texte(TMeldungArt::Frage).size(), 1);
    QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("wichtig"));
    q.exec(QStringLiteral("ROLLBACK"));
    sperre.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("sp"));
  // The next save, with the file free again, stores it.
  f.Klick("bbt_SaveEntry");
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")),
           QStringList{QStringLiteral("wichtig")});
  QVERIFY(!f.w->MemoGeaendert());
  QCOMPARE(f.EditorFarbe(), CREME);
}

void TestZfMain::kategorieSofort() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Klick("bbt_AddEntry");
  f.Klick("bbt_AddEntry");
  QCOMPARE(f.Kategorie()->currentIndex(), 0);
  // The user picks with the keyboard in the closed box.
  f.Kategorie()->setFocus();
  QTest::keyClick(f.Kategorie(), Qt::Key_Down);
  QTest::keyClick(f.Kategorie(), Qt::Key_Down);
  QCOMPARE(f.Db(QStringLiteral("a.db"),
                QStringLiteral("SELECT TAGINDEX, KATEGORIE FROM TAGEBUCH ORDER BY TAGINDEX")),
           (QStringList{"1|1", "2|3"}));
  // Stored at once; the entry moves to its place in the category order and stays shown.
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 2 von 2, Index: 2"));
  QCOMPARE(f.Kategorie()->currentIndex(), 2);
  // The program setting the box stores nothing.
  f.Klick("bbt_PrevEntry");
  QCOMPARE(f.Kategorie()->currentIndex(), 0);
  QCOMPARE(f.Db(QStringLiteral("a.db"),
                QStringLiteral("SELECT KATEGORIE FROM TAGEBUCH ORDER BY TAGINDEX")),
           (QStringList{"1", "3"}));
}

// A wheel turned over the category box in passing must not move a special day elsewhere.
void TestZfMain::kategorieRadNurMitFokus() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Klick("bbt_AddEntry");
  f.Kategorie()->setFocus();
  f.Kategorie()->setCurrentIndex(21);
  f.Kategorie()->activated(21);
  f.VerlasseEditor();
  const QString sql = QStringLiteral("SELECT KATEGORIE FROM TAGEBUCH");
  QCOMPARE(f.Db(QStringLiteral("a.db"), sql), QStringList{"22"});
  RadDrehen(f.Kategorie(), false);
  RadDrehen(f.Kategorie(), false);
  QVERIFY(!f.Kategorie()->hasFocus());
  QCOMPARE(f.Kategorie()->currentIndex(), 21);
  QCOMPARE(f.Db(QStringLiteral("a.db"), sql), QStringList{"22"});
  // With the focus the wheel is a choice like any other, stored at once.
  f.Kategorie()->setFocus(Qt::TabFocusReason);
  RadDrehen(f.Kategorie(), false);
  QCOMPARE(f.Kategorie()->currentIndex(), 20);
  QCOMPARE(f.Db(QStringLiteral("a.db"), sql), QStringList{"21"});
}

void TestZfMain::privateTageNachOeffnen() {
  TFenster f;
  f.NeuMitText(QStringLiteral("a.db"), QStringLiteral("Hochzeitstag"));
  // Chosen with the text pending: both are stored.
  f.Kategorie()->setCurrentIndex(21);
  f.Kategorie()->activated(21);
  f.VerlasseEditor();
  f.Klick("bbt_DBClose");
  QVERIFY(f.Feiertag().startsWith(QStringLiteral("Feiertag: Erster Mai")));
  f.dialoge.NaechsteDatei(f.Pfad(QStringLiteral("a.db")));
  f.Klick("bbt_DBOpen");
  QCOMPARE(f.Feiertag(), QStringLiteral("Feiertag: Erster Mai\nHochzeitstag (2024)."));
  // A new calendar has no private days: those of the last one must not stay on the label.
  f.Neu(QStringLiteral("b.db"));
  QVERIFY(f.Feiertag().startsWith(QStringLiteral("Feiertag: Erster Mai")));
  QVERIFY(!f.Feiertag().contains(QStringLiteral("Hochzeitstag")));
}

// Every store that touches the special days' category shows on the label and in the list
// the holiday dialog reads, without reopening the calendar.
void TestZfMain::privateTageSofort() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  const QString erstMai = QStringLiteral("Feiertag: Erster Mai");
  const auto liste = [&f] {
    return f.w->Datum().FTageLoaded() ? f.w->Datum().FTageSorted() : QStringList();
  };
  const auto neuerText = [&](const QString& text) {
    f.Editor()->setFocus(Qt::MouseFocusReason);
    f.Editor()->selectAll();
    TastenText(f.Editor(), text);
    f.VerlasseEditor();
  };

  f.Klick("bbt_AddEntry");
  neuerText(QStringLiteral("Hochzeitstag"));
  QCOMPARE(f.Feiertag(), erstMai);
  f.Kategorie()->setFocus();
  QTest::keyClick(f.Kategorie(), Qt::Key_End);
  QCOMPARE(f.Kategorie()->currentIndex(), 21);
  QCOMPARE(f.Feiertag(), erstMai + "\nHochzeitstag (2024).");
  QCOMPARE(liste(), QStringList{"2024-05-01: Hochzeitstag (2024)."});

  neuerText(QStringLiteral("Jahrestag"));
  QCOMPARE(f.Feiertag(), erstMai + "\nJahrestag (2024).");
  QCOMPARE(liste(), QStringList{"2024-05-01: Jahrestag (2024)."});

  // Out of the category and back in.
  QTest::keyClick(f.Kategorie(), Qt::Key_Up);
  QCOMPARE(f.Feiertag(), erstMai);
  QVERIFY(liste().isEmpty());
  QTest::keyClick(f.Kategorie(), Qt::Key_End);
  QCOMPARE(f.Feiertag(), erstMai + "\nJahrestag (2024).");

  // Typed on an empty day with the category chosen first: a new entry, at once a special day.
  f.w->dzfal()->setKalDatum(QDate(2024, 5, 3));
  f.Kategorie()->setCurrentIndex(21);
  f.Tippe(QStringLiteral("Namenstag"));
  f.VerlasseEditor();
  QCOMPARE(f.Feiertag(), QStringLiteral("Namenstag (2024)."));
  QCOMPARE(liste(),
           (QStringList{"2024-05-01: Jahrestag (2024).", "2024-05-03: Namenstag (2024)."}));

  f.sink.NaechsteAntwort(true);
  f.Klick("bbt_DelEntry");
  QCOMPARE(f.Feiertag(), QString());
  QCOMPARE(liste(), QStringList{"2024-05-01: Jahrestag (2024)."});
  f.w->dzfal()->setKalDatum(MAI1);
  f.sink.NaechsteAntwort(true);
  f.Klick("bbt_DelEntry");
  QCOMPARE(f.Feiertag(), erstMai);
  QVERIFY(liste().isEmpty());
  QVERIFY(f.sink.Texte(TMeldungArt::Fehler).isEmpty());
}

void TestZfMain::langerFeiertag_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("gekuerzt");
  QStringList woerter;
  for (int i = 0; i < 120; ++i) woerter << QStringLiteral("Geburtstag%1").arg(i);
  QTest::newRow("kurz") << "Hochzeitstag" << false;
  QTest::newRow("viele Wörter") << woerter.join(u' ') << true;
  QTest::newRow("ein langes Wort") << QString(80, u'W') << true;
}

// Whatever does not fit the label ends in an ellipsis; the tooltip holds the whole text.
void TestZfMain::langerFeiertag() {
  QFETCH(QString, text);
  QFETCH(bool, gekuerzt);
  TFenster f;
  f.NeuMitText(QStringLiteral("a.db"), text);
  f.Kategorie()->setFocus();
  QTest::keyClick(f.Kategorie(), Qt::Key_End);

  auto* label = f.Teil<QLabel>("lab_Feiertag");
  const QString ganz = "Feiertag: Erster Mai\n" + text + " (2024).";
  const auto passt = [label] {
    const QRect r = label->contentsRect();
    const QRect noetig = label->fontMetrics().boundingRect(r, Qt::TextWordWrap, label->text());
    return noetig.width() <= r.width() && noetig.height() <= r.height();
  };
  QVERIFY(passt());
  QCOMPARE(label->toolTip(), ganz);
  QCOMPARE(label->text() != ganz, gekuerzt);
  QCOMPARE(label->text().contains(QChar(0x2026)), gekuerzt);
  QVERIFY(label->text().startsWith(QStringLiteral("Feiertag: Erster Mai\n")));
  const QSize vorher = f.w->size();
  QVERIFY(f.w->minimumSizeHint().height() <= vorher.height());

  // A smaller window shortens further; the next day shows its own text.
  f.w->resize(vorher.width(), vorher.height() - 250);
  QTest::qWait(0);
  QVERIFY(passt());
  QCOMPARE(label->toolTip(), ganz);
  f.w->dzfal()->setKalDatum(QDate(2024, 5, 2));
  QCOMPARE(label->text(), QString());
  QCOMPARE(label->toolTip(), QString());
}

// The backups of a run: before the first write, not before the next, before every import,
// and when the calendar written to is left.
void TestZfMain::sicherungenBeimSchreiben() {
  const QByteArray alt = qgetenv("XDG_DATA_HOME");
  TFenster f;
  qputenv("XDG_DATA_HOME", f.Pfad(QStringLiteral("daten")).toUtf8());
  const QString kal = f.Pfad(QStringLiteral("a.db"));
  const auto inhalte = [&kal] {
    QStringList r;
    for (const TSicherung& s : ListeSicherungen(kal))
      r << Zeilen(s.datei, QStringLiteral("SELECT group_concat(EREIGNIS, '+') FROM TAGEBUCH"))
               .join(QString());
    return r;  // newest first
  };
  f.Neu(QStringLiteral("a.db"));
  QCOMPARE(inhalte(), QStringList{});
  f.Tippe(QStringLiteral("eins"));
  f.VerlasseEditor();
  QCOMPARE(inhalte(), QStringList{""});
  SetzeUhr(QDateTime(MAI1, QTime(13, 46)));
  f.Klick("bbt_AddEntry");
  f.Tippe(QStringLiteral("zwei"));
  f.VerlasseEditor();
  QCOMPARE(inhalte(), QStringList{""});
  // Leaving it: a copy of what was written, made beside the window going on.
  SetzeUhr(QDateTime(MAI1, QTime(13, 47)));
  f.w->findChild<QAction*>(QStringLiteral("acliCloseDB"))->trigger();
  QTRY_COMPARE_WITH_TIMEOUT(inhalte(), (QStringList{"eins+zwei", ""}), ZF_GEDULD_MS);
  // An import is preceded by a copy, even in a run that has copied the calendar already.
  f.dialoge.NaechsteDatei(kal);
  f.Klick("bbt_DBOpen");
  optionen->setExportVerz(f.Pfad(QString()));
  f.dialoge.NaechsteDatei(f.Pfad(QStringLiteral("d.sql")));
  f.Klick("bbt_DBExport");
  f.Editor()->moveCursor(QTextCursor::End);
  f.Tippe(QStringLiteral(" drei"));
  f.VerlasseEditor();
  SetzeUhr(QDateTime(MAI1, QTime(13, 48)));
  f.sink.NaechsteAntwort(true);
  f.dialoge.NaechsteDatei(f.Pfad(QStringLiteral("d.sql")));
  f.Klick("bbt_DBImport");
  QCOMPARE(inhalte().first(), QStringLiteral("eins drei+zwei"));
  QVERIFY(f.sink.Texte(TMeldungArt::Fehler).isEmpty());
  // Each copy says why it was made.
  QStringList anlaesse;
  for (const TSicherung& s : ListeSicherungen(kal)) anlaesse << AnlassText(s.anlass);
  QCOMPARE(anlaesse, (QStringList{"vor einem Import", "beim Schließen", "vor dem Schreiben"}));
  qputenv("XDG_DATA_HOME", alt);
}

// No copy can be made: the write goes on, and the user is told once, in the status bar too.
void TestZfMain::sicherungFehlgeschlagen() {
  const QByteArray alt = qgetenv("XDG_DATA_HOME");
  TFenster f;
  QFile sperre(f.Pfad(QStringLiteral("datei")));
  QVERIFY(sperre.open(QIODevice::WriteOnly));
  qputenv("XDG_DATA_HOME", f.Pfad(QStringLiteral("datei/unten")).toUtf8());
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("eins"));
  f.VerlasseEditor();
  f.Klick("bbt_AddEntry");
  f.sink.NaechsteAntwort(true);
  f.Klick("bbt_DelEntry");
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")),
           QStringList{"eins"});
  const QStringList fehler = f.sink.Texte(TMeldungArt::Fehler);
  QCOMPARE(fehler.size(), 1);
  QVERIFY2(fehler[0].startsWith(
               QStringLiteral("Die Sicherung des Kalenders in „") +
               f.Pfad(QStringLiteral("datei/unten/quarzo/Zeitfalke/Sicherungen/a.db-"))),
           qPrintable(fehler[0]));
  QVERIFY(
      fehler[0].endsWith(QStringLiteral("Ihre Einträge werden trotzdem gespeichert. Diese "
                                        "Meldung erscheint nur einmal, bis Zeitfalke neu "
                                        "startet.")));
  QVERIFY(f.w->statusBar()->currentMessage().startsWith(
      QStringLiteral("Die Sicherung des Kalenders in „")));
  qputenv("XDG_DATA_HOME", alt);
}

// Overwrites the first page of a table or index of a calendar with garbage.
void BeschaedigeSeite(const QString& datei, const QString& name) {
  const int seite = Zeilen(datei, "PRAGMA page_size").value(0).toInt();
  const int wurzel = Zeilen(datei, "SELECT rootpage FROM sqlite_master WHERE name = '" + name + "'")
                         .value(0)
                         .toInt();
  QVERIFY(seite > 0 && wurzel > 1);
  QFile f(datei);
  QVERIFY(f.open(QIODevice::ReadWrite));
  QVERIFY(f.seek(qint64(wurzel - 1) * seite));
  f.write(QByteArray(seite, '\xff'));
}

// Makes the contact index of a calendar unreadable: the check of the whole file finds it, while
// the day entries still load.
void BeschaedigeIndex(const QString& datei) {
  BeschaedigeSeite(datei, QStringLiteral("KONINDEX"));
}

// A calendar that fails the check at open: the newest backup is offered; without it, or
// declined, the calendar stays readable and nothing is written to it.
void TestZfMain::beschaedigterKalender_data() {
  QTest::addColumn<bool>("sicherung");
  QTest::addColumn<bool>("ja");
  QTest::newRow("Sicherung wiederhergestellt") << true << true;
  QTest::newRow("Sicherung abgelehnt") << true << false;
  QTest::newRow("keine Sicherung") << false << false;
}

void TestZfMain::beschaedigterKalender() {
  QFETCH(bool, sicherung);
  QFETCH(bool, ja);
  const QByteArray alt = qgetenv("XDG_DATA_HOME");
  TFenster f;
  qputenv("XDG_DATA_HOME", f.Pfad(QStringLiteral("daten")).toUtf8());
  const QString kal = f.Pfad(QStringLiteral("a.db"));
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("heil"));
  f.VerlasseEditor();
  f.w->findChild<QAction*>(QStringLiteral("acliCloseDB"))->trigger();
  QTRY_COMPARE_WITH_TIMEOUT(ListeSicherungen(kal).size(), 2, ZF_GEDULD_MS);
  if (!sicherung) QVERIFY(QDir(SicherungsOrdner(kal)).removeRecursively());
  BeschaedigeIndex(kal);
  const QByteArray kaputt = Pruefsumme(kal);
  f.sink.Leeren();
  f.sink.NaechsteAntwort(ja);
  f.dialoge.NaechsteDatei(kal);
  f.Klick("bbt_DBOpen");
  QTRY_VERIFY_WITH_TIMEOUT(!f.sink.meldungen.isEmpty(), ZF_GEDULD_MS);
  // A German summary: which table, how many problems; SQLite's English lines only behind
  // "Details".
  const QString kopf = QStringLiteral(
      "Der Kalender „a.db“ ist beschädigt. Die Prüfung der Datei "
      "fand ");
  const TAufzeichnungSink::Meldung& meldung = f.sink.meldungen.constFirst();
  QVERIFY2(meldung.text.contains(QStringLiteral(" Fehler:\r\n- Tabelle KONTAKTE (die Kontakte): ")),
           qPrintable(meldung.text));
  for (const char* englisch : {"page", "Tree", "tree", "cell", "index", "database"})
    QVERIFY2(!meldung.text.contains(QLatin1StringView(englisch)), qPrintable(meldung.text));
  QVERIFY2(meldung.details.contains(QStringLiteral("page"), Qt::CaseInsensitive),
           qPrintable(meldung.details));
  if (sicherung) {
    const QStringList fragen = f.sink.Texte(TMeldungArt::Frage);
    QCOMPARE(fragen.size(), 1);
    QVERIFY2(fragen[0].startsWith(kopf) &&
                 fragen[0].contains(QStringLiteral("Soll die neueste Sicherung vom ")) &&
                 fragen[0].contains(QStringLiteral("(1 Einträge) wiederhergestellt werden?")),
             qPrintable(fragen[0]));
  } else {
    const QStringList fehler = f.sink.Texte(TMeldungArt::Fehler);
    QCOMPARE(fehler.size(), 1);
    QVERIFY2(fehler[0].startsWith(kopf) &&
                 fehler[0].contains(QStringLiteral("Von ihm gibt es keine Sicherung.")),
             qPrintable(fehler[0]));
  }
  if (ja) {
    QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("heil"));
    QCOMPARE(f.Status(), QStringLiteral("Kalender: a.db, 1 Einträge."));
    QVERIFY(f.Teil<QPushButton>("bbt_SaveEntry")->isEnabled());
    QCOMPARE(PruefeKalender(kal), QString());
    f.Tippe(QStringLiteral(" wieder"));
    f.VerlasseEditor();
    QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")),
             QStringList{" wiederheil"});
  } else {
    // Readable, nothing written: typing is refused by the editor, the write commands are off.
    QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("heil"));
    QCOMPARE(f.Status(),
             QStringLiteral("Kalender: a.db, 1 Einträge. Beschädigt, schreibgeschützt."));
    QVERIFY(f.Editor()->isReadOnly());
    for (const char* n : {"bbt_AddEntry", "bbt_SaveEntry", "bbt_DelEntry"})
      QVERIFY2(!f.Teil<QPushButton>(n)->isEnabled(), n);
    f.Tippe(QStringLiteral("x"));
    f.VerlasseEditor();
    f.w->bbt_SaveEntryClick();
    QCOMPARE(Pruefsumme(kal), kaputt);
    // Opened again, the damage is told again: the backup is offered anew.
    f.sink.Leeren();
    f.dialoge.NaechsteDatei(kal);
    f.Klick("bbt_DBOpen");
    QTRY_VERIFY_WITH_TIMEOUT(!f.sink.meldungen.isEmpty(), ZF_GEDULD_MS);
    QCOMPARE(f.sink.meldungen.size(), 1);
    QCOMPARE(f.sink.meldungen[0].art, sicherung ? TMeldungArt::Frage : TMeldungArt::Fehler);
    QVERIFY2(f.sink.meldungen[0].text.startsWith(kopf), qPrintable(f.sink.meldungen[0].text));
    QCOMPARE(Pruefsumme(kal), kaputt);
  }
  qputenv("XDG_DATA_HOME", alt);
}

// "Tag drucken" and "Zeitraum drucken" store the edit first and print what the calendar then
// holds, through the preview.
void TestZfMain::druckenNachSpeichern() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("Maifeier im Garten"));
  const QString pdf = f.Pfad(QStringLiteral("tag.pdf"));
  TPdfVorschau vorschau(pdf);
  QTest::keyClick(f.Editor(), Qt::Key_P, Qt::ControlModifier);
  QCOMPARE(vorschau.gezeigt, 1);
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")),
           QStringList{QStringLiteral("Maifeier im Garten")});
  QCOMPARE(
      PdfZeilen(PdfSeiten(pdf).value(0)),
      (QStringList{QStringLiteral("Zeitfalke — a.db — 01.05.2024"),
                   QStringLiteral("Mittwoch, 1. Mai 2024"), QStringLiteral("Feiertag: Erster Mai"),
                   QStringLiteral("Arbeit: Maifeier im Garten"), QStringLiteral("Seite 1 von 1")}));

  // A range asked for, its days swapped when given backwards.
  bool gefragt = false;
  QTimer::singleShot(0, f.w.get(), [&] {
    auto* d = QApplication::activeModalWidget();
    if (!d || d->objectName() != QStringLiteral("DlgZeitraum")) return;
    gefragt = true;
    ::Teil<QDateEdit>(d, "dccVon")->setDate(QDate(2024, 5, 31));
    ::Teil<QDateEdit>(d, "dccBis")->setDate(QDate(2024, 4, 1));
    QTest::mouseClick(::Teil<QPushButton>(d, "btnVorschau"), Qt::LeftButton);
  });
  f.w->findChild<QAction*>(QStringLiteral("acliZeitraumDrucken"))->trigger();
  QVERIFY(gefragt);
  QCOMPARE(vorschau.gezeigt, 2);
  QCOMPARE(PdfZeilen(PdfSeiten(pdf).value(0)).first(),
           QStringLiteral("Zeitfalke — a.db — 01.04.2024 – 31.05.2024"));
  QVERIFY(f.sink.meldungen.isEmpty());

  // An empty day prints nothing and says so.
  f.w->findChild<TDZeitfalke*>()->setKalDatum(QDate(2024, 5, 2));
  f.w->findChild<QAction*>(QStringLiteral("acliTagDrucken"))->trigger();
  QCOMPARE(vorschau.gezeigt, 2);
  QCOMPARE(f.sink.Texte(TMeldungArt::Info),
           QStringList{QStringLiteral("Es gibt keine Einträge zum Drucken.")});
}

// "Einträge exportieren…": the dialog remembers its choices and asks before it replaces a file.
void TestZfMain::eintraegeExportieren() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("Erster Eintrag"));
  f.VerlasseEditor();
  const QString ziel = f.Pfad(QStringLiteral("tagebuch.html"));
  const auto antworte = [&](int format, bool pruefeFormat) {
    QTimer::singleShot(0, f.w.get(), [&f, &ziel, format, pruefeFormat] {
      auto* d = QApplication::activeModalWidget();
      if (!d || d->objectName() != QStringLiteral("DlgAusgabe")) return;
      auto* cob = ::Teil<QComboBox>(d, "cobFormat");
      if (pruefeFormat) QCOMPARE(cob->currentIndex(), 2);  // remembered from the last time
      QCOMPARE(OhneNamen(d), QStringList());
      cob->setCurrentIndex(format);
      auto* edi = ::Teil<QLineEdit>(d, "ediZiel");
      edi->selectAll();
      QTest::keyClicks(edi, ziel);
      QTest::mouseClick(::Teil<QPushButton>(d, "btnExportieren"), Qt::LeftButton);
      if (d->isVisible()) ::Teil<QPushButton>(d, "btnAbbrechen")->click();
    });
  };
  antworte(2, false);
  f.w->findChild<QAction*>(QStringLiteral("acliAusgabe"))->trigger();
  QCOMPARE(f.sink.Texte(TMeldungArt::Info),
           QStringList{"Die Einträge sind exportiert nach „" + ziel + "“."});
  QFile html(ziel);
  QVERIFY(html.open(QIODevice::ReadOnly));
  const QByteArray erst = html.readAll();
  html.close();
  QVERIFY(erst.contains("<strong>Arbeit:</strong> Erster Eintrag</p>"));

  // Again onto the same file: No keeps it.
  f.sink.Leeren();
  f.sink.NaechsteAntwort(false);
  antworte(2, true);
  f.w->findChild<QAction*>(QStringLiteral("acliAusgabe"))->trigger();
  QCOMPARE(f.sink.Texte(TMeldungArt::Frage),
           QStringList{"Die Datei „" + ziel + "“ gibt es schon. Soll sie ersetzt werden?"});
  QVERIFY(f.sink.Texte(TMeldungArt::Info).isEmpty());
  QVERIFY(html.open(QIODevice::ReadOnly));
  QCOMPARE(html.readAll(), erst);
}

// The range of "Zeitraum drucken" and of the export is typed as people type dates; what is no
// date is refused and keeps the dialog open.
void TestZfMain::zeitraumGetippt() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("Maifeier"));
  f.VerlasseEditor();
  const QString pdf = f.Pfad(QStringLiteral("zeitraum.pdf"));
  TPdfVorschau vorschau(pdf);
  const auto tippe = [](QWidget* d, const char* feld, const QString& text) {
    auto* e = ::Teil<QDateEdit>(d, feld);
    e->setFocus(Qt::TabFocusReason);
    TastenText(e, text);
  };
  bool gefragt = false;
  QTimer::singleShot(0, f.w.get(), [&] {
    auto* d = QApplication::activeModalWidget();
    if (!d || d->objectName() != QStringLiteral("DlgZeitraum")) return;
    gefragt = true;
    tippe(d, "dccVon", QStringLiteral("31.4.24"));
    QTest::mouseClick(::Teil<QPushButton>(d, "btnVorschau"), Qt::LeftButton);
    QVERIFY(d->isVisible());
    tippe(d, "dccVon", QStringLiteral("1.4.24"));
    tippe(d, "dccBis", QStringLiteral("31.05.2024"));
    QTest::mouseClick(::Teil<QPushButton>(d, "btnVorschau"), Qt::LeftButton);
  });
  f.w->findChild<QAction*>(QStringLiteral("acliZeitraumDrucken"))->trigger();
  QVERIFY(gefragt);
  QCOMPARE(f.sink.Texte(TMeldungArt::Fehler),
           QStringList{"„31.4.24“ ist kein gültiges Datum. Bitte so eingeben: 12.03.1950 oder "
                       "1.3.50."});
  QCOMPARE(vorschau.gezeigt, 1);
  QCOMPARE(PdfZeilen(PdfSeiten(pdf).value(0)).first(),
           QStringLiteral("Zeitfalke — a.db — 01.04.2024 – 31.05.2024"));

  f.sink.Leeren();
  QDate von, bis;
  QTimer::singleShot(0, f.w.get(), [&] {
    auto* d = QApplication::activeModalWidget();
    if (!d || d->objectName() != QStringLiteral("DlgAusgabe")) return;
    ZeigeAktiv(d);
    QTest::mouseClick(::Teil<QRadioButton>(d, "rabZeitraum"), Qt::LeftButton);
    tippe(d, "dccVon", QStringLiteral("1.3.50"));
    tippe(d, "dccBis", QStringLiteral("12031950"));
    QTest::keyClick(::Teil<QDateEdit>(d, "dccBis"), Qt::Key_Tab);
    von = ::Teil<QDateEdit>(d, "dccVon")->date();
    bis = ::Teil<QDateEdit>(d, "dccBis")->date();
    ::Teil<QPushButton>(d, "btnAbbrechen")->click();
  });
  f.w->findChild<QAction*>(QStringLiteral("acliAusgabe"))->trigger();
  QCOMPARE(von, QDate(1950, 3, 1));
  QCOMPARE(bis, QDate(1950, 3, 12));
  QVERIFY(f.sink.meldungen.isEmpty());
}

void TestZfMain::exportUndImport() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("L'Aquila"));
  f.VerlasseEditor();
  optionen->setExportVerz(f.Pfad(QString()));
  f.dialoge.NaechsteDatei(f.Pfad(QStringLiteral("kalback 2024_05_01 13_45.sql")));
  f.Klick("bbt_DBExport");
  const auto& aufruf = f.dialoge.aufrufe.last();
  QCOMPARE(aufruf.titel, QStringLiteral("Zeitfalke als SQL-Dump exportieren"));
  QCOMPARE(aufruf.filter, QStringLiteral("SQL-Dump|*.sql|alle Dateien|*.*"));
  QCOMPARE(aufruf.name, QStringLiteral("kalback 2024_05_01 13_45.sql"));
  QCOMPARE(f.sink.Texte(TMeldungArt::Info),
           QStringList{QStringLiteral("Der Kalender wurde erfolgreich exportiert.")});
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 1 von 1, Index: 1"));  // shown again

  f.dialoge.NaechsteDatei(f.Pfad(QStringLiteral("k.sql")));
  f.w->findChild<QAction*>(QStringLiteral("mms_ExportKontakte"))->trigger();
  QCOMPARE(f.dialoge.aufrufe.last().name, QStringLiteral("kontfeier 2024_05_01 13_45.sql"));
  QVERIFY(QFileInfo::exists(f.Pfad(QStringLiteral("k.sql"))));

  // Into a second calendar.
  f.Neu(QStringLiteral("b.db"));
  f.sink.Leeren();
  f.dialoge.NaechsteDatei(f.Pfad(QStringLiteral("kalback 2024_05_01 13_45.sql")));
  f.Klick("bbt_DBImport");
  QCOMPARE(f.dialoge.aufrufe.last().titel, QStringLiteral("Zeitfalke als SQL-Dump importieren"));
  QCOMPARE(f.sink.Texte(TMeldungArt::Info),
           QStringList{QStringLiteral("Der Kalender wurde erfolgreich importiert.")});
  QCOMPARE(f.Status(), QStringLiteral("Kalender: b.db, 1 Einträge."));
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("L'Aquila"));
  QCOMPARE(optionen->ExportVerz(), f.dir.path() + QLatin1Char('/'));

  // A broken dump: error, nothing imported, the calendar closed.
  QFile kaputt(f.Pfad(QStringLiteral("kaputt.sql")));
  QVERIFY(kaputt.open(QIODevice::WriteOnly));
  kaputt.write("INSERT INTO \"TAGEBUCH\" VALUES(9,'2024-05-01',1,'x');\r\nDAS IST KEIN SQL\r\n");
  kaputt.close();
  f.sink.Leeren();
  f.sink.NaechsteAntwort(true);  // replace the calendar that now holds an entry
  f.dialoge.NaechsteDatei(kaputt.fileName());
  f.Klick("bbt_DBImport");
  QCOMPARE(f.sink.Texte(TMeldungArt::Fehler).size(), 1);
  QVERIFY(f.sink.Texte(TMeldungArt::Info).isEmpty());
  QCOMPARE(f.Status(), QStringLiteral("Kalender: nicht geöffnet, 0 Einträge."));
  QCOMPARE(f.Db(QStringLiteral("b.db"), QStringLiteral("SELECT count(*) FROM TAGEBUCH")),
           QStringList{"1"});
}

// An older dump would drop what was added since: the user is asked first, Nein keeps all.
void TestZfMain::importFragtVorErsetzen() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("alt"));
  f.VerlasseEditor();
  const QString dump = f.Pfad(QStringLiteral("alt.sql"));
  f.dialoge.NaechsteDatei(dump);
  f.Klick("bbt_DBExport");
  f.Klick("bbt_AddEntry");
  Tkdmod::Ausfuehren(f.mod->kalQry(), SQLKonInsert(), {1, QStringLiteral("Nachbar"), 1});
  f.sink.Leeren();
  f.dialoge.NaechsteDatei(dump);
  f.Klick("bbt_DBImport");
  QCOMPARE(f.sink.Texte(TMeldungArt::Frage),
           QStringList{"Der Kalender „a.db“ wird durch den Inhalt des Dumps vollständig ersetzt: 2 "
                       "Einträge und 1 Kontakte gehen verloren, wenn sie nicht im Dump stehen. "
                       "Trotzdem importieren?"});
  QVERIFY(f.sink.Texte(TMeldungArt::Info).isEmpty());
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT count(*) FROM TAGEBUCH")),
           QStringList{"2"});
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT KNAME FROM KONTAKTE")),
           QStringList{"Nachbar"});
  QCOMPARE(f.Status(), QStringLiteral("Kalender: a.db, 2 Einträge."));
  // Ja replaces it.
  f.sink.Leeren();
  f.sink.NaechsteAntwort(true);
  f.dialoge.NaechsteDatei(dump);
  f.Klick("bbt_DBImport");
  QCOMPARE(f.sink.Texte(TMeldungArt::Info),
           QStringList{QStringLiteral("Der Kalender wurde erfolgreich importiert.")});
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")),
           QStringList{"alt"});
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT count(*) FROM KONTAKTE")),
           QStringList{"0"});
}

void TestZfMain::konfigurationRundreise() {
  QTemporaryDir konfig;
  {
    TFenster f(konfig.path());
    f.Neu(QStringLiteral("a.db"));
    optionen->setExportVerz(QStringLiteral("/tmp/dumps/"));
    f.w->resize(900, 600);
    f.w->move(80, 90);
    QVERIFY(f.w->close());
  }
  const QString datei = konfig.path() + QStringLiteral("/quarzo/Zeitfalke/Zeitfalke.xml");
  QVERIFY(QFileInfo::exists(datei));
  TFenster g(konfig.path());
  QCOMPARE(g.w->size(), QSize(900, 600));
  QCOMPARE(g.w->pos(), QPoint(80, 90));
  QCOMPARE(optionen->DatenbankName(), QStringLiteral("a.db"));
  QCOMPARE(optionen->ExportVerz(), QStringLiteral("/tmp/dumps/"));
  QCOMPARE(optionen->sqlitelib(), QStringLiteral("sqlite3.dll"));
  // A start never opens a calendar by itself.
  QCOMPARE(g.Status(), QStringLiteral("Kalender: nicht geöffnet, 0 Einträge."));
}

void TestZfMain::zweiterStart() {
  QTemporaryDir heim;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), heim.path() + QStringLiteral("/cfg"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), heim.path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QFile::setPermissions(heim.path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QString kanal = heim.path() + QStringLiteral("/RooServer");
  const QString ordner = heim.path();
  QProcess erster;
  erster.setProcessEnvironment(env);
  erster.start(QStringLiteral(ZF_PROGRAMM), {});
  QVERIFY(erster.waitForStarted(ZF_GEDULD_MS));
  // The first copy listens once its window is shown.
  QTRY_COMPARE_WITH_TIMEOUT(KanalStand(ordner).lauscher, 1, ZF_GEDULD_MS);
  QProcess zweiter;
  zweiter.setProcessEnvironment(env);
  zweiter.start(QStringLiteral(ZF_PROGRAMM), {});
  QVERIFY(zweiter.waitForFinished(ZF_GEDULD_MS));
  QCOMPARE(zweiter.exitStatus(), QProcess::NormalExit);
  QCOMPARE(zweiter.exitCode(), 0);
  // The first has taken the knock, closed its end, and runs on.
  QTRY_COMPARE_WITH_TIMEOUT(KanalStand(ordner).offen, 0, ZF_GEDULD_MS);
  QCOMPARE(erster.state(), QProcess::Running);
  erster.kill();
  QVERIFY(erster.waitForFinished(ZF_GEDULD_MS));
  // A socket left behind by a crashed run does not block the next start: it neither ends as
  // a second start nor fails to listen.
  QVERIFY(QFileInfo::exists(kanal));
  QCOMPARE(KanalStand(ordner).lauscher, 0);
  QProcess dritter;
  dritter.setProcessEnvironment(env);
  dritter.start(QStringLiteral(ZF_PROGRAMM), {});
  QTRY_VERIFY_WITH_TIMEOUT(
      dritter.state() == QProcess::NotRunning || KanalStand(ordner).lauscher == 1, ZF_GEDULD_MS);
  QCOMPARE(dritter.state(), QProcess::Running);
  dritter.kill();
  QVERIFY(dritter.waitForFinished(ZF_GEDULD_MS));
}

// Over SSH or in a script there is no display: the usage text, the version and a wrong call
// answer all the same, in German, and never reach for the window system.
void TestZfMain::aufrufOhneAnzeige_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("code");
  QTest::addColumn<QStringList>("ausgabe");
  QTest::addColumn<QStringList>("fehler");
  const QStringList hilfe{"Zeitfalke, ein Tagebuch-Kalender.", "Aufruf:", "[KALENDER]",
                          "--version"};
  QTest::newRow("--help") << QStringList{"--help"} << 0 << hilfe << QStringList{};
  QTest::newRow("-h") << QStringList{"-h"} << 0 << hilfe << QStringList{};
  QTest::newRow("--help-all") << QStringList{"--help-all"} << 0
                              << QStringList{"[KALENDER]", "-platform"} << QStringList{};
  QTest::newRow("--version") << QStringList{"--version"} << 0
                             << QStringList{"Zeitfalke " ZF_VERSION "\n"} << QStringList{};
  QTest::newRow("-v mit Qt-Option") << QStringList{"-style", "fusion", "-v"} << 0
                                    << QStringList{"Zeitfalke " ZF_VERSION "\n"} << QStringList{};
  QTest::newRow("unbekannte Option")
      << QStringList{"--gibtsnicht", "a.db"} << 1 << QStringList{}
      << QStringList{"Unbekannte Option", "gibtsnicht", "„zeitfalke --help“ nennt mehr."};
  QTest::newRow("zwei Kalender") << QStringList{"a.db", "b.db"} << 1 << QStringList{}
                                 << QStringList{"Zeitfalke öffnet nur einen Kalender auf einmal."};
}

void TestZfMain::aufrufOhneAnzeige() {
  QFETCH(QStringList, args);
  QFETCH(int, code);
  QFETCH(QStringList, ausgabe);
  QFETCH(QStringList, fehler);
  QTemporaryDir heim;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* n : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    env.remove(QLatin1StringView(n));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), heim.path() + QStringLiteral("/cfg"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), heim.path());
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(ZF_PROGRAMM), args);
  QVERIFY(p.waitForFinished(ZF_GEDULD_MS));
  const QString aus = QString::fromUtf8(p.readAllStandardOutput());
  const QString err = QString::fromUtf8(p.readAllStandardError());
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QVERIFY2(p.exitCode() == code, qPrintable(err));
  for (const QString& t : ausgabe) QVERIFY2(aus.contains(t), qPrintable(aus));
  for (const QString& t : fehler) QVERIFY2(err.contains(t), qPrintable(err));
  if (fehler.isEmpty()) QVERIFY2(err.isEmpty(), qPrintable(err));
  // Nothing was started: no configuration, no channel.
  QVERIFY(!QFileInfo::exists(heim.path() + QStringLiteral("/cfg")));
  QVERIFY(!QFileInfo::exists(heim.path() + QStringLiteral("/RooServer")));
}

// A signal that ends the session closes the window the normal way: typed text is stored and
// the configuration written.
void TestZfMain::signalSpeichertUndSchliesst_data() {
  QTest::addColumn<int>("signal");
  QTest::newRow("SIGTERM") << SIGTERM;
  QTest::newRow("SIGHUP") << SIGHUP;
  QTest::newRow("SIGINT") << SIGINT;
}

void TestZfMain::signalSpeichertUndSchliesst() {
  QFETCH(int, signal);
  TFenster f;
  WacheUeberSignale(f.w.get());
  f.NeuMitText(QStringLiteral("a.db"), QStringLiteral("noch nicht gespeichert"));
  QVERIFY(f.w->MemoGeaendert());
  const QString konfig = f.dir.path() + QStringLiteral("/cfg/quarzo/Zeitfalke/Zeitfalke.xml");
  QVERIFY(!QFileInfo::exists(konfig));
  QVERIFY(QFileInfo::exists(f.Pfad(QStringLiteral("a.db.lock"))));
  QCOMPARE(::raise(signal), 0);
  QTRY_VERIFY_WITH_TIMEOUT(!f.w->isVisible(), ZF_GEDULD_MS);
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")),
           QStringList{"noch nicht gespeichert"});
  QVERIFY(QFileInfo::exists(konfig));
  // The calendar's lock is given back on the way out.
  QVERIFY(!QFileInfo::exists(f.Pfad(QStringLiteral("a.db.lock"))));
  QVERIFY(f.sink.meldungen.isEmpty());
}

// The session manager's request to save stores the text and the configuration, and the
// window stays open in case the logout is cancelled.
void TestZfMain::sitzungSichern() {
  TFenster f;
  f.NeuMitText(QStringLiteral("a.db"), QStringLiteral("Abmelden"));
  QVERIFY(f.w->SichereSitzung());
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")),
           QStringList{"Abmelden"});
  QVERIFY(QFileInfo::exists(f.dir.path() + QStringLiteral("/cfg/quarzo/Zeitfalke/Zeitfalke.xml")));
  QVERIFY(f.w->isVisible());
  QCOMPARE(f.Status(), QStringLiteral("Kalender: a.db, 1 Einträge."));
}

// The real program ends on SIGTERM with status 0 and its configuration written.
void TestZfMain::sigtermBeendetProgramm() {
  QTemporaryDir heim;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), heim.path() + QStringLiteral("/cfg"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), heim.path());
  QFile::setPermissions(heim.path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(ZF_PROGRAMM), {});
  QVERIFY(p.waitForStarted(ZF_GEDULD_MS));
  QTRY_VERIFY_WITH_TIMEOUT(FaengtSigterm(p.processId()), ZF_GEDULD_MS);
  p.terminate();
  QVERIFY(p.waitForFinished(ZF_GEDULD_MS));
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), 0);
  QVERIFY(QFileInfo::exists(heim.path() + QStringLiteral("/cfg/quarzo/Zeitfalke/Zeitfalke.xml")));
}

// The text index is built at a low priority: on a busy machine that thread may not run for
// seconds. Here it cannot run at all (held by ptrace), and SIGTERM must not wait for it. The
// window ends, its lock goes, and the partial index it left is removed at the next start.
void TestZfMain::sigtermWaehrendIndexbauOhneRechenzeit() {
  QTemporaryDir heim;
  QFile::setPermissions(heim.path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    env.insert(QLatin1StringView(v), heim.path() + u'/' + QLatin1StringView(v));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), heim.path());
  const QString kalender = heim.path() + QStringLiteral("/gross.db");
  QProcess neu;
  neu.setProcessEnvironment(env);
  neu.start(QStringLiteral(ZF_CLI), {QStringLiteral("neu"), kalender});
  QVERIFY(neu.waitForFinished(ZF_GEDULD_MS));
  QCOMPARE(neu.exitCode(), 0);
  QCOMPARE(
      Fremd(kalender,
            {QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                "200000) INSERT INTO TAGEBUCH SELECT i, date('2000-01-01', '+' || (i % 9000) "
                "|| ' days'), 1 + i % 21, 'Eintrag ' || i || ' ' || hex(randomblob(24)) FROM n")}),
      QString());

  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(ZF_PROGRAMM), {kalender});
  QVERIFY(p.waitForStarted(ZF_GEDULD_MS));
  const QDir cache(heim.path() + QStringLiteral("/XDG_CACHE_HOME/quarzo/Zeitfalke"));
  const auto teile = [&cache] {
    return cache.entryList({QStringLiteral(".*.teil")}, QDir::Files | QDir::Hidden);
  };
  // The build has begun when its partial file exists; its thread is found by its name.
  // Twice the patience: the program first reads the whole large file through its check.
  QTRY_VERIFY_WITH_TIMEOUT(!teile().isEmpty(), 2 * ZF_GEDULD_MS);
  THalt halt;
  const bool gehalten = halt.Halte(p.processId(), "zf-suchindex");
  if (!gehalten && halt.Verboten()) QSKIP("ptrace is not allowed here");
  QVERIFY(gehalten);
  QVERIFY(QFileInfo::exists(kalender + QStringLiteral(".lock")));
  p.terminate();
  QVERIFY(halt.Geerntet());
  QVERIFY(p.waitForFinished(ZF_GEDULD_MS));
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), 0);
  QVERIFY(!QFileInfo::exists(kalender + QStringLiteral(".lock")));
  QCOMPARE(teile().size(), 1);
  // Its partial file is removed by the next start of the tool.
  QProcess tag;
  tag.setProcessEnvironment(env);
  tag.start(QStringLiteral(ZF_CLI),
            {QStringLiteral("tag"), kalender, QStringLiteral("2000-01-02")});
  QVERIFY(tag.waitForFinished(ZF_GEDULD_MS));
  QCOMPARE(tag.exitCode(), 0);
  QCOMPARE(teile(), QStringList{});
}

// Loading a dictionary takes seconds and cannot be broken off; the window's end does not wait
// for it, even when its thread never gets the processor again.
void TestZfMain::sigtermWaehrendWoerterbuchLaedt() {
  QTemporaryDir heim;
  QFile::setPermissions(heim.path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    env.insert(QLatin1StringView(v), heim.path() + u'/' + QLatin1StringView(v));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), heim.path());
  const QDir ordner(heim.path() + QStringLiteral("/XDG_DATA_HOME/hunspell"));
  QVERIFY(ordner.mkpath(QStringLiteral(".")));
  QFile aff(ordner.filePath(QStringLiteral("de_DE.aff")));
  QVERIFY(aff.open(QIODevice::WriteOnly));
  aff.write("SET UTF-8\n");
  aff.close();
  // Large enough to take seconds, however fast the machine.
  constexpr int kWoerter = 2000000;
  QByteArray woerter = QByteArray::number(kWoerter) + '\n';
  for (int i = 0; i < kWoerter; ++i) woerter += "Wort" + QByteArray::number(i) + '\n';
  QFile dic(ordner.filePath(QStringLiteral("de_DE.dic")));
  QVERIFY(dic.open(QIODevice::WriteOnly));
  QCOMPARE(dic.write(woerter), woerter.size());
  dic.close();

  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(ZF_PROGRAMM), QStringList());
  QVERIFY(p.waitForStarted(ZF_GEDULD_MS));
  THalt halt;
  const bool gehalten = halt.Halte(p.processId(), "zf-rechtschr");
  if (!gehalten && halt.Verboten()) QSKIP("ptrace is not allowed here");
  QVERIFY(gehalten);
  QTRY_VERIFY_WITH_TIMEOUT(FaengtSigterm(p.processId()), ZF_GEDULD_MS);
  p.terminate();
  QVERIFY(halt.Geerntet());
  QVERIFY(p.waitForFinished(ZF_GEDULD_MS));
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), 0);
}

void TestZfMain::fremdeDateiImProgramm_data() {
  QTest::addColumn<QString>("datei");  // below the test's home
  QTest::addColumn<QString>("art");
  QTest::newRow("Wortliste FIFO") << "daten/quarzo/Zeitfalke/woerterbuch.dic"
                                  << "fifo";
  QTest::newRow("Wortliste /dev/zero") << "daten/quarzo/Zeitfalke/woerterbuch.dic"
                                       << "null";
  QTest::newRow("Sperrdatei FIFO") << "a.db.lock"
                                   << "fifo";
  QTest::newRow("Sperrdatei /dev/zero") << "a.db.lock"
                                        << "null";
}

// A FIFO or a device where the real program reads a file of its own: the word list made it
// impossible to close (its thread waited for a writer) or crashed it after 1 GB; the calendar's
// lock file blocked its window thread on opening the calendar, SIGTERM and all. Now it starts,
// leaves the calendar and the odd file as they were, and ends on SIGTERM.
void TestZfMain::fremdeDateiImProgramm() {
  QFETCH(QString, datei);
  QFETCH(QString, art);
  const bool wortliste = datei.endsWith(".dic");
  if (wortliste && !DeutschDa()) QSKIP("hunspell-de-de is not installed");
  QTemporaryDir heim;
  const QString kal = heim.filePath(QStringLiteral("a.db"));
  {
    TTestUmgebung u;
    u.opt->setDatenbankVerz(heim.path() + '/');
    u.opt->setDatenbankName(QStringLiteral("a.db"));
    QVERIFY(ErzeugeKalender());
    TTagesSpeicher().SchliesseKalender();
  }
  const QByteArray summe = Pruefsumme(kal);
  const QString pfad = heim.filePath(datei);
  QVERIFY(QDir().mkpath(QFileInfo(pfad).absolutePath()));
  const QByteArray name = QFile::encodeName(pfad);
  if (art == "fifo")
    QCOMPARE(::mkfifo(name.constData(), 0600), 0);
  else
    QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), heim.filePath(QStringLiteral("cfg")));
  env.insert(QStringLiteral("XDG_DATA_HOME"), heim.filePath(QStringLiteral("daten")));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), heim.filePath(QStringLiteral("cache")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), heim.path());
  QFile::setPermissions(heim.path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(ZF_PROGRAMM), wortliste ? QStringList() : QStringList{kal});
  QVERIFY(p.waitForStarted(ZF_GEDULD_MS));
  QTRY_VERIFY_WITH_TIMEOUT(FaengtSigterm(p.processId()), ZF_GEDULD_MS);
  p.terminate();
  const bool beendet = p.waitForFinished(ZF_GEDULD_MS);
  if (!beendet) p.kill();
  QVERIFY2(beendet, "the program ignored SIGTERM");
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), 0);
  QCOMPARE(Pruefsumme(kal), summe);
  struct stat st {};
  QCOMPARE(::lstat(name.constData(), &st), 0);
  QCOMPARE(art == "fifo" ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode), true);
}

void TestZfMain::anklopfenHoltNachVorne() {
  TLaufzeit laufzeit;
  {
    TFenster f;
    QSignalSpy erledigt(f.w.get(), &TzfMainForm::AnklopfenErledigt);
    // A start that connects and then says nothing holds up neither the window nor the knock
    // after it (the channel's time for it is made long, so that it is still on the line).
    auto* kanal = f.w->findChild<TEinzelKanal*>();
    QVERIFY(kanal);
    kanal->setFrist(ZF_GEDULD_MS);
    QLocalSocket stumm;
    stumm.connectToServer(kanal->Pfad());
    QVERIFY(stumm.waitForConnected(ZF_GEDULD_MS));
    QVERIFY(
        SchonGestartet(QStringLiteral("RooServer"), QStringLiteral("Nur einmal starten möglich!")));
    QTRY_COMPARE_WITH_TIMEOUT(erledigt.count(), 1, ZF_GEDULD_MS);
    QCOMPARE(stumm.state(), QLocalSocket::ConnectedState);
    QVERIFY(f.sink.meldungen.isEmpty());  // the message itself is never shown
    QCOMPARE(f.Status(), QStringLiteral("Kalender: nicht geöffnet, 0 Einträge."));
    // Hanging up at last, the silent one was a knock like any other.
    stumm.disconnectFromServer();
    QTRY_COMPARE_WITH_TIMEOUT(erledigt.count(), 2, ZF_GEDULD_MS);
    // Every start knocks anew, and no socket of a knock stays behind on the window.
    QVERIFY(SchonGestartet(QStringLiteral("RooServer"), QStringLiteral("x")));
    QTRY_COMPARE_WITH_TIMEOUT(erledigt.count(), 3, ZF_GEDULD_MS);
    QTRY_VERIFY_WITH_TIMEOUT(f.w->findChildren<QLocalSocket*>().isEmpty(), ZF_GEDULD_MS);
    QVERIFY(f.sink.meldungen.isEmpty());
  }
  // Without a running window nobody answers.
  QVERIFY(!SchonGestartet(QStringLiteral("RooServer"), QStringLiteral("x")));
}

void TestZfMain::vonAussenSichertErst() {
  TFenster f;
  f.Neu(QStringLiteral("b.db"));
  f.NeuMitText(QStringLiteral("a.db"), QStringLiteral("noch offen"));
  QVERIFY(f.w->MemoGeaendert());
  f.w->OeffneVonAussen(f.Pfad(QStringLiteral("b.db")));
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")),
           QStringList{QStringLiteral("noch offen")});
  QCOMPARE(f.Status(), QStringLiteral("Kalender: b.db, 0 Einträge."));
  QCOMPARE(optionen->DatenbankVerz(), f.dir.path() + QLatin1Char('/'));
  QVERIFY(f.Editor()->isEnabled());
  QVERIFY(f.Editor()->toPlainText().isEmpty());
  QVERIFY(f.sink.meldungen.isEmpty());
}

void TestZfMain::kalenderUeberKanal() {
  TLaufzeit laufzeit;
  TFenster f;
  QSignalSpy erledigt(f.w.get(), &TzfMainForm::AnklopfenErledigt);
  f.Neu(QStringLiteral("a.db"));
  f.Neu(QStringLiteral("b.db"));
  const auto klopfe = [&erledigt](const QString& text) {
    const qsizetype vorher = erledigt.count();
    QVERIFY(SchonGestartet(QStringLiteral("RooServer"), text));
    QTRY_COMPARE_WITH_TIMEOUT(erledigt.count(), vorher + 1, ZF_GEDULD_MS);
  };
  klopfe(f.Pfad(QStringLiteral("a.db")));
  // A job still running on b.db (its index) holds the open back until it ends.
  QTRY_COMPARE_WITH_TIMEOUT(f.Status(), QStringLiteral("Kalender: a.db, 0 Einträge."),
                            ZF_GEDULD_MS);
  // What names no absolute path is only a knock; nothing is reported.
  const QString vorher = QDir::currentPath();
  QDir::setCurrent(f.dir.path());  // so that the relative name would find a file
  for (const QString& text :
       {QStringLiteral("Nur einmal starten möglich!"), QStringLiteral("b.db")}) {
    klopfe(text);
    QCOMPARE(f.Status(), QStringLiteral("Kalender: a.db, 0 Einträge."));
  }
  QDir::setCurrent(vorher);
  QVERIFY(f.sink.meldungen.isEmpty());
  // Behind a modal dialog the calendar waits until the dialog is gone.
  QDialog modal(f.w.get());
  modal.setModal(true);
  modal.show();
  klopfe(f.Pfad(QStringLiteral("b.db")));
  QCOMPARE(f.Status(), QStringLiteral("Kalender: a.db, 0 Einträge."));
  modal.hide();
  QTRY_COMPARE_WITH_TIMEOUT(f.Status(), QStringLiteral("Kalender: b.db, 0 Einträge."),
                            ZF_GEDULD_MS);
  QVERIFY(f.sink.meldungen.isEmpty());
}

// A second start with a file that is no calendar, or with none at all, keeps the calendar that
// is open, and the window says why it did not open the other one.
void TestZfMain::keinKalenderUeberKanal_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("grund");
  QTest::newRow("Text")
      << "text.db"
      << "Die Datei ist keine SQLite-Datenbank, also kein Kalender von Zeitfalke.";
  QTest::newRow("fremde SQLite-Datei")
      << "fremd.db"
      << "Die Datei ist eine SQLite-Datenbank eines anderen Programms, kein Kalender von "
         "Zeitfalke.";
  QTest::newRow("leer") << "leer.db"
                        << "Die Datei ist leer, also kein Kalender von Zeitfalke.";
  QTest::newRow("fehlt") << "fehlt.db"
                         << "Die Datei gibt es nicht.";
  QTest::newRow("Ordner") << "ordner.db"
                          << "Das ist ein Ordner, keine Datei.";
}

void TestZfMain::keinKalenderUeberKanal() {
  QFETCH(QString, name);
  QFETCH(QString, grund);
  TLaufzeit laufzeit;
  TFenster f;
  QSignalSpy erledigt(f.w.get(), &TzfMainForm::AnklopfenErledigt);
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("bleibt offen"));
  QFile text(f.Pfad(QStringLiteral("text.db")));
  QVERIFY(text.open(QIODevice::WriteOnly));
  text.write(QByteArray(5000, 'x'));
  text.close();
  QFile leer(f.Pfad(QStringLiteral("leer.db")));
  QVERIFY(leer.open(QIODevice::WriteOnly));
  leer.close();
  QCOMPARE(Fremd(f.Pfad(QStringLiteral("fremd.db")), {QStringLiteral("CREATE TABLE TAGEBUCH(x)")}),
           QString());
  QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("ordner.db")));
  const QString datei = f.Pfad(name);
  const QByteArray vorher = QFileInfo(datei).isFile() ? Pruefsumme(datei) : QByteArray();
  f.sink.Leeren();
  QVERIFY(SchonGestartet(QStringLiteral("RooServer"), datei));
  QTRY_COMPARE_WITH_TIMEOUT(erledigt.count(), 1, ZF_GEDULD_MS);
  QCOMPARE(f.sink.Texte(TMeldungArt::Fehler),
           QStringList{"„" + datei + "“ wurde nicht geöffnet: " + grund +
                       "\r\nDer Kalender „a.db“ bleibt geöffnet."});
  // The open calendar as it was: shown, writable, the text typed still in the editor.
  QCOMPARE(f.Status(), QStringLiteral("Kalender: a.db, 0 Einträge."));
  QVERIFY(f.Editor()->isEnabled() && !f.Editor()->isReadOnly());
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("bleibt offen"));
  QVERIFY(f.w->MemoGeaendert());
  QCOMPARE(optionen->DatenbankName(), QStringLiteral("a.db"));
  QVERIFY(f.mod->kalConn().isOpen());
  QVERIFY(QFileInfo::exists(f.Pfad(QStringLiteral("a.db.lock"))));
  if (!vorher.isEmpty()) QCOMPARE(Pruefsumme(datei), vorher);
}

void TestZfMain::kalenderBeimStartUndZweitemStart() {
  TLaufzeit heim;
  TTestUmgebung u;  // the calendars
  for (const char* name : {"a.db", "b.db"}) {
    optionen->setDatenbankName(QLatin1StringView(name));
    QVERIFY(ErzeugeKalender());
    TTagesSpeicher().SchliesseKalender();
  }
  const QString a = QFileInfo(u.Pfad(QStringLiteral("a.db"))).canonicalFilePath();
  const QString b = QFileInfo(u.Pfad(QStringLiteral("b.db"))).canonicalFilePath();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), heim.dir.path() + QStringLiteral("/cfg"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), heim.dir.path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  const QString ordner = heim.dir.path();  // the channel's
  const auto starte = [&](QProcess& p, const QStringList& args) {
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(u.dir.path());
    p.start(QStringLiteral(ZF_PROGRAMM), args);
    QVERIFY(p.waitForStarted(ZF_GEDULD_MS));
  };
  const auto zweiter = [&](const QStringList& args) {
    QProcess p;
    starte(p, args);
    QVERIFY(p.waitForFinished(ZF_GEDULD_MS));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // Until the first copy has taken the knock and closed its end.
    QTRY_COMPARE_WITH_TIMEOUT(KanalStand(ordner).offen, 0, ZF_GEDULD_MS);
  };
  QProcess erster;
  starte(erster, {a});
  QTRY_VERIFY_WITH_TIMEOUT(OffeneDateien(erster.processId()).contains(a), ZF_GEDULD_MS);
  QCOMPARE(KanalStand(ordner).lauscher, 1);
  // Handed over as a name relative to the second start's folder.
  zweiter({QStringLiteral("b.db")});
  QTRY_VERIFY_WITH_TIMEOUT(OffeneDateien(erster.processId()).contains(b), ZF_GEDULD_MS);
  // The text index of the calendar left is let go, not waited for: it lets go of the file at
  // its next turn.
  QTRY_VERIFY_WITH_TIMEOUT(!OffeneDateien(erster.processId()).contains(a), ZF_GEDULD_MS);
  // A start with a file that does not exist or is no calendar is refused by the window, which
  // keeps its calendar; one without a calendar only knocks. The plain knock comes last: the
  // knocks are taken one after the other, so once it is, the two before it have been dealt
  // with.
  QFile text(u.Pfad(QStringLiteral("text.db")));
  QVERIFY(text.open(QIODevice::WriteOnly));
  text.write(QByteArray(5000, 'x'));
  text.close();
  zweiter({u.Pfad(QStringLiteral("fehlt.db"))});
  zweiter({QStringLiteral("text.db")});
  zweiter({});
  QVERIFY(OffeneDateien(erster.processId()).contains(b));
  QCOMPARE(erster.state(), QProcess::Running);
  erster.kill();
  QVERIFY(erster.waitForFinished(ZF_GEDULD_MS));
}

void TestZfMain::popupMenue() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Klick("bbt_AddEntry");
  auto* kopieren = f.w->findChild<QAction*>(QStringLiteral("pum_Kopieren"));
  auto* ausschneiden = f.w->findChild<QAction*>(QStringLiteral("pum_Ausschneiden"));
  auto* einfuegen = f.w->findChild<QAction*>(QStringLiteral("pum_Einfuegen"));
  QCOMPARE(kopieren->text(), QStringLiteral("Text kopieren"));
  QCOMPARE(ausschneiden->text(), QStringLiteral("Text ausschneiden"));
  QCOMPARE(einfuegen->text(), QStringLiteral("Text einfügen"));
  f.Editor()->setFocus(Qt::MouseFocusReason);
  f.Editor()->selectAll();
  kopieren->trigger();
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Kalendereintrag"));
  QCOMPARE(f.EditorFarbe(), CREME);  // copying is no edit
  ausschneiden->trigger();
  QVERIFY(f.Editor()->toPlainText().isEmpty());
  QCOMPARE(f.EditorFarbe(), GELB);
  einfuegen->trigger();
  einfuegen->trigger();
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("KalendereintragKalendereintrag"));
  f.VerlasseEditor();
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")),
           QStringList{QStringLiteral("KalendereintragKalendereintrag")});
}

void TestZfMain::hilfeUndInfo() {
  TFenster f;
  QList<int> seiten;
  f.w->ZeigeProgInfo = [&seiten](int s) { seiten << s; };
  QTest::keySequence(f.w.get(), QKeySequence(Qt::Key_F1));
  QTest::keySequence(f.w.get(), QKeySequence(Qt::CTRL | Qt::Key_I));
  QCOMPARE(seiten, (QList<int>{1, 0}));
}

// Days with entries are marked from the store's date map and follow every write; Alt+PgUp and
// Alt+PgDown jump across months and years and stop at the ends.
void TestZfMain::markenUndSpruenge() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  TDZeitfalke* p = f.w->dzfal();
  const auto neu = [&](const QDate& d) {
    p->setKalDatum(d);
    f.Klick("bbt_AddEntry");
    f.VerlasseEditor();
  };
  neu(QDate(2024, 5, 20));
  neu(QDate(2024, 5, 20));
  neu(QDate(2025, 1, 3));
  neu(QDate(2023, 12, 31));
  p->setKalDatum(QDate(2024, 5, 1));
  QCOMPARE(p->Eintraege(QDate(2024, 5, 20)), 2);
  QCOMPARE(p->Eintraege(QDate(2024, 5, 1)), 0);
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QCOMPARE(p->TagesText(QDate(2024, 5, 20)),
           QStringLiteral("Montag, 20. Mai 2024, Feiertag: Pfingstmontag, 2 Einträge"));
  QLocale::setDefault(QLocale::c());

  const auto taste = [&](Qt::Key k) {
    QTest::keySequence(f.w.get(), QKeySequence(Qt::ALT | k));
    return p->KalDatum();
  };
  QCOMPARE(taste(Qt::Key_PageDown), QDate(2024, 5, 20));
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 1 von 2, Index: 1"));
  QCOMPARE(taste(Qt::Key_PageDown), QDate(2025, 1, 3));
  QCOMPARE(taste(Qt::Key_PageDown), QDate(2025, 1, 3));  // the last: nothing happens
  QCOMPARE(taste(Qt::Key_PageUp), QDate(2024, 5, 20));
  QCOMPARE(taste(Qt::Key_PageUp), QDate(2023, 12, 31));
  QCOMPARE(taste(Qt::Key_PageUp), QDate(2023, 12, 31));
  QCOMPARE(p->Eintraege(QDate(2023, 12, 31)), 1);

  // A typed text is stored before the jump, and the stored entry marks its day.
  p->setKalDatum(QDate(2024, 2, 10));
  f.Tippe(QStringLiteral("Neu"));
  QCOMPARE(taste(Qt::Key_PageDown), QDate(2024, 5, 20));
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT DATUM FROM TAGEBUCH WHERE "
                                                       "EREIGNIS = 'Neu'")),
           QStringList{"2024-02-10"});
  QCOMPARE(taste(Qt::Key_PageUp), QDate(2024, 2, 10));
  QCOMPARE(p->Eintraege(QDate(2024, 2, 10)), 1);

  // Made a special day: the mark follows at once, on that day of every year.
  f.Kategorie()->setFocus();
  QTest::keyClick(f.Kategorie(), Qt::Key_End);
  QVERIFY(p->Besonders(QDate(2024, 2, 10)));
  p->setKalDatum(QDate(2026, 2, 1));
  QVERIFY(p->Besonders(QDate(2026, 2, 10)));
  QCOMPARE(p->Eintraege(QDate(2026, 2, 10)), 0);

  // Deleted: the mark goes.
  p->setKalDatum(QDate(2023, 12, 31));
  f.sink.NaechsteAntwort(true);
  f.Klick("bbt_DelEntry");
  QCOMPARE(p->Eintraege(QDate(2023, 12, 31)), 0);
  QCOMPARE(taste(Qt::Key_PageUp), QDate(2023, 12, 31));  // nothing earlier any more

  // The jumps are listed in the Eintrag menu and need an open calendar.
  auto* vor = f.w->findChild<QAction*>(QStringLiteral("acliNaechsterTag"));
  QCOMPARE(vor->text(), QStringLiteral("Nächster Tag mit Einträgen"));
  QCOMPARE(f.w->findChild<QMenu*>(QStringLiteral("mm_Eintrag"))->actions().contains(vor), true);
  f.w->acliCloseDBExecute();
  QVERIFY(!vor->isEnabled());
  QCOMPARE(p->Eintraege(QDate(2024, 5, 20)), 0);
  QVERIFY(f.sink.Texte(TMeldungArt::Fehler).isEmpty());
}

// Another program's change of the file (here a bulk insert) shows at the next command.
void TestZfMain::markenNachAenderungVonAussen() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Klick("bbt_AddEntry");
  f.VerlasseEditor();
  QCOMPARE(Fremd(f.Pfad(QStringLiteral("a.db")),
                 {QStringLiteral("INSERT INTO TAGEBUCH VALUES (7, '2024-05-09', 1, 'x'), "
                                 "(8, '2024-05-09', 2, 'y')")}),
           QString());
  f.Klick("bbt_NextEntry");
  QCOMPARE(f.w->dzfal()->Eintraege(QDate(2024, 5, 9)), 2);
  QTest::keySequence(f.w.get(), QKeySequence(Qt::ALT | Qt::Key_PageDown));
  QCOMPARE(f.w->dzfal()->KalDatum(), QDate(2024, 5, 9));
}

void TestZfMain::rechtschreibungUnterstreicht() {
  if (!DeutschDa()) QSKIP("hunspell-de-de is not installed");
  TRechtschreibung::setSuchpfade({HUNSPELL});
  TFenster f;
  TRechtschreibung::setSuchpfade({QStringLiteral("/nicht/da")});
  QCOMPARE(f.w->Rechtschreibung()->Sprache(), QStringLiteral("de_DE"));
  f.NeuMitText(QStringLiteral("a.db"),
               QStringLiteral("Heute war ich beim Arzt Xqzwvb ABCD 3Uhr www.beispel.de "
                              "hans@beispel.de Gemüse Grümse"));
  f.w->Rechtschreibung()->WarteAufUrteile();
  QTRY_COMPARE_WITH_TIMEOUT(Unterstrichen(f.Editor()), (QStringList{"Xqzwvb", "Grümse"}),
                            ZF_GEDULD_MS);
  f.VerlasseEditor();
  // Underlining is no change: the stored text is the typed one, and showing it again marks
  // nothing as edited.
  f.Klick("bbt_NextEntry");
  QVERIFY(!f.w->MemoGeaendert());
  QCOMPARE(f.EditorFarbe(), CREME);
  QTRY_COMPARE_WITH_TIMEOUT(Unterstrichen(f.Editor()), (QStringList{"Xqzwvb", "Grümse"}),
                            ZF_GEDULD_MS);

  // Switched off in the Eintrag menu: no wave left.
  auto* pruefen = f.w->findChild<QAction*>(QStringLiteral("mms_RechtschreibungPruefen"));
  QVERIFY(pruefen->isChecked());
  pruefen->trigger();
  QVERIFY(Unterstrichen(f.Editor()).isEmpty());
  pruefen->trigger();
  QCOMPARE(Unterstrichen(f.Editor()), (QStringList{"Xqzwvb", "Grümse"}));
  QVERIFY(!f.w->MemoGeaendert());
  QVERIFY(f.sink.meldungen.isEmpty());
}

// Proposals replace the word as an edit; a word taken into the word list or ignored is no
// longer underlined, and the list keeps it for the next run.
void TestZfMain::rechtschreibPopup() {
  if (!DeutschDa()) QSKIP("hunspell-de-de is not installed");
  const QByteArray alt = qgetenv("XDG_DATA_HOME");
  TRechtschreibung::setSuchpfade({HUNSPELL});
  TFenster f;
  qputenv("XDG_DATA_HOME", f.Pfad(QStringLiteral("daten")).toUtf8());
  f.NeuMitText(QStringLiteral("a.db"), QStringLiteral("Der Hunt bellt Zeitfalkenwort Qwrtzk"));
  f.VerlasseEditor();
  f.w->Rechtschreibung()->WarteAufUrteile();
  QTRY_COMPARE_WITH_TIMEOUT(Unterstrichen(f.Editor()),
                            (QStringList{"Hunt", "Zeitfalkenwort", "Qwrtzk"}), ZF_GEDULD_MS);

  Popup(f.Editor(), QStringLiteral("Hunt"), [](QMenu* m) {
    const QStringList e = Eintraege(m);
    const qsizetype vorschlaege = e.indexOf(QStringLiteral("Zum Wörterbuch hinzufügen"));
    QVERIFY(vorschlaege >= 1 && vorschlaege <= 7);
    QVERIFY(e.contains(QStringLiteral("Hund")));
    QCOMPARE(e.mid(vorschlaege),
             (QStringList{"Zum Wörterbuch hinzufügen", "Ignorieren", "Text kopieren",
                          "Text ausschneiden", "Text einfügen"}));
    Aktion(m, QStringLiteral("Hund"))->trigger();
  });
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("Der Hund bellt Zeitfalkenwort Qwrtzk"));
  // An edit like typing: stored when the editor is left (offscreen, closing the popup
  // already takes the focus from the window).
  f.VerlasseEditor();
  QCOMPARE(f.Db(QStringLiteral("a.db"), QStringLiteral("SELECT EREIGNIS FROM TAGEBUCH")),
           QStringList{"Der Hund bellt Zeitfalkenwort Qwrtzk"});

  Popup(f.Editor(), QStringLiteral("Zeitfalkenwort"),
        [](QMenu* m) { Aktion(m, QStringLiteral("Zum Wörterbuch hinzufügen"))->trigger(); });
  Popup(f.Editor(), QStringLiteral("Qwrtzk"),
        [](QMenu* m) { Aktion(m, QStringLiteral("Ignorieren"))->trigger(); });
  QTRY_VERIFY_WITH_TIMEOUT(Unterstrichen(f.Editor()).isEmpty(), ZF_GEDULD_MS);
  QFile liste(TRechtschreibung::WoerterbuchDatei());
  QVERIFY(liste.open(QIODevice::ReadOnly));
  QCOMPARE(liste.readAll(), QByteArray("Zeitfalkenwort\n"));
  liste.close();
  // A correct word offers none of it.
  Popup(f.Editor(), QStringLiteral("bellt"), [](QMenu* m) {
    QCOMPARE(Eintraege(m), (QStringList{"Text kopieren", "Text ausschneiden", "Text einfügen"}));
  });
  f.w.reset();

  // Next run: the word list is loaded, the ignored word is underlined again.
  f.w = std::make_unique<TzfMainForm>(&f.dialoge, &f.sink);
  ZeigeAktiv(f.w.get());
  TRechtschreibung::setSuchpfade({QStringLiteral("/nicht/da")});
  f.dialoge.NaechsteDatei(f.Pfad(QStringLiteral("a.db")));
  f.Klick("bbt_DBOpen");
  f.w->Rechtschreibung()->WarteAufUrteile();
  QTRY_COMPARE_WITH_TIMEOUT(Unterstrichen(f.Editor()), QStringList{"Qwrtzk"}, ZF_GEDULD_MS);
  QVERIFY(f.sink.meldungen.isEmpty());
  qputenv("XDG_DATA_HOME", alt);
}

// A calendar that is read only keeps its text: the popup offers no replacement.
void TestZfMain::rechtschreibungNurLesen() {
  if (!DeutschDa()) QSKIP("hunspell-de-de is not installed");
  TRechtschreibung::setSuchpfade({HUNSPELL});
  TFenster f;
  TRechtschreibung::setSuchpfade({QStringLiteral("/nicht/da")});
  f.NeuMitText(QStringLiteral("a.db"), QStringLiteral("Der Hunt"));
  f.VerlasseEditor();
  f.Editor()->setReadOnly(true);
  f.w->Rechtschreibung()->WarteAufUrteile();
  QTRY_COMPARE_WITH_TIMEOUT(Unterstrichen(f.Editor()), QStringList{"Hunt"}, ZF_GEDULD_MS);
  Popup(f.Editor(), QStringLiteral("Hunt"), [](QMenu* m) {
    QCOMPARE(Eintraege(m), (QStringList{"Zum Wörterbuch hinzufügen", "Ignorieren", "Text kopieren",
                                        "Text ausschneiden", "Text einfügen"}));
  });
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("Der Hunt"));
}

// Checking on or off and the language are kept in the configuration file.
void TestZfMain::rechtschreibWahlBleibt() {
  if (!DeutschDa()) QSKIP("hunspell-de-de is not installed");
  TRechtschreibung::setSuchpfade({HUNSPELL});
  TFenster f;
  auto* menue = f.w->findChild<QMenu*>(QStringLiteral("mm_Rechtschreibung"));
  QVERIFY(menue->menuAction()->isEnabled());
  QCOMPARE(menue->title(), QStringLiteral("Rechtschreibung"));
  auto* deutsch = f.w->findChild<QAction*>(QStringLiteral("mms_Sprache_de_DE"));
  QVERIFY(deutsch && deutsch->isChecked());
  QCOMPARE(deutsch->text(), QStringLiteral("Deutsch (Deutschland)"));
  f.w->findChild<QAction*>(QStringLiteral("mms_RechtschreibungPruefen"))->trigger();
  f.w->findChild<QAction*>(QStringLiteral("mms_Sprache_de_LU"))->trigger();
  f.w.reset();
  f.w = std::make_unique<TzfMainForm>(&f.dialoge, &f.sink);
  TRechtschreibung::setSuchpfade({QStringLiteral("/nicht/da")});
  QVERIFY(!f.w->findChild<QAction*>(QStringLiteral("mms_RechtschreibungPruefen"))->isChecked());
  QVERIFY(f.w->findChild<QAction*>(QStringLiteral("mms_Sprache_de_LU"))->isChecked());
  QCOMPARE(f.w->Rechtschreibung()->Sprache(), QStringLiteral("de_LU"));
  QVERIFY(f.sink.meldungen.isEmpty());
}

// Without any dictionary the item is there but disabled, with a hint, and nothing fails.
void TestZfMain::ohneWoerterbuch() {
  QTemporaryDir leer;
  TRechtschreibung::setSuchpfade({leer.path()});
  TFenster f;
  TRechtschreibung::setSuchpfade({QStringLiteral("/nicht/da")});
  auto* menue = f.w->findChild<QMenu*>(QStringLiteral("mm_Rechtschreibung"));
  QVERIFY(!menue->menuAction()->isEnabled());
  QCOMPARE(menue->menuAction()->toolTip(),
           QStringLiteral("Kein Wörterbuch installiert (zum Beispiel das Paket hunspell-de-de)."));
  f.NeuMitText(QStringLiteral("a.db"), QStringLiteral("Xqzwvb"));
  QVERIFY(Unterstrichen(f.Editor()).isEmpty());
  Popup(f.Editor(), QStringLiteral("Xqzwvb"), [](QMenu* m) {
    QCOMPARE(Eintraege(m), (QStringList{"Text kopieren", "Text ausschneiden", "Text einfügen"}));
  });
  QVERIFY(f.sink.meldungen.isEmpty());
}

// Every control has a name a screen reader can say, and Tab goes through the window as it is
// laid out: the panel at the top left, the left column, the entry, the status strip.
void TestZfMain::zugang() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Klick("bbt_AddEntry");
  f.VerlasseEditor();
  QCOMPARE(OhneNamen(f.w.get()), QStringList());
  QCOMPARE(f.Teil("bbt_YearPrev")->accessibleName(), QStringLiteral("ein Jahr zurück"));
  QCOMPARE(f.Teil("mem_Tageseintrag")->accessibleName(), QStringLiteral("Tageseintrag"));
  QCOMPARE(TabFolge(f.Teil("bbt_YearPrev")),
           (QStringList{"bbt_YearPrev",  "bbt_MonthPrev", "bbt_MonthNext",    "bbt_YearNext",
                        "sgr_Kalender",  "btn_Today",     "bbt_Feiertag",     "bbt_Suchen",
                        "bbt_Kontakte",  "chb_Kategorie", "mem_Tageseintrag", "bbt_PrevEntry",
                        "bbt_NextEntry", "bbt_AddEntry",  "bbt_SaveEntry",    "bbt_DelEntry",
                        "bbt_DBOpen",    "bbt_DBClose",   "bbt_DBNeu",        "bbt_DBExport",
                        "bbt_DBImport",  "bbt_Exit"}));
}

// Under a dark palette the window's texts stay readable on their grounds, the unsaved yellow
// is still told from the cream, and the editor's font follows the system font.
void TestZfMain::dunklePaletteUndSchrift() {
  const QPalette alt = QApplication::palette();
  const QFont altSchrift = QApplication::font();
  QPalette p = alt;
  p.setColor(QPalette::Window, QColor(53, 53, 53));
  p.setColor(QPalette::WindowText, Qt::white);
  p.setColor(QPalette::Base, QColor(42, 42, 42));
  p.setColor(QPalette::Text, Qt::white);
  p.setColor(QPalette::Button, QColor(53, 53, 53));
  p.setColor(QPalette::ButtonText, Qt::white);
  QApplication::setPalette(p);
  QFont gross = altSchrift;
  gross.setPointSizeF(15);
  QApplication::setFont(gross);
  {
    TFenster f;
    f.Neu(QStringLiteral("a.db"));
    f.Klick("bbt_AddEntry");
    const auto lesbar = [](QWidget* w, QPalette::ColorRole vorne, QPalette::ColorRole hinten) {
      return Kontrast(w->palette().color(vorne), w->palette().color(hinten)) >= 4.5;
    };
    QVERIFY(lesbar(f.Editor(), QPalette::Text, QPalette::Base));
    const QColor creme = f.EditorFarbe();
    TastenText(f.Editor(), QStringLiteral("x"));
    QVERIFY(f.EditorFarbe() != creme);
    QVERIFY(lesbar(f.Editor(), QPalette::Text, QPalette::Base));
    QVERIFY(lesbar(f.Teil("lab_Feiertag"), QPalette::WindowText, QPalette::Window));
    QVERIFY(lesbar(f.Teil("lab_AktDat"), QPalette::WindowText, QPalette::Window));
    TDZeitfalke* d = f.w->dzfal();
    QVERIFY(Kontrast(d->DateFontColor(), d->DateColor()) >= 4.5);
    QVERIFY(Kontrast(d->WeekEndFontColor(), d->WeekEndColor()) >= 4.5);
    QVERIFY(Kontrast(d->HeaderFontColor(), d->HeaderColor()) >= 4.5);
    // 15 pt system font: the editor a third larger, the panel grown so its grid keeps rows.
    QCOMPARE(f.Editor()->font().pointSizeF(), 20.0);
    QVERIFY(d->width() > 241);
    f.VerlasseEditor();
  }
  QApplication::setFont(altSchrift);
  QApplication::setPalette(alt);
}

// The calendar column grows with a large program font: the panel and each of its parts show
// whole in the window, none cut by the column around it.
void TestZfMain::panelMitGrosserSchrift_data() {
  QTest::addColumn<qreal>("punkte");
  for (const qreal pt : {9.0, 16.0, 20.0}) QTest::addRow("%g pt", pt) << pt;
}

void TestZfMain::panelMitGrosserSchrift() {
  QFETCH(qreal, punkte);
  const QFont alt = QApplication::font();
  QFont gross = alt;
  gross.setPointSizeF(punkte);
  QApplication::setFont(gross);
  {
    TFenster f;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    TDZeitfalke* d = f.w->dzfal();
    // Whole inside each widget around it, up to the window.
    const auto ganz = [&f](const QWidget* w) {
      const QRect r(w->mapTo(f.w.get(), QPoint(0, 0)), w->size());
      for (const QWidget* um = w->parentWidget(); um; um = um->parentWidget())
        if (!QRect(um->mapTo(f.w.get(), QPoint(0, 0)), um->size()).contains(r)) return false;
      return true;
    };
    QVERIFY(ganz(d));
    for (QWidget* teil : d->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      QVERIFY2(ganz(teil), qPrintable(teil->objectName()));
    // The holiday text below it is as wide as the panel.
    QVERIFY(f.Teil("lab_Feiertag")->width() >= d->width());
  }
  QApplication::setFont(alt);
}

// The main window and every dialog that remembers its place open within the screen's
// available area and store what they got; on a small screen at twice the scale (this test also
// runs so) they would need more than the screen has.
void TestZfMain::formenPassenAufDenBildschirm() {
  QTemporaryDir dir;
  const QByteArray alt = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/cfg")).toUtf8());
  SetzeUhr(QDateTime(MAI1, QTime(13, 45)));
  const QRect frei = QGuiApplication::primaryScreen()->availableGeometry();
  const auto text = [](const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
  };
  TSkriptDateiDialoge dialoge;
  TAufzeichnungSink sink;
  {
    TZeitfalkeProgramm p(&dialoge, &sink);
    TzfMainForm& w = p.zfMainForm();
    ZeigeAktiv(&w);
    QVERIFY2(frei.contains(w.frameGeometry()), qPrintable(text(w.frameGeometry())));
    dialoge.NaechsteDatei(dir.path() + QStringLiteral("/a.db"));
    QTest::mouseClick(Teil<QPushButton>(&w, "bbt_DBNeu"), Qt::LeftButton);
    QCOMPARE(optionen->DatenbankName(), QStringLiteral("a.db"));
    for (QDialog* d :
         QList<QDialog*>{&p.DlgFTage(), &p.DlgSuchen(), &p.dlgKontakte(), &p.dlgSicherungen()}) {
      QRect gesehen;
      QTimer::singleShot(0, d, [d, &gesehen] {
        gesehen = d->frameGeometry();
        d->reject();
      });
      d->exec();
      QVERIFY2(frei.contains(gesehen), qPrintable(d->objectName() + ": " + text(gesehen)));
    }
    QVERIFY(w.close());
  }
  const QString datei = dir.path() + QStringLiteral("/cfg/quarzo/Zeitfalke/Zeitfalke.xml");
  for (const char* knoten : {"Kalender", "Feiertage", "Suchen", "Kontakte", "Sicherungen"}) {
    TXMLPropStorage k{QString::fromLatin1(knoten)};
    k.setFileName(datei);
    k.Restore();
    const QRect r(k.ReadInteger("Left", -1), k.ReadInteger("Top", -1), k.ReadInteger("Width", -1),
                  k.ReadInteger("Height", -1));
    QVERIFY2(frei.contains(r), qPrintable(QLatin1StringView(knoten) + ": " + text(r)));
  }
  SetzeUhr(QDateTime());
  qputenv("XDG_CONFIG_HOME", alt);
}

// Another computer holds the calendar: the user is told who since when and chooses.
void TestZfMain::sperreBeimOeffnen_data() {
  QTest::addColumn<int>("wahl");
  QTest::newRow("schreibgeschützt") << 0;
  QTest::newRow("trotzdem") << 1;
  QTest::newRow("abbrechen") << 2;
}

void TestZfMain::sperreBeimOeffnen() {
  QFETCH(int, wahl);
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("eins"));
  f.Klick("bbt_DBClose");
  const QString kal = f.Pfad(QStringLiteral("a.db"));
  QVERIFY(!QFileInfo::exists(kal + ".lock"));
  FremdeSperre(kal);
  const QByteArray sperre = Pruefsumme(kal + ".lock");
  const QByteArray vorher = Pruefsumme(kal);
  f.sink.Leeren();
  f.sink.NaechsteWahl(wahl);
  f.dialoge.NaechsteDatei(kal);
  f.Klick("bbt_DBOpen");
  QCOMPARE(f.sink.meldungen.size(), 1);
  QVERIFY2(f.sink.meldungen[0].text.startsWith("Der Kalender „a.db“ ist seit ") &&
               f.sink.meldungen[0].text.contains(
                   "auf dem Rechner „laptop“ mit zeitfalke (Prozess 4711) zum Schreiben geöffnet."),
           qPrintable(f.sink.meldungen[0].text));
  if (wahl == 2) {
    QVERIFY(!f.mod->kalConn().isOpen());
    QCOMPARE(f.Status(), QStringLiteral("Kalender: nicht geöffnet, 0 Einträge."));
    QCOMPARE(Pruefsumme(kal + ".lock"), sperre);
    return;
  }
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("eins"));
  if (wahl == 1) {
    // Taken over: ours now, and writing works.
    TKalenderSperre fremd(kal);
    QCOMPARE(fremd.Nimm(), TKalenderSperre::TErgebnis::Belegt);
    QCOMPARE(fremd.Inhaber().pid, qint64(QCoreApplication::applicationPid()));
    QCOMPARE(f.w->windowTitle(), QStringLiteral("Zeitfalke"));
    f.Editor()->moveCursor(QTextCursor::End);
    f.Tippe(QStringLiteral(" zwei"));
    f.Klick("bbt_SaveEntry");
    QCOMPARE(f.Db("a.db", "SELECT EREIGNIS FROM TAGEBUCH"), QStringList{"eins zwei"});
    return;
  }
  // Read-only: everything shown, nothing written, not by any way in.
  QCOMPARE(f.w->windowTitle(), QStringLiteral("Zeitfalke — schreibgeschützt"));
  QVERIFY2(f.Status().endsWith(" (schreibgeschützt)"), qPrintable(f.Status()));
  QVERIFY(f.Editor()->isReadOnly());
  for (const char* n : {"bbt_AddEntry", "bbt_SaveEntry", "bbt_DelEntry", "chb_Kategorie"})
    QVERIFY2(!f.Teil(n)->isEnabled(), n);
  QVERIFY(!Aktiv(*f.w).contains("acliImportDB"));
  for (const char* n : {"acliExportDB", "acliFindDB", "acliKontakte", "acliFeiertage"})
    QVERIFY2(Aktiv(*f.w).contains(n), n);
  f.Tippe(QStringLiteral("xyz"));
  f.VerlasseEditor();
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("eins"));
  f.w->bbt_AddEntryClick();
  f.w->bbt_SaveEntryClick();
  f.w->acliCloseDBExecute();
  QCOMPARE(Pruefsumme(kal), vorher);
  QCOMPARE(Pruefsumme(kal + ".lock"), sperre);
  QVERIFY(!QFileInfo::exists(kal + "-journal"));
}

// Window and command-line tool on one file: while the window has it open, the tool's writes
// stop; once it is closed, they go through.
void TestZfMain::fensterSperrtKommandozeile() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  const QString kal = f.Pfad(QStringLiteral("a.db"));
  const auto eintrag = [&] {
    QProcess p;
    p.start(QStringLiteral(ZF_CLI), {QStringLiteral("eintrag"), kal, QStringLiteral("2024-05-02"),
                                     QStringLiteral("1"), QStringLiteral("von draussen")});
    p.waitForFinished(ZF_GEDULD_MS);
    return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
  };
  const auto [code, fehler] = eintrag();
  QCOMPARE(code, 1);
  QVERIFY2(fehler.contains("auf diesem Rechner") && fehler.contains("Es wurde nichts geändert."),
           qPrintable(fehler));
  QCOMPARE(f.Db("a.db", "SELECT count(*) FROM TAGEBUCH"), QStringList{"0"});
  f.Klick("bbt_DBClose");
  QVERIFY(!QFileInfo::exists(kal + ".lock"));
  QCOMPARE(eintrag().first, 0);
  QCOMPARE(f.Db("a.db", "SELECT EREIGNIS FROM TAGEBUCH"), QStringList{"von draussen"});
}

// The window and the tool write at once, round after round (the tool told to write beside the
// open window): every entry the window reports saved is in the file once at the index it
// shows, every one the tool reports is at the index it printed, and a failure on either side
// left nothing. ZF_RUNDEN sets the rounds for the long run.
void TestZfMain::fensterNebenWerkzeug() {
  const int runden =
      qEnvironmentVariableIsSet("ZF_RUNDEN") ? qEnvironmentVariableIntValue("ZF_RUNDEN") : 25;
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  const QString kal = f.Pfad(QStringLiteral("a.db"));
  const auto anzahl = [&f](const QString& text) {
    return f.Db("a.db", "SELECT count(*) FROM TAGEBUCH WHERE EREIGNIS = '" + text + "'")[0].toInt();
  };
  const auto textBei = [&f](const QString& index) {
    return f.Db("a.db", "SELECT EREIGNIS FROM TAGEBUCH WHERE TAGINDEX = " + index);
  };
  // Only failures to write may be reported; anything else is a fault of its own.
  const auto fehlschlaege = [&f] {
    for (const auto& m : f.sink.meldungen)
      if (m.art != TMeldungArt::Fehler) qFatal("unexpected message: %s", qPrintable(m.text));
    const auto n = f.sink.meldungen.size();
    f.sink.Leeren();
    return n;
  };
  qint64 fensterGeschrieben = 0, fensterGescheitert = 0, werkzeugGescheitert = 0;
  for (int r = 1; r <= runden; ++r) {
    const QString e = QStringLiteral("E%1").arg(r);
    QProcess cli;
    cli.start(QStringLiteral(ZF_CLI), {QStringLiteral("eintrag"), kal, QStringLiteral("2024-05-02"),
                                       QStringLiteral("1"), e, QStringLiteral("--trotzdem")});
    QVERIFY(cli.waitForStarted(ZF_GEDULD_MS));
    // The window writes until the tool is done, so that its writes fall into the tool's run.
    int n = 0;
    do {
      const QString w = QStringLiteral("W%1-%2").arg(r).arg(++n);
      f.Klick("bbt_AddEntry");
      if (fehlschlaege()) {
        ++fensterGescheitert;
        continue;
      }
      f.Editor()->setFocus(Qt::MouseFocusReason);
      f.Editor()->selectAll();
      TastenText(f.Editor(), w);
      f.VerlasseEditor();
      while (fehlschlaege()) {
        // Reported failed: not in the file. Kept in the editor, it is saved again.
        QCOMPARE(anzahl(w), 0);
        ++fensterGescheitert;
        f.Klick("bbt_SaveEntry");
      }
      QVERIFY(!f.w->MemoGeaendert());
      ++fensterGeschrieben;
      QCOMPARE(anzahl(w), 1);
      QCOMPARE(textBei(f.Eintrag().section(QStringLiteral("Index: "), 1)), QStringList{w});
    } while (!cli.waitForFinished(0));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    if (cli.exitCode() == 0) {
      QCOMPARE(anzahl(e), 1);
      QCOMPARE(textBei(QString::fromUtf8(cli.readAllStandardOutput()).trimmed()), QStringList{e});
    } else {
      QCOMPARE(anzahl(e), 0);
      ++werkzeugGescheitert;
    }
  }
  QCOMPARE(f.Db("a.db", "PRAGMA integrity_check"), QStringList{"ok"});
  // Every entry the window added got its text.
  QCOMPARE(anzahl(QStringLiteral("Kalendereintrag")), 0);
  qInfo("%d Runden: Fenster %lld geschrieben, %lld gescheitert; Werkzeug %lld gescheitert", runden,
        fensterGeschrieben, fensterGescheitert, werkzeugGescheitert);
}

// The lock is removed (given back elsewhere) or replaced by the other computer's while the
// calendar is open: taken again silently, or the user is asked anew.
void TestZfMain::sperreVerloren() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  const QString kal = f.Pfad(QStringLiteral("a.db"));
  QFile::remove(kal + ".lock");
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(kal + ".lock"), ZF_GEDULD_MS);
  QVERIFY(!f.w->NurLesen());
  f.sink.Leeren();
  f.sink.NaechsteWahl(0);
  FremdeSperre(kal);
  QTRY_VERIFY_WITH_TIMEOUT(f.w->NurLesen(), ZF_GEDULD_MS);
  QCOMPARE(f.sink.meldungen.size(), 1);
  QVERIFY(f.sink.meldungen[0].text.contains("auf dem Rechner „laptop“"));
  QVERIFY(f.Editor()->isReadOnly());
  QVERIFY(f.Status().endsWith(" (schreibgeschützt)"));
  // The other computer's lock stays when the calendar is closed here.
  f.Klick("bbt_DBClose");
  QVERIFY(QFile(kal + ".lock").exists());
}

// A sync client renames the other computer's version over the open calendar. The window
// shows the new state; text typed meanwhile is never lost: stored into its entry when that
// is unchanged there, else as an entry of its own, and the user is told.
void TestZfMain::ersetztWaehrendOffen_data() {
  QTest::addColumn<QString>("dort");
  QTest::addColumn<QString>("getippt");
  QTest::addColumn<QStringList>("danach");
  QTest::addColumn<QString>("meldung");
  const QString neu = "UPDATE TAGEBUCH SET EREIGNIS = 'dort geändert' WHERE TAGINDEX = 1";
  const QString dazu = "INSERT INTO TAGEBUCH VALUES(2,'2024-05-01',3,'dort dazu')";
  QTest::newRow("ohne getippten Text") << neu << "" << QStringList{"1|1|dort geändert"} << "";
  QTest::newRow("Eintrag dort geändert")
      << neu << " hier" << QStringList{"1|1|dort geändert", "2|1|eins hier"}
      << "Der Eintrag wurde inzwischen anderswo geändert; Ihr Text wurde als neuer Eintrag "
         "gespeichert.";
  QTest::newRow("Eintrag dort gelöscht")
      << "DELETE FROM TAGEBUCH"
      << " hier" << QStringList{"1|1|eins hier"}
      << "Der Eintrag wurde inzwischen anderswo geändert; Ihr Text wurde als neuer Eintrag "
         "gespeichert.";
  QTest::newRow("Eintrag dort gleich")
      << dazu << " hier" << QStringList{"1|1|eins hier", "2|3|dort dazu"} << "";
}

void TestZfMain::ersetztWaehrendOffen() {
  QFETCH(QString, dort);
  QFETCH(QString, getippt);
  QFETCH(QStringList, danach);
  QFETCH(QString, meldung);
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("eins"));
  f.VerlasseEditor();
  const QString kal = f.Pfad(QStringLiteral("a.db"));
  const QStringList hier = f.Db("a.db", "SELECT TAGINDEX, KATEGORIE, EREIGNIS FROM TAGEBUCH");
  QCOMPARE(hier, QStringList{"1|1|eins"});
  if (!getippt.isEmpty()) {
    f.Editor()->moveCursor(QTextCursor::End);
    f.Tippe(getippt);
  }
  QVERIFY(QFile::copy(kal, f.Pfad("dort.db")));
  QCOMPARE(Fremd(f.Pfad("dort.db"), {dort}), QString());
  f.sink.Leeren();
  QVERIFY(::rename(QFile::encodeName(f.Pfad("dort.db")).constData(),
                   QFile::encodeName(kal).constData()) == 0);
  // Seen by the watch on the folder, without a click.
  QTRY_COMPARE_WITH_TIMEOUT(
      f.Db("a.db", "SELECT TAGINDEX, KATEGORIE, EREIGNIS FROM TAGEBUCH ORDER BY 1"), danach,
      ZF_GEDULD_MS);
  if (getippt.isEmpty())
    QTRY_COMPARE_WITH_TIMEOUT(f.Editor()->toPlainText(), QStringLiteral("dort geändert"),
                              ZF_GEDULD_MS);
  QVERIFY(!f.w->MemoGeaendert());
  QCOMPARE(f.sink.Texte(TMeldungArt::Info),
           meldung.isEmpty() ? QStringList{} : QStringList{meldung});
  QVERIFY(f.w->statusBar()->currentMessage().contains("anderswo geändert"));
  // The state the window still read is kept as a backup.
  const QList<TSicherung> s = ListeSicherungen(kal);
  QVERIFY(!s.isEmpty());
  QCOMPARE(Zeilen(s[0].datei, "SELECT TAGINDEX, KATEGORIE, EREIGNIS FROM TAGEBUCH"), hier);
  QCOMPARE(s[0].anlass, TSicherungsAnlass::VonAussenErsetzt);
  // And the window goes on writing into the new file.
  f.Klick("bbt_AddEntry");
  QCOMPARE(f.Db("a.db", "SELECT count(*) FROM TAGEBUCH"),
           QStringList{QString::number(danach.size() + 1)});
}

// Conflict copies beside the calendar are offered at open and merged on request; the copies
// then lie with the backups.
void TestZfMain::konfliktkopien() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("eins"));
  f.Klick("bbt_DBClose");
  const QString kal = f.Pfad(QStringLiteral("a.db"));
  const QString kopie = f.Pfad(QStringLiteral("a (conflicted copy 2024-05-01).db"));
  QVERIFY(QFile::copy(kal, kopie));
  QCOMPARE(Fremd(kopie, {"INSERT INTO TAGEBUCH VALUES(2,'2024-05-01',4,'auf dem Laptop')"}),
           QString());

  // "Später": nothing changes.
  f.sink.NaechsteWahl(1);
  f.dialoge.NaechsteDatei(kal);
  f.Klick("bbt_DBOpen");
  QCOMPARE(f.sink.meldungen.size(), 1);
  QVERIFY(f.sink.meldungen[0].text.contains("  a (conflicted copy 2024-05-01).db"));
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 1 von 1, Index: 1"));
  QVERIFY(QFileInfo::exists(kopie));
  f.Klick("bbt_DBClose");
  // Written elsewhere since its last copy (a row added and taken away again): the merge makes a
  // copy of its own.
  QCOMPARE(Fremd(kal, {"INSERT INTO TAGEBUCH VALUES(9,'2024-05-02',1,'x')",
                       "DELETE FROM TAGEBUCH WHERE TAGINDEX = 9"}),
           QString());

  f.sink.Leeren();
  f.sink.NaechsteWahl(0);
  f.dialoge.NaechsteDatei(kal);
  f.Klick("bbt_DBOpen");
  QCOMPARE(f.Db("a.db", "SELECT TAGINDEX, EREIGNIS FROM TAGEBUCH ORDER BY 1"),
           (QStringList{"1|eins", "2|auf dem Laptop"}));
  QCOMPARE(f.Eintrag(), QStringLiteral("Eintrag 1 von 2, Index: 1"));
  QVERIFY(!QFileInfo::exists(kopie));
  const QStringList info = f.sink.Texte(TMeldungArt::Info);
  QCOMPARE(info.size(), 1);
  QVERIFY2(info[0].startsWith("Aus „a (conflicted copy 2024-05-01).db“ übernommen: 1 Einträge "
                              "und 0 Kontakte."),
           qPrintable(info[0]));
  QVERIFY(
      QFileInfo::exists(SicherungsOrdner(kal) + "/konflikt-" +
                        QDateTime(MAI1, QTime(13, 45)).toUTC().toString("yyyy-MM-dd_HH-mm-ss-zzz") +
                        "-a (conflicted copy 2024-05-01).db"));
  // Backed up before the merge.
  QCOMPARE(Zeilen(ListeSicherungen(kal).value(0).datei, "SELECT count(*) FROM TAGEBUCH"),
           QStringList{"1"});
  QCOMPARE(ListeSicherungen(kal).value(0).anlass, TSicherungsAnlass::Zusammenfuehren);
}

// The search and contacts dialogs work on connections of their own while the window's stays
// open. Afterwards the window shows what a fresh open shows: whatever the dialog or another
// program wrote meanwhile, or the file renamed over the calendar; a dialog after which nothing
// changed leaves the connection as it was.
void TestZfMain::nachDialog_data() {
  QTest::addColumn<bool>("kontakte");
  QTest::addColumn<QString>("waehrend");
  QTest::addColumn<QString>("status");
  const QString dazu = "INSERT INTO TAGEBUCH VALUES(2,'2024-05-01',22,'Jahrestag')";
  const QString einer = "Kalender: a.db, 1 Einträge.", zwei = "Kalender: a.db, 2 Einträge.";
  for (const bool kontakte : {false, true}) {
    const char* d = kontakte ? "Kontakte" : "Suche";
    QTest::addRow("%s, nichts geändert", d) << kontakte << "" << einer;
    QTest::addRow("%s, anderswo geschrieben", d) << kontakte << dazu << zwei;
    QTest::addRow("%s, anderswo gelöscht", d) << kontakte << "DELETE FROM TAGEBUCH"
                                              << "Kalender: a.db, 0 Einträge.";
    QTest::addRow("%s, Kontakt dazu", d)
        << kontakte << "INSERT INTO KONTAKTE (KONINDEX, KNAME, KKATEG) VALUES (1, 'Weiß', 1)"
        << einer;
    QTest::addRow("%s, Datei ersetzt", d) << kontakte << "ersetzt:" + dazu << zwei;
  }
}

void TestZfMain::nachDialog() {
  QFETCH(bool, kontakte);
  QFETCH(QString, waehrend);
  QFETCH(QString, status);
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("eins"));
  f.VerlasseEditor();
  const QString kal = f.Pfad(QStringLiteral("a.db"));
  const quint64 generation = Tkdmod::Generation(f.mod->kalConn());
  const bool ersetzt = waehrend.startsWith("ersetzt:");
  bool ruht = false;
  const auto imDialog = [&] {
    ruht = f.mod->kalConn().isOpen() && !Tkdmod::InTransaktion(f.mod->kalConn());
    if (ersetzt) {
      QFile::copy(kal, f.Pfad("dort.db"));
      QCOMPARE(Fremd(f.Pfad("dort.db"), {waehrend.mid(8)}), QString());
      ::rename(QFile::encodeName(f.Pfad("dort.db")).constData(),
               QFile::encodeName(kal).constData());
    } else if (!waehrend.isEmpty()) {
      QCOMPARE(Fremd(kal, {waehrend}), QString());
    }
  };
  if (kontakte)
    f.w->ZeigeKontakte = imDialog;
  else
    f.w->ZeigeSuchen = [&] {
      imDialog();
      return TzfMainForm::TSuchTreffer{};
    };
  f.Klick(kontakte ? "bbt_Kontakte" : "bbt_Suchen");
  QVERIFY(ruht);
  QCOMPARE(f.Status(), status);
  QCOMPARE(Tkdmod::Generation(f.mod->kalConn()) == generation, !ersetzt);
  const QStringList gezeigt{f.Status(), f.Eintrag(), f.Editor()->toPlainText(), f.Feiertag()};
  // Nothing is read again when the file is looked at next.
  QVERIFY(!f.w->PruefeAussen());
  f.Klick("bbt_DBClose");
  f.dialoge.NaechsteDatei(kal);
  f.Klick("bbt_DBOpen");
  QCOMPARE((QStringList{f.Status(), f.Eintrag(), f.Editor()->toPlainText(), f.Feiertag()}),
           gezeigt);
  QVERIFY(f.sink.Texte(TMeldungArt::Fehler).isEmpty());
}

// Once its check has passed, a calendar opened for writing gets the program's own indexes;
// one opened read-only stays byte for byte as it was.
void TestZfMain::zusatzIndexe() {
  const QString namen = "SELECT name FROM sqlite_master WHERE name LIKE 'ZF%' ORDER BY 1";
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("eins"));
  f.Klick("bbt_DBClose");
  // The copy made on leaving reads beside the window; at the lowest priority, on a busy machine
  // it may hold its read lock longer than a writer waits.
  f.w->Sicherungen().WarteAufAlle();
  const QString kal = f.Pfad(QStringLiteral("a.db"));
  QVERIFY(f.Db("a.db", namen).isEmpty() ||
          f.Db("a.db", namen) == QStringList({"ZF_TAGEBUCH_DATUM", "ZF_TAGEBUCH_KATEGORIE"}));
  QCOMPARE(Fremd(kal, {"DROP INDEX IF EXISTS ZF_TAGEBUCH_DATUM",
                       "DROP INDEX IF EXISTS ZF_TAGEBUCH_KATEGORIE",
                       "INSERT INTO TAGEBUCH VALUES(9, '1990-05-01', 22, 'Jahrestag')"}),
           QString());

  FremdeSperre(kal);
  const QByteArray vorher = Pruefsumme(kal);
  f.sink.NaechsteWahl(0);
  f.dialoge.NaechsteDatei(kal);
  f.Klick("bbt_DBOpen");
  QVERIFY(f.Status().endsWith(" (schreibgeschützt)"));
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("eins"));
  // Once the check has ended, a file opened for writing would have its indexes.
  QTRY_VERIFY_WITH_TIMEOUT(f.w->Geprueft(), ZF_GEDULD_MS);
  QCOMPARE(Pruefsumme(kal), vorher);
  QVERIFY(f.Db("a.db", namen).isEmpty());
  f.Klick("bbt_DBClose");
  QVERIFY(QFile::remove(kal + ".lock"));

  f.dialoge.NaechsteDatei(kal);
  f.Klick("bbt_DBOpen");
  QTRY_COMPARE_WITH_TIMEOUT(f.Db("a.db", namen),
                            QStringList({"ZF_TAGEBUCH_DATUM", "ZF_TAGEBUCH_KATEGORIE"}),
                            ZF_GEDULD_MS);
  // From now on only the private days' dates are kept; the day shows its own as before.
  QTRY_VERIFY_WITH_TIMEOUT(f.w->Datum().FTageNurDaten(), ZF_GEDULD_MS);
  QVERIFY(f.Feiertag().contains(QStringLiteral("Jahrestag (1990).")));
  // Nothing to reload for the window, and it goes on as before.
  QVERIFY(!f.w->PruefeAussen());
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("eins"));
  f.Klick("bbt_AddEntry");
  QCOMPARE(f.Db("a.db", "SELECT count(*) FROM TAGEBUCH WHERE DATUM = '2024-05-01'"),
           QStringList{"2"});
  QCOMPARE(f.Db("a.db", "PRAGMA integrity_check"), QStringList{"ok"});
}

// ---------------------------------------------------------------- long jobs

void TestZfMain::importAbbrechen_data() {
  QTest::addColumn<QString>("schritt");
  QTest::addColumn<QString>("meldung");
  QTest::addColumn<int>("neueSicherungen");
  QTest::newRow("the backup before it") << QStringLiteral("Der Kalender wird gesichert …")
                                        << QStringLiteral(
                                               "Die Sicherung wurde abgebrochen; es "
                                               "wurde nichts geändert.")
                                        << 0;
  QTest::newRow("the import") << QStringLiteral("Der Kalender wird importiert …")
                              << QStringLiteral(
                                     "Der Import wurde abgebrochen; der Kalender ist "
                                     "unverändert.")
                              << 1;
}

// "Abbrechen" in the progress dialog, clicked as a user does: the calendar keeps every byte
// and is shown as it was; a later import goes through.
void TestZfMain::importAbbrechen() {
  QFETCH(QString, schritt);
  QFETCH(QString, meldung);
  QFETCH(int, neueSicherungen);
  const QByteArray alt = qgetenv("XDG_DATA_HOME");
  TFenster f;
  qputenv("XDG_DATA_HOME", f.Pfad(QStringLiteral("daten")).toUtf8());
  const QString kal = f.Pfad(QStringLiteral("a.db"));
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("eins"));
  f.VerlasseEditor();
  optionen->setExportVerz(f.Pfad(QString()));
  f.dialoge.NaechsteDatei(f.Pfad(QStringLiteral("d.sql")));
  f.Klick("bbt_DBExport");
  f.Klick("bbt_AddEntry");
  f.Tippe(QStringLiteral("zwei"));
  f.VerlasseEditor();
  const QByteArray vorher = Pruefsumme(kal);
  const qsizetype sicherungen = ListeSicherungen(kal).size();
  f.sink.Leeren();
  {
    TFortschrittsKlick klick(schritt);
    f.sink.NaechsteAntwort(true);
    f.dialoge.NaechsteDatei(f.Pfad(QStringLiteral("d.sql")));
    f.Klick("bbt_DBImport");
    QVERIFY(klick.gesehen);
    QCOMPARE(klick.eltern, f.w.get());
    QCOMPARE(klick.modalitaet, Qt::WindowModal);
    QCOMPARE(klick.knopf, QStringLiteral("Abbrechen"));
  }
  QCOMPARE(f.sink.Texte(TMeldungArt::Info), QStringList{meldung});
  QVERIFY(f.sink.Texte(TMeldungArt::Fehler).isEmpty());
  QCOMPARE(Pruefsumme(kal), vorher);
  QCOMPARE(ListeSicherungen(kal).size(), sicherungen + neueSicherungen);
  QCOMPARE(f.Status(), QStringLiteral("Kalender: a.db, 2 Einträge."));
  QVERIFY(!f.w->Arbeitet());

  f.sink.Leeren();
  f.sink.NaechsteAntwort(true);
  f.dialoge.NaechsteDatei(f.Pfad(QStringLiteral("d.sql")));
  f.Klick("bbt_DBImport");
  QCOMPARE(f.sink.Texte(TMeldungArt::Info),
           QStringList{QStringLiteral("Der Kalender wurde erfolgreich importiert.")});
  QCOMPARE(f.Status(), QStringLiteral("Kalender: a.db, 1 Einträge."));
  qputenv("XDG_DATA_HOME", alt);
}

void TestZfMain::exportAbbrechen() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("eins"));
  f.VerlasseEditor();
  optionen->setExportVerz(f.Pfad(QString()));
  const QStringList vorher = QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden);
  f.sink.Leeren();
  {
    TFortschrittsKlick klick(QStringLiteral("Der Kalender wird exportiert …"));
    f.dialoge.NaechsteDatei(f.Pfad(QStringLiteral("d.sql")));
    f.Klick("bbt_DBExport");
    QVERIFY(klick.gesehen);
  }
  QCOMPARE(f.sink.Texte(TMeldungArt::Info),
           QStringList{"Der Export wurde abgebrochen; es wurde keine Datei angelegt."});
  QVERIFY(f.sink.Texte(TMeldungArt::Fehler).isEmpty());
  QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden), vorher);
}

// A failed export of a damaged calendar opened read-only: the progress dialog is gone before
// the error box, and the error says why.
void TestZfMain::exportBeschaedigt() {
  const QByteArray alt = qgetenv("XDG_DATA_HOME");
  TFenster f;
  qputenv("XDG_DATA_HOME", f.Pfad(QStringLiteral("daten")).toUtf8());
  const QString kal = f.Pfad(QStringLiteral("a.db"));
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("heil"));
  f.VerlasseEditor();
  f.w->findChild<QAction*>(QStringLiteral("acliCloseDB"))->trigger();
  // The copy made at close runs in the background: damaged under it, that copy would fail.
  f.w->Sicherungen().WarteAufAlle();
  // The contacts, which the dump reads after the day entries were shown.
  BeschaedigeSeite(kal, QStringLiteral("KONTAKTE"));
  f.dialoge.NaechsteDatei(kal);
  f.Klick("bbt_DBOpen");
  QTRY_VERIFY_WITH_TIMEOUT(!f.sink.meldungen.isEmpty(), ZF_GEDULD_MS);
  QStringList texte;
  for (const auto& m : f.sink.meldungen) texte << m.text;
  QVERIFY2(
      f.Status() == QStringLiteral("Kalender: a.db, 1 Einträge. Beschädigt, schreibgeschützt."),
      qPrintable(f.Status() + u'\n' + texte.join(u'\n')));
  f.sink.Leeren();

  // Notes which progress dialogs are on screen when a message comes.
  struct TSichtSink final : TMeldungSink {
    TMeldungSink* weiter;
    QStringList sichtbar;
    bool Zeige(TMeldungArt art, const QString& titel, const QString& text) override {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("dlgFortschritt") && w->isVisible()) sichtbar << text;
      return weiter->Zeige(art, titel, text);
    }
  } sicht;
  sicht.weiter = &f.sink;
  setMeldungSink(&sicht);
  optionen->setExportVerz(f.Pfad(QString()));
  {
    TFortschrittsKlick klick(QStringLiteral("Der Kalender wird exportiert …"), false);
    f.dialoge.NaechsteDatei(f.Pfad(QStringLiteral("d.sql")));
    f.Klick("bbt_DBExport");
    QVERIFY(klick.gesehen);
  }
  setMeldungSink(&f.sink);
  const QStringList fehler = f.sink.Texte(TMeldungArt::Fehler);
  QCOMPARE(fehler.size(), 1);
  const QString praefix = QStringLiteral("Fehler beim Exportieren des Kalenders.\r\n");
  QVERIFY2(fehler[0].startsWith(praefix) && fehler[0].size() > praefix.size(),
           qPrintable(fehler[0]));
  QCOMPARE(sicht.sichtbar, QStringList());
  QVERIFY(!QFile::exists(f.Pfad(QStringLiteral("d.sql"))));
  qputenv("XDG_DATA_HOME", alt);
}

// What arrives while a job runs on the window's connection waits for its end: a change from
// outside, a calendar sent by a second start.
void TestZfMain::waehrendEinerArbeit() {
  TFenster f;
  f.Neu(QStringLiteral("b.db"));
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("eins"));
  f.VerlasseEditor();
  optionen->setExportVerz(f.Pfad(QString()));
  QCOMPARE(Fremd(f.Pfad(QStringLiteral("a.db")),
                 {QStringLiteral("INSERT INTO TAGEBUCH VALUES(9,'2024-05-02',2,'von aussen')")}),
           QString());
  bool aussen = true, offen = false;
  QString kalender;
  f.sink.Leeren();
  {
    TWaehrendArbeit waehrend(f.w.get(), [&] {
      aussen = f.w->PruefeAussen();
      f.w->OeffneVonAussen(f.Pfad(QStringLiteral("b.db")));
      kalender = optionen->DatenbankName();
      offen = f.mod->kalConn().isOpen();
    });
    f.dialoge.NaechsteDatei(f.Pfad(QStringLiteral("a.sql")));
    f.Klick("bbt_DBExport");
    QVERIFY(waehrend.lief);
  }
  QVERIFY(!aussen);
  QCOMPARE(kalender, QStringLiteral("a.db"));
  QVERIFY(offen);
  QCOMPARE(f.sink.Texte(TMeldungArt::Info),
           QStringList{QStringLiteral("Der Kalender wurde erfolgreich exportiert.")});
  QVERIFY(Lies(f.Pfad(QStringLiteral("a.sql"))).contains("'von aussen'"));
  // Afterwards the calendar sent is opened.
  QTRY_COMPARE_WITH_TIMEOUT(optionen->DatenbankName(), QStringLiteral("b.db"), ZF_GEDULD_MS);
  QCOMPARE(f.Status(), QStringLiteral("Kalender: b.db, 0 Einträge."));
}

// Closing during a job: the job ends whole, then the window closes.
void TestZfMain::schliessenWartetAufArbeit() {
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("eins"));
  f.VerlasseEditor();
  optionen->setExportVerz(f.Pfad(QString()));
  bool zu = true, sichtbar = false, offen = false;
  f.sink.Leeren();
  {
    TWaehrendArbeit waehrend(f.w.get(), [&] {
      zu = f.w->close();
      sichtbar = f.w->isVisible();
      offen = f.mod->kalConn().isOpen();
    });
    f.dialoge.NaechsteDatei(f.Pfad(QStringLiteral("a.sql")));
    f.Klick("bbt_DBExport");
    QVERIFY(waehrend.lief);
  }
  QVERIFY(!zu);
  QVERIFY(sichtbar);
  QVERIFY(offen);
  QCOMPARE(f.sink.Texte(TMeldungArt::Info),
           QStringList{QStringLiteral("Der Kalender wurde erfolgreich exportiert.")});
  QVERIFY(Lies(f.Pfad(QStringLiteral("a.sql"))).contains("eins"));
  QTRY_VERIFY_WITH_TIMEOUT(!f.w->isVisible(), ZF_GEDULD_MS);
  QVERIFY(!f.mod->kalConn().isOpen());
}

// Stopped, the window's indexes are rolled back without a word and come at the next open.
void TestZfMain::zusatzIndexeAbbrechen() {
  const QString namen = "SELECT name FROM sqlite_master WHERE name LIKE 'ZF%' ORDER BY 1";
  TFenster f;
  f.Neu(QStringLiteral("a.db"));
  f.Tippe(QStringLiteral("eins"));
  f.Klick("bbt_DBClose");
  f.w->Sicherungen().WarteAufAlle();  // its read lock, as in zusatzIndexe
  const QString kal = f.Pfad(QStringLiteral("a.db"));
  QCOMPARE(Fremd(kal, {"DROP INDEX IF EXISTS ZF_TAGEBUCH_DATUM",
                       "DROP INDEX IF EXISTS ZF_TAGEBUCH_KATEGORIE"}),
           QString());
  const QByteArray vorher = Pruefsumme(kal);
  f.sink.Leeren();
  {
    TFortschrittsKlick klick(QStringLiteral("Der Kalender wird für schnelles Lesen vorbereitet …"));
    f.dialoge.NaechsteDatei(kal);
    f.Klick("bbt_DBOpen");
    QTRY_VERIFY_WITH_TIMEOUT(klick.gesehen, ZF_GEDULD_MS);
    QCOMPARE(klick.eltern, f.w.get());
    QCOMPARE(klick.knopf, QStringLiteral("Abbrechen"));
    QTRY_VERIFY_WITH_TIMEOUT(!f.w->Arbeitet(), ZF_GEDULD_MS);
  }
  QVERIFY(f.Db("a.db", namen).isEmpty());
  QCOMPARE(Pruefsumme(kal), vorher);
  QVERIFY(f.sink.meldungen.isEmpty());
  QCOMPARE(f.Editor()->toPlainText(), QStringLiteral("eins"));
  f.Klick("bbt_DBClose");
  f.dialoge.NaechsteDatei(kal);
  f.Klick("bbt_DBOpen");
  QTRY_COMPARE_WITH_TIMEOUT(f.Db("a.db", namen),
                            QStringList({"ZF_TAGEBUCH_DATUM", "ZF_TAGEBUCH_KATEGORIE"}),
                            ZF_GEDULD_MS);
}

QTEST_MAIN(TestZfMain)

#include "test_zfmain.moc"
