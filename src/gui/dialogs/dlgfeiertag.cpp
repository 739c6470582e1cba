/*
 * Backs the holiday dialog with the Qt printer, preview and font dialogs, and drives the dialog
 * itself. The constructor wires the controls, restores the three kind check boxes from the
 * configuration file and fills the printer list. Each non-spontaneous showing resets the year and
 * clears the result. Calculating parses the year and asks the shared date object for the list,
 * which lands line by line in the result area. Printing reuses that text, computing it first when
 * the area is empty, and hands it to the list printer inside a preview; closing by any route
 * writes the check boxes back.
 */
#include "gui/dialogs/dlgfeiertag.h"

#include <QCoreApplication>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStyle>
#include <algorithm>

#include "core/dates/datumclass.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"
#include "core/settings/programmtexte.h"
#include "core/settings/propstorage.h"
#include "core/settings/textformen.h"
#include "core/settings/uhr.h"
#include "gui/common/bilder.h"
#include "gui/common/farben.h"
#include "gui/common/formzustand.h"
#include "gui/common/radsperre.h"
#include "gui/dialogs/eintragsdruck.h"
#include "gui/dialogs/listendruck.h"
#include "ui_dlgfeiertag.h"

// ---------------------------------------------------------------- real dialogs

QStringList TQtDruckDialoge::Druckernamen() {
  return QPrinterInfo::availablePrinterNames();
}

void TQtDruckDialoge::WaehleDrucker(QPrinter& drucker, const QString& name) {
  drucker.setPrinterName(name);
}

bool TQtDruckDialoge::Vorschau(QWidget* eltern, QPrinter& drucker,
                               const std::function<void(QPrinter&)>& zeichne) {
  // Stays false unless the preview actually calls the drawing callback, so a preview closed before
  // drawing reports false.
  bool gezeichnet = false;
  DruckVorschau().Zeige(eltern, drucker, [&](QPrinter& p) {
    gezeichnet = true;
    zeichne(p);
  });
  return gezeichnet;
}

bool TQtDruckDialoge::SchriftWaehlen(QWidget* eltern, QFont& schrift) {
  bool ok = false;
  const QFont neu = QFontDialog::getFont(&ok, schrift, eltern);
  // On cancel the caller's font is left as it came in.
  if (ok) schrift = neu;
  return ok;
}

// ---------------------------------------------------------------- dialog

TDlgFTage::TDlgFTage(TDatumClass& datum, TDruckDialoge* dialoge, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TDlgFTage>()), datum_(datum), dialoge_(dialoge) {
  ui->setupUi(this);
  setObjectName(QStringLiteral("DlgFTage"));
  // The fallback must exist before FormCreate, which asks dialoge_ for the printer names;
  // eigeneDialoge_ owns it, dialoge_ only points to it.
  if (!dialoge_) {
    eigeneDialoge_ = std::make_unique<TQtDruckDialoge>();
    dialoge_ = eigeneDialoge_.get();
  }
  FormCreate();
}

TDlgFTage::~TDlgFTage() = default;

void TDlgFTage::FormCreate() {
  move(50, 50);
  resize(676, 355);
  // A fresh configuration lists the movable days only.
  ui->cbBweglicheFTage->setChecked(true);

  Hintergrund(ui->teJahr);
  Hintergrund(ui->memErgebnis);
  ui->memErgebnis->setAccessibleName(QCoreApplication::translate("dlgfeiertag", "Feiertage"));
  ui->cb_SelectPrt->setAccessibleName(QCoreApplication::translate("dlgfeiertag", "Drucker"));
  for (QWidget* w : {ui->cbFesteFTage, ui->cbBweglicheFTage, ui->cbPrivateFTage}) Hintergrund(w);
  ui->btnCalc->setIcon(il_Commands(19));
  ui->btnDrucken->setIcon(il_Commands(18));
  ui->btnBack->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

  connect(ui->btnCalc, &QPushButton::clicked, this, &TDlgFTage::btnCalcClick);
  connect(ui->btnDrucken, &QPushButton::clicked, this, &TDlgFTage::btnDruckenClick);
  connect(ui->btnBack, &QPushButton::clicked, this, &TDlgFTage::btnBackClick);
  connect(ui->cb_SelectPrt, &QComboBox::activated, this, &TDlgFTage::cb_SelectPrtChange);
  NurMitFokusRad(ui->cb_SelectPrt);
  ui->teJahr->installEventFilter(this);

  xmlFeiertage_ = std::make_unique<TXMLPropStorage>(QStringLiteral("Feiertage"));
  xmlFeiertage_->setFileName(optionen->PrgConfFile());
  // Runs after the default tick above, so a saved state overrides it; FormClose writes the same
  // three boxes back.
  LeseFormZustand(*xmlFeiertage_, this,
                  {ui->cbBweglicheFTage, ui->cbFesteFTage, ui->cbPrivateFTage});

  drucker_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // Kept alongside the combo box so that an activated index maps back to its name in
  // cb_SelectPrtChange.
  druckernamen_ = dialoge_->Druckernamen();
  ui->cb_SelectPrt->addItems(druckernamen_);
  druckSchrift_ = font();

  ListenDruck_ = new TListenDruck(this);
  ListenDruck_->setObjectName(QStringLiteral("ListenDruck"));
}

void TDlgFTage::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous shows come from the window system, such as restoring a minimized window; skipping
  // them keeps the computed list and the typed year.
  if (!e->spontaneous()) FormShow();
}

void TDlgFTage::FormShow() {
  setWindowTitle(ProgShrtName() +
                 QCoreApplication::translate("dlgfeiertag", " — Feiertage berechnen"));
  DlgJahr_ = AktJahr_;
  // AktJahr_ is read on every showing, so a setAktJahr call before exec takes effect, and 0 falls
  // back to today's year.
  if (DlgJahr_ == 0) DlgJahr_ = Heute().year();
  ui->memErgebnis->clear();
  ZeigeAnzahl(0);
  ui->teJahr->setText(Formatiere(QStringLiteral("%.4d"), {DlgJahr_}));
  ui->teJahr->setFocus();
}

void TDlgFTage::done(int r) {
  FormClose();
  QDialog::done(r);
}

void TDlgFTage::FormClose() {
  SchreibeFormZustand(*xmlFeiertage_, this,
                      {ui->cbBweglicheFTage, ui->cbFesteFTage, ui->cbPrivateFTage});
}

void TDlgFTage::ZeigeAnzahl(int anzahl) {
  QLabel* l = ui->labAnzGefunden;
  l->setText(
      Formatiere(QCoreApplication::translate("dlgfeiertag", "%d Feier- und Gedenktage"), {anzahl}));
  // The layout would squeeze a count of four digits and more down to the designed width.
  l->setMinimumWidth(std::max(160, l->sizeHint().width()));
}

void TDlgFTage::Berechne() {
  ui->memErgebnis->clear();
  TSortierteListe liste;
  // The count is taken from the list on both paths, so a year refused by PruefeJahr shows 0 before
  // the error propagates.
  const auto zaehle = [&] { ZeigeAnzahl(static_cast<int>(liste.Count())); };
  try {
    const int jahr = PruefeJahr(ui->teJahr->text());
    // Only an accepted year becomes DlgJahr_, which the print header uses.
    DlgJahr_ = jahr;
    // When BerechneFeiertage returns false the result area stays empty while the count still shows
    // the list's size.
    if (datum_.BerechneFeiertage(jahr, ui->cbFesteFTage->isChecked(),
                                 ui->cbBweglicheFTage->isChecked(), ui->cbPrivateFTage->isChecked(),
                                 liste))
      ui->memErgebnis->setPlainText(liste.Zeilen().join(QLatin1Char('\n')));
  } catch (...) {
    zaehle();
    throw;
  }
  zaehle();
}

void TDlgFTage::btnCalcClick() {
  try {
    Berechne();
  } catch (const EZfFehler& f) {
    // Only EZfFehler is reported here; other exceptions leave the handler.
    ZeigeFehler(f.text());
  }
}

void TDlgFTage::btnBackClick() {
  reject();
}

bool TDlgFTage::teJahrKeyDown(const QKeyEvent* e) {
  // Both the main Return key and the keypad Enter compute; the true result makes eventFilter
  // swallow the key so it goes no further.
  if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) return false;
  btnCalcClick();
  return true;
}

bool TDlgFTage::eventFilter(QObject* o, QEvent* e) {
  if (o == ui->teJahr && e->type() == QEvent::KeyPress && teJahrKeyDown(static_cast<QKeyEvent*>(e)))
    return true;
  return QDialog::eventFilter(o, e);
}

void TDlgFTage::cb_SelectPrtChange(int position) {
  // Positions outside the stored names are ignored.
  if (position >= 0 && position < druckernamen_.size())
    dialoge_->WaehleDrucker(*drucker_, druckernamen_.at(position));
}

void TDlgFTage::btnDruckenClick() {
  // Printing before computing would print nothing without a word.
  if (ui->memErgebnis->toPlainText().isEmpty()) {
    try {
      Berechne();
    } catch (const EZfFehler& f) {
      ZeigeFehler(f.text());
      return;
    }
    // No kind ticked: the count shows 0, and there is no page to print.
    if (ui->memErgebnis->toPlainText().isEmpty()) return;
  }
  QFont schrift = druckSchrift_;
  // A cancelled font dialog ends printing and keeps the previous font for next time.
  if (!dialoge_->SchriftWaehlen(this, schrift)) return;
  druckSchrift_ = schrift;

  ListenDruck_->setDruckFont(druckSchrift_);
  ListenDruck_->setHeader(
      Formatiere(QCoreApplication::translate("dlgfeiertag", "Feier- und Gedenktage des Jahres %d"),
                 {DlgJahr_}));
  ListenDruck_->setDrawHeader(true);
  ListenDruck_->setTopMargin(300);
  ListenDruck_->setLeftMargin(1200);
  ListenDruck_->setRightMargin(1200);
  ListenDruck_->setBottomMargin(300);
  const QString text = ui->memErgebnis->toPlainText();
  // An empty text area has no lines, not one empty line.
  ListenDruck_->setDruckListe(text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n')));
  // The preview draws the list as often as it needs it; printing or a PDF start from there.
  dialoge_->Vorschau(this, *drucker_, [this](QPrinter& p) {
    // Errors while drawing are shown here and not thrown through the preview's drawing call.
    try {
      TQtDruckLeinwand leinwand(p);
      ListenDruck_->Drucken(leinwand);
    } catch (const EZfFehler& f) {
      ZeigeFehler(f.text());
    }
  });
}
