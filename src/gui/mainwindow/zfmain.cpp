/*
 * The program's main window: a month panel, a day-entry editor with a category box, a holiday
 * label and the commands as actions, menus and buttons. Per-calendar work (lock, outside watch,
 * whole-file check, write policy) goes to a lazily made `TKalenderSitzung`; entries and days go
 * through `speicher_`. Long jobs are counted in `laufendeArbeiten_`. While one runs, a close, an
 * outside change or a calendar sent by a second start only sets a flag, and `NachArbeit` takes
 * these up later from the event loop. An edited entry is tracked by `MemoGeaendert_` and stored on
 * focus loss or through `NachSicherung` before any command.
 */
#include "gui/mainwindow/zfmain.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "core/backup/sicherung.h"
#include "core/calendarfile/kalenderdatei.h"
#include "core/calendarfile/sqldump.h"
#include "core/dates/datumclass.h"
#include "core/kalender/kaldatmod.h"
#include "core/kalender/verschluesselung.h"
#include "core/krypto/kryptovfs.h"
#include "core/krypto/schluesselbund.h"
#include "core/search/textindex.h"
#include "core/settings/arbeitsspeicher.h"
#include "core/settings/fortschritt.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"
#include "core/settings/programmtexte.h"
#include "core/settings/propstorage.h"
#include "core/settings/textformen.h"
#include "core/store/privatetage.h"
#include "core/sync/zusammenfuehren.h"
#include "gui/common/bilder.h"
#include "gui/common/dateidialoge.h"
#include "gui/common/farben.h"
#include "gui/common/formzustand.h"
#include "gui/common/fortschrittsdialog.h"
#include "gui/common/meldungbox.h"
#include "gui/common/radsperre.h"
#include "gui/common/rechtschreibung.h"
#include "gui/dialogs/dlgausgabe.h"
#include "gui/dialogs/dlgpasswort.h"
#include "gui/dialogs/eintragsdruck.h"
#include "gui/mainwindow/einzelstart.h"
#include "gui/panel/dzeitfalke.h"
#include "ui_zfmain.h"

// Keeps the holiday label's text inside the label: what does not fit ends in "…". The whole
// text is the label's tooltip, from which every resize shortens anew.
class TFeiertagsKuerzer final : public QObject {
 public:
  // Parented to the label, so it goes with it. The filter makes every resize shorten the text anew
  // from the full text kept in the tooltip.
  explicit TFeiertagsKuerzer(QLabel* label) : QObject(label), label_(label) {
    label_->installEventFilter(this);
  }
  void Kuerze();

 protected:
  // Returns false so the label still handles its own resize.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == label_ && e->type() == QEvent::Resize) Kuerze();
    return false;
  }

 private:
  QLabel* label_;
};

// Wraps each paragraph of the tooltip text at the label's content width and collects the lines.
// When no line is too wide and the count fits the height, the full text is shown. Otherwise the
// overflow is folded into the last visible line and elided there, and every line is elided to the
// width.
void TFeiertagsKuerzer::Kuerze() {
  const QString text = label_->toolTip();
  const QRect r = label_->contentsRect();
  const QFontMetrics fm(label_->font());
  // At least one line, even when the label is lower than one line spacing. Example: height 40,
  // spacing 15 gives 2 lines.
  const int zeilenMax = std::max(1, r.height() / fm.lineSpacing());
  QStringList zeilen;
  bool zuBreit = false;
  for (const QString& absatz : text.split(QLatin1Char('\n'))) {
    QTextLayout satz(absatz, label_->font());
    QTextOption umbruch;
    umbruch.setWrapMode(QTextOption::WordWrap);
    satz.setTextOption(umbruch);
    satz.beginLayout();
    for (QTextLine z = satz.createLine(); z.isValid(); z = satz.createLine()) {
      z.setLineWidth(r.width());
      // A single word wider than the line cannot be wrapped; its natural width then exceeds the
      // line width.
      zuBreit = zuBreit || z.naturalTextWidth() > r.width();
      zeilen << absatz.mid(z.textStart(), z.textLength()).trimmed();
    }
    satz.endLayout();
  }
  if (!zuBreit && zeilen.size() <= zeilenMax) {
    label_->setText(text);
    return;
  }
  if (zeilen.size() > zeilenMax) {
    // Example: three lines fit and five were laid out. Lines three to five are joined into one
    // string, which becomes the elided last line.
    const QString rest = zeilen.mid(zeilenMax - 1).join(QLatin1Char(' '));
    zeilen.resize(zeilenMax);
    zeilen.last() = fm.elidedText(rest, Qt::ElideRight, r.width());
    // A rest that fits on the line still hides lines below it.
    if (zeilen.last() == rest)
      zeilen.last() = fm.elidedText(rest + QChar(0x2026), Qt::ElideRight, r.width());
  }
  // Second pass: a line that held a too-wide word is shortened as well.
  for (QString& z : zeilen) z = fm.elidedText(z, Qt::ElideRight, r.width());
  label_->setText(zeilen.join(QLatin1Char('\n')));
}

// `dialoge_` falls back to the window's own Qt file dialogs when none is given. Only then does
// `eigeneDialoge_` own them.
TzfMainForm::TzfMainForm(TDateiDialoge* dialoge, TMeldungSink* sink, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TzfMainForm>()), dialoge_(dialoge) {
  Tkdmod::setLangLebig(true);
  ui->setupUi(this);
  setObjectName(QStringLiteral("zfMainForm"));
  if (!dialoge_) {
    eigeneDialoge_ = std::make_unique<TQtDateiDialoge>();
    dialoge_ = eigeneDialoge_.get();
  }
  // The settings object and the message sink come first: the creation reads the one and
  // reports through the other.
  optionen_ = std::make_unique<TOptionClass>();
  optionen = optionen_.get();
  if (!sink) {
    boxSink_ = std::make_unique<TMeldungBoxSink>();
    boxSink_->setEltern(this);
    sink = boxSink_.get();
  }
  sink_ = sink;
  // The sink that was active before is kept, so the destructor can put it back.
  vorherSink_ = MeldungSink();
  setMeldungSink(sink);
  // An encrypted calendar met without its passphrase asks for it here.
  KryptoVfs::setFrage(
      [this](const QString& pfad, bool nochmal) { return FrageGeheimnis(pfad, nochmal); });
  // Everything below needs the settings object and the sink that now exist.
  FormCreate();
}

TzfMainForm::~TzfMainForm() {
  // The passphrase question must not call into a window that is going.
  KryptoVfs::setFrage({});
  // Its check ends first, and no write of the calendar object reaches its policy any more.
  sitzung_.reset();
  TextIndex::HalteBau();
  // Copies still running finish first; none may report to a window that is gone.
  if (sicherungen_) {
    // The callbacks are cleared before the reset, because running copies finish inside it and
    // could still report.
    sicherungen_->OnFehler = nullptr;
    sicherungen_->setWarten(nullptr);
    sicherungen_->setFortschritt(nullptr);
    sicherungen_.reset();
  }
  // The shared settings pointer is cleared only if it still names this window's object.
  if (optionen == optionen_.get()) optionen = nullptr;
  // The box sink goes with the window.
  if (MeldungSink() == sink_) setMeldungSink(vorherSink_);
}

// Makes a window-wide action. The tooltip falls back to the caption when `hint` is empty, but the
// status tip stays empty then. `bild` indexes the `il_Commands` pictures, and several actions
// share one.
QAction* TzfMainForm::NeueAktion(const char* name, const QString& text, const QString& hint,
                                 const QKeySequence& taste, int bild,
                                 void (TzfMainForm::*handler)()) {
  auto* a = new QAction(il_Commands(bild), text, this);
  a->setObjectName(QLatin1StringView(name));
  a->setToolTip(hint.isEmpty() ? text : hint);
  a->setStatusTip(hint);
  a->setShortcut(taste);
  a->setShortcutContext(Qt::WindowShortcut);
  addAction(a);  // shortcuts work wherever the focus is in the window
  connect(a, &QAction::triggered, this, handler);
  return a;
}

// The button mirrors its action's caption, icon, enabled state and tips, once now and again on
// every `changed`. A click triggers the action, so enabling and the handler live in one place. A
// non-empty `hint` replaces both tips.
void TzfMainForm::VerbindeKnopf(QPushButton* knopf, QAction* aktion, const QString& hint) {
  const auto uebernimm = [knopf, aktion, hint]() {
    knopf->setText(aktion->text());
    knopf->setIcon(aktion->icon());
    knopf->setEnabled(aktion->isEnabled());
    knopf->setToolTip(hint.isEmpty() ? aktion->toolTip() : hint);
    knopf->setStatusTip(hint.isEmpty() ? aktion->statusTip() : hint);
  };
  uebernimm();
  connect(aktion, &QAction::changed, knopf, uebernimm);
  connect(knopf, &QPushButton::clicked, aktion, &QAction::trigger);
}

void TzfMainForm::FormCreate() {
  setWindowIcon(ProgrammIcon());
  // Starting geometry only; the stored form state read further down may replace it.
  move(50, 50);
  resize(1221, 744);

  dzfal_ = new TDZeitfalke(this);
  dzfal_->setObjectName(QStringLiteral("dzfal"));
  // The panel reads its private days from the window's `datum_`, which the window reloads with
  // each calendar.
  dzfal_->setPrivateTage(&datum_);
  // Larger where its font needs more; the calendar column grows with it.
  dzfal_->setGrundGroesse(QSize(241, 208));
  dzfal_->setMondayFirst(true);
  ui->lay_Kalender->insertWidget(0, dzfal_, 0, Qt::AlignHCenter | Qt::AlignTop);
  connect(dzfal_, &TDZeitfalke::OnChange, this, &TzfMainForm::dzfalChange);

  const TFarben farben = Farben();
  // Holiday label in the holiday colour and bold; the shortener keeps it within its box.
  QPalette rot = ui->lab_Feiertag->palette();
  rot.setColor(QPalette::WindowText, farben.feiertag);
  ui->lab_Feiertag->setPalette(rot);
  QFont fett = ui->lab_Feiertag->font();
  fett.setBold(true);
  ui->lab_Feiertag->setFont(fett);
  feiertagsKuerzer_ = new TFeiertagsKuerzer(ui->lab_Feiertag);

  ui->mem_Tageseintrag->setFont(Schrift(QApplication::font(), 16));
  Hintergrund(ui->mem_Tageseintrag, farben.creme);
  Hintergrund(ui->chb_Kategorie, farben.creme);

  dzfal_->setDateColor(farben.tagGrund);
  dzfal_->setDateFontColor(farben.tagText);
  dzfal_->setWeekEndColor(farben.wochenendeGrund);
  dzfal_->setWeekEndFontColor(farben.wochenendeText);
  dzfal_->setHeaderColor(farben.kopfGrund);
  dzfal_->setHeaderFontColor(farben.kopfText);
  dzfal_->setMarkColor(farben.feiertag);

  // Actions, menus and buttons.
  acliOpenDB = NeueAktion("acliOpenDB", QCoreApplication::translate("zfmain", "Öffnen"),
                          QCoreApplication::translate("zfmain", "... eines Kalenders"),
                          QKeySequence(Qt::CTRL | Qt::Key_O), 0, &TzfMainForm::acliOpenDBExecute);
  acliCloseDB = NeueAktion("acliCloseDB", QCoreApplication::translate("zfmain", "Schließen"),
                           QCoreApplication::translate("zfmain", "... des Kalenders"),
                           QKeySequence(Qt::CTRL | Qt::Key_S), 1, &TzfMainForm::acliCloseDBExecute);
  acliNewDB = NeueAktion("acliNewDB", QCoreApplication::translate("zfmain", "Neu"),
                         QCoreApplication::translate("zfmain", "... anlegen eines Kalenders"),
                         QKeySequence(Qt::CTRL | Qt::Key_N), 2, &TzfMainForm::acliNewDBExecute);
  acliExportDB =
      NeueAktion("acliExportDB", QCoreApplication::translate("zfmain", "Export"),
                 QCoreApplication::translate("zfmain", "... Kalender als SQL-Dump"),
                 QKeySequence(Qt::CTRL | Qt::Key_E), 3, &TzfMainForm::acliExportDBExecute);
  acliImportDB =
      NeueAktion("acliImportDB", QCoreApplication::translate("zfmain", "Import"),
                 QCoreApplication::translate("zfmain", "... Kalender als SQL-Dump"),
                 QKeySequence(Qt::CTRL | Qt::Key_M), 4, &TzfMainForm::acliImportDBExecute);
  acliExit = NeueAktion("acliExit", QCoreApplication::translate("zfmain", "Beenden"),
                        QCoreApplication::translate("zfmain", "... des Programms"),
                        QKeySequence(Qt::CTRL | Qt::Key_Q), 5, &TzfMainForm::acliExitExecute);
  acliFindDB = NeueAktion("acliFindDB", QCoreApplication::translate("zfmain", "Suchen"),
                          QCoreApplication::translate("zfmain", "... im Kalender"),
                          QKeySequence(Qt::CTRL | Qt::Key_F), 6, &TzfMainForm::acliFindDBExecute);
  acliFeiertage =
      NeueAktion("acliFeiertage", QCoreApplication::translate("zfmain", "Feiertage"),
                 QCoreApplication::translate("zfmain", "... berechnen und anzeigen"),
                 QKeySequence(Qt::CTRL | Qt::Key_T), 7, &TzfMainForm::acliFeiertageExecute);
  acliKontakte =
      NeueAktion("acliKontakte", QCoreApplication::translate("zfmain", "Kontakte"),
                 QCoreApplication::translate("zfmain", "... anzeigen"),
                 QKeySequence(Qt::CTRL | Qt::Key_K), 8, &TzfMainForm::acliKontakteExecute);
  acliHilfe = NeueAktion("acliHilfe", QCoreApplication::translate("zfmain", "Hilfe"), QString(),
                         QKeySequence(Qt::Key_F1), 9, &TzfMainForm::acliHilfeExecute);
  acliInfo = NeueAktion("acliInfo", QCoreApplication::translate("zfmain", "Info"), QString(),
                        QKeySequence(Qt::CTRL | Qt::Key_I), 10, &TzfMainForm::acliInfoExecute);
  acliSicherungen =
      NeueAktion("acliSicherungen", QCoreApplication::translate("zfmain", "Sicherungen…"),
                 QCoreApplication::translate("zfmain", "... ansehen und wiederherstellen"),
                 QKeySequence(Qt::CTRL | Qt::Key_B), 23, &TzfMainForm::acliSicherungenExecute);
  // No shortcut: the empty key sequence leaves this action to the menu.
  acliAusgabe =
      NeueAktion("acliAusgabe", QCoreApplication::translate("zfmain", "Einträge exportieren…"),
                 QCoreApplication::translate(
                     "zfmain", "... als Markdown, Text, HTML, JSON oder CSV zum Lesen und Drucken"),
                 QKeySequence(), 3, &TzfMainForm::acliAusgabeExecute);
  acliTagDrucken =
      NeueAktion("acliTagDrucken", QCoreApplication::translate("zfmain", "Tag drucken…"),
                 QCoreApplication::translate("zfmain", "... die Einträge des gewählten Tages"),
                 QKeySequence(Qt::CTRL | Qt::Key_P), 18, &TzfMainForm::acliTagDruckenExecute);
  acliZeitraumDrucken = NeueAktion(
      "acliZeitraumDrucken", QCoreApplication::translate("zfmain", "Zeitraum drucken…"),
      QCoreApplication::translate("zfmain", "... die Einträge von einem Tag bis zu einem anderen"),
      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), 18, &TzfMainForm::acliZeitraumDruckenExecute);
  acliVorigerTag = NeueAktion(
      "acliVorigerTag", QCoreApplication::translate("zfmain", "Voriger Tag mit Einträgen"),
      QCoreApplication::translate("zfmain", "... springt zum nächsten früheren Tag mit Einträgen"),
      QKeySequence(Qt::ALT | Qt::Key_PageUp), 11, &TzfMainForm::acliVorigerTagExecute);
  acliNaechsterTag = NeueAktion(
      "acliNaechsterTag", QCoreApplication::translate("zfmain", "Nächster Tag mit Einträgen"),
      QCoreApplication::translate("zfmain", "... springt zum nächsten späteren Tag mit Einträgen"),
      QKeySequence(Qt::ALT | Qt::Key_PageDown), 12, &TzfMainForm::acliNaechsterTagExecute);
  acliNewCryptDB = NeueAktion(
      "acliNewCryptDB", QCoreApplication::translate("zfmain", "Neu verschlüsselt…"),
      QCoreApplication::translate("zfmain", "... anlegen eines Kalenders mit Passwort"),
      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), 2, &TzfMainForm::acliNewCryptDBExecute);
  acliVerschluesseln = NeueAktion("acliVerschluesseln",
                                  QCoreApplication::translate("zfmain", "Kalender verschlüsseln…"),
                                  QCoreApplication::translate("zfmain", "... mit einem Passwort"),
                                  QKeySequence(), 22, &TzfMainForm::acliVerschluesselnExecute);
  acliPasswort =
      NeueAktion("acliPasswort", QCoreApplication::translate("zfmain", "Passwort ändern…"),
                 QCoreApplication::translate("zfmain", "... des verschlüsselten Kalenders"),
                 QKeySequence(), 22, &TzfMainForm::acliPasswortExecute);
  acliEntschluesseln = NeueAktion(
      "acliEntschluesseln", QCoreApplication::translate("zfmain", "Verschlüsselung aufheben…"),
      QCoreApplication::translate("zfmain", "... der Kalender wird wieder unverschlüsselt"),
      QKeySequence(), 22, &TzfMainForm::acliEntschluesselnExecute);
  // Made by hand rather than through `NeueAktion`: it has no shortcut and is not added to the
  // window, so it only works from the menu.
  mms_ExportKontakte = new QAction(
      il_Commands(3), QCoreApplication::translate("zfmain", "Export Kontakte/Feiertage"), this);
  mms_ExportKontakte->setObjectName(QStringLiteral("mms_ExportKontakte"));
  mms_ExportKontakte->setToolTip(
      QCoreApplication::translate("zfmain", "Kontakte und Feiertage exportieren"));
  mms_ExportKontakte->setStatusTip(
      QCoreApplication::translate("zfmain", "Kontakte und Feiertage exportieren"));
  connect(mms_ExportKontakte, &QAction::triggered, this, &TzfMainForm::mms_ExportKontakteClick);

  // The menu bar would show a menu's picture in place of its caption, so the three menus
  // carry their captions only; the items keep their pictures.
  QMenu* mm_Datenbank =
      ui->mm_MainMenu->addMenu(QCoreApplication::translate("zfmain", "&Datenbank"));
  mm_Datenbank->setObjectName(QStringLiteral("mm_Datenbank"));
  mm_Datenbank->addActions({acliOpenDB, acliCloseDB, acliNewDB, acliNewCryptDB});
  mm_Datenbank->addSeparator()->setObjectName(QStringLiteral("mmd_Trenner1"));
  mm_Datenbank->addActions({acliExportDB, acliImportDB, acliAusgabe, acliSicherungen});
  mm_Datenbank->addSeparator()->setObjectName(QStringLiteral("mmd_TrennerKrypto"));
  mm_Datenbank->addActions({acliVerschluesseln, acliPasswort, acliEntschluesseln});
  mm_Datenbank->addSeparator()->setObjectName(QStringLiteral("mmd_Trenner2"));
  mm_Datenbank->addAction(acliExit);
  QMenu* mm_Eintrag = ui->mm_MainMenu->addMenu(QCoreApplication::translate("zfmain", "&Eintrag"));
  mm_Eintrag->setObjectName(QStringLiteral("mm_Eintrag"));
  mm_Eintrag->addActions({acliFindDB, acliFeiertage, acliKontakte});
  mm_Eintrag->addSeparator()->setObjectName(QStringLiteral("mms_Trenner1"));
  mm_Eintrag->addAction(mms_ExportKontakte);
  mm_Eintrag->addSeparator()->setObjectName(QStringLiteral("mms_TrennerDruck"));
  mm_Eintrag->addActions({acliTagDrucken, acliZeitraumDrucken});
  mm_Eintrag->addSeparator()->setObjectName(QStringLiteral("mms_Trenner2"));
  mm_Eintrag->addActions({acliVorigerTag, acliNaechsterTag});
  mm_Eintrag->addSeparator()->setObjectName(QStringLiteral("mms_Trenner3"));
  mm_Rechtschreibung =
      mm_Eintrag->addMenu(QCoreApplication::translate("zfmain", "Rechtschreibung"));
  mm_Rechtschreibung->setObjectName(QStringLiteral("mm_Rechtschreibung"));
  mm_Eintrag->setToolTipsVisible(true);
  QMenu* mm_Info = ui->mm_MainMenu->addMenu(QCoreApplication::translate("zfmain", "&Info"));
  mm_Info->setObjectName(QStringLiteral("mm_Info"));
  mm_Info->addActions({acliHilfe, acliInfo});

  // The button tips differ from the menu's where `hint` is given ("this calendar" against "a
  // calendar").
  VerbindeKnopf(ui->bbt_DBOpen, acliOpenDB);
  VerbindeKnopf(ui->bbt_DBClose, acliCloseDB,
                QCoreApplication::translate("zfmain", "... dieses Kalenders"));
  VerbindeKnopf(ui->bbt_DBNeu, acliNewDB);
  VerbindeKnopf(ui->bbt_DBExport, acliExportDB,
                QCoreApplication::translate("zfmain", "... dieses Kalenders als SQL-Dump"));
  VerbindeKnopf(ui->bbt_DBImport, acliImportDB,
                QCoreApplication::translate("zfmain", "... eines Kalenders als SQL-Dump"));
  VerbindeKnopf(ui->bbt_Exit, acliExit);
  VerbindeKnopf(ui->bbt_Feiertag, acliFeiertage);
  VerbindeKnopf(ui->bbt_Suchen, acliFindDB,
                QCoreApplication::translate("zfmain", "... in diesem Kalender"));
  VerbindeKnopf(ui->bbt_Kontakte, acliKontakte);

  // `QT_TRANSLATE_NOOP` only marks the texts for translation. They are translated in the loop when
  // the buttons are filled.
  const struct {
    QPushButton* knopf;
    const char* text;
    const char* hint;
    int bild;
    void (TzfMainForm::*handler)();
  } eintragsKnoepfe[] = {
      {ui->bbt_PrevEntry, QT_TRANSLATE_NOOP("zfmain", "voriger"),
       QT_TRANSLATE_NOOP("zfmain", "... Tageseintrag"), 11, &TzfMainForm::bbt_PrevEntryClick},
      {ui->bbt_NextEntry, QT_TRANSLATE_NOOP("zfmain", "nächster"),
       QT_TRANSLATE_NOOP("zfmain", "... Tageseintrag"), 12, &TzfMainForm::bbt_NextEntryClick},
      {ui->bbt_AddEntry, QT_TRANSLATE_NOOP("zfmain", "neu"),
       QT_TRANSLATE_NOOP("zfmain", "... erstellen Tageseintrag"), 2,
       &TzfMainForm::bbt_AddEntryClick},
      {ui->bbt_SaveEntry, QT_TRANSLATE_NOOP("zfmain", "speichern"),
       QT_TRANSLATE_NOOP("zfmain", "... dieses Tageseintrages"), 13,
       &TzfMainForm::bbt_SaveEntryClick},
      {ui->bbt_DelEntry, QT_TRANSLATE_NOOP("zfmain", "löschen"),
       QT_TRANSLATE_NOOP("zfmain", "... dieses Tageseintrages"), 14,
       &TzfMainForm::bbt_DelEntryClick},
  };
  for (const auto& k : eintragsKnoepfe) {
    k.knopf->setText(QCoreApplication::translate("zfmain", k.text));
    k.knopf->setToolTip(QCoreApplication::translate("zfmain", k.hint));
    k.knopf->setStatusTip(QCoreApplication::translate("zfmain", k.hint));
    k.knopf->setIcon(il_Commands(k.bild));
    connect(k.knopf, &QPushButton::clicked, this, k.handler);
  }

  // The editor's popup menu; its shortcuts are the editor's own, shown here for reference.
  pum_Kopieren =
      new QAction(il_Commands(20), QCoreApplication::translate("zfmain", "Text kopieren"), this);
  pum_Kopieren->setObjectName(QStringLiteral("pum_Kopieren"));
  pum_Kopieren->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  pum_Ausschneiden = new QAction(il_Commands(21),
                                 QCoreApplication::translate("zfmain", "Text ausschneiden"), this);
  pum_Ausschneiden->setObjectName(QStringLiteral("pum_Ausschneiden"));
  pum_Ausschneiden->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
  pum_Einfuegen =
      new QAction(il_Commands(22), QCoreApplication::translate("zfmain", "Text einfügen"), this);
  pum_Einfuegen->setObjectName(QStringLiteral("pum_Einfuegen"));
  pum_Einfuegen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
  // These actions belong to no widget, so their keys only show in the menu; the editor's own
  // shortcuts do the work.
  for (QAction* a : {pum_Kopieren, pum_Ausschneiden, pum_Einfuegen})
    a->setShortcutContext(Qt::WidgetShortcut);
  connect(pum_Kopieren, &QAction::triggered, ui->mem_Tageseintrag, &QPlainTextEdit::copy);
  connect(pum_Ausschneiden, &QAction::triggered, ui->mem_Tageseintrag, &QPlainTextEdit::cut);
  connect(pum_Einfuegen, &QAction::triggered, ui->mem_Tageseintrag, &QPlainTextEdit::paste);
  ui->mem_Tageseintrag->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ui->mem_Tageseintrag, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) {
            // Built on the stack for each request. Spelling entries for the word under the click
            // come first, then the clipboard actions; `exec` blocks until the menu closes.
            QMenu pu_PopUpMenu(this);
            pu_PopUpMenu.setObjectName(QStringLiteral("pu_PopUpMenu"));
            RechtschreibMenue(pu_PopUpMenu, p);
            pu_PopUpMenu.addActions({pum_Kopieren, pum_Ausschneiden, pum_Einfuegen});
            pu_PopUpMenu.exec(ui->mem_Tageseintrag->mapToGlobal(p));
          });

  // Names for screen readers where no caption says it; Tab follows the window from the panel
  // at the top left down its left column, then the entry, then the status strip.
  ui->chb_Kategorie->setAccessibleName(QCoreApplication::translate("zfmain", "Kategorie"));
  ui->mem_Tageseintrag->setAccessibleName(QCoreApplication::translate("zfmain", "Tageseintrag"));
  {
    QList<QWidget*> folge;
    for (const char* n : {"bbt_YearPrev", "bbt_MonthPrev", "bbt_MonthNext", "bbt_YearNext",
                          "sgr_Kalender", "btn_Today"})
      folge << dzfal_->findChild<QWidget*>(QLatin1StringView(n));
    folge << QList<QWidget*>{
        ui->bbt_Feiertag,     ui->bbt_Suchen,    ui->bbt_Kontakte,  ui->chb_Kategorie,
        ui->mem_Tageseintrag, ui->bbt_PrevEntry, ui->bbt_NextEntry, ui->bbt_AddEntry,
        ui->bbt_SaveEntry,    ui->bbt_DelEntry,  ui->bbt_DBOpen,    ui->bbt_DBClose,
        ui->bbt_DBNeu,        ui->bbt_DBExport,  ui->bbt_DBImport,  ui->bbt_Exit};
    // Chains consecutive pairs, so the order follows the list: panel controls first, then the
    // column, the entry and the calendar buttons.
    for (qsizetype i = 1; i < folge.size(); ++i) setTabOrder(folge[i - 1], folge[i]);
  }

  // Tab leaves the editor as it leaves every other field, so keyboard users are not trapped.
  ui->mem_Tageseintrag->setTabChangesFocus(true);
  // Any text change marks the entry as edited unless the program itself set it (see
  // `mem_TageseintragChange`).
  connect(ui->mem_Tageseintrag, &QPlainTextEdit::textChanged, this,
          &TzfMainForm::mem_TageseintragChange);
  // The window's filter sees the editor's focus loss and stores a pending edit.
  ui->mem_Tageseintrag->installEventFilter(this);
  connect(ui->chb_Kategorie, &QComboBox::activated, this, &TzfMainForm::chb_KategorieSelect);
  NurMitFokusRad(ui->chb_Kategorie);

  // Configuration file and the four settings.
  optionen->setPrgConfFile(TOptionClass::KonfigPfad(optionen->AppRoaming()));
  xmlMainForm_ = std::make_unique<TXMLPropStorage>(QStringLiteral("Kalender"));
  xmlMainForm_->setFileName(optionen->PrgConfFile());
  // Form state, then the options, both from the same storage.
  LeseFormZustand(*xmlMainForm_, this);
  optionen->LadeOptionen(*xmlMainForm_);

  // After the options: the spelling choice is read from the same configuration file.
  RichteRechtschreibungEin();

  // The backup rule comes from the configuration. Waiting for a copy, its progress dialog and its
  // errors all go through this window.
  sicherungen_ = std::make_unique<TSicherungsDienst>(LeseSicherungsRegel(optionen->PrgConfFile()));
  sicherungen_->setWarten([this](const std::function<void()>& kopie) { WarteAufKopie(kopie); });
  sicherungen_->setFortschritt([this](bool abbrechbar) {
    return NeuerFortschritt(QCoreApplication::translate("zfmain", "Der Kalender wird gesichert …"),
                            abbrechbar);
  });
  sicherungen_->OnFehler = [this](const QString& text) {
    // The status strip gets only the first line of the error; the box gets all of it.
    statusBar()->showMessage(text.section(CRLF, 0, 0));
    ZeigeFehler(
        text + CRLF + CRLF +
        QCoreApplication::translate("zfmain",
                                    "Ihre Einträge werden trotzdem gespeichert. Diese "
                                    "Meldung erscheint nur einmal, bis Zeitfalke neu startet."));
  };

  setWindowTitle(ProgShrtName());
}

void TzfMainForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Only the first show opens the single-instance channel and sets the starting focus; later shows
  // (after a minimise) do not.
  if (ersteAnzeige_) {
    ersteAnzeige_ = false;
    FormShow();
  }
}

void TzfMainForm::FormShow() {
  AktJahr_ = dzfal_->KalDatum().year();
  if (!RooServer_) {
    // `RooServer_` may stay null when no channel starts; knocks from a second start are then not
    // received.
    RooServer_ = StarteKanal(QStringLiteral("RooServer"), this);
    if (RooServer_) connect(RooServer_, &TEinzelKanal::Angeklopft, this, &TzfMainForm::Angeklopft);
  }
  acliExit->setText(QCoreApplication::translate("zfmain", "Beenden"));
  ZeigeStatus(false);
  ui->bbt_DBOpen->setFocus();
}

void TzfMainForm::closeEvent(QCloseEvent* e) {
  // A job on the window's connection, or a dialog that cannot close yet because its own job
  // runs (the signal handler closes it first), finishes first; then the window closes.
  QWidget* modal = QApplication::activeModalWidget();
  // The close is deferred: `schliessenWartet_` makes `NachArbeit` close the window later. With no
  // job running, `NachArbeit` is started here, and it closes the modal dialog and retries.
  if (laufendeArbeiten_ > 0 || (modal && modal != this)) {
    schliessenWartet_ = true;
    e->ignore();
    if (laufendeArbeiten_ == 0) NachArbeit();
    return;
  }
  // A pending edit that cannot be stored lets the user cancel the close.
  if (!SichereAenderung() && !FrageJaNein(QCoreApplication::translate(
                                 "zfmain",
                                 "Der geänderte Eintrag konnte nicht gespeichert werden.\r\n"
                                 "Trotzdem beenden? Der Text geht dann verloren."))) {
    e->ignore();
    return;
  }
  FormClose();
  e->accept();
}

// Called on a session manager's save request as well as by the window. Options and form state are
// written even when the pending text could not be stored; the result says whether it was.
bool TzfMainForm::SichereSitzung() {
  const bool gesichert = SichereAenderung();
  optionen->SpeichereOptionen(*xmlMainForm_);
  SchreibeFormZustand(*xmlMainForm_, this);
  return gesichert;
}

TKalenderSitzung& TzfMainForm::Sitzung() {
  if (!sitzung_) {
    // Created on first use and kept until the calendar is left. The window passes itself as the
    // narrow window interface.
    sitzung_ = std::make_unique<TKalenderSitzung>(static_cast<TSitzungsFenster&>(*this), speicher_,
                                                  *sicherungen_);
    // From the event loop: what the look does may drop the session.
    connect(
        sitzung_.get(), &TKalenderSitzung::AussenGeaendert, this, [this] { PruefeAussen(); },
        Qt::QueuedConnection);
  }
  return *sitzung_;
}

void TzfMainForm::ZeigeHinweis(const QString& text) {
  statusBar()->showMessage(text);
}

void TzfMainForm::VerlasseKalender() {
  // The session's own leave runs first; then it is dropped, so a later `Sitzung()` starts a fresh
  // one.
  if (sitzung_) sitzung_->Verlasse();
  sitzung_.reset();
  // The keys go with the calendar, once no copy reads with them any more. The window's own
  // connection is idle and closes before anything is opened again.
  if (sicherungen_) sicherungen_->WarteAufAlle();
  KryptoVfs::VergissAlle();
}

bool TzfMainForm::NurLesen() const {
  return sitzung_ ? sitzung_->NurLesen()
                  : kdmod->Kalender().isDBOpen() && kdmod && kdmod->Kalender().NurLesen();
}

// False without a session, so nothing counts as checked while no calendar has one.
bool TzfMainForm::Geprueft() const {
  return sitzung_ && sitzung_->Geprueft();
}

void TzfMainForm::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // Back from another program: the calendar may have come from the other computer meanwhile.
  if (e->type() == QEvent::ActivationChange && isActiveWindow())
    QTimer::singleShot(0, this, [this] { PruefeAussen(); });
}

