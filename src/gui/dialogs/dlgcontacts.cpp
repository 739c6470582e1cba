#include "gui/dialogs/dlgcontacts.h"

#include <QCalendarWidget>
#include <QCollator>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>

#include "core/kalender/kaldatmod.h"
#include "core/settings/optionclass.h"
#include "core/settings/programmtexte.h"
#include "core/settings/propstorage.h"
#include "core/settings/uhr.h"
#include "gui/common/bilder.h"
#include "gui/common/farben.h"
#include "gui/common/formzustand.h"
#include "gui/common/leerdatum.h"
#include "ui_dlgcontacts.h"

namespace {

// A contact typed into the empty form is worth keeping only when some text was typed.
bool HatInhalt(const TKontaktWerte& w) {
  for (const QString* s : {&w.name, &w.vorname, &w.notiz, &w.telefon, &w.funk, &w.mail, &w.web,
                           &w.plz, &w.ort, &w.strasse})
    if (!s->trimmed().isEmpty()) return true;
  return w.geburtstag.isValid();
}
}  // namespace

TdlgKontakte::TdlgKontakte(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TdlgKontakte>()) {
  ui->setupUi(this);
  FormCreate();
}

TdlgKontakte::~TdlgKontakte() {
  // The children outlive `ui` while the base class deletes them; no event may reach the filter.
  ui->dtpBorn->removeEventFilter(this);
  kalender_->removeEventFilter(this);
}

void TdlgKontakte::FormCreate() {
  setObjectName(QStringLiteral("dlgKontakte"));
  setWindowIcon(ProgrammIcon());
  setWindowTitle(ProgShrtName() + QCoreApplication::translate("dlgcontacts", " — Kontakte"));

  const struct {
    QLabel* label;
    const char* text;
  } labels[] = {{ui->lab_Name, QT_TRANSLATE_NOOP("dlgcontacts", "Name")},
                {ui->lab_Vornam, QT_TRANSLATE_NOOP("dlgcontacts", "Vorname")},
                {ui->lab_Geburtstag, QT_TRANSLATE_NOOP("dlgcontacts", "Geburtstag")},
                {ui->lab_Telefon, QT_TRANSLATE_NOOP("dlgcontacts", "Telefon")},
                {ui->lab_Funk, QT_TRANSLATE_NOOP("dlgcontacts", "Funk")},
                {ui->lab_Strasse, QT_TRANSLATE_NOOP("dlgcontacts", "Straße")},
                {ui->lab_PLZ, QT_TRANSLATE_NOOP("dlgcontacts", "PLZ")},
                {ui->lab_Ort, QT_TRANSLATE_NOOP("dlgcontacts", "Ort")},
                {ui->lab_Mail, QT_TRANSLATE_NOOP("dlgcontacts", "EMail")},
                {ui->lab_Web, QT_TRANSLATE_NOOP("dlgcontacts", "Web")}};
  for (const auto& l : labels) l.label->setText(QCoreApplication::translate("dlgcontacts", l.text));
  ui->chbFrau->setText(QCoreApplication::translate("dlgcontacts", "Frau"));
  ui->chbPrivat->setText(QCoreApplication::translate("dlgcontacts", "Privat"));
  ui->dtpBorn->setToolTip(QCoreApplication::translate("dlgcontacts", "Geburtstag"));

  const struct {
    QPushButton* knopf;
    const char* hint;
    int bild;
    void (TdlgKontakte::*handler)();
  } knoepfe[] = {{ui->btnHinzuf, QT_TRANSLATE_NOOP("dlgcontacts", "... neuer Kontakt"), 2,
                  &TdlgKontakte::btnHinzufClick},
                 {ui->btnUpdate, QT_TRANSLATE_NOOP("dlgcontacts", "... speichern Kontakt"), 13,
                  &TdlgKontakte::btnUpdateClick},
                 {ui->btnDelete, QT_TRANSLATE_NOOP("dlgcontacts", "... löschen Kontakt"), 14,
                  &TdlgKontakte::btnDeleteClick}};
  for (const auto& k : knoepfe) {
    k.knopf->setIcon(il_Commands(k.bild));
    k.knopf->setToolTip(QCoreApplication::translate("dlgcontacts", k.hint));
    k.knopf->setAccessibleName(QCoreApplication::translate("dlgcontacts", k.hint));
    connect(k.knopf, &QPushButton::clicked, this, k.handler);
  }
  ui->btnBack->setText(QCoreApplication::translate("dlgcontacts", "&Schließen"));
  ui->btnBack->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  ui->btnBack->setToolTip(QCoreApplication::translate("dlgcontacts", "Kontakte beenden"));
  connect(ui->btnBack, &QPushButton::clicked, this, &TdlgKontakte::btnBackClick);

  for (QWidget* w : std::initializer_list<QWidget*>{
           ui->libNamen, ui->ediName, ui->ediVornam, ui->cobKategorie, ui->dtpBorn, ui->ediTelefon,
           ui->ediFunk, ui->ediStreet, ui->ediPLZ, ui->ediOrt, ui->ediMail, ui->ediWeb,
           ui->memNote})
    Hintergrund(w);

  // Older birthdays read from a file stay what they are instead of collapsing into "empty".
  RichteLeerDatumEin(ui->dtpBorn);
  kalender_ = ui->dtpBorn->calendarWidget();
  kalender_->installEventFilter(this);
  ui->dtpBorn->installEventFilter(this);

  ui->libNamen->setAccessibleName(QCoreApplication::translate("dlgcontacts", "Kontakte"));
  ui->memNote->setAccessibleName(QCoreApplication::translate("dlgcontacts", "Notiz"));
  ui->cobKategorie->setAccessibleName(QCoreApplication::translate("dlgcontacts", "Kategorie"));
  connect(ui->libNamen, &QListWidget::currentRowChanged, this,
          &TdlgKontakte::libNamenSelectionChange);
  // A store re-sorts the list in the middle of a click; the click then marks whatever row now
  // lies under the mouse. The marked row is brought back to the contact the fields show.
  connect(ui->libNamen->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TdlgKontakte::BehalteMarkierung);

  ui->spl_Kontakte->setStretchFactor(0, 0);
  ui->spl_Kontakte->setStretchFactor(1, 1);

  move(50, 50);
  xmlKontakte_ = std::make_unique<TXMLPropStorage>(QStringLiteral("Kontakte"));
  xmlKontakte_->setFileName(optionen->PrgConfFile());
  LeseFormZustand(*xmlKontakte_, this);
  const int liste = xmlKontakte_->ReadInteger(QStringLiteral("panNamenliste.Width"), 172);
  ui->spl_Kontakte->setSizes({liste, std::max(width() - liste, 1)});

  LeereKonFelder();
  ui->lab_KontName->setText(
      QCoreApplication::translate("dlgcontacts", "Kontakte: nicht geladen, 0 von 0 Einträgen."));
}

