#include "gui/common/formzustand.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "core/settings/meldung.h"
#include "core/settings/propstorage.h"
#include "gui/common/farben.h"

namespace {
const QString ROLLBEREICH = QStringLiteral("pan_Rollbereich");

QMargins Rahmen(const QWidget* form) {
  return form->windowHandle() ? form->windowHandle()->frameMargins() : QMargins();
}

// The available area of the screen a form with the bounds `rahmen` belongs on: the one it
// overlaps most, the nearest one when it overlaps none.
QRect Bildschirm(const QRect& rahmen, const QList<QRect>& bildschirme) {
  const auto ueberlappung = [&rahmen](const QRect& s) {
    const QRect u = s.intersected(rahmen);
    return u.isEmpty() ? 0LL : qint64(u.width()) * u.height();
  };
  const auto abstand = [&rahmen](const QRect& s) {
    const QPoint m = rahmen.center();
    const qint64 dx = std::max({s.left() - m.x(), 0, m.x() - s.right()});
    const qint64 dy = std::max({s.top() - m.y(), 0, m.y() - s.bottom()});
    return dx * dx + dy * dy;
  };
  QRect ziel = bildschirme.first();
  for (const QRect& s : bildschirme) {
    const qint64 a = ueberlappung(s), z = ueberlappung(ziel);
    if (a > z || (a == 0 && z == 0 && abstand(s) < abstand(ziel))) ziel = s;
  }
  return ziel;
}

// Holds what a form shows. It asks for the room its content needs, but never for more than
// the form has on its screen: beyond that the content scrolls instead of the form growing
// past the screen, and no part is squeezed below its size.
class TRollbereich final : public QScrollArea {
 public:
  explicit TRollbereich(QWidget* eltern = nullptr) : QScrollArea(eltern) {
    setObjectName(ROLLBEREICH);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The content's fields take the focus, the area itself is no stop of Tab. Wherever the
    // focus goes in the content, by key, mouse or program, it is scrolled into view.
    setFocusPolicy(Qt::NoFocus);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* jetzt) {
      if (jetzt && widget() && widget()->isAncestorOf(jetzt)) ensureWidgetVisible(jetzt);
    });
  }
  void setGrenze(const QSize& g) {
    if (g == grenze_) return;
    grenze_ = g;
    updateGeometry();
  }
  QSize sizeHint() const override { return Bedarf(&QWidget::sizeHint); }
  QSize minimumSizeHint() const override {
    QSize s = Bedarf(&QWidget::minimumSizeHint);
    // A scroll bar in one direction takes room from the other.
    const int balken = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (s.height() > grenze_.height()) s.rwidth() += balken;
    if (s.width() > grenze_.width()) s.rheight() += balken;
    return s.boundedTo(grenze_).expandedTo(QScrollArea::minimumSizeHint());
  }

 private:
  QSize Bedarf(QSize (QWidget::*hinweis)() const) const {
    if (!widget()) return QScrollArea::sizeHint();
    const int rand = 2 * frameWidth();
    return (widget()->*hinweis)().expandedTo(widget()->minimumSize()) + QSize(rand, rand);
  }
  QSize grenze_{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
};

// Puts what the form shows into a scroll area, for main windows and for forms laid out by a
// box layout (all of ours); any other form keeps its content as it is.
void MacheRollbar(QWidget* form) {
  if (form->findChild<TRollbereich*>(ROLLBEREICH, Qt::FindDirectChildrenOnly)) return;
  if (auto* fenster = qobject_cast<QMainWindow*>(form)) {
    if (!fenster->centralWidget()) return;
    auto* rolle = new TRollbereich;
    rolle->setWidget(fenster->takeCentralWidget());
    fenster->setCentralWidget(rolle);
    return;
  }
  auto* alt = qobject_cast<QBoxLayout*>(form->layout());
  if (!alt) return;
  // The items move over to a layout inside the scroll area, one by one with their stretch and
  // alignment; the widgets and nested layouts follow to their new parent. The old layout stays
  // the form's and holds the scroll area.
  auto* inhalt = new QWidget;
  auto* neu = new QBoxLayout(alt->direction(), inhalt);
  neu->setContentsMargins(alt->contentsMargins());
  neu->setSpacing(alt->spacing());
  while (alt->count() > 0) {
    const int dehnung = alt->stretch(0);
    QLayoutItem* teil = alt->takeAt(0);
    if (QWidget* w = teil->widget()) {
      neu->addWidget(w, dehnung, teil->alignment());
      delete teil;
    } else if (QLayout* l = teil->layout()) {
      neu->addLayout(l, dehnung);
    } else {
      neu->addItem(teil);
      neu->setStretch(neu->count() - 1, dehnung);
    }
  }
  auto* rolle = new TRollbereich;
  rolle->setWidget(inhalt);
  alt->setContentsMargins(0, 0, 0, 0);
  alt->addWidget(rolle);
}