bool TzfMainForm::PruefeAussen() {
  // Returns true only when an outside change was taken. During a job the look is only marked, and
  // `NachArbeit` repeats it.
  if (laufendeArbeiten_ > 0) {
    aussenWartet_ = true;
    return false;
  }
  // Also skipped while a look or a save is already running, or while a modal dialog works on the
  // calendar.
  if (!sitzung_ || !kdmod->Kalender().isDBOpen() || pruefeAussen_ || speichertGerade_ ||
      QApplication::activeModalWidget())
    return false;
  const auto [art, sperreWeg] = sitzung_->Aussen();
  if (art == Tkdmod::TDateiAenderung::Keine && !sperreWeg) return false;
  // Marks the look as running for the rest of this call, on every return path, so the save below
  // does not start another.
  const QScopedValueRollback<bool> laeuft(pruefeAussen_, true);
  // A file renamed over the calendar needs a new connection. If none can be made, the calendar is
  // closed and left.
  if (art == Tkdmod::TDateiAenderung::Ersetzt && !speicher_.VerbindeNeu()) {
    // What the editor holds stays there; nothing can be written any more.
    speicher_.SchliesseKalender();
    VerlasseKalender();
    ZeigeStatus(false);
    if (MemoGeaendert_)
      ZeigeInfo(QCoreApplication::translate(
          "zfmain",
          "Ihr noch nicht gespeicherter Text steht weiter im Editor. Kopieren Sie ihn, bevor "
          "Sie einen Kalender öffnen."));
    return true;
  }
  // Stored against the file as it is now: changed or deleted there, the text becomes an
  // entry of its own and the user is told.
  if (MemoGeaendert_) bbt_SaveEntryClick();
  speicher_.LadeMaxIndex();
  datum_.setFTageLoaded(LadePrivateTage(datum_, AktJahr_));
  // The day is reloaded only when the save above left nothing pending. If it failed, the editor
  // keeps the text.
  if (!MemoGeaendert_) LadeTag(speicher_.TagAktIndex());
  ZeigeFeiertagsText();
  // Another file: its whole check starts anew.
  if (art == Tkdmod::TDateiAenderung::Ersetzt) sitzung_->PruefeNeu();
  sitzung_->Gesehen();
  ZeigeStatus(kdmod->Kalender().isDBOpen());
  statusBar()->showMessage(QCoreApplication::translate(
                               "zfmain", "Der Kalender wurde anderswo geändert und neu geladen."),
                           10000);
  // The lock comes last, after the window shows the current file. False from the session means the
  // user chose to close it.
  if (sperreWeg && !sitzung_->NimmSperreWieder()) acliCloseDBExecute();
  return true;
}

void TzfMainForm::WarteAufKopie(const std::function<void()>& kopie) {
  // Counts as a long job, so outside changes, knocks and a close wait until the copy ends.
  const TArbeit arbeit(this);
  // Atomic because the copy thread sets it while this loop reads it. `fehler` is read only after
  // the join.
  std::atomic<bool> fertig = false;
  std::exception_ptr fehler;
  std::thread t([&] {
    try {
      kopie();
    } catch (...) {
      fehler = std::current_exception();
    }
    fertig = true;
  });
  QElapsedTimer uhr;
  uhr.start();
  bool angezeigt = false;
  while (!fertig) {
    // The status line appears only when the copy takes longer than 100 ms, and it is cleared only
    // if it was shown.
    if (!angezeigt && uhr.elapsed() > 100) {
      statusBar()->showMessage(
          QCoreApplication::translate("zfmain", "Der Kalender wird gesichert …"));
      angezeigt = true;
    }
    // Painting goes on; what the user does and what arrives from outside waits for the copy,
    // so nothing can change the calendar while it is copied.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::ExcludeSocketNotifiers);
    if (!fertig) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  t.join();
  if (angezeigt) statusBar()->clearMessage();
  // Rethrown on the window's thread, after the join, so the copy's failure reaches the caller as
  // if it had run here.
  if (fehler) std::rethrow_exception(fehler);
}

void TzfMainForm::BeginneArbeit() {
  ++laufendeArbeiten_;
}

void TzfMainForm::EndeArbeit() {
  // Only the end of the last running job triggers the deferred follow-ups.
  if (--laufendeArbeiten_ == 0) NachArbeit();
}

std::unique_ptr<TFortschritt> TzfMainForm::NeuerFortschritt(const QString& text, bool abbrechbar) {
  // Over the modal dialog when one is open, so the progress is not hidden behind it.
  QWidget* eltern = QApplication::activeModalWidget();
  return std::make_unique<TFortschrittsDialog>(eltern ? eltern : this, text, abbrechbar);
}

// Queued with a zero delay, then run in a fixed order: a pending close first, then the session's
// deferred check end, then a missed outside look, then a waiting calendar.
void TzfMainForm::NachArbeit() {
  // After the job's own calls have returned, never from inside them.
  QTimer::singleShot(0, this, [this] {
    if (laufendeArbeiten_ > 0) return;  // another began meanwhile; its end comes back here
    if (schliessenWartet_) {
      // A dialog still open is asked to close first; a box waits for its answer.
      if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        modal->close();
        // Retried every 100 ms until no other modal widget is left; a message box thus stays until
        // it is answered.
        QTimer::singleShot(100, this, [this] { NachArbeit(); });
        return;
      }
      schliessenWartet_ = false;
      close();
      return;
    }
    if (sitzung_) sitzung_->NachArbeit();
    if (std::exchange(aussenWartet_, false)) PruefeAussen();
    OeffneWartenden();
  });
}

// Leaves the calendar (copy, check, lock) before its store closes. Options and form state are
// written before the backup rule is added to the same configuration file.
void TzfMainForm::FormClose() {
  VerlasseKalender();
  speicher_.SchliesseKalender();
  optionen->SpeichereOptionen(*xmlMainForm_);
  SchreibeFormZustand(*xmlMainForm_, this);
  try {
    ErgaenzeSicherungsRegel(optionen->PrgConfFile(), sicherungen_->Regel());
  } catch (const EZfFehler&) {
    // The form's own save has already said that the file cannot be written.
  }
}

// A message from a second start: a calendar it names is queued, the window is raised, and the
// calendar opens when nothing is in the way. The signal follows in every case.
void TzfMainForm::Angeklopft(const QByteArray& nachricht) {
  if (const QString datei = KalenderAusNachricht(nachricht); !datei.isEmpty())
    wartenderKalender_ = datei;
  RooServerMessage();
  OeffneWartenden();
  Q_EMIT AnklopfenErledigt();
}

