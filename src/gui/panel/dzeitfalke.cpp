#include "gui/panel/dzeitfalke.h"

#include <QAccessible>
#include <QApplication>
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
#include <functional>

#include "core/dates/datumclass.h"
#include "core/settings/meldung.h"
#include "core/settings/textformen.h"
#include "core/settings/uhr.h"
#include "gui/common/farben.h"

// Resources of a static library are registered by hand; outside any namespace by rule.
static void LadePanelGlyphen() {
  Q_INIT_RESOURCE(dzeitfalke);
}

namespace {
constexpr int Zeilen = 7;
constexpr int Spalten = 7;
}  // namespace

// ---------------------------------------------------------------- grid

// A cell whose text for assistive technology is asked when it is read, not at every layout.
class TTagesZelle final : public QTableWidgetItem {
 public:
  explicit TTagesZelle(const TDZeitfalke* panel) : panel_(panel) {}
  QVariant data(int role) const override {
    if (role == Qt::AccessibleTextRole) {
      const QDate d = panel_->ZellDatum(row(), column());
      if (d.isValid()) return panel_->TagesText(d);
    }
    return QTableWidgetItem::data(role);
  }

 private:
  const TDZeitfalke* panel_;
};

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
        auto* item = new TTagesZelle(panel);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(r, c, item);
      }
    }
    for (int c = 0; c < Spalten; ++c) setColumnWidth(c, 28);
  }

  // Each cell as wide as the widest weekday name or day number and as high as a line, in bold
  // as days with entries are drawn, with a little room around: the grid grows with its font.
  QSize sizeHint() const override {
    QFont fett = font();
    fett.setBold(true);
    const QFontMetrics fm(fett);
    int breit = fm.horizontalAdvance(QStringLiteral("88"));
    for (int c = 0; c < Spalten; ++c)
      breit = std::max(breit, fm.horizontalAdvance(item(0, c)->text()));
    breit += fm.horizontalAdvance(QLatin1Char(' '));
    const int rand = 2 * frameWidth();
    return {Spalten * breit + rand, Zeilen * (fm.height() + 3) + rand};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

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
    const QDate tag = panel_->ZellDatum(index.row(), index.column());
    p->save();
    p->fillRect(option.rect, grund);
    p->setClipRect(option.rect);
    QFont f = option.font;
    if (tag.isValid() && panel_->Eintraege(tag) > 0) f.setBold(true);
    p->setFont(f);
    p->setPen(schrift);
    p->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, index.data().toString());
    if (tag.isValid() && panel_->Besonders(tag)) {
      // A dot below the number, as large as the cell allows.
      const QFontMetrics fm(f);
      const int r = std::max(2, std::min(option.rect.height() / 8, 4));
      const int y =
          std::min(option.rect.center().y() + fm.ascent() / 2 + r, option.rect.bottom() - r);
      p->setPen(Qt::NoPen);
      p->setBrush(panel_->MarkColor());
      p->drawEllipse(QPoint(option.rect.center().x(), y), r, r);
    }
    if (tag.isValid() && tag == Heute()) {
      p->setRenderHint(QPainter::Antialiasing, false);
      p->setPen(QPen(schrift, 1));
      p->setBrush(Qt::NoBrush);
      p->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    p->restore();
  }

 private:
  TDZeitfalke* panel_;
};

// ---------------------------------------------------------------- panel

// A stepping button showing only its glyph. The glyph is as high as a line of the button's
// font, never under the 16 pixels it was drawn for, and the button keeps the room around it
// that it had at that size.
class TGlyphKnopf final : public QPushButton {
 public:
  TGlyphKnopf(QWidget* eltern, const char* name, const char* glyph, const QString& hinweis)
      : QPushButton(eltern) {
    setObjectName(QLatin1StringView(name));
    setIcon(
        QIcon(QStringLiteral(":/dzeitfalke/") + QLatin1StringView(glyph) + QStringLiteral(".svg")));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(hinweis);
    // Without a caption a screen reader has only this to say.
    setAccessibleName(hinweis);
    PasseGlyphAn();
  }
  QSize sizeHint() const override { return iconSize() + QSize(7, 6); }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::FontChange) PasseGlyphAn();
    QPushButton::changeEvent(e);
  }

 private:
  void PasseGlyphAn() {
    const int seite = std::max(16, fontMetrics().height());
    setIconSize(QSize(seite, seite));
  }
};

// A button with a caption: as large as the style makes it for its font, never smaller than it
// was laid out at first.
class TTextKnopf final : public QPushButton {
 public:
  TTextKnopf(const QString& text, QSize mindestens, QWidget* eltern)
      : QPushButton(text, eltern), mindestens_(mindestens) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return QPushButton::sizeHint().expandedTo(mindestens_); }
  QSize minimumSizeHint() const override { return sizeHint(); }

 private:
  QSize mindestens_;
};

