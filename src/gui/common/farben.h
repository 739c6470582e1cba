#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

// The cream of every input area and check box, and the pale yellow of an unsaved entry, as
// they are on a light desktop.
inline const QColor CREME(0xFF, 0xFB, 0xF0);
inline const QColor GELB(0xF8, 0xFD, 0xB9);

// Whether the palette is dark: its window darker than its text.
bool DunklePalette(const QPalette& p);
// The contrast ratio of two colours after WCAG 2 (1 to 21).
double Kontrast(const QColor& a, const QColor& b);
// `vorne` made lighter or darker, whichever `grund` needs, until the two reach `verhaeltnis`.
QColor MitKontrast(const QColor& vorne, const QColor& grund, double verhaeltnis = 4.5);

// The colours of the program. On a light palette the fixed ones of old; on a dark one derived
// from the palette, every text against its ground at 4.5:1 at least.
struct TFarben {
  QColor creme, gelb, editorText;
  QColor panelGrund, datum;  // the panel and its navy date label
  QColor kopfGrund, kopfText, tagGrund, tagText, wochenendeGrund, wochenendeText;
  QColor auswahlGrund, auswahlText, fremderTag;
  QColor feiertag;  // the holiday text and the mark of a special day
};
TFarben Farben(const QPalette& p);
// Of the application palette.
TFarben Farben();
inline QColor Creme() {
  return Farben().creme;
}
inline QColor Gelb() {
  return Farben().gelb;
}

// The system font scaled by what the old fixed size was to the usual 9 pt system font of 96 dpi
// (12 pixels): 16 pixels become a third larger than the system font, 12 pixels the system font.
QFont Schrift(const QFont& system, int altePixel);

// Gives a widget the colour as its ground: fields (text, lists, boxes) as their base, check
// boxes and radio buttons as the area they fill. On a dark palette also a readable text.
void Hintergrund(QWidget* w, const QColor& farbe);
void Hintergrund(QWidget* w);

// "True"/"False", the form in which the dialogs store check-box states.
inline QString Wahrheit(bool b) {
  return b ? QStringLiteral("True") : QStringLiteral("False");
}
