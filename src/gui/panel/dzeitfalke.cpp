#include "gui/panel/dzeitfalke.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "core/settings/optionclass.h"
#include "core/settings/uhr.h"

// Resources of a static library are registered by hand; outside any namespace by rule.
static void LadePanelGlyphen() {
  Q_INIT_RESOURCE(dzeitfalke);
}

namespace {
const QColor Silber(192, 192, 192);
constexpr int Zeilen = 7;
constexpr int Spalten = 7;
}  // namespace

// ---------------------------------------------------------------- grid

// The month grid. Refuses to move its current cell onto a cell the panel does not allow, by
// mouse and by keyboard alike, and keeps its 49 cells filling its area.
class TKalenderGitter final : public QTableWidget {
 public:
  explicit TKalenderGitter(TDZeitfalke* panel)
      : QTableWidget(Zeilen, Spalten, panel), panel_(panel) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    for (QHeaderView* h : {horizontalHeader(), verticalHeader()}) {
      h->setMinimumSectionSize(1);
      h->setSectionResizeMode(QHeaderView::Fixed);
    }
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(false);
    setAutoScroll(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    for (int r = 0; r < Zeilen; ++r) {
      setRowHeight(r, 17);
      for (int c = 0; c < Spalten; ++c) {
        auto* item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(r, c, item);
      }
    }
    for (int c = 0; c < Spalten; ++c) setColumnWidth(c, 28);
  }

 protected:
  QModelIndex moveCursor(CursorAction aktion, Qt::KeyboardModifiers mod) override {
    const QModelIndex ziel = QTableWidget::moveCursor(aktion, mod);
    return Waehlbar(ziel) ? ziel : currentIndex();
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (Waehlbar(indexAt(e->position().toPoint()))) {
      QTableWidget::mousePressEvent(e);
    } else {
      setFocus(Qt::MouseFocusReason);
      e->accept();
    }
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (e->buttons() != Qt::NoButton && !Waehlbar(indexAt(e->position().toPoint())))
      e->accept();
    else
      QTableWidget::mouseMoveEvent(e);
  }
  // Typing a digit would otherwise jump to the first cell whose text begins with it.
  void keyboardSearch(const QString&) override {}
  void resizeEvent(QResizeEvent* e) override {
    QTableWidget::resizeEvent(e);
    const int breite = viewport()->width() / Spalten;
    const int hoehe = viewport()->height() / Zeilen;
    for (int c = 0; c < Spalten; ++c) setColumnWidth(c, breite);
    for (int r = 0; r < Zeilen; ++r) setRowHeight(r, hoehe);
  }

 private:
  bool Waehlbar(const QModelIndex& i) const {
    return i.isValid() && panel_->ZelleWaehlbar(i.row(), i.column());
  }
  TDZeitfalke* panel_;
};

// Draws each cell in the colours the panel decides: background first, then the text centred
// on one line and clipped to the cell.
class TKalenderZeichner final : public QStyledItemDelegate {
 public:
  explicit TKalenderZeichner(TDZeitfalke* panel) : QStyledItemDelegate(panel), panel_(panel) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const auto [grund, schrift] = panel_->ZellFarben(index.row(), index.column());
    p->save();
    p->fillRect(option.rect, grund);
    p->setClipRect(option.rect);
    p->setFont(option.font);
    p->setPen(schrift);
    p->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, index.data().toString());
    p->restore();
  }

 private:
  TDZeitfalke* panel_;
};

// ---------------------------------------------------------------- panel

namespace {
QPushButton* GlyphKnopf(QWidget* eltern, const char* name, const char* glyph,
                        const QString& hinweis) {
  auto* b = new QPushButton(eltern);
  b->setObjectName(QLatin1StringView(name));
  b->setIcon(
      QIcon(QStringLiteral(":/dzeitfalke/") + QLatin1StringView(glyph) + QStringLiteral(".svg")));
  b->setIconSize(QSize(16, 16));
  b->setFixedSize(23, 22);
  b->setToolTip(hinweis);
  return b;
}
}  // namespace