// A one-line label wide enough for the widest text it will show, so the panel does not change
// its width when the text changes.
class TMusterLabel final : public QLabel {
 public:
  TMusterLabel(const QString& text, std::function<QStringList()> muster, QWidget* eltern)
      : QLabel(text, eltern), muster_(std::move(muster)) {}
  QSize sizeHint() const override {
    QSize s = QLabel::sizeHint();
    const QFontMetrics fm = fontMetrics();
    int breit = 0;
    for (const QString& t : muster_()) breit = std::max(breit, fm.horizontalAdvance(t));
    const QMargins m = contentsMargins();
    s.setWidth(std::max(s.width(), breit + m.left() + m.right() + 2 * margin()));
    return s;
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 private:
  std::function<QStringList()> muster_;
};

namespace {
// The gap between week and day number: two average characters of the panel's font.
int Luecke(const QWidget* w) {
  return 2 * w->fontMetrics().averageCharWidth();
}
}  // namespace

TDZeitfalke::TDZeitfalke(QWidget* owner) : QFrame(owner) {
  LadePanelGlyphen();
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setLineWidth(2);
  setAutoFillBackground(true);
  const TFarben farben = Farben();
  auswahlGrund_ = farben.auswahlGrund;
  auswahlText_ = farben.auswahlText;
  fremderTag_ = farben.fremderTag;
  QPalette pal = palette();
  pal.setColor(QPalette::Window, farben.panelGrund);
  setPalette(pal);

  // Created in tab order: the four steppers, the grid, "Heute".
  bbt_YearPrev_ = new TGlyphKnopf(this, "bbt_YearPrev", "pf_links",
                                  QCoreApplication::translate("dzeitfalke", "ein Jahr zurück"));
  bbt_MonthPrev_ = new TGlyphKnopf(this, "bbt_MonthPrev", "pf_links2",
                                   QCoreApplication::translate("dzeitfalke", "einen Monat zurück"));
  lab_AktDat_ = new TMusterLabel(
      QString(),
      [] {
        QStringList s;
        const QLocale locale;
        const QString format = QCoreApplication::translate("dzeitfalke", "dd. MMM yyyy");
        for (int m = 1; m <= 12; ++m) s << locale.toString(QDate(2000, m, 28), format);
        return s;
      },
      this);
  lab_AktDat_->setObjectName(QStringLiteral("lab_AktDat"));
  lab_AktDat_->setAlignment(Qt::AlignCenter);
  QPalette navy = lab_AktDat_->palette();
  navy.setColor(QPalette::WindowText, farben.datum);
  lab_AktDat_->setPalette(navy);
  bbt_MonthNext_ = new TGlyphKnopf(this, "bbt_MonthNext", "pf_rechts",
                                   QCoreApplication::translate("dzeitfalke", "einen Monat weiter"));
  bbt_YearNext_ = new TGlyphKnopf(this, "bbt_YearNext", "pf_rechts2",
                                  QCoreApplication::translate("dzeitfalke", "ein Jahr weiter"));

  sgr_Kalender_ = new TKalenderGitter(this);
  sgr_Kalender_->setObjectName(QStringLiteral("sgr_Kalender"));
  sgr_Kalender_->setItemDelegate(new TKalenderZeichner(this));

  lab_KW_ = new TMusterLabel(
      QCoreApplication::translate("dzeitfalke", "KW: "),
      [] {
        return QStringList{Formatiere(QCoreApplication::translate("dzeitfalke", "KW: %d"), {53})};
      },
      this);
  lab_KW_->setObjectName(QStringLiteral("lab_KW"));
  lab_KW_->setToolTip(QCoreApplication::translate("dzeitfalke", "Kalenderwoche"));
  lab_TNum_ = new TMusterLabel(
      QCoreApplication::translate("dzeitfalke", "Tag im Jahr: "),
      [] {
        return QStringList{Formatiere(QCoreApplication::translate("dzeitfalke", "Tag: %d"), {366})};
      },
      this);
  lab_TNum_->setObjectName(QStringLiteral("lab_TNum"));
  lab_TNum_->setToolTip(QCoreApplication::translate("dzeitfalke", "Tag im Jahr"));
  btn_Today_ =
      new TTextKnopf(QCoreApplication::translate("dzeitfalke", "Heute"), QSize(65, 23), this);
  btn_Today_->setObjectName(QStringLiteral("btn_Today"));
  btn_Today_->setToolTip(QCoreApplication::translate("dzeitfalke", "den heutigen Tag einstellen"));
  if (!DunklePalette(QApplication::palette())) {
    QPalette weiss = btn_Today_->palette();
    weiss.setColor(QPalette::Button, Qt::white);
    btn_Today_->setPalette(weiss);
  }

  // The date label and the grid take what the panel grows by; the corners keep their place.
  // Every part asks its own font how large it must be, so the panel grows with its font.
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
  luecke_ = new QSpacerItem(Luecke(this), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  unten->addSpacerItem(luecke_);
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
  sgr_Kalender_->setAccessibleName(QCoreApplication::translate("dzeitfalke", "Kalender"));
  connect(sgr_Kalender_, &QTableWidget::currentCellChanged, this,
          &TDZeitfalke::sgr_KalenderSelectCell);

  setKalDatum(Heute());
}

TDZeitfalke::~TDZeitfalke() = default;

QSize TDZeitfalke::sizeHint() const {
  return QFrame::sizeHint().expandedTo(grundGroesse_);
}

QSize TDZeitfalke::minimumSizeHint() const {
  return QFrame::minimumSizeHint().expandedTo(QSize(214, 184));
}

void TDZeitfalke::setGrundGroesse(const QSize& s) {
  grundGroesse_ = s;
  updateGeometry();
}

void TDZeitfalke::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange && luecke_) {
    luecke_->changeSize(Luecke(this), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    if (layout()) layout()->invalidate();
  }
  QFrame::changeEvent(e);
}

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
  bool kopfNeu = false;
  for (int c = 0; c < Spalten; ++c) {
    // QLocale counts 1 Monday to 7 Sunday.
    const int tag = mondayFirst_ ? c + 1 : (c == 0 ? 7 : c);
    const QString name = locale.dayName(tag, QLocale::ShortFormat);
    if (sgr_Kalender_->item(0, c)->text() == name) continue;
    sgr_Kalender_->item(0, c)->setText(name);
    kopfNeu = true;
  }
  // The grid's width follows the weekday names; a month step alone changes no size.
  if (kopfNeu) sgr_Kalender_->updateGeometry();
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
  MeldeTag();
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
  if (!ZelleWaehlbar(row, col)) return {grund, fremderTag_};
  if ((row - 1) * Spalten + col == fFirstCol_ + kalDatum_.day() - 1)
    return {auswahlGrund_, auswahlText_};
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
  MeldeTag();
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
    ZeigeFehler(QCoreApplication::translate(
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

QDate TDZeitfalke::ZellDatum(int row, int col) const {
  if (!ZelleWaehlbar(row, col)) return {};
  return QDate(kalDatum_.year(), kalDatum_.month(), (row - 1) * Spalten + col + 1 - fFirstCol_);
}

void TDZeitfalke::SetzeMarken(const QDate& monat, const QList<int>& eintraege, quint32 besondere) {
  const QDate erster = monat.isValid() ? QDate(monat.year(), monat.month(), 1) : QDate();
  if (erster == markenMonat_ && eintraege == markenEintraege_ && besondere == markenBesondere_)
    return;
  markenMonat_ = erster;
  markenEintraege_ = eintraege;
  markenBesondere_ = besondere;
  sgr_Kalender_->viewport()->update();
}

int TDZeitfalke::Eintraege(const QDate& tag) const {
  if (!markenMonat_.isValid() || tag.year() != markenMonat_.year() ||
      tag.month() != markenMonat_.month())
    return 0;
  return markenEintraege_.value(tag.day() - 1);
}

bool TDZeitfalke::Besonders(const QDate& tag) const {
  return markenMonat_.isValid() && tag.year() == markenMonat_.year() &&
         tag.month() == markenMonat_.month() && (markenBesondere_ >> (tag.day() - 1) & 1u);
}

QString TDZeitfalke::TagesText(const QDate& tag) const {
  QString t =
      QLocale().toString(tag, QCoreApplication::translate("dzeitfalke", "dddd, d. MMMM yyyy"));
  QString feiertage = datum_ ? datum_->FeiertagsText(tag) : TDatumClass().FeiertagsText(tag);
  if (!feiertage.isEmpty())
    t += QStringLiteral(", ") + feiertage.replace(CRLF, QStringLiteral(", "));
  const int n = Eintraege(tag);
  if (n == 1)
    t += QCoreApplication::translate("dzeitfalke", ", 1 Eintrag");
  else if (n > 1)
    t += QCoreApplication::translate("dzeitfalke", ", %1 Einträge").arg(n);
  return t;
}

void TDZeitfalke::MeldeTag() {
  const QString text = TagesText(kalDatum_);
  lab_AktDat_->setAccessibleName(text);
  if (!QAccessible::isActive()) return;
  QAccessibleEvent name(lab_AktDat_, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&name);
  // The selected cell, also when a button moved it and the grid has no focus.
  const int p = fFirstCol_ + kalDatum_.day() - 1;
  QAccessibleInterface* gitter = QAccessible::queryAccessibleInterface(sgr_Kalender_);
  if (!gitter || !gitter->tableInterface()) return;
  QAccessibleInterface* zelle = gitter->tableInterface()->cellAt(p / Spalten + 1, p % Spalten);
  if (!zelle) return;
  QAccessibleEvent auswahl(sgr_Kalender_, QAccessible::Selection);
  auswahl.setChild(gitter->indexOfChild(zelle));
  QAccessible::updateAccessibility(&auswahl);
}
