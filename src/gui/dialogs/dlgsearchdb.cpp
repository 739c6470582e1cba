#include "gui/dialogs/dlgsearchdb.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QScopedValueRollback>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "core/calendarfile/sqltexte.h"
#include "core/kalender/kaldatmod.h"
#include "core/search/textindex.h"
#include "core/settings/fortschritt.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"
#include "core/settings/programmtexte.h"
#include "core/settings/propstorage.h"
#include "core/settings/textformen.h"
#include "core/settings/uhr.h"
#include "gui/common/bilder.h"
#include "gui/common/dateidialoge.h"
#include "gui/common/farben.h"
#include "gui/common/formzustand.h"
#include "gui/common/fortschrittsdialog.h"
#include "gui/common/leerdatum.h"
#include "gui/dialogs/dlgausgabe.h"
#include "gui/dialogs/eintragsdruck.h"
#include "ui_dlgsearchdb.h"

namespace {
const QDate NULLDATUM(1899, 12, 30);

// DD.MM.YYYY of a stored YYYY-MM-DD; anything else stays as it is.
QString AnzeigeDatum(const QString& gespeichert) {
  if (gespeichert.size() != 10 || gespeichert[4] != QLatin1Char('-') ||
      gespeichert[7] != QLatin1Char('-'))
    return gespeichert;
  return gespeichert.mid(8, 2) + QLatin1Char('.') + gespeichert.mid(5, 2) + QLatin1Char('.') +
         gespeichert.left(4);
}

// The system's date order with a four-digit year.
QString DatumsFormat() {
  QString f = QLocale().dateFormat(QLocale::ShortFormat);
  if (!f.contains(QStringLiteral("yyyy"))) f.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
  return f;
}

// The grid's rows: the date in reading order, the category by its name, the event text on one
// line (its full text as a tool tip). Only what is shown changes: the model's other roles keep
// the stored values. Rows are fetched as the grid scrolls, never all at once.
class TSuchModell final : public QSqlQueryModel {
 public:
  using QSqlQueryModel::QSqlQueryModel;

  QVariant data(const QModelIndex& i, int rolle) const override {
    if (rolle == Qt::DisplayRole && i.column() == datum_)
      return AnzeigeDatum(QSqlQueryModel::data(i, rolle).toString());
    if (rolle == Qt::DisplayRole && i.column() == kategorie_) {
      const QVariant nr = QSqlQueryModel::data(i, rolle);
      const QStringList& namen = kdmod->Kalender().Kategorie();
      bool zahl = false;
      const int n = nr.toInt(&zahl);
      // A number without a name is shown as it is stored.
      return zahl && n >= 1 && n <= namen.size() ? QVariant(namen[n - 1]) : nr;
    }
    if ((rolle == Qt::DisplayRole || rolle == Qt::ToolTipRole) && i.column() == ereignis_) {
      const QStringList zeilen = ZerlegeText(QSqlQueryModel::data(i, Qt::DisplayRole).toString());
      return zeilen.join(rolle == Qt::DisplayRole ? QStringLiteral(" ¶ ") : QStringLiteral("\n"));
    }
    return QSqlQueryModel::data(i, rolle);
  }

 protected:
  void queryChange() override {
    const QSqlRecord r = record();
    datum_ = r.indexOf(TagColDatum());
    ereignis_ = r.indexOf(TagColEreignis());
    kategorie_ = r.indexOf(TagColKategorie());
  }

