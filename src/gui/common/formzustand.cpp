#include "gui/common/formzustand.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "core/settings/optionclass.h"
#include "core/settings/propstorage.h"
#include "gui/common/farben.h"

namespace {
// The form's frame, title bar included, fully on one screen. A form never placed is left to be
// placed when shown (a dialog centred on its parent, kept on the screen by Qt): moved here
// first, its frame just off the corner, it would stay in that corner.
void RueckeAufBildschirm(QWidget* form) {
  if (!form->testAttribute(Qt::WA_Moved)) return;
  QList<QRect> bildschirme;
  for (const QScreen* s : QGuiApplication::screens()) bildschirme << s->availableGeometry();
  const QMargins m = form->windowHandle() ? form->windowHandle()->frameMargins() : QMargins();
  const QRect rahmen(form->pos(), form->size().grownBy(m));
  const QRect r = AufBildschirm(rahmen, bildschirme);
  if (r == rahmen) return;
  form->resize(r.size().shrunkBy(m));
  form->move(r.topLeft());
}

class TBildschirmWache final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show && o == parent()) RueckeAufBildschirm(static_cast<QWidget*>(o));
    return false;
  }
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
  // Never moved here: a dialog that was not moved is centred on its parent when shown.
  form->resize(xml.ReadInteger(QStringLiteral("Width"), form->width()),
               xml.ReadInteger(QStringLiteral("Height"), form->height()));
  HalteAufBildschirm(form);
}

QRect AufBildschirm(const QRect& rahmen, const QList<QRect>& bildschirme) {
  if (bildschirme.isEmpty()) return rahmen;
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
    optionen->ZeigeFehler(
        QCoreApplication::translate("formzustand", "Fehler beim Speichern der Einstellungen:") +
        CRLF + f.text());
    return false;
  }
}
