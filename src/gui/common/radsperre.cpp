/*
 * Lets a combo box react to the wheel only while it has the focus, and lets it take the focus only
 * by Tab or a click.
 */
#include "gui/common/radsperre.h"

#include <QComboBox>
#include <QEvent>

namespace {
class TRadSperre final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Wheel || static_cast<QWidget*>(o)->hasFocus()) return false;
    // Returning true with the event ignored keeps the wheel from the box, and Qt passes it on to
    // the parent widgets.
    e->ignore();
    return true;
  }
};
}  // namespace

void NurMitFokusRad(QComboBox* box) {
  box->setFocusPolicy(Qt::StrongFocus);
  box->installEventFilter(new TRadSperre(box));
}