 private:
  int datum_ = -1, ereignis_ = -1, kategorie_ = -1;
};

// Asks which category the `anzahl` found entries get, in the question itself; the list starts
// on `vorschlag` (0-based). Returns the chosen position, -1 when cancelled.
int FrageZielKategorie(QWidget* eltern, const QStringList& kategorien, int vorschlag, int anzahl) {
  QDialog d(eltern);
  d.setObjectName(QStringLiteral("dlgZielKategorie"));
  d.setWindowTitle(ProgShrtName() +
                   QCoreApplication::translate("dlgsearchdb", " — Tagebuch durchsuchen"));
  auto* frage = new QLabel(&d);
  frage->setObjectName(QStringLiteral("labFrage"));
  frage->setWordWrap(true);
  auto* liste = new QListWidget(&d);
  liste->setObjectName(QStringLiteral("libKategorien"));
  liste->addItems(kategorien);
  auto* knoepfe = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
  knoepfe->setObjectName(QStringLiteral("bbxAntwort"));
  knoepfe->button(QDialogButtonBox::Cancel)
      ->setText(QCoreApplication::translate("dlgsearchdb", "Abbrechen"));
  auto* layout = new QVBoxLayout(&d);
  layout->addWidget(frage);
  layout->addWidget(liste);
  layout->addWidget(knoepfe);
  const auto zeigeFrage = [&] {
    const QListWidgetItem* k = liste->currentItem();
    frage->setText(
        Formatiere(QCoreApplication::translate("dlgsearchdb",
                                               "%d gefundene Einträge in die Kategorie %s ändern?"),
                   {anzahl, k ? k->text() : QString()}));
    knoepfe->button(QDialogButtonBox::Ok)->setEnabled(k != nullptr);
  };
  QObject::connect(liste, &QListWidget::currentRowChanged, &d, zeigeFrage);
  QObject::connect(liste, &QListWidget::itemActivated, &d, &QDialog::accept);
  QObject::connect(knoepfe, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(knoepfe, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  liste->setCurrentRow(vorschlag >= 0 && vorschlag < liste->count() ? vorschlag : -1);
  zeigeFrage();
  // Wide enough for the question with any category on one line, and the whole title.
  int breit = d.fontMetrics().horizontalAdvance(d.windowTitle()) + 120;
  for (const QString& k : kategorien)
    breit = std::max(breit, d.fontMetrics().horizontalAdvance(frage->text() + k));
  d.resize(std::max(d.sizeHint().width(), breit + 40), d.sizeHint().height());
  liste->setFocus();
  if (d.exec() != QDialog::Accepted) return -1;
  return liste->currentRow();
}
}  // namespace

TDlgSuchen::TDlgSuchen(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TDlgSuchen>()) {
  ui->setupUi(this);
  vorbereiten_ = new QTimer(this);
  vorbereiten_->setSingleShot(true);
  vorbereiten_->setInterval(500);
  connect(vorbereiten_, &QTimer::timeout, this, [this] {
    if (SuchOffen_ && gefunden_ && SuchAnzahl_ > 0 && !schreibtGerade_)
      kdmod->Kalender().Vorbereiten(true);
  });
  FormCreate();
}

TDlgSuchen::~TDlgSuchen() {
  ui->dccDatumVon->removeEventFilter(this);
  ui->dccDatumBis->removeEventFilter(this);
  ui->dccDatumVon->calendarWidget()->removeEventFilter(this);
  ui->dccDatumBis->calendarWidget()->removeEventFilter(this);
  ui->tfEreignis->removeEventFilter(this);
}

void TDlgSuchen::FormCreate() {
  setObjectName(QStringLiteral("DlgSuchen"));
  setWindowIcon(ProgrammIcon());
  move(50, 50);

  for (QWidget* w : std::initializer_list<QWidget*>{ui->chbSuDatum, ui->chbSuKatego,
                                                    ui->chbSuEreignis, ui->rabKleiner,
                                                    ui->rabGleich, ui->rabGroesser, ui->rabVonBis})
    Hintergrund(w);
  for (QWidget* w : std::initializer_list<QWidget*>{ui->cobKategorie, ui->tfEreignis, ui->dbgSuchen,
                                                    ui->dccDatumVon, ui->dccDatumBis})
    Hintergrund(w);

  ui->dbgSuchen->setAccessibleName(
      QCoreApplication::translate("dlgsearchdb", "Gefundene Einträge"));

  for (QDateEdit* d : {ui->dccDatumVon, ui->dccDatumBis}) {
    d->setDisplayFormat(DatumsFormat());
    RichteLeerDatumEin(d);
    d->calendarWidget()->setGridVisible(true);
    d->calendarWidget()->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    d->installEventFilter(this);
    d->calendarWidget()->installEventFilter(this);
  }
  ui->cobKategorie->setEditable(false);
  ui->cobKategorie->setMaxVisibleItems(22);
  ui->tfEreignis->installEventFilter(this);

  // The grid: read-only rows on the search connection.
  suchDS_ = new TSuchModell(this);
  suchDS_->setObjectName(QStringLiteral("suchDS"));
  QTableView* g = ui->dbgSuchen;
  g->setModel(suchDS_);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setShowGrid(true);
  g->setWordWrap(false);
  g->horizontalHeader()->setSectionsMovable(true);
  g->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  g->horizontalHeader()->setStretchLastSection(true);
  g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 6);
  {
    // The current row stays marked when the grid has no focus.
    QPalette p = g->palette();
    for (const QPalette::ColorRole r : {QPalette::Highlight, QPalette::HighlightedText})
      p.setColor(QPalette::Inactive, r, p.color(QPalette::Active, r));
    g->setPalette(p);
  }
  connect(g->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &TDlgSuchen::suchQryAfterScroll);
  // A double-click on a hit goes to its day, as "Beenden" does with the hit chosen.
  connect(g, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
    if (!i.isValid()) return;
    ui->dbgSuchen->setCurrentIndex(i);
    btnBackClick();
  });

  connect(ui->btnSuchen, &QPushButton::clicked, this, &TDlgSuchen::btnSuchenClick);
  connect(ui->btnDelete, &QPushButton::clicked, this, &TDlgSuchen::btnDeleteClick);
  connect(ui->btnChgKat, &QPushButton::clicked, this, &TDlgSuchen::btnChgKatClick);
  connect(ui->btnDrucken, &QPushButton::clicked, this, &TDlgSuchen::btnDruckenClick);
  connect(ui->btnExportieren, &QPushButton::clicked, this, &TDlgSuchen::btnExportierenClick);
  connect(ui->btnHilfe, &QPushButton::clicked, this, &TDlgSuchen::btnHilfeClick);
  connect(ui->btnBack, &QPushButton::clicked, this, &TDlgSuchen::btnBackClick);
  for (QPushButton* b : {ui->btnSuchen, ui->btnDelete, ui->btnChgKat, ui->btnDrucken,
                         ui->btnExportieren, ui->btnHilfe, ui->btnBack}) {
    // Enter does not press a button; in the text field it searches.
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  // Every criterion switch only refreshes the enabling.
  for (QAbstractButton* b :
       std::initializer_list<QAbstractButton*>{ui->chbSuDatum, ui->chbSuKatego, ui->rabKleiner,
                                               ui->rabGleich, ui->rabGroesser, ui->rabVonBis})
    connect(b, &QAbstractButton::toggled, this, &TDlgSuchen::SetzeSuchStatus);
  connect(ui->chbSuEreignis, &QAbstractButton::toggled, this, &TDlgSuchen::chbSuEreignisChange);

  xmlSuchen_ = std::make_unique<TXMLPropStorage>(QStringLiteral("Suchen"));
  xmlSuchen_->setFileName(optionen->PrgConfFile());
  LeseFormZustand(*xmlSuchen_, this, GemerkteKnoepfe());

  QFont titel = g->horizontalHeader()->font();
  titel.setPixelSize(logicalDpiY() > 96 ? 20 : 13);
  g->horizontalHeader()->setFont(titel);

  ui->dccDatumVon->setDate(Heute());
  ui->dccDatumBis->setDate(Heute());
  SetzeSuchStatus();
}

QList<QAbstractButton*> TDlgSuchen::GemerkteKnoepfe() const {
  return {ui->chbSuEreignis, ui->chbSuDatum, ui->chbSuKatego, ui->rabGleich,
          ui->rabGroesser,   ui->rabKleiner, ui->rabVonBis};
}

void TDlgSuchen::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!e->spontaneous()) FormShow();
}