TDZeitfalke::TDZeitfalke(QWidget* owner) : QFrame(owner) {
  LadePanelGlyphen();
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setLineWidth(2);
  setMinimumSize(214, 184);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  // Created in tab order: the four steppers, the grid, "Heute".
  bbt_YearPrev_ = GlyphKnopf(this, "bbt_YearPrev", "pf_links",
                             QCoreApplication::translate("dzeitfalke", "ein Jahr zurück"));
  bbt_MonthPrev_ = GlyphKnopf(this, "bbt_MonthPrev", "pf_links2",
                              QCoreApplication::translate("dzeitfalke", "einen Monat zurück"));
  lab_AktDat_ = new QLabel(this);
  lab_AktDat_->setObjectName(QStringLiteral("lab_AktDat"));
  lab_AktDat_->setAlignment(Qt::AlignCenter);
  lab_AktDat_->setFixedHeight(22);
  lab_AktDat_->setMinimumWidth(60);
  QPalette navy = lab_AktDat_->palette();
  navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
  lab_AktDat_->setPalette(navy);
  bbt_MonthNext_ = GlyphKnopf(this, "bbt_MonthNext", "pf_rechts",
                              QCoreApplication::translate("dzeitfalke", "einen Monat weiter"));
  bbt_YearNext_ = GlyphKnopf(this, "bbt_YearNext", "pf_rechts2",
                             QCoreApplication::translate("dzeitfalke", "ein Jahr weiter"));

  sgr_Kalender_ = new TKalenderGitter(this);
  sgr_Kalender_->setObjectName(QStringLiteral("sgr_Kalender"));
  sgr_Kalender_->setItemDelegate(new TKalenderZeichner(this));
  sgr_Kalender_->setMinimumSize(7 * 14, 7 * 12);

  lab_KW_ = new QLabel(QCoreApplication::translate("dzeitfalke", "KW: "), this);
  lab_KW_->setObjectName(QStringLiteral("lab_KW"));
  lab_KW_->setToolTip(QCoreApplication::translate("dzeitfalke", "Kalenderwoche"));
  lab_KW_->setMinimumWidth(42);
  lab_TNum_ = new QLabel(QCoreApplication::translate("dzeitfalke", "Tag im Jahr: "), this);
  lab_TNum_->setObjectName(QStringLiteral("lab_TNum"));
  lab_TNum_->setToolTip(QCoreApplication::translate("dzeitfalke", "Tag im Jahr"));
  btn_Today_ = new QPushButton(QCoreApplication::translate("dzeitfalke", "Heute"), this);
  btn_Today_->setObjectName(QStringLiteral("btn_Today"));
  btn_Today_->setToolTip(QCoreApplication::translate("dzeitfalke", "den heutigen Tag einstellen"));
  btn_Today_->setFixedSize(65, 23);
  QFont f = btn_Today_->font();
  f.setPixelSize(12);
  btn_Today_->setFont(f);
  QPalette weiss = btn_Today_->palette();
  weiss.setColor(QPalette::Button, Qt::white);
  btn_Today_->setPalette(weiss);

  // The date label and the grid take what the panel grows by; the corners keep their place.
  auto* oben = new QHBoxLayout;
  oben->setSpacing(1);
  oben->addWidget(bbt_YearPrev_);
  oben->addWidget(bbt_MonthPrev_);
  oben->addWidget(lab_AktDat_, 1);
  oben->addWidget(bbt_MonthNext_);
  oben->addWidget(bbt_YearNext_);
  auto* unten = new QHBoxLayout;
  unten->setSpacing(0);
  unten->addWidget(lab_KW_);
  unten->addSpacing(15);
  unten->addWidget(lab_TNum_);
  unten->addStretch(1);
  unten->addWidget(btn_Today_);
  auto* spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(6, 6, 6, 6);
  spalte->setSpacing(2);
  spalte->addLayout(oben);
  spalte->addWidget(sgr_Kalender_, 1);
  spalte->addLayout(unten);

  connect(bbt_YearPrev_, &QPushButton::clicked, this, &TDZeitfalke::bbt_YearPrevClick);
  connect(bbt_MonthPrev_, &QPushButton::clicked, this, &TDZeitfalke::bbt_MonthPrevClick);
  connect(bbt_MonthNext_, &QPushButton::clicked, this, &TDZeitfalke::bbt_MonthNextClick);
  connect(bbt_YearNext_, &QPushButton::clicked, this, &TDZeitfalke::bbt_YearNextClick);
  connect(btn_Today_, &QPushButton::clicked, this, &TDZeitfalke::btn_TodayClick);
  connect(sgr_Kalender_, &QTableWidget::currentCellChanged, this,
          &TDZeitfalke::sgr_KalenderSelectCell);

  setKalDatum(Heute());
}

TDZeitfalke::~TDZeitfalke() = default;

void TDZeitfalke::setMondayFirst(bool b) {
  if (b == mondayFirst_) return;
  mondayFirst_ = b;
  UpdateCalendar();
}

void TDZeitfalke::SetzeFarbe(QColor& feld, const QColor& c) {
  if (feld == c) return;
  feld = c;
  sgr_Kalender_->viewport()->update();
}

void TDZeitfalke::setKalDatum(const QDate& d) {
  if (!d.isValid() || d.year() < 1 || d.year() > 9999 || d == kalDatum_) return;
  kalDatum_ = d;
  UpdateCalendar();
}