void TzfMainForm::RooServerMessage() {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

bool TzfMainForm::eventFilter(QObject* o, QEvent* e) {
  // The dialog that blocked a waiting calendar has gone; the filter is removed at once, so each
  // dialog reports only once.
  if (o == dialogImWeg_ && e->type() == QEvent::Hide) {
    o->removeEventFilter(this);
    dialogImWeg_.clear();
    // Once the dialog's own end has run; another dialog may be in the way then.
    QTimer::singleShot(0, this, [this] { OeffneWartenden(); });
  }
  // The progress dialog of a job takes the focus: the pending text is stored afterwards.
  if (o == ui->mem_Tageseintrag && e->type() == QEvent::FocusOut && laufendeArbeiten_ == 0 &&
      static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason)
    mem_TageseintragExit();
  return QMainWindow::eventFilter(o, e);
}

// ---------------------------------------------------------------- status

void TzfMainForm::ZeigeStatus(bool offen) {
  // The store gives the texts for the calendar label and the entry label.
  const auto [kalender, eintrag] = speicher_.StatusTexte();
  // A damaged calendar stays readable; nothing may write to it.
  const bool nurLesen = offen && NurLesen();
  // Three texts: writable, damaged (which implies read-only), or merely read-only.
  ui->lab_CalName->setText(
      !nurLesen ? kalender
      : sitzung_ && sitzung_->Beschaedigt()
          ? kalender + QCoreApplication::translate("zfmain", " Beschädigt, schreibgeschützt.")
          : kalender + QCoreApplication::translate("zfmain", " (schreibgeschützt)"));
  setWindowTitle(nurLesen
                     ? ProgShrtName() + QCoreApplication::translate("zfmain", " — schreibgeschützt")
                     : ProgShrtName());
  ui->lab_AktKalEintrag->setText(eintrag);
  // Read-only keeps the editor enabled but read-only, so text can be read and copied but not
  // changed.
  ui->chb_Kategorie->setEnabled(offen && !nurLesen);
  ui->mem_Tageseintrag->setEnabled(offen);
  ui->mem_Tageseintrag->setReadOnly(nurLesen);
  for (QAction* a : {acliCloseDB, acliExportDB, acliImportDB, acliFindDB, acliFeiertage,
                     acliKontakte, mms_ExportKontakte, acliAusgabe, acliTagDrucken,
                     acliZeitraumDrucken, acliVorigerTag, acliNaechsterTag})
    a->setEnabled(offen);
  ZeigeMarken();
  for (QPushButton* b : {ui->bbt_AddEntry, ui->bbt_NextEntry, ui->bbt_PrevEntry, ui->bbt_SaveEntry,
                         ui->bbt_DelEntry})
    b->setEnabled(offen);
  // Add, save and delete are on only when open and writable. Example: a read-only open calendar
  // leaves previous and next enabled, and these three off.
  for (QPushButton* b : {ui->bbt_AddEntry, ui->bbt_SaveEntry, ui->bbt_DelEntry})
    if (nurLesen) b->setEnabled(false);
  if (nurLesen) acliImportDB->setEnabled(false);
  // Encryption is asked of the connection only while a calendar is open. Encrypting is offered
  // only for an unencrypted calendar, and the password and decrypt actions only for an encrypted
  // one, all only when writable.
  const bool verschluesselt = offen && ::Verschluesselt(kdmod->kalConn());
  acliVerschluesseln->setEnabled(offen && !nurLesen && !verschluesselt);
  acliPasswort->setEnabled(verschluesselt && !nurLesen);
  acliEntschluesseln->setEnabled(verschluesselt && !nurLesen);
}

// ---------------------------------------------------------------- editor helpers

void TzfMainForm::SetzeEditor(const QStringList& zeilen) {
  // Program changes never count as edits, whether or not the text really changes.
  MemoIgnorieren_ = true;
  // `MemoIgnorieren_` covers the `textChanged` that `setPlainText` sends.
  ui->mem_Tageseintrag->setPlainText(zeilen.join(QLatin1Char('\n')));
  MemoIgnorieren_ = false;
}

void TzfMainForm::FaerbeEditor(bool geaendert) {
  // Yellow marks unsaved text; cream is the normal background.
  Hintergrund(ui->mem_Tageseintrag, geaendert ? Gelb() : Creme());
}

void TzfMainForm::ZeigeAnzeige(const TAnzeige& a) {
  SetzeEditor(a.zeilen);
  // -1 leaves the box without a choice while it has no categories.
  ui->chb_Kategorie->setCurrentIndex(ui->chb_Kategorie->count() > 0 ? a.kategoriePos : -1);
}

void TzfMainForm::LadeTag(int wunschIndex) {
  TAnzeige a;
  // The store fills the display for the panel's date and picks the entry by `wunschIndex` where it
  // can.
  speicher_.LadeTageseintraege(dzfal_->KalDatum(), wunschIndex, a);
  ZeigeAnzeige(a);
}

void TzfMainForm::ZeigeFeiertagsText() {
  QString t = datum_.FeiertagsText(dzfal_->KalDatum());
  // The label wants plain newlines. The full text goes to the tooltip, and the shortener derives
  // the visible text from it.
  t.replace(CRLF, QStringLiteral("\n"));
  ui->lab_Feiertag->setToolTip(t);
  feiertagsKuerzer_->Kuerze();
}

void TzfMainForm::LiesPrivateTage() {
  // Loaded only while a calendar is open, else marked as not loaded.
  datum_.setFTageLoaded(kdmod->Kalender().isDBOpen() && LadePrivateTage(datum_, AktJahr_));
}

void TzfMainForm::LadePrivateTageNeu(std::initializer_list<int> kategorien) {
  // Reloads only when one of the touched categories is the calendar's highest one (`KatMaxIndex`).
  // Callers pass the entry's old category and the box position plus one. Example: highest 5,
  // position 4 gives 5, which reloads.
  const int besondere = kdmod->Kalender().KatMaxIndex();
  if (besondere <= 0 || std::ranges::find(kategorien, besondere) == kategorien.end()) return;
  // The label and the holiday dialog read the list loaded with the calendar.
  datum_.setFTageLoaded(LadePrivateTage(datum_, AktJahr_));
  ZeigeFeiertagsText();
}

void TzfMainForm::LadeKategorien() {
  // The box is refilled only when the store loaded the categories; on failure it keeps its old
  // items.
  if (!speicher_.LadeKategorien()) return;
  ui->chb_Kategorie->clear();
  ui->chb_Kategorie->addItems(kdmod->Kalender().Kategorie());
  ui->chb_Kategorie->setCurrentIndex(0);
}

void TzfMainForm::ZeigeGeoeffnet(bool offen, int wunschIndex) {
  // The order matters: the open flag first, then the store is closed on failure, then categories,
  // count, private days, the day and the label. The session is made only when open, and the
  // keyring comes last.
  kdmod->Kalender().setIsDBOpen(offen);
  if (!offen) speicher_.SchliesseKalender();
  LadeKategorien();
  speicher_.LadeMaxIndex();
  datum_.setFTageLoaded(offen && LadePrivateTage(datum_, AktJahr_));
  LadeTag(wunschIndex);
  // The private days of this calendar belong on the label at once.
  ZeigeFeiertagsText();
  // A failed open makes no session, but an existing one is still told.
  if (offen) Sitzung();
  if (sitzung_) sitzung_->Geoeffnet(offen);
  // A passphrase is stored only now, when it is known whether it opened the calendar shown.
  MerkeImSchluesselbund();
}

QString TzfMainForm::Ordner(const QString& datei) {
  // Always with a trailing slash. Example: `/home/a/k.db` gives `/home/a/`.
  QString o = QFileInfo(datei).absolutePath();
  if (!o.endsWith(QLatin1Char('/'))) o += QLatin1Char('/');
  return o;
}

bool TzfMainForm::SichereAenderung() {
  // True when nothing unsaved remains: either nothing was pending or the store worked.
  if (MemoGeaendert_) mem_TageseintragExit();
  return !MemoGeaendert_;
}

void TzfMainForm::NachSicherung(const std::function<void()>& befehl) {
  // The command runs only once the pending text is stored. The status is refreshed either way.
  if (SichereAenderung()) befehl();
  ZeigeStatus(kdmod->Kalender().isDBOpen());
}

// ---------------------------------------------------------------- calendar commands

void TzfMainForm::OeffneDatei(const QString& datei) {
  // Compared as absolute paths against the calendar the settings name. The same file opened again
  // keeps its session and lock.
  const bool anderer =
      QFileInfo(datei).absoluteFilePath() != QFileInfo(AktuellerKalender()).absoluteFilePath();
  if (anderer) VerlasseKalender();
  optionen->setDatenbankVerz(Ordner(datei));
  optionen->setDatenbankName(QFileInfo(datei).fileName());
  speicher_.setTagAktIndex(0);
  // Same file again: a backup offer the user declined earlier is asked once more.
  if (!anderer && sitzung_) sitzung_->FrageWieder();
  // Opened again while we hold its lock: as it is. Else the lock decides how.
  if ((anderer || !Sitzung().HatSperre()) && !Sitzung().WaehleSchreibart(datei)) {
    speicher_.SchliesseKalender();
    ZeigeGeoeffnet(false, 0);
    return;
  }
  // Opened only after the lock or the read-only choice was made.
  ZeigeGeoeffnet(speicher_.OeffneKalender(), 0);
  if (!kdmod->Kalender().isDBOpen()) {
    // A failed open gives back the lock taken for it.
    Sitzung().GibSperre();
    return;
  }
  // A read-only calendar gets no merge offer, since merging would write.
  if (NurLesen()) return;
  // The question comes over the calendar as it is shown.
  ZeigeStatus(true);
  Sitzung().BieteZusammenfuehrungAn();
}

void TzfMainForm::acliOpenDBExecute() {
  NachSicherung([this] {
    const QString datei = dialoge_->Oeffnen(
        this, ProgShrtName() + QCoreApplication::translate("zfmain", " öffnen"), DatenbankFilter(),
        optionen->DatenbankVerz(), optionen->DatenbankName(), QStringLiteral(".db"));
    // An empty name means the dialog was cancelled.
    if (!datei.isEmpty()) OeffneDatei(datei);
  });
}

void TzfMainForm::OeffneVonAussen(const QString& datei) {
  if (datei.isEmpty()) return;
  // Queued rather than opened at once; `OeffneWartenden` decides when.
  wartenderKalender_ = QFileInfo(datei).absoluteFilePath();
  OeffneWartenden();
}

void TzfMainForm::OeffneWartenden() {
  // A modal dialog or a long job works on the open calendar: replacing it underneath would
  // pull it away. The job's end comes back here, and so does the dialog's.
  if (wartenderKalender_.isEmpty() || laufendeArbeiten_ > 0) return;
  if (QWidget* modal = QApplication::activeModalWidget()) {
    // Only one dialog is watched at a time; a different one takes over the filter.
    if (modal != dialogImWeg_) {
      if (dialogImWeg_) dialogImWeg_->removeEventFilter(this);
      dialogImWeg_ = modal;
      modal->installEventFilter(this);
    }
    return;
  }
  // Taken out of the queue, so a failure below does not retry it forever.
  const QString datei = std::exchange(wartenderKalender_, QString());
  // Sent from outside, the file may be anything: what is no calendar leaves the open one as it
  // is, and the user learns why. The open calendar itself is not looked at behind its back.
  if (!kdmod->Kalender().isDBOpen() || !DieselbeDatei(datei, AktuellerKalender())) {
    if (const QString grund = WarumKeinKalender(datei); !grund.isEmpty()) {
      QString text =
          QCoreApplication::translate("zfmain", "„%1“ wurde nicht geöffnet: %2").arg(datei, grund);
      if (kdmod->Kalender().isDBOpen())
        text += CRLF + QCoreApplication::translate("zfmain", "Der Kalender „%1“ bleibt geöffnet.")
                           .arg(optionen->DatenbankName());
      ZeigeFehler(text);
      return;
    }
  }
  // `datei` is captured by reference; `NachSicherung` runs the lambda before returning.
  NachSicherung([this, &datei] { OeffneDatei(datei); });
}

void TzfMainForm::acliCloseDBExecute() {
  NachSicherung([this] {
    VerlasseKalender();
    speicher_.SchliesseKalender();
    // Category box back to its first item, or none when empty, and the editor cleared without
    // counting as an edit.
    ui->chb_Kategorie->setCurrentIndex(ui->chb_Kategorie->count() > 0 ? 0 : -1);
    SetzeEditor({});
  });
}

void TzfMainForm::acliNewDBExecute() {
  NachSicherung([this] {
    const QString datei =
        NeueDatei(ProgShrtName() + QCoreApplication::translate("zfmain", " neu anlegen"));
    if (!datei.isEmpty()) LegeAn(datei, nullptr);
  });
}

QString TzfMainForm::NeueDatei(const QString& titel) {
  QString datei = dialoge_->Speichern(this, titel, DatenbankFilter(), optionen->DatenbankVerz(),
                                      QString(), QStringLiteral(".db"));
  // Returns the name when the file is new. A cancel gives empty; an existing file is refused and
  // also gives empty.
  if (datei.isEmpty() || !QFileInfo::exists(datei)) return datei;
  ZeigeFehler(QCoreApplication::translate("zfmain", "Dieser Kalender existiert schon!"));
  return {};
}

bool TzfMainForm::LegeAn(const QString& datei,
                         const std::shared_ptr<TKalenderGeheimnis>& geheimnis) {
  // Any open calendar is left first, so its copy and lock are done before the new file exists.
  VerlasseKalender();
  optionen->setDatenbankVerz(Ordner(datei));
  optionen->setDatenbankName(QFileInfo(datei).fileName());
  speicher_.SchliesseKalender();
  speicher_.setTagAktIndex(0);
  const QString pfad = QFileInfo(datei).absoluteFilePath();
  // The secret is registered for the path before creation, so the creation finds it. It is removed
  // again when creation fails.
  if (geheimnis) KryptoVfs::Setze(pfad, geheimnis);
  const bool neu = ErzeugeKalender();
  if (!neu && geheimnis) KryptoVfs::Setze(pfad, nullptr);
  // A new calendar is ours; a lock nobody can take leaves it writable all the same.
  if (neu) Sitzung().SperreNeu(datei);
  // The result is shown as the open state: a failed creation shows a closed calendar.
  ZeigeGeoeffnet(neu, 0);
  return neu;
}

void TzfMainForm::acliNewCryptDBExecute() {
  NachSicherung([this] {
    const QString datei = NeueDatei(
        ProgShrtName() + QCoreApplication::translate("zfmain", " verschlüsselt neu anlegen"));
    if (datei.isEmpty()) return;
    TDlgPasswort dlg(TDlgPasswort::TArt::Neu, datei, false, Schluesselbund::Erreichbar(), this);
    if (dlg.exec() != QDialog::Accepted) return;
    // The passphrase lives as bytes only until the secret is made. It is then wiped, after
    // `MerkeSpaeter` took its own copy when asked.
    QByteArray passwort = dlg.NeuesPasswort();
    const auto g = TKalenderGeheimnis::AusPasswort(passwort);
    if (dlg.Merken()) MerkeSpaeter(datei, passwort);
    KryptoVfs::Wische(passwort);
    // The recovery key is shown only when the calendar was created.
    if (LegeAn(datei, g)) ZeigeWiederherstellung(false);
  });
}

std::shared_ptr<TKalenderGeheimnis> TzfMainForm::FrageGeheimnis(const QString& pfad, bool nochmal) {
  // The keyring first; after a wrong one from there, the user.
  if (!nochmal)
    if (auto g = Schluesselbund::Geheimnis(pfad)) return g;
  const QString ordner = QFileInfo(pfad).absolutePath();
  // A folder just refused is not asked again until the event loop turns. Example: two files from
  // one folder met in the same pass give one dialog, and the second gets nullptr.
  if (!nochmal && ordner == abgelehntIn_) return nullptr;
  QWidget* modal = QApplication::activeModalWidget();
  TDlgPasswort dlg(TDlgPasswort::TArt::Oeffnen, pfad, nochmal, Schluesselbund::Erreichbar(),
                   modal ? modal : this);
  if (dlg.exec() != QDialog::Accepted) {
    abgelehntIn_ = ordner;
    // Cleared on the next turn, so a later open asks again.
    QTimer::singleShot(0, this, [this] { abgelehntIn_.clear(); });
    return nullptr;
  }
  // An empty path still clears any passphrase remembered earlier, without keeping the new one.
  MerkeSpaeter(dlg.Merken() ? pfad : QString(), dlg.Passwort());
  return dlg.Geheimnis();
}

void TzfMainForm::MerkeSpaeter(const QString& pfad, const QByteArray& passwort) {
  // The previous remembered passphrase is always wiped, even when nothing new is kept.
  KryptoVfs::Wische(merkenPasswort_);
  merkenPfad_ = pfad.isEmpty() ? QString() : QFileInfo(pfad).absoluteFilePath();
  if (pfad.isEmpty()) return;
  merkenPasswort_ = passwort;
  // A copy of its own, so that its wiping leaves the caller's alone.
  merkenPasswort_.detach();
}

void TzfMainForm::MerkeImSchluesselbund() {
  // Takes the pending path and passphrase out, so they are used at most once, and wipes the local
  // copy at the end.
  const QString pfad = std::exchange(merkenPfad_, QString());
  QByteArray passwort = std::exchange(merkenPasswort_, QByteArray());
  const auto g = pfad.isEmpty() ? nullptr : KryptoVfs::Geheimnis(pfad);
  QString fehler;
  // Only the passphrase the calendar shown now opens with: a change that failed keeps the old.
  if (kdmod->Kalender().isDBOpen() && g && DieselbeDatei(pfad, AktuellerKalender()) &&
      g->GleicherSchluessel(*TKalenderGeheimnis::AusPasswort(passwort)) &&
      !Schluesselbund::Speichere(pfad, passwort, &fehler))
    ZeigeFehler(fehler);
  KryptoVfs::Wische(passwort);
}

bool TzfMainForm::SchreibeNeu(const std::shared_ptr<TKalenderGeheimnis>& neu) {
  // Returns true on success. The calendar is reopened in any case, at the entry index shown
  // before.
  const QString kalender = QFileInfo(AktuellerKalender()).absoluteFilePath();
  // A copy being made must not meet the file being replaced; the window's connection lets go.
  sicherungen_->WarteAufAlle();
  const int index = speicher_.TagAktIndex();
  speicher_.SchliesseKalender();
  QString fehler;
  bool abgebrochen = false;
  {
    // The rewrite is a long job, so outside looks, knocks and a close wait for it.
    const TArbeit arbeit(this);
    const auto f = NeuerFortschritt(
        neu ? QCoreApplication::translate("zfmain", "Der Kalender wird verschlüsselt …")
            : QCoreApplication::translate("zfmain", "Die Verschlüsselung wird aufgehoben …"),
        true);
    try {
      SchreibeKalenderNeu(kalender, neu, f.get());
    } catch (const EAbgebrochen& e) {
      abgebrochen = true;
      fehler = e.text();
    } catch (const EZfFehler& e) {
      fehler = e.text();
    }
  }
  // Another file lies at the path now: its whole check starts anew.
  if (fehler.isEmpty() && sitzung_) sitzung_->VergissPruefung(kalender);
  ZeigeGeoeffnet(speicher_.OeffneKalender(), index);
  // A cancel is told as information and any other failure as an error.
  if (!fehler.isEmpty()) {
    if (abgebrochen)
      ZeigeInfo(fehler);
    else
      ZeigeFehler(fehler);
  }
  return fehler.isEmpty();
}

void TzfMainForm::ZeigeWiederherstellung(bool neuesPasswort) {
  // Only for an encrypted calendar: without a known secret there is no key to show.
  const QString kalender = QFileInfo(AktuellerKalender()).absoluteFilePath();
  const auto g = KryptoVfs::Geheimnis(kalender);
  if (!g) return;
  QByteArray schluessel = g->Wiederherstellungsschluessel();
  TDlgWiederherstellung dlg(kalender, schluessel, neuesPasswort, this);
  // The local copy of the key is wiped before the dialog runs.
  KryptoVfs::Wische(schluessel);
  dlg.exec();
}

void TzfMainForm::BieteLoeschenAn() {
  // Lists unencrypted backups of this calendar. Only with the user's consent are they deleted;
  // those that cannot be removed are counted and the backup folder is named.
  const QStringList klar = UnverschluesselteSicherungen(AktuellerKalender());
  if (klar.isEmpty()) return;
  if (!FrageJaNein(QCoreApplication::translate(
                       "zfmain",
                       "Im Sicherungsordner liegen unverschlüsselte Kopien dieses Kalenders aus "
                       "der Zeit vor der Verschlüsselung (Anzahl: %1). Wer sie bekommt, kann "
                       "Ihre Einträge lesen.\r\nSollen sie jetzt gelöscht werden?")
                       .arg(klar.size())))
    return;
  int geblieben = 0;
  for (const QString& d : klar)
    if (!QFile::remove(d)) ++geblieben;
  if (geblieben > 0)
    ZeigeFehler(QCoreApplication::translate(
                    "zfmain", "Unverschlüsselte Kopien, die nicht gelöscht werden konnten: %1.")
                    .arg(geblieben) +
                CRLF + SicherungsOrdner(AktuellerKalender()));
}

void TzfMainForm::acliVerschluesselnExecute() {
  NachSicherung([this] {
    // Only for an open, unencrypted calendar.
    if (!kdmod->Kalender().isDBOpen() || ::Verschluesselt(kdmod->kalConn())) return;
    const QString kalender = AktuellerKalender();
    TDlgPasswort dlg(TDlgPasswort::TArt::Neu, kalender, false, Schluesselbund::Erreichbar(), this);
    if (dlg.exec() != QDialog::Accepted) return;
    QByteArray passwort = dlg.NeuesPasswort();
    const auto g = TKalenderGeheimnis::AusPasswort(passwort);
    if (dlg.Merken()) MerkeSpaeter(kalender, passwort);
    KryptoVfs::Wische(passwort);
    // After a failed or cancelled rewrite there is no recovery key to show and no old copy to
    // delete.
    if (!SchreibeNeu(g)) return;
    ZeigeWiederherstellung(false);
    BieteLoeschenAn();
  });
}

void TzfMainForm::acliPasswortExecute() {
  NachSicherung([this] {
    const QString kalender = QFileInfo(AktuellerKalender()).absoluteFilePath();
    // Only for an open, encrypted calendar whose secret is known.
    const auto alt = KryptoVfs::Geheimnis(kalender);
    if (!kdmod->Kalender().isDBOpen() || !alt) return;
    std::shared_ptr<TKalenderGeheimnis> neu;
    // The present passphrase first: nobody changes it at a computer left alone.
    // A passphrase kept in the keyring is kept anew.
    const bool gemerkt = Schluesselbund::Gespeichert(kalender);
    // Repeats until the present passphrase matches; `nochmal` marks each repeat. A cancel ends the
    // command with nothing changed.
    for (bool nochmal = false; !neu; nochmal = true) {
      TDlgPasswort dlg(TDlgPasswort::TArt::Aendern, kalender, nochmal,
                       !gemerkt && Schluesselbund::Erreichbar(), this);
      if (dlg.exec() != QDialog::Accepted) return;
      if (!alt->GleicherSchluessel(*dlg.Geheimnis())) continue;
      QByteArray passwort = dlg.NeuesPasswort();
      // A new salt too: the old recovery key no longer opens the calendar either.
      neu = TKalenderGeheimnis::AusPasswort(passwort, alt->ZuletztFormat());
      if (gemerkt || dlg.Merken()) MerkeSpaeter(kalender, passwort);
      KryptoVfs::Wische(passwort);
    }
    if (!SchreibeNeu(neu)) return;
    // The copies follow, so that the old passphrase opens none of them.
    int alte = 0;
    {
      const TArbeit arbeit(this);
      const auto f = NeuerFortschritt(
          QCoreApplication::translate("zfmain", "Die Sicherungen werden neu verschlüsselt …"),
          true);
      // Returns how many copies could not be rewritten and still open only with an older
      // passphrase.
      alte = SchreibeSicherungenNeu(kalender, alt, f.get());
    }
    ZeigeWiederherstellung(true);
    if (alte > 0)
      ZeigeInfo(QCoreApplication::translate(
                    "zfmain",
                    "Ältere Sicherungen, die sich weiter nur mit einem früheren Passwort öffnen: "
                    "%1.")
                    .arg(alte) +
                CRLF + SicherungsOrdner(kalender));
  });
}

void TzfMainForm::acliEntschluesselnExecute() {
  NachSicherung([this] {
    if (!kdmod->Kalender().isDBOpen() || !::Verschluesselt(kdmod->kalConn())) return;
    if (Waehle(QCoreApplication::translate(
                   "zfmain",
                   "Ohne Verschlüsselung kann jeder, der die Datei bekommt, alle Einträge lesen: "
                   "über den Sync-Ordner, von einem verlorenen Rechner oder einer "
                   "Sicherungsplatte. Neue Sicherungen werden ebenfalls unverschlüsselt.\r\n"
                   "Die Verschlüsselung aufheben?"),
               {QCoreApplication::translate("zfmain", "Verschlüsselung aufheben"),
                QCoreApplication::translate("zfmain", "Abbrechen")},
               1) != 0)
      return;
    const QString kalender = QFileInfo(AktuellerKalender()).absoluteFilePath();
    QString fehler;
    // The keyring entry is dropped only after the file was written unencrypted.
    if (SchreibeNeu(nullptr) && !Schluesselbund::Vergiss(kalender, &fehler)) ZeigeFehler(fehler);
  });
}

void TzfMainForm::Exportiere(bool nurKontakte) {
  NachSicherung([this, nurKontakte] {
    // An encrypted calendar exported as plain SQL needs an explicit yes.
    if (::Verschluesselt(kdmod->kalConn()) &&
        !FrageJaNein(KlartextHinweis() + CRLF +
                     QCoreApplication::translate("zfmain", "Trotzdem als SQL-Dump exportieren?")))
      return;
    const QString datei = dialoge_->Speichern(
        this, ProgShrtName() + QCoreApplication::translate("zfmain", " als SQL-Dump exportieren"),
        SqlDumpFilter(), optionen->ExportVerz(),
        DumpDateiName(nurKontakte ? TDumpArt::KontakteFeiertage : TDumpArt::Kalender),
        QStringLiteral(".sql"));
    if (datei.isEmpty()) return;
    // The export folder is remembered even when the export fails.
    optionen->setExportVerz(Ordner(datei));
    bool ok = false;
    {
      const TArbeit arbeit(this);
      const auto f = NeuerFortschritt(
          QCoreApplication::translate("zfmain", "Der Kalender wird exportiert …"), true);
      // The writers close the calendar query and refuse an existing file themselves.
      ok = nurKontakte ? ExportKontakteFeiertage(datei, f.get()) : ExportKalender(datei, f.get());
    }
    if (ok) {
      ZeigeInfo(
          QCoreApplication::translate("zfmain", "Der Kalender wurde erfolgreich exportiert."));
      // The day is reloaded after success, because the writers closed the calendar query.
      LadeTag(speicher_.TagAktIndex());
    }
  });
}

void TzfMainForm::acliExportDBExecute() {
  Exportiere(false);
}
void TzfMainForm::mms_ExportKontakteClick() {
  Exportiere(true);
}

// Export and print read the calendar connection; a pending edit is stored first so they show
// it.
void TzfMainForm::acliAusgabeExecute() {
  NachSicherung([this] {
    // The query is finished first, so the dialog's reads see the stored state and no open
    // statement holds the file.
    kdmod->kalQry().finish();
    TDlgAusgabe dlg(kdmod->kalConn(), dialoge_, std::nullopt, 0, this);
    dlg.exec();
  });
}

void TzfMainForm::acliTagDruckenExecute() {
  NachSicherung([this] {
    kdmod->kalQry().finish();
    SuchKriterien k;
    k.mitDatum = true;
    k.Vergleich = DatumVergleich::Gleich;
    // A single-day condition for the panel's date, also used as the print title.
    k.DatumVon = dzfal_->KalDatum();
    DruckeEintraege(this, kdmod->kalConn(), BaueSuchBedingung(k),
                    dzfal_->KalDatum().toString(QStringLiteral("dd.MM.yyyy")));
  });
}

void TzfMainForm::acliZeitraumDruckenExecute() {
  NachSicherung([this] {
    const std::optional<std::pair<QDate, QDate>> z = FrageZeitraum(this, dzfal_->KalDatum());
    // No range chosen: nothing is printed.
    if (!z) return;
    kdmod->kalQry().finish();
    SuchKriterien k;
    k.mitDatum = true;
    k.Vergleich = DatumVergleich::VonBis;
    k.DatumVon = z->first;
    k.DatumBis = z->second;
    DruckeEintraege(this, kdmod->kalConn(), BaueSuchBedingung(k),
                    z->first.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" – ") +
                        z->second.toString(QStringLiteral("dd.MM.yyyy")));
  });
}

bool TzfMainForm::ImportBestaetigt() {
  TKalenderInhalt inhalt;
  // A calendar that cannot be counted is not imported.
  try {
    inhalt = ZaehleInhalt();
  } catch (const EZfFehler& e) {
    ZeigeFehler(QCoreApplication::translate("zfmain", "Fehler beim Importieren des Kalenders.") +
                CRLF + e.text());
    return false;
  }
  // The dump replaces every table: what is not in it is gone.
  return inhalt.Leer() ||
         FrageJaNein(
             QCoreApplication::translate(
                 "zfmain",
                 "Der Kalender „%1“ wird durch den Inhalt des Dumps vollständig ersetzt: %2 "
                 "Einträge und %3 Kontakte gehen verloren, wenn sie nicht im Dump stehen. "
                 "Trotzdem importieren?")
                 .arg(optionen->DatenbankName(), QString::number(inhalt.eintraege),
                      QString::number(inhalt.kontakte)));
}

void TzfMainForm::acliImportDBExecute() {
  // Any outside change is taken first, so the count and the import see the current file.
  PruefeAussen();
  NachSicherung([this] {
    const QString datei = dialoge_->Oeffnen(
        this, ProgShrtName() + QCoreApplication::translate("zfmain", " als SQL-Dump importieren"),
        SqlDumpFilter(), optionen->ExportVerz(), QString(), QStringLiteral(".sql"));
    if (datei.isEmpty()) return;
    // The folder is remembered before the confirmation, so it stays even if the user declines.
    optionen->setExportVerz(Ordner(datei));
    if (!ImportBestaetigt()) return;
    bool ok = false;
    {
      const TArbeit arbeit(this);
      try {
        // Runs inside the job, before the dump is read. A cancel or failure there ends the command
        // without importing.
        kdmod->Kalender().Sichere(TSchreibArt::Import);
      } catch (const EAbgebrochen& e) {
        ZeigeInfo(e.text());
        return;
      } catch (const EZfFehler& e) {
        ZeigeFehler(
            QCoreApplication::translate("zfmain", "Fehler beim Importieren des Kalenders.") + CRLF +
            e.text());
        return;
      }
      bool abgebrochen = false;
      {
        const auto f = NeuerFortschritt(
            QCoreApplication::translate("zfmain", "Der Kalender wird importiert …"), true);
        ok = ImportDump(datei, f.get());
        // Read before the progress dialog goes at the end of this block.
        abgebrochen = f->Abgebrochen();
      }
      // Stopped, it is rolled back: the calendar stays open as it was.
      if (abgebrochen && !ok && kdmod->kalConn().isOpen()) {
        ZeigeGeoeffnet(true, speicher_.TagAktIndex());
        return;
      }
      // After an import, whether it worked or failed, the day starts at index 0.
      speicher_.setTagAktIndex(0);
      ZeigeGeoeffnet(ok, 0);
    }
    if (ok)
      ZeigeInfo(
          QCoreApplication::translate("zfmain", "Der Kalender wurde erfolgreich importiert."));
  });
}