void TDlgSuchen::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TDlgSuchen::FormShow() {
  setWindowTitle(ProgShrtName() +
                 QCoreApplication::translate("dlgsearchdb", " — Tagebuch durchsuchen"));
  SchliesseSuche();
  SuchOffen_ = false;
  SuchAnzahl_ = 0;
  aktSrchRecord_ = 0;
  suchIndex_ = 0;
  OeffneSuche();
  if (!KatGeladen_) {
    ui->cobKategorie->clear();
    ui->cobKategorie->addItems(kdmod->Kalender().Kategorie());
    ui->cobKategorie->setCurrentIndex(ui->cobKategorie->count() > 0 ? 0 : -1);
    KatGeladen_ = true;
  }
  ui->btnSuchen->setFocus();
  SetzeSuchStatus();
  if (ui->tfEreignis->isEnabled()) ui->tfEreignis->setFocus();
}

void TDlgSuchen::FormActivate() {
  if (ui->tfEreignis->isEnabled())
    ui->tfEreignis->setFocus(Qt::ActiveWindowFocusReason);
  else
    ui->btnSuchen->setFocus(Qt::ActiveWindowFocusReason);
}

void TDlgSuchen::done(int r) {
  // A bulk change runs on the search connection: the dialog stays until it is done.
  if (schreibtGerade_) return;
  if (!schliesstGerade_ && isVisible()) {
    // An error box while the settings are written must not start a second close.
    schliesstGerade_ = true;
    FormClose();
    schliesstGerade_ = false;
  }
  QDialog::done(r);
}

void TDlgSuchen::FormClose() {
  SchreibeFormZustand(*xmlSuchen_, this, GemerkteKnoepfe());
  // SuchIndex and SuchDatum keep the row that was current last: that is handed back.
  SchliesseSuche();
  SuchOffen_ = false;
}

// ---------------------------------------------------------------- connection

void TDlgSuchen::OeffneSuche() {
  if (!kdmod) return;
  QSqlDatabase db = kdmod->suchConn();
  try {
    Tkdmod::OeffneKalenderDatei(db, kdmod->suchQry(),
                                optionen->DatenbankVerz() + optionen->DatenbankName());
    // The search's read transaction: what it shows is one state of the file.
    Tkdmod::BeginneLesen(db);
    SuchOffen_ = true;
  } catch (const EZfFehler& e) {
    // Not a usable calendar: nothing stays open, nothing can be searched or changed.
    SchliesseSuche();
    SuchOffen_ = false;
    ZeigeFehler(QCoreApplication::translate("zfmain", "Fehler beim Öffnen des Kalenders:") + CRLF +
                e.text());
  }
}

void TDlgSuchen::SchliesseSuche() {
  vorbereiten_->stop();
  kdmod->Kalender().Vorbereiten(false);
  suchDS_->clear();
  gefunden_.reset();
  if (!kdmod) return;
  kdmod->suchQry().finish();
  QSqlDatabase db = kdmod->suchConn();
  if (db.isOpen()) {
    db.rollback();  // uncommitted changes of the search end here
    db.close();
  }
}

// ---------------------------------------------------------------- search

SuchKriterien TDlgSuchen::Kriterien() const {
  SuchKriterien k;
  k.mitDatum = ui->chbSuDatum->isChecked();
  if (ui->rabVonBis->isChecked())
    k.Vergleich = DatumVergleich::VonBis;
  else if (ui->rabGroesser->isChecked())
    k.Vergleich = DatumVergleich::Groesser;
  else if (ui->rabGleich->isChecked())
    k.Vergleich = DatumVergleich::Gleich;
  else
    k.Vergleich = DatumVergleich::Kleiner;
  const auto datum = [](const QDateEdit* d) {
    return d->date() == LEERDATUM ? NULLDATUM : d->date();
  };
  k.DatumVon = datum(ui->dccDatumVon);
  k.DatumBis = datum(ui->dccDatumBis);
  k.mitKategorie = ui->chbSuKatego->isChecked();
  k.KategorieNr = ui->cobKategorie->currentIndex() + 1;
  k.mitEreignis = ui->chbSuEreignis->isChecked();
  k.EreignisText = ui->tfEreignis->text();
  return k;
}

