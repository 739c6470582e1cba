#pragma once

#include <QColor>
#include <QString>

class QWidget;

// The cream of every input area and check box, and the pale yellow of an unsaved entry.
inline const QColor CREME(0xFF, 0xFB, 0xF0);
inline const QColor GELB(0xF8, 0xFD, 0xB9);

// Gives a widget the colour as its ground: fields (text, lists, boxes) as their base, check
// boxes and radio buttons as the area they fill.
void Hintergrund(QWidget* w, const QColor& farbe = CREME);

// "True"/"False", the form in which the dialogs store check-box states.
inline QString Wahrheit(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }
