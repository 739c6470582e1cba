/*
 * Builds and runs the "about" dialog, which has two pages. The constructor fills the help page
 * from three translated texts and points LeseVersion at the compiled-in values. Each showing goes
 * from showEvent to FormShow, which sets the title, centres the dialog on its parent and reads the
 * version values until one reading succeeds. VersionGelesen_ records that success, so later
 * showings skip the reading. A failed reading leaves the labels as they were and shows the error
 * text.
 */
#include "gui/dialogs/dlgproginfo.h"

#include <QCoreApplication>
#include <QPushButton>

#include "core/settings/meldung.h"
#include "core/settings/programmtexte.h"
#include "gui/common/bilder.h"
#include "gui/common/farben.h"
#include "ui_dlgproginfo.h"

namespace {
// QT_TRANSLATE_NOOP only marks the text for the translation tools; the constructor translates it
// under the same context "dlgproginfo", which must match or the translation is not found.
const char* const HILFE = QT_TRANSLATE_NOOP(
    "dlgproginfo",
    "Zeitfalke ist ein Tagebuch-Kalender für Linux. Jeder Kalender ist eine eigene "
    "SQLite-Datei (›NAME.db‹); SQLite ist in Zeitfalke eingebaut, es braucht keine weitere "
    "Bibliothek und keine Einstellung dafür.\n"
    "\n"
    "›zeitfalke KALENDER‹ öffnet einen Kalender, im laufenden Fenster, wenn Zeitfalke schon "
    "läuft. ›zeitfalke-cli‹ liest, sucht, schreibt, exportiert und sichert Kalender in einer "
    "Shell; ›man zeitfalke‹ und ›man zeitfalke-cli‹ beschreiben beide.\n"
    "\n"
    "Die Programmkonfiguration ›Zeitfalke.xml‹ (Fenster, zuletzt geöffneter Kalender, Ordner, "
    "Sicherungen) liegt im User-Verzeichnis ›.config/quarzo/Zeitfalke‹ (unter "
    "›$XDG_CONFIG_HOME/quarzo/Zeitfalke‹, "
    "wenn diese Variable gesetzt ist).");

const char* const HILFE_SYNC = QT_TRANSLATE_NOOP(
    "dlgproginfo",
    "Ein Kalender in einem Sync-Ordner (Nextcloud, Dropbox, Syncthing) sollte nur auf einem "
    "Rechner zur Zeit geöffnet sein. Solange Zeitfalke ihn zum Schreiben geöffnet hat, liegt "
    "neben ihm die Sperrdatei ›NAME.db.lock‹. Findet Zeitfalke die Sperre eines anderen "
    "Rechners, nennt es, wer den Kalender seit wann geöffnet hat: ›Schreibgeschützt öffnen‹ "
    "zeigt alles und ändert nichts, ›Trotzdem öffnen‹ kann Änderungen kosten, die der andere "
    "Rechner noch nicht gespeichert oder übertragen hat. Konfliktkopien des Sync-Programms "
    "bietet Zeitfalke beim Öffnen zum Zusammenführen an. Sicherungen und zusammengeführte "
    "Kopien liegen unter ›.local/share/quarzo/Zeitfalke/Sicherungen‹ (Datenbank → "
    "Sicherungen…).");
const char* const TASTEN = QT_TRANSLATE_NOOP(
    "dlgproginfo",
    "Tasten und Rechtschreibung:\n"
    "- Alt+Bild↑ und Alt+Bild↓ (Menü Eintrag) springen zum vorigen und nächsten Tag mit "
    "Einträgen; im Kalender sind solche Tage fett, besondere Tage tragen einen roten Punkt.\n"
    "- Eintrag → Rechtschreibung schaltet die Prüfung ein und aus und wählt die Sprache; die "
    "rechte Maustaste auf einem unterstrichenen Wort bietet Vorschläge, „Zum Wörterbuch "
    "hinzufügen“ und „Ignorieren“. Das eigene Wörterbuch liegt unter Linux in "
    "›.local/share/quarzo/Zeitfalke/woerterbuch.dic‹.");
}  // namespace

TdlgProgramInfo::TdlgProgramInfo(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TdlgProgramInfo>()) {
  ui->setupUi(this);
  setObjectName(QStringLiteral("dlgProgramInfo"));
  setWindowIcon(ProgrammIcon());
  setFixedSize(527, 320);
  ui->piImage->setPixmap(ProgrammIcon().pixmap(64, 64));
  // The three texts are joined with a blank line between each, in a fixed order: general help,
  // sync help, keys.
  ui->memHilfe->setPlainText(
      QCoreApplication::translate("dlgproginfo", HILFE) + QStringLiteral("\n\n") +
      QCoreApplication::translate("dlgproginfo", HILFE_SYNC) + QStringLiteral("\n\n") +
      QCoreApplication::translate("dlgproginfo", TASTEN));
  Hintergrund(ui->memHilfe);
  ui->memHilfe->setAccessibleName(QCoreApplication::translate("dlgproginfo", "Hilfe"));
  ui->pcProgInfo->setAccessibleName(QCoreApplication::translate("dlgproginfo", "Seiten"));
  ui->btn_Back->button(QDialogButtonBox::Close)
      ->setText(QCoreApplication::translate("dlgproginfo", "&Schließen"));
  connect(ui->btn_Back, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Set before any showing, because the reading happens at show time; a test may replace it after
  // construction and before the first showing.
  LeseVersion = &TdlgProgramInfo::EigeneVersion;
  // Starts on page 0; ZeigeSeite changes the page afterwards.
  ui->pcProgInfo->setCurrentIndex(0);
}

TdlgProgramInfo::~TdlgProgramInfo() = default;

TVersionInfo TdlgProgramInfo::EigeneVersion() {
  return {QStringLiteral(ZF_VERSION), QStringLiteral(ZF_COPYRIGHT)};
}

void TdlgProgramInfo::ZeigeSeite(int seite) {
  ui->pcProgInfo->setCurrentIndex(seite);
}

void TdlgProgramInfo::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

void TdlgProgramInfo::FormShow() {
  setWindowTitle(ProgShrtName() +
                 QCoreApplication::translate("dlgproginfo", " — über das Programm"));
  // Centres on the parent. With the parent's centre at (600,400) and this 527×320 dialog's rect
  // centre at (263,159), the dialog moves to (337,241).
  if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
  if (!VersionGelesen_) LeseVersionInfo();
}

void TdlgProgramInfo::LeseVersionInfo() {
  TVersionInfo v;
  try {
    v = LeseVersion();
  } catch (const EZfFehler& e) {
    // The labels keep what they had; the next showing tries again.
    ZeigeFehler(e.text());
    return;
  }
  ui->lbProgName->setText(ProgShrtName());
  // The displayed version is the source's FileVersion followed directly by ProgVersion(), with no
  // separator added.
  ui->lbProgVers->setText(v.FileVersion + ProgVersion());
  ui->lbCopyright->setText(v.LegalCopyright);
  ui->lbErstelltMit->setText(ProgErstellt());
  ui->lbHilfeVon1->setText(ProgHilfe1());
  ui->lbHilfeVon2->setText(ProgHilfe2());
  QString beschreibung = ProgDesc();
  // Windows line breaks become plain newlines before the text reaches the label.
  beschreibung.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  ui->lbBeschreibung->setText(beschreibung);
  // This is set only after every label is filled, so a throw from LeseVersion leaves it false and
  // the next showing tries again.
  VersionGelesen_ = true;
}