void TdlgKontakte::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!e->spontaneous()) FormShow();
}

void TdlgKontakte::FormShow() {
  setWindowTitle(ProgShrtName() + QCoreApplication::translate("dlgcontacts", " — Kontakte"));
  ui->cobKategorie->clear();
  ui->cobKategorie->addItems(kdmod->Kalender().Kategorie());
  ui->cobKategorie->setCurrentIndex(ui->cobKategorie->count() > 0 ? 0 : -1);
  speicher_.OeffneKontakte();
  ZeigeStand();
  SetzeKonStatus(speicher_.KonOffen());
  ui->libNamen->setFocus();
}

void TdlgKontakte::done(int r) {
  // A typed birthday that is no date keeps the dialog open to be corrected.
  if (!schliesstGerade_ && isVisible() && !UebernimmDatum(ui->dtpBorn)) return;
  if (!schliesstGerade_ && isVisible()) {
    // An error box during the save must not start a second close.
    schliesstGerade_ = true;
    SichereAenderung();
    FormClose();
    schliesstGerade_ = false;
  }
  QDialog::done(r);
}

void TdlgKontakte::FormClose() {
  speicher_.SchliesseKontakte();
  xmlKontakte_->WriteInteger(QStringLiteral("panNamenliste.Width"), ui->panNamenliste->width());
  SchreibeFormZustand(*xmlKontakte_, this);
}

// ---------------------------------------------------------------- showing