void TDZeitfalke::UpdateCalendar() {
  const int y = kalDatum_.year();
  const int m = kalDatum_.month();
  fDaysInMonth_ = kalDatum_.daysInMonth();
  // December before year 1 has no QDate (there is no year 0), but it has 31 days all the same.
  const int d0 = m == 1 ? 31 : QDate(y, m - 1, 1).daysInMonth();
  const int w = QDate(y, m, 1).dayOfWeek() % 7;
  fFirstCol_ = mondayFirst_ ? (w + 6) % 7 : w;
  fPrevStart_ = fFirstCol_ >= 1 ? d0 - fFirstCol_ + 1 : d0;
  fNextCol_ = (fFirstCol_ + fDaysInMonth_) % 7;
  fNextRow_ = (fFirstCol_ + fDaysInMonth_) / 7 + 1;

  const QLocale locale;
  for (int c = 0; c < Spalten; ++c) {
    // QLocale counts 1 Monday to 7 Sunday.
    const int tag = mondayFirst_ ? c + 1 : (c == 0 ? 7 : c);
    sgr_Kalender_->item(0, c)->setText(locale.dayName(tag, QLocale::ShortFormat));
  }
  for (int p = 0; p < (Zeilen - 1) * Spalten; ++p) {
    int tag;
    if (p < fFirstCol_)
      tag = fPrevStart_ + p;
    else if (p < fFirstCol_ + fDaysInMonth_)
      tag = p - fFirstCol_ + 1;
    else
      tag = p - fFirstCol_ - fDaysInMonth_ + 1;
    sgr_Kalender_->item(p / Spalten + 1, p % Spalten)->setText(QString::number(tag));
  }
  sgr_Kalender_->viewport()->update();
  ZeigeAuswahl();
  UpdateLabels();
  Q_EMIT OnChange(this);
}

void TDZeitfalke::ZeigeAuswahl() {
  const int p = fFirstCol_ + kalDatum_.day() - 1;
  auswahlDurchProgramm_ = true;
  sgr_Kalender_->setCurrentCell(p / Spalten + 1, p % Spalten);
  auswahlDurchProgramm_ = false;
}

void TDZeitfalke::UpdateLabels() {
  const QLocale locale;
  lab_AktDat_->setText(
      locale.toString(kalDatum_, QCoreApplication::translate("dzeitfalke", "dd. MMM yyyy")));
  lab_KW_->setText(
      Formatiere(QCoreApplication::translate("dzeitfalke", "KW: %d"), {kalDatum_.weekNumber()}));
  lab_TNum_->setText(
      Formatiere(QCoreApplication::translate("dzeitfalke", "Tag: %d"), {kalDatum_.dayOfYear()}));
}

bool TDZeitfalke::ZelleWaehlbar(int row, int col) const {
  if (row < 1 || row >= Zeilen || col < 0 || col >= Spalten) return false;
  const int p = (row - 1) * Spalten + col;
  return p >= fFirstCol_ && p < fFirstCol_ + fDaysInMonth_;
}

std::pair<QColor, QColor> TDZeitfalke::ZellFarben(int row, int col) const {
  if (row == 0) return {headerColor_, headerFontColor_};
  const bool wochenende = mondayFirst_ ? col >= 5 : (col == 0 || col == 6);
  const QColor grund = wochenende ? weekEndColor_ : dateColor_;
  if (!ZelleWaehlbar(row, col)) return {grund, Silber};
  if ((row - 1) * Spalten + col == fFirstCol_ + kalDatum_.day() - 1) return {Silber, Qt::white};
  return {grund, wochenende ? weekEndFontColor_ : dateFontColor_};
}

void TDZeitfalke::sgr_KalenderSelectCell(int row, int col) {
  if (auswahlDurchProgramm_) return;
  if (!ZelleWaehlbar(row, col)) {
    // Whatever moved the grid there (it does not do so itself), the selection goes back.
    ZeigeAuswahl();
    return;
  }
  const QDate neu(kalDatum_.year(), kalDatum_.month(), (row - 1) * Spalten + col + 1 - fFirstCol_);
  if (neu == kalDatum_) return;
  // The month stays laid out: only the date, the colours and the labels change.
  kalDatum_ = neu;
  sgr_Kalender_->viewport()->update();
  UpdateLabels();
  Q_EMIT OnChange(this);
}

void TDZeitfalke::Schritt(int monate, int jahre) {
  int y = kalDatum_.year() + jahre;
  int m = kalDatum_.month() + monate;
  if (m > 12) {
    m = 1;
    ++y;
  } else if (m < 1) {
    m = 12;
    --y;
  }
  if (y < 1 || y > 9999) {
    if (optionen)
      optionen->ZeigeFehler(QCoreApplication::translate(
          "dzeitfalke",
          "Der Kalender reicht nur vom Jahr 1 bis zum Jahr 9999; das Datum bleibt, wie es ist."));
    return;
  }
  const QDate erster(y, m, 1);
  setKalDatum(QDate(y, m, std::min(kalDatum_.day(), erster.daysInMonth())));
}

void TDZeitfalke::btn_TodayClick() {
  setKalDatum(Heute());
}