void TDlgSuchen::btnSuchenClick() {
  if (!SuchOffen_) return;
  if (!UebernimmDatum(ui->dccDatumVon) || !UebernimmDatum(ui->dccDatumBis)) return;
  suchDS_->clear();
  gefunden_.reset();
  SuchAnzahl_ = 0;
  aktSrchRecord_ = 0;
  suchIndex_ = 0;
  OnSuchScroll = [this] { OnShowCurRec(); };
  try {
    ZeigeErgebnis(Kriterien());
  } catch (const EZfFehler& e) {
    suchDS_->clear();
    gefunden_.reset();
    SuchAnzahl_ = 0;
    ZeigeFehler(
        QCoreApplication::translate("dlgsearchdb", "Fehler beim Laden der Suchergebnisse:") + CRLF +
        e.text());
  }
}

void TDlgSuchen::ZeigeErgebnis(const SuchKriterien& k) {
  ZeigeErgebnis(BaueSuchBedingung(k));
}

void TDlgSuchen::ZeigeErgebnis(const TSuchBedingung& b) {
  // No statement may still read the table of hits while it is made anew.
  suchDS_->clear();
  QSqlQuery q(kdmod->suchConn());
  QSqlQuery& z = kdmod->suchQry();
  wirksam_ = b.bedingung;
  if (b.bedingung.isEmpty()) {
    // Every entry: the grid fetches only the rows it shows, the engine counts the table.
    Tkdmod::Ausfuehren(q, BaueSuchAnweisung(b), b.werte);
    SuchAnzahl_ = int(Tkdmod::LeseZahl(z, QStringLiteral("SELECT count(*) FROM ") + TagTabName()));
  } else {
    // One pass over the table: the keys of the hits in the search's order go into a table of
    // this connection's own (never into the file), counted as they go; the grid then reads
    // the rows it shows by key.
    Tkdmod::Ausfuehren(z, QStringLiteral("DROP TABLE IF EXISTS temp.ZF_TREFFER;"));
    Tkdmod::Ausfuehren(
        z,
        QStringLiteral("CREATE TEMP TABLE ZF_TREFFER(NR INTEGER PRIMARY KEY, TAGINDEX INTEGER);"));
    // The search index outside the calendar, when current, names the few entries that can
    // hold the text; the condition still decides. Else every entry is read, and the index is
    // built anew beside the dialog.
    TextIndex::TGrund grund = TextIndex::TGrund::KeinMuster;
    const QString kalender = optionen->DatenbankVerz() + optionen->DatenbankName();
    const TSuchBedingung eng = TextIndex::EngeEin(kdmod->suchConn(), kalender, b, &grund);
    if (grund == TextIndex::TGrund::Veraltet) TextIndex::StarteBau(kalender);
    wirksam_ = eng.bedingung;
    QString schluessel = BaueSuchAnweisung(eng);
    schluessel.replace(0, SelectStar().size(),
                       QStringLiteral("INSERT INTO temp.ZF_TREFFER(TAGINDEX) SELECT ") +
                           TagColIndex() + QStringLiteral(" FROM "));
    Tkdmod::Ausfuehren(z, schluessel, eng.werte);
    SuchAnzahl_ = z.numRowsAffected();
    z.finish();
    Tkdmod::Ausfuehren(q, QStringLiteral("SELECT T.* FROM temp.ZF_TREFFER AS R JOIN ") +
                              TagTabName() +
                              QStringLiteral(" AS T ON T.TAGINDEX = R.TAGINDEX ORDER BY R.NR;"));
  }
  suchDS_->setQuery(std::move(q));
  if (suchDS_->lastError().isValid()) throw EZfFehler(Tkdmod::FehlerText(suchDS_->lastError()));
  gefunden_ = b;
  QTableView* g = ui->dbgSuchen;
  // Sized by the titles and a date, never by reading the rows; the text takes the rest.
  const int datum = g->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000")) + 8;
  int name = 0;
  for (const QString& k : kdmod->Kalender().Kategorie())
    name = std::max(name, g->fontMetrics().horizontalAdvance(k) + 8);
  const int kategorie = suchDS_->record().indexOf(TagColKategorie());
  for (int spalte = 0; spalte + 1 < suchDS_->columnCount(); ++spalte)
    g->setColumnWidth(spalte, std::max({g->horizontalHeader()->sectionSizeHint(spalte), datum,
                                        spalte == kategorie ? name : 0}));
  if (suchDS_->rowCount() > 0)
    g->setCurrentIndex(suchDS_->index(0, 0));
  else
    suchQryAfterScroll();
  // The user looks at what a bulk change would hit: its backup is made meanwhile. Not at
  // once: a search followed by another one or by closing needs none.
  if (SuchAnzahl_ > 0 && !(kdmod && kdmod->Kalender().NurLesen())) vorbereiten_->start();
}

