/*
 * Shows the backups of one calendar in a five-column table and acts on the selected one.
 * setKalender has to come before a showing: each showing the program starts rebuilds the table
 * from ListeSicherungen and clears the restore flag. Gewaehlt maps the table's current row to the
 * same index in sicherungen_, so the two must keep the same order. Restoring, copying and a backup
 * by hand each run under a progress dialog, show EAbgebrochen as information and EZfFehler as an
 * error. Only a successful restore sets the flag and accepts. The size is read from the program's
 * config file once, and the form state is written back in done.
 */
#include "gui/dialogs/dlgsicherungen.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>

#include "core/kalender/kaldatmod.h"
#include "core/settings/fortschritt.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"
#include "core/settings/programmtexte.h"
#include "core/settings/propstorage.h"
#include "core/settings/uhr.h"
#include "gui/common/bilder.h"
#include "gui/common/dateidialoge.h"
#include "gui/common/formzustand.h"
#include "gui/common/fortschrittsdialog.h"
#include "ui_dlgsicherungen.h"

namespace {
// All texts of the dialog are translated in the one "dlgsicherungen" context.
QString Tr(const char* text) {
  return QCoreApplication::translate("dlgsicherungen", text);
}

// Converted to local time first, then written day first, e.g. "dd.MM.yyyy, HH:mm:ss".
QString Zeitpunkt(const QDateTime& t) {
  return t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy, HH:mm:ss"));
}

// A negative count marks a number that could not be read from the backup; any other is grouped the
// German way, e.g. 12345 gives "12.345".
QString Anzahl(qint64 n) {
  return n < 0 ? Tr("unlesbar") : QLocale(QLocale::German).toString(n);
}
}  // namespace

TdlgSicherungen::TdlgSicherungen(TDateiDialoge* dialoge, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TdlgSicherungen>()), dialoge_(dialoge) {
  ui->setupUi(this);
  setObjectName(QStringLiteral("dlgSicherungen"));
  setWindowIcon(il_Commands(23));
  ui->tabSicherungen->setAccessibleName(
      QCoreApplication::translate("dlgsicherungen", "Sicherungen"));
  QTableWidget* t = ui->tabSicherungen;
  // Five columns, one for each of the five cells FuelleListe builds per row.
  t->setColumnCount(5);
  t->setHorizontalHeaderLabels(
      {Tr("Gesichert am"), Tr("Größe"), Tr("Einträge"), Tr("Kontakte"), Tr("Anlass")});
  t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  connect(ui->btnWiederherstellen, &QPushButton::clicked, this,
          &TdlgSicherungen::btnWiederherstellenClick);
  connect(ui->btnKopie, &QPushButton::clicked, this, &TdlgSicherungen::btnKopieClick);
  connect(ui->btnSichern, &QPushButton::clicked, this, &TdlgSicherungen::btnSichernClick);
  connect(ui->btnSchliessen, &QPushButton::clicked, this, &QDialog::reject);
  connect(t, &QTableWidget::itemSelectionChanged, this, [this] {
    const bool gewaehlt = Gewaehlt() != nullptr;
    // Opened read-only (another computer holds it): replacing it is a write like any other.
    ui->btnWiederherstellen->setEnabled(gewaehlt && !(kdmod && kdmod->Kalender().NurLesen()));
    ui->btnKopie->setEnabled(gewaehlt);
  });
  // Activating a row restores too; btnWiederherstellenClick checks the button's enabled state
  // itself, so a read-only calendar is not replaced this way either.
  connect(t, &QTableWidget::cellActivated, this, [this] { btnWiederherstellenClick(); });
  xml_ = std::make_unique<TXMLPropStorage>(QStringLiteral("Sicherungen"));
  xml_->setFileName(optionen->PrgConfFile());
  // Only the size: a place remembered from an earlier showing (the screen's corner, at first)
  // may be far from the window it is opened from.
  LeseFormGroesse(*xml_, this);
}

TdlgSicherungen::~TdlgSicherungen() = default;

void TdlgSicherungen::setKalender(const QString& kalender, const TSicherungsRegel& regel) {
  kalender_ = kalender;
  regel_ = regel;
}

void TdlgSicherungen::setVisible(bool visible) {
  // Moved once, by the user or onto a screen, a dialog stays there for every later showing.
  if (visible && !isVisible()) setAttribute(Qt::WA_Moved, false);
  QDialog::setVisible(visible);
}

void TdlgSicherungen::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Show events from the window system, such as un-minimising, neither reload the list nor lose
  // the selection; only the program's own showing refreshes.
  if (e->spontaneous()) return;
  setWindowTitle(ProgShrtName() + Tr(" — Sicherungen"));
  // So Wiederhergestellt speaks of this showing alone.
  wiederhergestellt_ = false;
  ui->labHinweis->setText(Tr("Zeitfalke sichert den Kalender vor dem ersten Schreiben jeder "
                             "Sitzung, vor jedem Import und jeder Änderung vieler Einträge und "
                             "beim Schließen nach Änderungen. Die Sicherungen liegen in „%1“.")
                              .arg(SicherungsOrdner(kalender_)));
  FuelleListe();
  ui->tabSicherungen->setFocus();
}

void TdlgSicherungen::done(int r) {
  // Accept and reject both end in done, so the form state is saved however the dialog closes.
  SchreibeFormZustand(*xml_, this);
  QDialog::done(r);
}

void TdlgSicherungen::FuelleListe() {
  // Read from disk on each fill, so backups made or dropped meanwhile appear; row i of the table
  // is sicherungen_[i], which Gewaehlt relies on.
  sicherungen_ = ListeSicherungen(kalender_);
  QTableWidget* t = ui->tabSicherungen;
  t->clearContents();
  t->setRowCount(int(sicherungen_.size()));
  for (int i = 0; i < sicherungen_.size(); ++i) {
    const TSicherung& s = sicherungen_[i];
    const QStringList zellen{Zeitpunkt(s.zeit), DatenGroesse(s.groesse), Anzahl(s.eintraege),
                             Anzahl(s.kontakte), AnlassText(s.anlass)};
    for (int spalte = 0; spalte < zellen.size(); ++spalte) {
      auto* item = new QTableWidgetItem(zellen[spalte]);
      // Columns 1 to 3 (size and the two counts) are right-aligned; date and reason stay left.
      if (spalte > 0 && spalte < 4) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      t->setItem(i, spalte, item);
    }
  }
  // A backup by hand needs the calendar file to exist.
  ui->btnSichern->setEnabled(QFileInfo(kalender_).isFile());
  ui->labPlatz->setText(sicherungen_.isEmpty()
                            ? QString()
                            : Tr("%1; höchstens %2 werden behalten, die neueste Sicherung immer.")
                                  .arg(PlatzText(sicherungen_), DatenGroesse(regel_.MaxBytes())));
  const QString pfad = QFileInfo(kalender_).absoluteFilePath();
  if (sicherungen_.isEmpty()) {
    ui->btnWiederherstellen->setEnabled(false);
    ui->btnKopie->setEnabled(false);
    ui->labKalender->setText(Tr("Vom Kalender „%1“ gibt es noch keine Sicherung.").arg(pfad));
  } else {
    ui->labKalender->setText(Tr("Sicherungen des Kalenders „%1“, die neueste zuerst:").arg(pfad));
    // Selecting the newest row fires itemSelectionChanged, which sets the restore and copy
    // buttons.
    t->selectRow(0);
  }
}

// A current row without any selected item gives nullptr, as does a row outside the list.
const TSicherung* TdlgSicherungen::Gewaehlt() const {
  const int zeile = ui->tabSicherungen->currentRow();
  const bool markiert = !ui->tabSicherungen->selectedItems().isEmpty();
  return markiert && zeile >= 0 && zeile < sicherungen_.size() ? &sicherungen_[zeile] : nullptr;
}

