/*
 * Fills the controls from the format names and the calendar's categories, restores the last
 * choices from the "Ausgabe" node of the program's configuration file, and turns the controls into
 * a TAusgabeAuftrag through Auftrag. SetzeStatus enables the controls that count for the current
 * choice, and PasseZielAn keeps the target's extension in step with the format. On export the
 * dates, the extension and the files already there are checked, Merke stores the choices, and only
 * then is the order handed to ExportiereEintraege. The combo box's current index picks from both
 * kFormate and kFormatNamen, so these two arrays share one order.
 */
#include "gui/dialogs/dlgausgabe.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/calendarfile/sqltexte.h"
#include "core/kalender/kaldatmod.h"
#include "core/kalender/verschluesselung.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"
#include "core/settings/programmtexte.h"
#include "core/settings/propstorage.h"
#include "core/settings/uhr.h"
#include "gui/common/dateidialoge.h"
#include "gui/common/farben.h"
#include "gui/common/leerdatum.h"
#include "ui_dlgausgabe.h"

namespace {

QString Tr(const char* text) {
  return QCoreApplication::translate("dlgausgabe", text);
}

// Index i here is item i of cobFormat_ and entry i of kFormatNamen; the clamp to 0..4 in the
// constructor assumes these five entries.
const TAusgabeFormat kFormate[] = {TAusgabeFormat::Markdown, TAusgabeFormat::Text,
                                   TAusgabeFormat::Html, TAusgabeFormat::Json, TAusgabeFormat::Csv};
// QT_TRANSLATE_NOOP only marks the texts for translation; they are translated where they are used,
// under the same "dlgausgabe" context.
const char* const kFormatNamen[] = {
    QT_TRANSLATE_NOOP("dlgausgabe", "Markdown (*.md)"),
    QT_TRANSLATE_NOOP("dlgausgabe", "Text (*.txt)"),
    QT_TRANSLATE_NOOP("dlgausgabe", "HTML-Seite (*.html)"),
    QT_TRANSLATE_NOOP("dlgausgabe", "JSON (*.json)"),
    QT_TRANSLATE_NOOP("dlgausgabe", "CSV für Tabellen (*.csv)"),
};

// Each caller calls Restore on the returned storage before it reads or writes.
TXMLPropStorage Speicher() {
  TXMLPropStorage s(QStringLiteral("Ausgabe"));
  s.setFileName(optionen->PrgConfFile());
  return s;
}

}  // namespace

