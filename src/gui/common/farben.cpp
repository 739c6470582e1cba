#include "gui/common/farben.h"

#include <QAbstractButton>
#include <QPalette>
#include <QWidget>

void Hintergrund(QWidget* w, const QColor& farbe) {
  QPalette p = w->palette();
  if (qobject_cast<QAbstractButton*>(w)) {
    p.setColor(w->backgroundRole(), farbe);
    w->setAutoFillBackground(true);
  } else {
    p.setColor(QPalette::Base, farbe);
    p.setColor(QPalette::Button, farbe);
  }
  w->setPalette(p);
}