void TzfMainForm::acliSicherungenExecute() {
  NachSicherung([this] {
    const bool offen = kdmod->Kalender().isDBOpen();
    // With no calendar open, the user picks whose backups to see.
    QString kalender = offen ? AktuellerKalender() : QString();
    if (kalender.isEmpty())
      kalender =
          dialoge_->Oeffnen(this,
                            ProgShrtName() + QCoreApplication::translate(
                                                 "zfmain", " — Sicherungen welches Kalenders?"),
                            DatenbankFilter(), optionen->DatenbankVerz(), optionen->DatenbankName(),
                            QStringLiteral(".db"));
    if (kalender.isEmpty()) return;
    // A copy still being made must not meet the calendar being replaced.
    sicherungen_->WarteAufAlle();
    speicher_.SchliesseKalender();
    // False when no dialog is wired, which the program's destructor arranges while it tears down.
    const bool ersetzt = ZeigeSicherungen && ZeigeSicherungen(kalender, sicherungen_->Regel());
    // Another file now: its check starts anew.
    if (ersetzt && sitzung_) sitzung_->VergissPruefung(kalender);
    if (offen)
      ZeigeGeoeffnet(speicher_.OeffneKalender(), ersetzt ? 0 : speicher_.TagAktIndex());
    else if (ersetzt)
      OeffneDatei(kalender);
  });
}

void TzfMainForm::MitDialog(const std::function<void()>& zeige,
                            const std::function<int()>& wunschIndex) {
  if (!kdmod->Kalender().isDBOpen()) {
    // What the dialog writes is backed up by the session's policy.
    Sitzung();
    if (zeige) zeige();
    ZeigeGeoeffnet(speicher_.OeffneKalender(), wunschIndex());
    return;
  }
  // Idle, the connection holds no lock: the dialog's own connection writes alone.
  kdmod->kalQry().finish();
  // While the dialog runs, outside looks stay off; the check below covers them.
  const QScopedValueRollback<bool> laeuft(pruefeAussen_, true);
  if (zeige) zeige();
  QSqlDatabase db = kdmod->kalConn();
  const Tkdmod::TDateiAenderung art = Tkdmod::Veraendert(db);
  if (art == Tkdmod::TDateiAenderung::Keine) {
    LadeTag(wunschIndex());
    ZeigeFeiertagsText();
    return;
  }
  if (art == Tkdmod::TDateiAenderung::Ersetzt) {
    // A file renamed over the calendar: reconnected and checked anew, or shown as closed when no
    // connection can be made.
    if (!speicher_.VerbindeNeu()) {
      ZeigeGeoeffnet(false, 0);
      return;
    }
    Sitzung().PruefeNeu();
  }
  // Written by the dialog or by anyone else meanwhile: count, private days and day anew.
  const int wunsch = wunschIndex();
  speicher_.LadeMaxIndex();
  datum_.setFTageLoaded(LadePrivateTage(datum_, AktJahr_));
  LadeTag(wunsch);
  ZeigeFeiertagsText();
  // The file as it is now counts as seen, so the next outside look does not report the dialog's
  // own writes.
  Sitzung().Gesehen();
}

void TzfMainForm::acliFindDBExecute() {
  NachSicherung([this] {
    TSuchTreffer treffer;
    MitDialog(
        [this, &treffer] {
          if (ZeigeSuchen) treffer = ZeigeSuchen();
        },
        [this, &treffer] {
          // No hit (index 0 or less) keeps the panel's date and shows the day's first entry.
          if (treffer.index <= 0) return 0;
          dzfal_->setKalDatum(treffer.datum);
          return treffer.index;
        });
  });
}

void TzfMainForm::acliKontakteExecute() {
  // Keeps the entry shown before the dialog.
  NachSicherung([this] { MitDialog(ZeigeKontakte, [this] { return speicher_.TagAktIndex(); }); });
}

void TzfMainForm::acliFeiertageExecute() {
  NachSicherung([this] {
    if (ZeigeFeiertage) ZeigeFeiertage(AktJahr_);
    // The holiday dialog may change what the day shows; the entry index stays.
    LadeTag(speicher_.TagAktIndex());
  });
}

void TzfMainForm::acliHilfeExecute() {
  // Page 1 of the program-info dialog is the help and page 0 the info.
  if (ZeigeProgInfo) ZeigeProgInfo(1);
}

void TzfMainForm::acliInfoExecute() {
  if (ZeigeProgInfo) ZeigeProgInfo(0);
}

void TzfMainForm::acliExitExecute() {
  close();
}

// ---------------------------------------------------------------- editor and navigation

void TzfMainForm::dzfalChange() {
  // Loading the new day does not count as an edit; the year is taken first, since the holiday text
  // depends on it.
  MemoIgnorieren_ = true;
  AktJahr_ = dzfal_->KalDatum().year();
  ZeigeFeiertagsText();
  LadeTag(0);
  MemoIgnorieren_ = false;
  ZeigeStatus(kdmod->Kalender().isDBOpen());
}

void TzfMainForm::mem_TageseintragChange() {
  // Underlining by the spell marker changes the document too, but is no edit.
  if (MemoIgnorieren_ || (markierer_ && markierer_->Faerbt())) return;
  MemoGeaendert_ = true;
  FaerbeEditor(true);
}

void TzfMainForm::mem_TageseintragExit() {
  // Storing that is already running, or no pending change, only resets the colour.
  if (speichertGerade_) return;  // an error box during the save takes the focus too
  if (MemoGeaendert_) {
    bbt_SaveEntryClick();
    return;
  }
  FaerbeEditor(false);
}

void TzfMainForm::bbt_SaveEntryClick() {
  // Re-entry from a box shown during this save is ignored.
  if (speichertGerade_) return;
  // Changed outside: that check stores the pending text itself, against the new state.
  if (!pruefeAussen_ && PruefeAussen()) return;
  speichertGerade_ = true;
  const QString text = ui->mem_Tageseintrag->toPlainText();
  // A box without a choice stores position 0.
  const int pos = std::max(ui->chb_Kategorie->currentIndex(), 0);
  const TTagescursor* c = speicher_.Tagescursor();
  const bool eintragGezeigt = c && c->HatAktuellen();
  const int katVorher = eintragGezeigt ? c->Aktuell()->kategorie : 0;
  bool fehlgeschlagen = false;
  int index = 0;
  if (kdmod->Kalender().isDBOpen()) {
    // Text typed on a day without a shown entry becomes a new entry, but only when it still holds
    // something after encoding. Otherwise the shown entry is changed.
    if (!eintragGezeigt && MemoGeaendert_ && !KodiereText(text).isEmpty()) {
      // Text typed on a day without a shown entry becomes a new entry rather than vanishing.
      index = speicher_.SpeichereNeu(dzfal_->KalDatum(), pos, text);
      // Index 0 from the store means the save failed.
      fehlgeschlagen = index == 0;
      if (!fehlgeschlagen) speicher_.LadeMaxIndex();
    } else {
      index = speicher_.AendereEintrag(pos, text, MemoGeaendert_);
      // An entry changed elsewhere is not a failure: the day is shown anew, the text kept.
      fehlgeschlagen = eintragGezeigt && index == 0 && !speicher_.AnderswoGeaendert();
      if (speicher_.AnderswoGeaendert()) speicher_.LadeMaxIndex();
    }
  }
  if (fehlgeschlagen) {
    // Keep what the user wrote: still in the editor, still marked as changed.
    speichertGerade_ = false;
    ZeigeStatus(kdmod->Kalender().isDBOpen());
    return;
  }
  // On success the stored entry becomes the current one and the day is shown anew.
  speicher_.setTagAktIndex(index);
  LadeTag(index);
  MemoGeaendert_ = false;
  FaerbeEditor(false);
  // Private days are reloaded only when something was stored, for the old category and the new
  // one.
  if (index != 0) LadePrivateTageNeu({katVorher, pos + 1});
  speichertGerade_ = false;
  ZeigeStatus(kdmod->Kalender().isDBOpen());
}