TDlgAusgabe::TDlgAusgabe(QSqlDatabase db, TDateiDialoge* dateien,
                         std::optional<TSuchBedingung> gefunden, int anzahl, QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::TDlgAusgabe>()),
      db_(db),
      dateien_(dateien),
      gefunden_(std::move(gefunden)) {
  ui->setupUi(this);
  setObjectName(QStringLiteral("DlgAusgabe"));
  setWindowTitle(ProgShrtName() + Tr(" — Einträge exportieren"));
  cobFormat_ = ui->cobFormat;
  chbEinzeln_ = ui->chbEinzeln;
  rabAlle_ = ui->rabAlle;
  rabZeitraum_ = ui->rabZeitraum;
  dccVon_ = ui->dccVon;
  dccBis_ = ui->dccBis;
  chbKategorie_ = ui->chbKategorie;
  cobKategorie_ = ui->cobKategorie;
  ediZiel_ = ui->ediZiel;
  lbWas_ = ui->lbWas;
  // The items are added in kFormatNamen order, which keeps the combo index equal to the kFormate
  // index.
  for (const char* n : kFormatNamen)
    cobFormat_->addItem(QCoreApplication::translate("dlgausgabe", n));
  for (QDateEdit* d : {dccVon_, dccBis_}) {
    d->setDate(Heute());
    RichteDatumEingabeEin(d);
  }
  // A calendar without categories of its own offers the built-in category names instead.
  const QStringList& kategorien = kdmod->Kalender().Kategorie();
  cobKategorie_->addItems(kategorien.isEmpty() ? Kategorienamen() : kategorien);
  QDialogButtonBox* knoepfe = ui->knoepfe;
  auto* ok = knoepfe->addButton(Tr("&Exportieren"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnExportieren"));
  knoepfe->addButton(Tr("Abbrechen"), QDialogButtonBox::RejectRole)
      ->setObjectName(QStringLiteral("btnAbbrechen"));
  QToolButton* btnZiel = ui->btnZiel;
  QLabel* bis = ui->lbBis;

  // The last choices; the range and category are not taken for a search result.
  TXMLPropStorage s = Speicher();
  s.Restore();
  // A stored value outside the list is pulled back into range: 7 from an edited file becomes 4,
  // which is CSV.
  cobFormat_->setCurrentIndex(std::clamp(s.ReadInteger(QStringLiteral("Format"), 0), 0, 4));
  chbEinzeln_->setChecked(s.ReadInteger(QStringLiteral("Einzeln"), 0) != 0);
  (s.ReadInteger(QStringLiteral("Zeitraum"), 0) ? rabZeitraum_ : rabAlle_)->setChecked(true);
  chbKategorie_->setChecked(s.ReadInteger(QStringLiteral("MitKategorie"), 0) != 0);
  cobKategorie_->setCurrentIndex(
      std::clamp(s.ReadInteger(QStringLiteral("Kategorie"), 0), 0, cobKategorie_->count() - 1));
  // The target starts as the remembered folder plus the database's name without its last
  // extension, "tagebuch" when that is empty: "notizen.alt.db" gives ".../notizen.alt".
  const QString ordner = s.ReadString(QStringLiteral("Ordner"), QDir::homePath());
  const QString basis = QFileInfo(optionen->DatenbankName()).completeBaseName();
  ediZiel_->setText(ordner + QLatin1Char('/') +
                    (basis.isEmpty() ? QStringLiteral("tagebuch") : basis));
  // This needs the format and "Einzeln" restored first, because PasseZielAn reads them through
  // Auftrag.
  PasseZielAn();

  // The range and category controls are hidden for a search result, since Auftrag ignores them
  // whenever gefunden_ is set.
  if (gefunden_) {
    lbWas_->setText(Tr("die %1 gefundenen Einträge der Suche").arg(anzahl));
    for (QWidget* w : std::initializer_list<QWidget*>{rabAlle_, rabZeitraum_, dccVon_, dccBis_, bis,
                                                      chbKategorie_, cobKategorie_})
      w->hide();
  } else {
    lbWas_->hide();
  }

  // What leaves an encrypted calendar here is readable by anyone who gets the file.
  if (Verschluesselt(db_)) {
    auto* hinweis = new QLabel(KlartextHinweis(), this);
    hinweis->setObjectName(QStringLiteral("lbKlartext"));
    hinweis->setWordWrap(true);
    QPalette rot = hinweis->palette();
    rot.setColor(QPalette::WindowText, Farben().feiertag);
    hinweis->setPalette(rot);
    if (auto* spalte = qobject_cast<QBoxLayout*>(layout()))
      spalte->insertWidget(spalte->indexOf(knoepfe), hinweis);
    else
      layout()->addWidget(hinweis);
  }

  connect(btnZiel, &QToolButton::clicked, this, &TDlgAusgabe::btnZielClick);
  connect(ok, &QPushButton::clicked, this, &TDlgAusgabe::btnExportierenClick);
  connect(knoepfe, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // SetzeStatus runs first so that chbEinzeln_ is enabled or disabled for the new format before
  // PasseZielAn reads a.einzeln.
  connect(cobFormat_, &QComboBox::currentIndexChanged, this, [this] {
    SetzeStatus();
    PasseZielAn();
  });
  connect(chbEinzeln_, &QAbstractButton::toggled, this, &TDlgAusgabe::PasseZielAn);
  for (QAbstractButton* b :
       std::initializer_list<QAbstractButton*>{chbEinzeln_, rabAlle_, rabZeitraum_, chbKategorie_})
    connect(b, &QAbstractButton::toggled, this, &TDlgAusgabe::SetzeStatus);
  // The toggled signals fire only on a change, so the first enabling state is set here by hand.
  SetzeStatus();
  cobFormat_->setFocus();
}

TDlgAusgabe::~TDlgAusgabe() = default;

// Every known extension is cut off in kFormate order, then the current one is added. Switching
// "notizen.md" to HTML gives "notizen.html", and with one file per day it gives the folder
// "notizen".
void TDlgAusgabe::PasseZielAn() {
  // The target follows the format: its extension for a file, none for a folder.
  const QFileInfo z(ediZiel_->text().trimmed());
  // A target that ends in a separator has no name to adjust and is left as typed.
  if (z.fileName().isEmpty()) return;
  const TAusgabeAuftrag a = Auftrag();
  QString name = z.fileName();
  for (const TAusgabeFormat f : kFormate)
    if (name.endsWith(QLatin1Char('.') + AusgabeEndung(f))) name.chop(AusgabeEndung(f).size() + 1);
  if (!a.einzeln) name += QLatin1Char('.') + AusgabeEndung(a.format);
  ediZiel_->setText(z.path() + QLatin1Char('/') + name);
}

void TDlgAusgabe::SetzeStatus() {
  const TAusgabeFormat f = kFormate[cobFormat_->currentIndex()];
  chbEinzeln_->setEnabled(AusgabeEinzelnMoeglich(f));
  dccVon_->setEnabled(rabZeitraum_->isChecked());
  dccBis_->setEnabled(rabZeitraum_->isChecked());
  cobKategorie_->setEnabled(chbKategorie_->isChecked());
}

TAusgabeAuftrag TDlgAusgabe::Auftrag() const {
  TAusgabeAuftrag a;
  a.format = kFormate[cobFormat_->currentIndex()];
  // A checkbox still ticked from another format counts only while the current format allows one
  // file per day.
  a.einzeln = chbEinzeln_->isEnabled() && chbEinzeln_->isChecked();
  a.ziel = ediZiel_->text().trimmed();
  a.titel = ProgShrtName() + QStringLiteral(" — ") + optionen->DatenbankName();
  // The search condition replaces the range and the category entirely.
  if (gefunden_) {
    a.bedingung = gefunden_;
    return a;
  }
  if (rabZeitraum_->isChecked()) {
    a.kriterien.mitDatum = true;
    a.kriterien.Vergleich = DatumVergleich::VonBis;
    a.kriterien.DatumVon = dccVon_->date();
    a.kriterien.DatumBis = dccBis_->date();
  }
  if (chbKategorie_->isChecked()) {
    a.kriterien.mitKategorie = true;
    // KategorieNr counts from 1: the first item of the box, index 0, gives 1.
    a.kriterien.KategorieNr = cobKategorie_->currentIndex() + 1;
  }
  return a;
}

void TDlgAusgabe::btnZielClick() {
  const TAusgabeAuftrag a = Auftrag();
  const QFileInfo z(a.ziel);
  const QString endung = AusgabeEndung(a.format);
  // For one file per day the name typed is the folder that takes them.
  const QString filter = a.einzeln ? Tr("Ordner|*")
                                   : QCoreApplication::translate(
                                         "dlgausgabe", kFormatNamen[cobFormat_->currentIndex()])
                                         .replace(QStringLiteral(" (*."), QStringLiteral("|*."))
                                         .remove(QLatin1Char(')'));
  // The default extension is passed only for a single file; for a folder no extension is appended.
  const QString datei =
      dateien_->Speichern(this, Tr("Einträge exportieren"), filter, z.absolutePath(), z.fileName(),
                          a.einzeln ? QString() : QLatin1Char('.') + endung);
  if (!datei.isEmpty()) ediZiel_->setText(datei);
}

void TDlgAusgabe::btnExportierenClick() {
  // The dates are taken over only when they count. If the first date fails, the second is not
  // checked and the dialog stays open.
  if (!gefunden_ && rabZeitraum_->isChecked() &&
      (!UebernimmDatum(dccVon_) || !UebernimmDatum(dccBis_)))
    return;
  TAusgabeAuftrag a = Auftrag();
  if (a.ziel.isEmpty()) {
    ZeigeFehler(Tr("Es ist keine Zieldatei angegeben."));
    ediZiel_->setFocus();
    return;
  }
  // PasseEndungAn may change a.ziel, so the existence check below sees the final name.
  if (!PasseEndungAn(a)) {
    ediZiel_->setFocus();
    return;
  }
  try {
    // The files the export would replace are collected first; a failure to collect them ends the
    // export with a message.
    const QStringList da = VorhandeneAusgabeDateien(db_, a);
    if (!da.isEmpty()) {
      const QString frage =
          da.size() == 1
              ? Tr("Die Datei „%1“ gibt es schon. Soll sie ersetzt werden?").arg(da.constFirst())
              : Tr("%1 Dateien gibt es schon, darunter „%2“. Sollen sie ersetzt werden?")
                    .arg(da.size())
                    .arg(da.constFirst());
      if (!FrageJaNein(frage)) return;
      // Existing files may be replaced only after the user has said yes.
      a.ueberschreiben = true;
    }
  } catch (const EZfFehler& e) {
    ZeigeFehler(
        QCoreApplication::translate("eintragsausgabe", "Fehler beim Exportieren der Einträge.") +
        CRLF + e.text());
    return;
  }
  // The choices are stored before the writing, so they are kept even when the export then fails.
  Merke();
  // On failure the dialog stays open with the choices as they are.
  if (!ExportiereEintraege(db_, a)) return;
  ZeigeInfo(Tr("Die Einträge sind exportiert nach „%1“.").arg(a.ziel));
  accept();
}

// "bericht 1.5" has the unknown suffix "5" and becomes "bericht 1.5.md" for Markdown. "notiz."
// loses its dot and becomes "notiz.md". "x.csv" or "x.HTM" for another format leads to the
// question.
bool TDlgAusgabe::PasseEndungAn(TAusgabeAuftrag& a) {
  if (a.einzeln) return true;
  const QString endung = AusgabeEndung(a.format);
  const QFileInfo z(a.ziel);
  // The suffix is lowered so that ".MD" matches "md"; "htm" is added to the list so an old-style
  // HTML name counts as another format's.
  const QString hat = z.suffix().toLower();
  if (hat == endung) return true;
  QStringList bekannt{QStringLiteral("htm")};
  for (const TAusgabeFormat f : kFormate) bekannt << AusgabeEndung(f);
  QString ziel = a.ziel;
  if (ziel.endsWith(QLatin1Char('.'))) ziel.chop(1);
  if (!bekannt.contains(hat)) {
    // No extension, or a dot that belongs to the name ("bericht 1.5"): the format's is added.
    a.ziel = ziel + QLatin1Char('.') + endung;
  } else {
    // Markdown in a ".csv" would mislead every program that opens it by its name.
    const QString passend = ziel.chopped(hat.size() + 1) + QLatin1Char('.') + endung;
    QString format =
        QCoreApplication::translate("dlgausgabe", kFormatNamen[cobFormat_->currentIndex()]);
    // Only the readable part is shown: "HTML-Seite (*.html)" becomes "HTML-Seite".
    format.truncate(format.lastIndexOf(QStringLiteral(" (")));
    const int wahl =
        Waehle(Tr("Die Datei „%1“ endet auf „.%2“, das gewählte Format ist aber %3 („.%4“).")
                   .arg(z.fileName(), z.suffix(), format, endung),
               {Tr("Als „%1“ exportieren").arg(QFileInfo(passend).fileName()),
                Tr("Als „%1“ exportieren").arg(z.fileName()), Tr("Abbrechen")},
               0);
    // Choice 2 is "Abbrechen" and a negative value counts the same; choice 1 keeps the name as
    // typed.
    if (wahl == 2 || wahl < 0) return false;
    if (wahl == 0) a.ziel = passend;
  }
  // The edit shows the name that will actually be written.
  ediZiel_->setText(a.ziel);
  return true;
}

void TDlgAusgabe::Merke() const {
  TXMLPropStorage s = Speicher();
  s.Restore();
  s.WriteInteger(QStringLiteral("Format"), cobFormat_->currentIndex());
  s.WriteInteger(QStringLiteral("Einzeln"), chbEinzeln_->isChecked() ? 1 : 0);
  // For a search export the range and category stay as they were stored, matching the constructor,
  // which does not restore them in that case.
  if (!gefunden_) {
    s.WriteInteger(QStringLiteral("Zeitraum"), rabZeitraum_->isChecked() ? 1 : 0);
    s.WriteInteger(QStringLiteral("MitKategorie"), chbKategorie_->isChecked() ? 1 : 0);
    s.WriteInteger(QStringLiteral("Kategorie"), cobKategorie_->currentIndex());
  }
  const QFileInfo z(ediZiel_->text().trimmed());
  // Only the folder is remembered; the file name is rebuilt from the database name on the next
  // opening.
  s.WriteString(QStringLiteral("Ordner"), z.absolutePath());
  try {
    s.Save();
  } catch (const EZfFehler&) {
    // The choices are a convenience; the export does not depend on them.
  }
}
