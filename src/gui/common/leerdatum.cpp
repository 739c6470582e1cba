#include "gui/common/leerdatum.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>

#include "core/settings/uhr.h"

void RichteLeerDatumEin(QDateEdit* d) {
  d->setDateRange(LEERDATUM, QDate(9999, 12, 31));
  d->setSpecialValueText(QStringLiteral(" "));
}

bool LeerDatumEreignis(QDateEdit* d, QObject* o, QEvent* e) {
  const bool leer = d->date() == LEERDATUM;
  if (o == d->calendarWidget()) {
    if (e->type() == QEvent::Show && leer)
      d->calendarWidget()->setCurrentPage(Heute().year(), Heute().month());
    return false;
  }
  if (o != d || e->type() != QEvent::KeyPress) return false;
  const auto* k = static_cast<QKeyEvent*>(e);
  if (leer && !k->text().isEmpty() && k->text().at(0).isDigit()) {
    // The empty edit has no sections to type into: 31 days, leap year, day first.
    d->setDate(QDate(2000, 1, 1));
    d->setCurrentSection(QDateTimeEdit::DaySection);
    d->setSelectedSection(QDateTimeEdit::DaySection);
  } else if (leer && (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
             !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    // Blank, the edit finds no section to step to and keeps the focus for ever: Tab leaves it
    // as it leaves any other field.
    const bool vor = k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier);
    for (QWidget* w = vor ? d->nextInFocusChain() : d->previousInFocusChain(); w && w != d;
         w = vor ? w->nextInFocusChain() : w->previousInFocusChain())
      if (w->window() == d->window() && !d->isAncestorOf(w) && w->isVisible() &&
          w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) {
        w->setFocus(vor ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
      }
    return true;
  } else if (leer && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down)) {
    d->setDate(Heute());
    return true;
  } else if (!leer && (k->key() == Qt::Key_Delete || k->key() == Qt::Key_Backspace)) {
    const QLineEdit* zeile = d->findChild<QLineEdit*>();
    if (zeile && zeile->selectedText() == zeile->text()) {
      d->setDate(LEERDATUM);
      return true;
    }
  }
  return false;
}