void TDlgSuchen::ZeigeLeer() {
  suchDS_->clear();
  gefunden_.reset();
  SuchAnzahl_ = 0;
  suchQryAfterScroll();
}

void TDlgSuchen::ZeigeNeu() {
  if (!gefunden_) return ZeigeLeer();
  try {
    ZeigeErgebnis(TSuchBedingung(*gefunden_));
  } catch (const EZfFehler&) {
    ZeigeLeer();
  }
}

QString TDlgSuchen::GefundenWo() const {
  return !gefunden_ || wirksam_.isEmpty() ? QString() : QStringLiteral(" WHERE ") + wirksam_;
}

void TDlgSuchen::suchQryAfterScroll() {
  const QModelIndex aktuell = ui->dbgSuchen->currentIndex();
  const int zeile = aktuell.isValid() ? aktuell.row() : -1;
  int index = 0;
  QDate datum = NULLDATUM;
  if (zeile >= 0) {
    const QSqlRecord r = suchDS_->record(zeile);
    const QString text = r.value(TagColIndex()).toString();
    if (!text.isEmpty()) {
      try {
        datum = TextZuDatum(AnzeigeDatum(r.value(TagColDatum()).toString()));
        index = text.toInt();
      } catch (const EZfFehler&) {
        // A row without a readable date cannot be shown by the main window: hand back nothing.
        datum = NULLDATUM;
      }
    }
  }
  suchIndex_ = index;
  suchDatum_ = datum;
  aktSrchRecord_ = zeile + 1;
  if (OnSuchScroll) OnSuchScroll();
}

void TDlgSuchen::OnShowCurRec() {
  SetzeSuchStatus();
}

void TDlgSuchen::SetzeSuchStatus() {
  ui->lbSatzAnzahl->setText(
      Formatiere(QCoreApplication::translate("dlgsearchdb", "Eintrag %d von %d, Index: %d"),
                 {aktSrchRecord_, SuchAnzahl_, suchIndex_}));
  const bool mitErgebnis = SuchAnzahl_ > 0 && SuchOffen_;
  for (QWidget* w : {ui->btnDelete, ui->btnChgKat, ui->btnDrucken, ui->btnExportieren})
    w->setEnabled(mitErgebnis);
  // A calendar opened read-only is searched and printed, never changed.
  if (kdmod && kdmod->Kalender().NurLesen())
    for (QWidget* w : {ui->btnDelete, ui->btnChgKat}) w->setEnabled(false);
  const bool mitDatum = ui->chbSuDatum->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{ui->rabKleiner, ui->rabGleich, ui->rabGroesser,
                                                    ui->rabVonBis, ui->dccDatumVon})
    w->setEnabled(mitDatum);
  ui->dccDatumBis->setEnabled(mitDatum && ui->rabVonBis->isChecked());
  ui->cobKategorie->setEnabled(ui->chbSuKatego->isChecked());
  ui->tfEreignis->setEnabled(ui->chbSuEreignis->isChecked());
}

// ---------------------------------------------------------------- bulk changes

namespace {
// The search's read transaction again: what it shows is one state of the file. Failing here is
// harmless: every write begins its own.
void BeginneLesen(QSqlDatabase db) {
  try {
    Tkdmod::BeginneLesen(db);
  } catch (const EZfFehler&) {
  }
}

// Rolls a bulk change back; returns why the file could not be restored, if it could not.
QString Verwirf(std::optional<TOffenerKalender::TSchreibung>& s) {
  if (!s) return {};
  try {
    s->Verwirf();
  } catch (const EZfFehler& e) {
    return e.text();
  }
  return {};
}
}  // namespace