void TdlgKontakte::SetzeKonStatus(bool enabled) {
  ui->lab_KontName->setText(speicher_.StatusText());
  for (QWidget* w : std::initializer_list<QWidget*>{
           ui->libNamen, ui->ediName, ui->ediVornam, ui->ediTelefon, ui->ediFunk, ui->ediMail,
           ui->ediWeb, ui->ediPLZ, ui->ediOrt, ui->ediStreet, ui->chbFrau, ui->chbPrivat,
           ui->dtpBorn, ui->memNote, ui->cobKategorie})
    w->setEnabled(enabled);
  const bool mitKontakt = enabled && speicher_.KonAnzSatz() > 0;
  // Read-only: every contact can be looked at, none changed.
  const bool nurLesen = kdmod && kdmod->Kalender().NurLesen();
  ui->btnUpdate->setEnabled(mitKontakt && !nurLesen);
  ui->btnDelete->setEnabled(mitKontakt && !nurLesen);
  ui->btnHinzuf->setEnabled(!nurLesen);
  for (QLineEdit* e : {ui->ediName, ui->ediVornam, ui->ediTelefon, ui->ediFunk, ui->ediMail,
                       ui->ediWeb, ui->ediPLZ, ui->ediOrt, ui->ediStreet})
    e->setReadOnly(nurLesen);
  ui->memNote->setReadOnly(nurLesen);
  for (QWidget* w :
       std::initializer_list<QWidget*>{ui->chbFrau, ui->chbPrivat, ui->dtpBorn, ui->cobKategorie})
    if (nurLesen) w->setEnabled(false);
}

void TdlgKontakte::ZeigeStand() {
  FuelleListe();
  ZeigeKontakt();
}

void TdlgKontakte::FuelleListe() {
  struct TZeile {
    QString text;
    int index;
  };
  QList<TZeile> zeilen;
  for (const TKontakt& k : speicher_.Kontakte())
    zeilen.append({KonListenText(k.werte.name, k.werte.vorname), k.index});
  // The list sorts as a German reader expects (umlauts by their letter, case ignored); the
  // query's byte order stays the order of the rows.
  QCollator sortierung{QLocale(QLocale::German, QLocale::Germany)};
  sortierung.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(zeilen.begin(), zeilen.end(), [&sortierung](const TZeile& a, const TZeile& b) {
    return sortierung.compare(a.text, b.text) < 0;
  });
  {
    const QSignalBlocker still(ui->libNamen);
    ui->libNamen->clear();
    // Each row carries its contact's key: two contacts may read the same.
    for (const TZeile& z : zeilen) {
      auto* eintrag = new QListWidgetItem(z.text, ui->libNamen);
      eintrag->setData(Qt::UserRole, z.index);
    }
  }
}

void TdlgKontakte::ZeigeKontakt() {
  const TKontakt* k = speicher_.Aktuell();
  if (!k) {
    LeereKonFelder();
    return;
  }
  const TKontaktWerte& w = k->werte;
  ui->ediName->setText(w.name);
  ui->ediVornam->setText(w.vorname);
  const bool imBereich = w.kategoriePos >= 0 && w.kategoriePos < ui->cobKategorie->count();
  ui->cobKategorie->setCurrentIndex(imBereich ? w.kategoriePos : -1);
  ui->cobKategorie->lineEdit()->setCursorPosition(0);  // a long name shows its beginning
  ui->dtpBorn->setDate(w.geburtstag.isValid() ? w.geburtstag : LEERDATUM);
  ui->memNote->setPlainText(w.notiz);
  ui->chbFrau->setChecked(w.frau);
  ui->chbPrivat->setChecked(w.privat);
  ui->ediTelefon->setText(w.telefon);
  ui->ediFunk->setText(w.funk);
  ui->ediMail->setText(w.mail);
  ui->ediWeb->setText(w.web);
  ui->ediPLZ->setText(w.plz);
  ui->ediOrt->setText(w.ort);
  ui->ediStreet->setText(w.strasse);
  WaehleListenEintrag();
  gezeigt_ = LeseFelder();
}

void TdlgKontakte::WaehleListenEintrag() {
  const TKontakt* k = speicher_.Aktuell();
  if (!k) return;
  for (int i = 0; i < ui->libNamen->count(); ++i) {
    if (ui->libNamen->item(i)->data(Qt::UserRole).toInt() == k->index) {
      const QSignalBlocker still(ui->libNamen);
      ui->libNamen->setCurrentRow(i);
      return;
    }
  }
}

void TdlgKontakte::BehalteMarkierung() {
  // The current row is the shown contact; only the marking can have strayed from it.
  QListWidgetItem* aktuell = ui->libNamen->currentItem();
  if (!aktuell) return;
  const QList<QListWidgetItem*> markiert = ui->libNamen->selectedItems();
  if (markiert.size() == 1 && markiert[0] == aktuell) return;
  ui->libNamen->selectionModel()->select(ui->libNamen->currentIndex(),
                                         QItemSelectionModel::ClearAndSelect);
}

