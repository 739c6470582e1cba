#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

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