bool TDlgSuchen::SchreibeGefundene(const QString& sql, const QVariantList& werte,
                                   const QString& fehlerText, const QString& fortschrittText) {
  QSqlDatabase db = kdmod->suchConn();
  QSqlQuery& q = kdmod->suchQry();
  // The rows shown are those of a file another one was renamed over: the same conditions
  // would hit other entries in the new one, unseen. Searched again instead.
  if (Tkdmod::Ersetzt(db)) {
    suchDS_->clear();
    q.finish();
    db.rollback();
    QString text = QCoreApplication::translate(
        "dlgsearchdb",
        "Der Kalender wurde inzwischen anderswo ersetzt; es wurde nichts geändert. Die Suche "
        "zeigt jetzt seinen neuen Stand.");
    try {
      Tkdmod::VerbindeNeu(db, q);
    } catch (const EZfFehler& e) {
      text += CRLF + e.text();
    }
    ZeigeFehler(fehlerText + CRLF + text);
    BeginneLesen(db);
    return false;
  }
  // No reader stays on the table while it changes, nor a copy made ahead from now on.
  vorbereiten_->stop();
  suchDS_->clear();
  bool ok = true;
  const QScopedValueRollback<bool> schreibt(schreibtGerade_, true);
  std::optional<TOffenerKalender::TSchreibung> schreibung;
  try {
    // The search's read transaction changed nothing of the calendar; ended with what it made
    // in the connection's own temporary tables (the hits the index narrowed to), the write
    // begins at the calendar's door, which makes the copy a bulk change needs.
    q.finish();
    Tkdmod::BeendeLesen(db);
    schreibung.emplace(kdmod->Kalender().Beginne(db, q, TSchreibArt::VieleEintraege));
    {
      // One statement, rolled back whole when the user stops it.
      TFortschrittsDialog f(this, fortschrittText, true);
      f.Beginne(fortschrittText, SuchAnzahl_);
      const TSqlFortschritt zeilen(Tkdmod::Handle(db), &f, SuchAnzahl_);
      const auto abgebrochen = [] {
        return EAbgebrochen(QCoreApplication::translate(
            "dlgsearchdb", "Die Änderung wurde abgebrochen; es wurde nichts geändert."));
      };
      try {
        Tkdmod::Ausfuehren(q, sql + GefundenWo(), werte + gefunden_->werte);
      } catch (const EZfFehler&) {
        if (zeilen.Abgebrochen()) throw abgebrochen();
        throw;
      }
      // Asked too late to interrupt the statement: still before the commit.
      if (zeilen.Abgebrochen()) throw abgebrochen();
    }
    q.finish();
    schreibung->Bestaetige();
  } catch (const EAbgebrochen& e) {
    q.finish();
    Verwirf(schreibung);
    ZeigeInfo(e.text());
    ok = false;
  } catch (const EZfFehler& e) {
    q.finish();
    // Discarded now, or the next commit of this showing would carry it into the file.
    QString text = fehlerText + CRLF + e.text();
    if (const QString z = Verwirf(schreibung); !z.isEmpty()) text += CRLF + z;
    ZeigeFehler(text);
    ok = false;
  }
  BeginneLesen(db);
  return ok;
}

void TDlgSuchen::btnDeleteClick() {
  if (!SuchOffen_) return;
  // As the category question does: the user sees how many go.
  if (!FrageJaNein(
          SuchAnzahl_ == 1
              ? QCoreApplication::translate("dlgsearchdb", "1 gefundenen Eintrag löschen?")
              : QCoreApplication::translate("dlgsearchdb", "%1 gefundene Einträge löschen?")
                    .arg(SuchAnzahl_)))
    return;
  if (gefunden_ &&
      !SchreibeGefundene(
          QStringLiteral("DELETE FROM ") + TagTabName(), {},
          QCoreApplication::translate("dlgsearchdb", "Fehler beim Löschen der Suchergebnisse:"),
          QCoreApplication::translate("dlgsearchdb", "Die Einträge werden gelöscht …")))
    return ZeigeNeu();  // the entries are all still there
  ZeigeLeer();
}

