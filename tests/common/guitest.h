#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QString>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include "gui/common/dateidialoge.h"

// How long a test waits for what will happen: a signal, a state, another process. Only a hang
// runs into it; a loaded machine with the sanitizers on takes seconds where a quiet one takes
// milliseconds. What must not happen is never waited for by the clock: a test waits for the
// event that would have brought it, then looks.
constexpr int ZF_GEDULD_MS = 60000;

// Types text key by key; umlauts arrive as the keyboard delivers them, as text, and a line
// break as the Return key.
inline void TastenText(QWidget* w, const QString& text) {
  for (const QChar c : text) {
    if (c == QLatin1Char('\n'))
      QTest::keyClick(w, Qt::Key_Return);
    else if (c.unicode() < 128)
      QTest::keyClick(w, char(c.unicode()));
    else
      QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

// The child widget of that objectName; a missing one ends the test program.
template <class T = QWidget>
T* Teil(const QWidget* w, const char* name) {
  T* t = w->findChild<T*>(QLatin1StringView(name));
  if (!t) qFatal("no child %s", name);
  return t;
}

// A main window's new calendar `datei` (the save dialog answered by `dialoge`), a new entry on
// the shown day, and `text` typed over its placeholder after a click into the editor, as a
// person begins. The editor keeps the focus: the text is not stored yet.
inline void NeuerEintragGetippt(QWidget* fenster, TSkriptDateiDialoge& dialoge,
                                const QString& datei, const QString& text) {
  dialoge.NaechsteDatei(datei);
  QTest::mouseClick(Teil<QPushButton>(fenster, "bbt_DBNeu"), Qt::LeftButton);
  QTest::mouseClick(Teil<QPushButton>(fenster, "bbt_AddEntry"), Qt::LeftButton);
  auto* editor = Teil<QPlainTextEdit>(fenster, "mem_Tageseintrag");
  editor->setFocus(Qt::MouseFocusReason);
  editor->selectAll();
  TastenText(editor, text);
}

// Shows a form as the program does and waits until it is the active window.
inline void ZeigeAktiv(QWidget* w) {
  w->show();
  QApplication::setActiveWindow(w);
  if (!QTest::qWaitForWindowActive(w)) qWarning("%s not active", qPrintable(w->objectName()));
}

// What a control says on screen: a group box's title, a label's or a button's text, and for
// a field the text of the label that names it.
inline QString Beschriftung(const QWidget* w) {
  if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
  if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
  for (const QLabel* l : w->window()->findChildren<QLabel*>())
    if (l->buddy() == w) return l->text();
  return {};
}

// One row of a form's caption and hint table: the control exists, shows `text` (unless that
// is empty) and has `hint` as its tool tip.
inline void PruefeBeschriftung(const QWidget* form, const QString& name, const QString& text,
                               const QString& hint) {
  const QWidget* w = form->findChild<QWidget*>(name);
  QVERIFY2(w, qPrintable(name));
  if (!text.isEmpty()) QCOMPARE(Beschriftung(w), text);
  QCOMPARE(w->toolTip(), hint);
}

// One notch of the mouse wheel over the middle of `w` (down: towards the next item), delivered
// as one from the window system: the widget's focus rules apply, and an ignored turn goes on to
// the parents.
inline void RadDrehen(QWidget* w, bool runter = true) {
  const QPointF mitte = QRectF(w->rect()).center();
  QWheelEvent e(mitte, w->mapToGlobal(mitte), QPoint(), QPoint(0, runter ? -120 : 120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&e);
  QApplication::sendEvent(w, &e);
}

// The controls of a form a keyboard reaches (Tab or a click) that have nothing a screen
// reader could call them: no caption, no accessible name, no label that names them. Qt's own
// parts (qt_…) go with the control they belong to.
inline QStringList OhneNamen(const QWidget* form) {
  QStringList r;
  const QList<QLabel*> labels = form->findChildren<QLabel*>();
  for (QWidget* w : form->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(form) || !(w->focusPolicy() & Qt::TabFocus) ||
        w->objectName().startsWith(QLatin1String("qt_")))
      continue;
    QString name = w->accessibleName();
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && name.isEmpty())
      name = b->text().remove(QLatin1Char('&')).trimmed();
    for (const QLabel* l : labels)
      if (name.isEmpty() && l->buddy() == w) name = l->text();
    // Without a name of its own it is a part of a control (the edit of a combo box).
    if (name.isEmpty() && !w->objectName().isEmpty()) r << w->objectName();
  }
  return r;
}

// The objectNames Tab visits, starting at `start`, until it comes back there.
inline QStringList TabFolge(QWidget* start) {
  start->setFocus(Qt::TabFocusReason);
  QStringList r{start->objectName()};
  for (int i = 0; i < 80; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* f = QApplication::focusWidget();
    if (!f || f == start) break;
    r << f->objectName();
  }
  return r;
}