void TzfMainForm::chb_KategorieSelect(int position) {
  const TTagescursor* c = speicher_.Tagescursor();
  // Only a shown entry of an open calendar takes the category.
  if (!kdmod->Kalender().isDBOpen() || !c || !c->HatAktuellen()) return;
  // A category picked by the user belongs to the shown entry at once.
  const int katVorher = c->Aktuell()->kategorie;
  // Guards against re-entry in the same way as a save.
  speichertGerade_ = true;
  const int index =
      speicher_.AendereEintrag(position, ui->mem_Tageseintrag->toPlainText(), MemoGeaendert_);
  speichertGerade_ = false;
  if (speicher_.AnderswoGeaendert()) speicher_.LadeMaxIndex();
  // Changed elsewhere: the day is shown anew even though nothing was stored.
  if (index != 0 || speicher_.AnderswoGeaendert()) {
    speicher_.setTagAktIndex(index);
    LadeTag(index);
    MemoGeaendert_ = false;
    FaerbeEditor(false);
    LadePrivateTageNeu({katVorher, position + 1});
  }
  ZeigeStatus(kdmod->Kalender().isDBOpen());
}

void TzfMainForm::bbt_PrevEntryClick() {
  TAnzeige a;
  // At the first or last entry nothing is shown anew; the status refreshes anyway.
  if (speicher_.Voriger(a)) ZeigeAnzeige(a);
  ZeigeStatus(kdmod->Kalender().isDBOpen());
}

void TzfMainForm::bbt_NextEntryClick() {
  TAnzeige a;
  if (speicher_.Naechster(a)) ZeigeAnzeige(a);
  ZeigeStatus(kdmod->Kalender().isDBOpen());
}

void TzfMainForm::bbt_AddEntryClick() {
  // Any outside change is taken first, so the new entry goes into the current file.
  PruefeAussen();
  NachSicherung([this] {
    const int n = speicher_.NeuerEintrag(dzfal_->KalDatum());
    speicher_.LadeMaxIndex();
    speicher_.setTagAktIndex(n);
    LadeTag(n);
    // Index 0 means no entry was made; the day is still shown.
    if (n == 0) return;
    // A new entry starts in category 1.
    LadePrivateTageNeu({1});
    // Typing goes straight into the new entry and replaces the placeholder.
    ui->mem_Tageseintrag->setFocus(Qt::OtherFocusReason);
    ui->mem_Tageseintrag->selectAll();
  });
}

void TzfMainForm::bbt_DelEntryClick() {
  NachSicherung([this] {
    const TTagescursor* c = speicher_.Tagescursor();
    // The category is read before the question, while the entry is still the current one.
    const int kategorie = c && c->HatAktuellen() ? c->Aktuell()->kategorie : 0;
    if (!FrageJaNein(QCoreApplication::translate("zfmain", "Diesen Eintrag wirklich löschen?")))
      return;
    // Changed elsewhere meanwhile: nothing was deleted, and the day is shown as it is now.
    if (speicher_.LoescheEintrag() || speicher_.AnderswoGeaendert()) {
      speicher_.LadeMaxIndex();
      speicher_.setTagAktIndex(0);
      LadeTag(0);
      LadePrivateTageNeu({kategorie});
    }
  });
}

// ---------------------------------------------------------------- marks and jumps

void TzfMainForm::ZeigeMarken() {
  const QDate d = dzfal_->KalDatum();
  // A closed calendar clears the panel's marks.
  if (!kdmod->Kalender().isDBOpen()) {
    dzfal_->SetzeMarken({}, {}, 0);
    return;
  }
  QList<int> eintraege;
  try {
    eintraege = speicher_.EintraegeImMonat(d.year(), d.month());
  } catch (const EZfFehler&) {
    // Loading the day has reported the same failure; the panel then shows no marks.
  }
  // Marks for the panel's month: days with entries and private days.
  dzfal_->SetzeMarken(d, eintraege, datum_.PrivateTageImMonat(d.year(), d.month()));
}

void TzfMainForm::SpringeZuTag(int richtung) {
  NachSicherung([this, richtung] {
    if (!kdmod->Kalender().isDBOpen()) return;
    QDate ziel;
    try {
      // `richtung` is -1 for earlier and 1 for later days.
      ziel = speicher_.TagMitEintraegen(dzfal_->KalDatum(), richtung);
    } catch (const EZfFehler& e) {
      ZeigeFehler(QCoreApplication::translate("zfmain", "Fehler beim Laden der Tageseinträge:") +
                  CRLF + e.text());
      return;
    }
    // At the first or last day with entries nothing happens.
    if (ziel.isValid()) dzfal_->setKalDatum(ziel);
  });
}

void TzfMainForm::acliVorigerTagExecute() {
  SpringeZuTag(-1);
}

void TzfMainForm::acliNaechsterTagExecute() {
  SpringeZuTag(1);
}

// ---------------------------------------------------------------- spell checking

void TzfMainForm::RichteRechtschreibungEin() {
  // Parented to the window. A hint from the checker goes to the status strip and a box.
  rechtschreibung_ = new TRechtschreibung(this);
  connect(rechtschreibung_, &TRechtschreibung::Hinweis, this, [this](const QString& text) {
    statusBar()->showMessage(text);
    ZeigeInfo(text);
  });
  markierer_ = new TRechtschreibMarkierer(ui->mem_Tageseintrag->document(), rechtschreibung_);
  mms_RechtschreibungPruefen = mm_Rechtschreibung->addAction(
      QCoreApplication::translate("zfmain", "Rechtschreibung prüfen"));
  mms_RechtschreibungPruefen->setObjectName(QStringLiteral("mms_RechtschreibungPruefen"));
  mms_RechtschreibungPruefen->setCheckable(true);
  connect(mms_RechtschreibungPruefen, &QAction::toggled, this,
          &TzfMainForm::mms_RechtschreibungClick);
  mm_Rechtschreibung->addSeparator();
  sprachen_ = new QActionGroup(this);
  sprachen_->setExclusive(true);
  const QStringList sprachen = TRechtschreibung::Sprachen();
  const TRechtschreibWahl wahl = LeseRechtschreibWahl(optionen->PrgConfFile());
  // The stored language when it is installed, else the first one installed; empty when none is.
  const QString gewaehlt = sprachen.contains(wahl.sprache) ? wahl.sprache : sprachen.value(0);
  for (const QString& s : sprachen) {
    QAction* a = mm_Rechtschreibung->addAction(TRechtschreibung::SprachName(s));
    a->setObjectName(QStringLiteral("mms_Sprache_") + s);
    a->setData(s);
    a->setCheckable(true);
    a->setChecked(s == gewaehlt);
    sprachen_->addAction(a);
    connect(a, &QAction::triggered, this, [this, s] { WaehleSprache(s); });
  }
  QAction* menue = mm_Rechtschreibung->menuAction();
  if (sprachen.isEmpty()) {
    // Nothing to check with: said on the item, never as an error.
    const QString hinweis = QCoreApplication::translate(
        "zfmain", "Kein Wörterbuch installiert (zum Beispiel das Paket hunspell-de-de).");
    menue->setEnabled(false);
    menue->setToolTip(hinweis);
    menue->setStatusTip(hinweis);
    return;
  }
  const QString hinweis = QCoreApplication::translate(
      "zfmain", "... unbekannte Wörter im Eintrag unterstreichen; Sprache wählen");
  menue->setToolTip(hinweis);
  menue->setStatusTip(hinweis);
  rechtschreibung_->setSprache(gewaehlt);
  // The restored check state must not write the choice back to the configuration.
  const QSignalBlocker still(mms_RechtschreibungPruefen);
  mms_RechtschreibungPruefen->setChecked(wahl.aktiv);
  markierer_->setAktiv(wahl.aktiv);
}

void TzfMainForm::mms_RechtschreibungClick(bool an) {
  // The marker follows at once. The choice is written with the current language, and a write
  // failure only shows an error.
  markierer_->setAktiv(an);
  try {
    SchreibeRechtschreibWahl(optionen->PrgConfFile(), {an, rechtschreibung_->Sprache()});
  } catch (const EZfFehler& e) {
    ZeigeFehler(e.text());
  }
}

void TzfMainForm::WaehleSprache(const QString& sprache) {
  // Written together with the current on/off state.
  rechtschreibung_->setSprache(sprache);
  try {
    SchreibeRechtschreibWahl(optionen->PrgConfFile(),
                             {mms_RechtschreibungPruefen->isChecked(), sprache});
  } catch (const EZfFehler& e) {
    ZeigeFehler(e.text());
  }
}

void TzfMainForm::RechtschreibMenue(QMenu& menue, const QPoint& p) {
  // Nothing is added while marking is off or no language is set.
  if (!markierer_->Aktiv() || rechtschreibung_->Sprache().isEmpty()) return;
  QPlainTextEdit* ed = ui->mem_Tageseintrag;
  const QTextCursor c = ed->cursorForPosition(p);
  const QTextBlock block = c.block();
  const int pos = c.positionInBlock();
  for (const auto& [start, laenge] : TRechtschreibung::Woerter(block.text())) {
    // A click just after the word's last letter still counts. Example: a word at 4 with length 5
    // is hit for positions 4 to 9.
    if (pos < start || pos > start + laenge) continue;
    const QString wort = block.text().mid(start, laenge);
    // A known word gets no entries.
    if (rechtschreibung_->Urteil(wort) != 0) return;
    // A read-only entry keeps its text: only what is underlined can change.
    if (!ed->isReadOnly()) {
      // At most seven suggestions, each replacing exactly the word's range in the document.
      const QStringList vorschlaege = rechtschreibung_->Vorschlaege(wort, 7);
      for (const QString& v : vorschlaege) {
        QAction* a = menue.addAction(v);
        a->setObjectName(QStringLiteral("pum_Vorschlag"));
        const int anfang = block.position() + start;
        // Copied: the analyser's compiler cannot capture a structured binding yet.
        connect(a, &QAction::triggered, this, [ed, anfang, laenge = laenge, v] {
          QTextCursor ersetze(ed->document());
          ersetze.setPosition(anfang);
          ersetze.setPosition(anfang + laenge, QTextCursor::KeepAnchor);
          ersetze.insertText(v);
        });
      }
      if (vorschlaege.isEmpty())
        menue.addAction(QCoreApplication::translate("zfmain", "(keine Vorschläge)"))
            ->setEnabled(false);
      menue.addSeparator();
    }
    // Adding and ignoring are offered even for a read-only entry, since they change no text.
    QAction* aufnehmen =
        menue.addAction(QCoreApplication::translate("zfmain", "Zum Wörterbuch hinzufügen"));
    aufnehmen->setObjectName(QStringLiteral("pum_Woerterbuch"));
    connect(aufnehmen, &QAction::triggered, this, [this, wort] {
      try {
        rechtschreibung_->NimmAuf(wort);
      } catch (const EZfFehler& e) {
        ZeigeFehler(e.text());
      }
    });
    QAction* ignorieren = menue.addAction(QCoreApplication::translate("zfmain", "Ignorieren"));
    ignorieren->setObjectName(QStringLiteral("pum_Ignorieren"));
    connect(ignorieren, &QAction::triggered, this,
            [this, wort] { rechtschreibung_->Ignoriere(wort); });
    menue.addSeparator();
    return;
  }
}