void TdlgKontakte::LeereKonFelder() {
  {
    const QSignalBlocker still(ui->libNamen);
    ui->libNamen->clear();
  }
  for (QLineEdit* e : {ui->ediName, ui->ediVornam, ui->ediTelefon, ui->ediFunk, ui->ediMail,
                       ui->ediWeb, ui->ediPLZ, ui->ediOrt, ui->ediStreet})
    e->clear();
  ui->chbFrau->setChecked(false);
  ui->chbPrivat->setChecked(false);
  ui->dtpBorn->setDate(LEERDATUM);
  ui->memNote->clear();
  ui->cobKategorie->setCurrentIndex(-1);
  gezeigt_ = LeseFelder();
}

TKontaktWerte TdlgKontakte::LeseFelder() const {
  TKontaktWerte w;
  w.name = ui->ediName->text();
  w.vorname = ui->ediVornam->text();
  // Free text in the box counts only when it names a category.
  w.kategoriePos =
      ui->cobKategorie->findText(ui->cobKategorie->currentText(), Qt::MatchFixedString);
  w.geburtstag = ui->dtpBorn->date() == LEERDATUM ? QDate() : ui->dtpBorn->date();
  w.notiz = ui->memNote->toPlainText();
  w.frau = ui->chbFrau->isChecked();
  w.privat = ui->chbPrivat->isChecked();
  w.telefon = ui->ediTelefon->text();
  w.funk = ui->ediFunk->text();
  w.mail = ui->ediMail->text();
  w.web = ui->ediWeb->text();
  w.plz = ui->ediPLZ->text();
  w.ort = ui->ediOrt->text();
  w.strasse = ui->ediStreet->text();
  return w;
}

bool TdlgKontakte::Geaendert() const {
  return speicher_.KonOffen() && LeseFelder() != gezeigt_;
}

bool TdlgKontakte::SichereAenderung() {
  if (!UebernimmDatum(ui->dtpBorn)) return false;
  if (!Geaendert()) return true;
  const TKontaktWerte w = LeseFelder();
  if (!speicher_.Aktuell()) {
    // Typed into the empty address book: the typed contact becomes a new one.
    if (!HatInhalt(w)) return true;
    if (speicher_.NeuerKontakt() == 0) return false;
  }
  if (speicher_.AendereKontakt(w) == 0) {
    // The fields keep what was typed; the list shows a contact that may have been added.
    FuelleListe();
    WaehleListenEintrag();
    return false;
  }
  ZeigeStand();
  return true;
}

// ---------------------------------------------------------------- handlers

void TdlgKontakte::libNamenSelectionChange() {
  const QListWidgetItem* eintrag = ui->libNamen->currentItem();
  if (!eintrag) return;
  const int index = eintrag->data(Qt::UserRole).toInt();
  // What was typed for the contact shown so far is stored before another one is shown.
  if (!SichereAenderung()) {
    WaehleListenEintrag();
  } else {
    speicher_.WaehleKontakt(index);
    ZeigeKontakt();
  }
  SetzeKonStatus(speicher_.KonOffen());
}

void TdlgKontakte::btnHinzufClick() {
  if (!UebernimmDatum(ui->dtpBorn)) return;
  if (Geaendert()) {
    const bool ohneKontakt = !speicher_.Aktuell();
    if (!SichereAenderung() || (ohneKontakt && speicher_.Aktuell())) {
      // Failed, or the typed contact itself was the one to add.
      SetzeKonStatus(speicher_.KonOffen());
      return;
    }
  }
  if (speicher_.NeuerKontakt() > 0) ZeigeStand();
  SetzeKonStatus(speicher_.KonOffen());
}

void TdlgKontakte::btnUpdateClick() {
  if (!UebernimmDatum(ui->dtpBorn)) return;
  // Changed elsewhere meanwhile: the rows were reloaded and are shown as they are now.
  if (speicher_.AendereKontakt(LeseFelder()) > 0 || speicher_.AnderswoGeaendert()) ZeigeStand();
  SetzeKonStatus(speicher_.KonOffen());
}

void TdlgKontakte::btnDeleteClick() {
  if (speicher_.LoescheKontakt() || speicher_.AnderswoGeaendert()) ZeigeStand();
  SetzeKonStatus(speicher_.KonOffen());
}

void TdlgKontakte::btnBackClick() {
  reject();
}

// ---------------------------------------------------------------- birthday edit

bool TdlgKontakte::eventFilter(QObject* o, QEvent* e) {
  if (LeerDatumEreignis(ui->dtpBorn, o, e)) return true;
  return QDialog::eventFilter(o, e);
}