void TdlgSicherungen::btnWiederherstellenClick() {
  const TSicherung* s = Gewaehlt();
  // The enabled check keeps calls from cellActivated or tests to the same rule as the button, the
  // read-only case included.
  if (!s || !ui->btnWiederherstellen->isEnabled()) return;
  if (!FrageJaNein(Tr("Den Kalender „%1“ durch die Sicherung vom %2 (%3 Einträge, %4 Kontakte) "
                      "ersetzen?\r\nDer jetzige Stand wird vorher selbst gesichert.")
                       .arg(QFileInfo(kalender_).fileName(), Zeitpunkt(s->zeit),
                            Anzahl(s->eintraege), Anzahl(s->kontakte))))
    return;
  try {
    TFortschrittsDialog f(this, Tr("Der Kalender wird wiederhergestellt …"), true);
    StelleWiederHer(kalender_, s->datei, regel_, Jetzt(), &f);
  } catch (const EAbgebrochen& e) {
    ZeigeInfo(e.text());
    FuelleListe();
    return;
  } catch (const EZfFehler& e) {
    ZeigeFehler(e.text());
    FuelleListe();
    return;
  }
  // Set only when StelleWiederHer returned without throwing.
  wiederhergestellt_ = true;
  accept();
}

void TdlgSicherungen::btnKopieClick() {
  const TSicherung* s = Gewaehlt();
  if (!s || !dialoge_) return;
  const QFileInfo kal(kalender_);
  // For a calendar "Arbeit.db" the proposed name is "Arbeit yyyy_MM_dd HH_mm.db", filled with the
  // backup's local time.
  const QString name = kal.completeBaseName() + QStringLiteral(" ") +
                       s->zeit.toLocalTime().toString(QStringLiteral("yyyy_MM_dd HH_mm")) +
                       QStringLiteral(".db");
  const QString ziel =
      dialoge_->Speichern(this, ProgShrtName() + Tr(" — Sicherung als Kopie speichern"),
                          DatenbankFilter(), kal.absolutePath(), name, QStringLiteral(".db"));
  // An empty target means the save dialog was cancelled.
  if (ziel.isEmpty()) return;
  // Absolute paths are compared so a relative name for the calendar itself is caught too.
  if (QFileInfo(ziel).absoluteFilePath() == kal.absoluteFilePath()) {
    ZeigeFehler(
        Tr("Die Kopie kann nicht den Kalender selbst ersetzen; dafür gibt es "
           "„Wiederherstellen“."));
    return;
  }
  try {
    {
      // The inner block closes the progress dialog before the success message appears.
      TFortschrittsDialog f(this, Tr("Die Sicherung wird kopiert …"), true);
      SpeichereKopie(s->datei, ziel, &f);
    }
    ZeigeInfo(Tr("Die Sicherung wurde als „%1“ gespeichert.").arg(ziel));
  } catch (const EAbgebrochen& e) {
    ZeigeInfo(e.text());
  } catch (const EZfFehler& e) {
    ZeigeFehler(e.text());
  }
}

void TdlgSicherungen::btnSichernClick() {
  if (!ui->btnSichern->isEnabled()) return;
  try {
    TFortschrittsDialog f(this, Tr("Der Kalender wird gesichert …"), true);
    // FuelleListe runs afterwards in every case, so whatever a stopped or failed run left on disk
    // is listed.
    ErstelleSicherung(kalender_, regel_, Jetzt(), &f, {}, false, TSicherungsAnlass::VonHand);
  } catch (const EAbgebrochen& e) {
    ZeigeInfo(e.text());
  } catch (const EZfFehler& e) {
    ZeigeFehler(e.text());
  }
  FuelleListe();
}