// The form's frame, title bar included, fully on one screen and no larger than its available
// area: the content scrolls where the form would need more. A form never placed is left to be
// placed when shown (a dialog centred on its parent, kept on the screen by Qt): moved here
// first, its frame just off the corner, it would stay in that corner. Its size is fitted all
// the same, so that it is centred at the size it will have.
void RueckeAufBildschirm(QWidget* form) {
  QList<QRect> bildschirme;
  for (const QScreen* s : QGuiApplication::screens()) bildschirme << s->availableGeometry();
  if (bildschirme.isEmpty()) return;
  const bool platziert = form->testAttribute(Qt::WA_Moved);
  const QMargins m = Rahmen(form);
  const auto rahmen = [form, &m] { return QRect(form->pos(), form->size().grownBy(m)); };
  const auto schirm = [&] {
    if (platziert) return Bildschirm(rahmen(), bildschirme);
    const QScreen* s = form->screen();
    return s ? s->availableGeometry() : bildschirme.first();
  };
  if (auto* rolle = form->findChild<TRollbereich*>(ROLLBEREICH, Qt::FindDirectChildrenOnly)) {
    const auto begrenze = [form, rolle](const QSize& g) {
      rolle->setGrenze(g);
      if (form->layout()) form->layout()->invalidate();
    };
    // What the form adds around the content (menu, status line) stays; the content gets the
    // rest of the screen.
    begrenze(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    const QSize drumherum = form->minimumSizeHint() - rolle->minimumSizeHint();
    const QSize frei = schirm().size().shrunkBy(m);
    begrenze((frei - drumherum).expandedTo(QSize(0, 0)));
    // The form's minimum follows at once: it may grow to it here, or be made smaller below.
    if (form->layout()) form->layout()->activate();
  }
  if (!platziert) {
    const QSize groesse = form->size().grownBy(m).boundedTo(schirm().size()).shrunkBy(m);
    if (groesse != form->size()) form->resize(groesse);
    return;
  }
  const QRect r = AufBildschirm(rahmen(), bildschirme);
  if (r == rahmen()) return;
  form->resize(r.size().shrunkBy(m));
  form->move(r.topLeft());
}

// Fits the form to its screen each time it is shown, and once more when the window system has
// put its frame around it: before that the frame is not known, and a form as large as the
// screen would stick out by its title bar.
class TBildschirmWache final : public QObject {
 public:
  explicit TBildschirmWache(QWidget* form) : QObject(form), form_(form) {}

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == form_ && e->type() == QEvent::Show) {
      if (QWindow* w = form_->windowHandle(); w && w != fenster_) {
        w->installEventFilter(this);
        fenster_ = w;
      }
      rahmen_ = Rahmen(form_);
      RueckeAufBildschirm(form_);
    } else if (o == fenster_ && e->type() == QEvent::Expose && form_->isVisible() &&
               Rahmen(form_) != rahmen_) {
      rahmen_ = Rahmen(form_);
      RueckeAufBildschirm(form_);
    }
    return false;
  }

 private:
  QWidget* form_;
  QPointer<QWindow> fenster_;
  QMargins rahmen_;
};

QString Checked(const QAbstractButton* b) {
  return b->objectName() + QStringLiteral(".Checked");
}

// Stored on another set of screens, the bounds may lie where no screen is any more. Checked
// again whenever the form is shown, when its frame is known and screens may have gone.
void HalteAufBildschirm(QWidget* form) {
  RueckeAufBildschirm(form);
  const QString wache = QStringLiteral("bildschirmWache");
  if (!form->findChild<QObject*>(wache, Qt::FindDirectChildrenOnly)) {
    auto* w = new TBildschirmWache(form);
    w->setObjectName(wache);
    form->installEventFilter(w);
  }
}
}  // namespace

void LeseFormZustand(TXMLPropStorage& xml, QWidget* form, const QList<QAbstractButton*>& knoepfe) {
  xml.Restore();
  MacheRollbar(form);
  const int b = xml.ReadInteger(QStringLiteral("Width"), form->width());
  const int h = xml.ReadInteger(QStringLiteral("Height"), form->height());
  const int l = xml.ReadInteger(QStringLiteral("Left"), form->x());
  const int t = xml.ReadInteger(QStringLiteral("Top"), form->y());
  form->resize(b, h);
  form->move(l, t);
  HalteAufBildschirm(form);
  for (QAbstractButton* k : knoepfe) {
    const QString wert = xml.ReadString(Checked(k));
    if (wert.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0) k->setChecked(true);
    if (wert.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0) k->setChecked(false);
  }
}

void LeseFormGroesse(TXMLPropStorage& xml, QWidget* form) {
  xml.Restore();
  MacheRollbar(form);
  // Never moved here: a dialog that was not moved is centred on its parent when shown.
  form->resize(xml.ReadInteger(QStringLiteral("Width"), form->width()),
               xml.ReadInteger(QStringLiteral("Height"), form->height()));
  HalteAufBildschirm(form);
}

QRect AufBildschirm(const QRect& rahmen, const QList<QRect>& bildschirme) {
  if (bildschirme.isEmpty()) return rahmen;
  const QRect ziel = Bildschirm(rahmen, bildschirme);
  QRect r(rahmen.topLeft(),
          QSize(std::min(rahmen.width(), ziel.width()), std::min(rahmen.height(), ziel.height())));
  r.moveLeft(std::clamp(r.left(), ziel.left(), ziel.right() - r.width() + 1));
  r.moveTop(std::clamp(r.top(), ziel.top(), ziel.bottom() - r.height() + 1));
  return r;
}

bool SchreibeFormZustand(TXMLPropStorage& xml, const QWidget* form,
                         const QList<QAbstractButton*>& knoepfe) {
  xml.WriteInteger(QStringLiteral("Left"), form->x());
  xml.WriteInteger(QStringLiteral("Top"), form->y());
  xml.WriteInteger(QStringLiteral("Width"), form->width());
  xml.WriteInteger(QStringLiteral("Height"), form->height());
  for (const QAbstractButton* k : knoepfe) xml.WriteString(Checked(k), Wahrheit(k->isChecked()));
  try {
    xml.Save();
    return true;
  } catch (const EZfFehler& f) {
    ZeigeFehler(
        QCoreApplication::translate("formzustand", "Fehler beim Speichern der Einstellungen:") +
        CRLF + f.text());
    return false;
  }
}