void TDlgSuchen::btnChgKatClick() {
  if (!SuchOffen_ || !gefunden_) return;
  // The category box may be switched off and show anything: the target is asked for.
  const int nr = FrageZielKategorie(this, kdmod->Kalender().Kategorie(),
                                    ui->cobKategorie->currentIndex(), SuchAnzahl_) +
                 1;
  if (nr < 1) return;
  // Only categories change: the texts' index outside the file stays as it is.
  const TextIndex::TTexteBleiben texte;
  SchreibeGefundene(QStringLiteral("UPDATE ") + TagTabName() + QStringLiteral(" SET ") +
                        TagColKategorie() + QStringLiteral(" = ?"),
                    {nr},
                    QCoreApplication::translate("dlgsearchdb", "Fehler beim Ändern der Kategorie:"),
                    QCoreApplication::translate("dlgsearchdb", "Die Kategorie wird geändert …"));
  ZeigeNeu();
}

void TDlgSuchen::btnDruckenClick() {
  if (!gefunden_ || SuchAnzahl_ <= 0 || !SuchOffen_) return;
  DruckeEintraege(
      this, kdmod->suchConn(), *gefunden_,
      SuchAnzahl_ == 1
          ? QCoreApplication::translate("dlgsearchdb", "1 gefundener Eintrag")
          : QCoreApplication::translate("dlgsearchdb", "%1 gefundene Einträge").arg(SuchAnzahl_));
}

void TDlgSuchen::btnExportierenClick() {
  if (!gefunden_ || SuchAnzahl_ <= 0 || !SuchOffen_) return;
  TQtDateiDialoge echt;
  TDlgAusgabe dlg(kdmod->suchConn(), dateien_ ? dateien_ : &echt, gefunden_, SuchAnzahl_, this);
  dlg.exec();
}

void TDlgSuchen::btnHilfeClick() {
  ZeigeInfo(QCoreApplication::translate(
      "dlgsearchdb",
      "Einträge suchen\r\n\r\n"
      "„...Datum“ sucht nach dem Datum: kleiner als, gleich wie, größer als oder von ... bis "
      "(beide Tage eingeschlossen). Ein Datum lässt sich tippen, zum Beispiel 12.03.2024 oder "
      "12.3.24; ein geleertes Feld steht für das Nulldatum.\r\n"
      "„...Kategorie“ findet nur Einträge der gewählten Kategorie.\r\n"
      "„...Ereignis“ findet Einträge, deren Text den Suchtext enthält, ohne Unterschied von groß "
      "und klein. Im Suchtext steht % für beliebig viele Zeichen und _ für genau eines. Enter "
      "im Textfeld sucht.\r\n"
      "Angekreuzte Bedingungen gelten zusammen; ohne Bedingung wird alles gefunden.\r\n\r\n"
      "Ein Doppelklick auf einen Treffer oder „Beenden“ zeigt den gewählten Eintrag im "
      "Kalender.\r\n\r\n"
      "„Löschen“ löscht alle gefundenen Einträge, „Kategorie“ gibt ihnen allen eine andere "
      "Kategorie; beides fragt vorher nach. „Drucken“ und "
      "„Exportieren“ geben die gefundenen Einträge aus."));
}

void TDlgSuchen::btnBackClick() {
  reject();
}

// ---------------------------------------------------------------- keys

void TDlgSuchen::chbSuEreignisChange() {
  SetzeSuchStatus();
  if (ui->tfEreignis->isEnabled()) ui->tfEreignis->setFocus(Qt::OtherFocusReason);
}

bool TDlgSuchen::tfEreignisKeyDown(const QKeyEvent* e) {
  if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) return false;
  btnSuchenClick();
  return true;
}

bool TDlgSuchen::eventFilter(QObject* o, QEvent* e) {
  if (o == ui->tfEreignis && e->type() == QEvent::KeyPress &&
      tfEreignisKeyDown(static_cast<QKeyEvent*>(e)))
    return true;
  for (QDateEdit* d : {ui->dccDatumVon, ui->dccDatumBis}) {
    if (LeerDatumEreignis(d, o, e)) return true;
  }
  return QDialog::eventFilter(o, e);
}
