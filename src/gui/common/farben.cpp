/*
 * Derives the program's colours and fonts from a palette. Leuchtdichte gives a colour's relative
 * luminance; DunklePalette uses it to decide light or dark, and Kontrast uses it for the ratio of
 * two colours. MitKontrast uses that ratio to push a text colour towards white or black. On a
 * light palette, Farben returns the fixed colours. On a dark palette, it mixes them faintly into
 * the palette's base and lifts each text to at least 4.5:1 against the ground it stands on.
 * Hintergrund writes a ground colour into one widget's palette.
 */
#include "gui/common/farben.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

double Leuchtdichte(const QColor& c) {
  const auto kanal = [](double v) {
    // Each channel from 0 to 1 is linearised: small values are divided by 12.92, the rest raised
    // to the power 2.4. The weights below sum to 1, so white gives 1 and black gives 0.
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * kanal(c.redF()) + 0.7152 * kanal(c.greenF()) + 0.0722 * kanal(c.blueF());
}

// `a` moved towards `b` by `anteil`.
QColor Mische(const QColor& a, const QColor& b, double anteil) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * anteil),
                          float(a.greenF() + (b.greenF() - a.greenF()) * anteil),
                          float(a.blueF() + (b.blueF() - a.blueF()) * anteil));
}

// 0x00BBGGRR as the colour it names.
QColor Farbe(unsigned bgr) {
  return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

}  // namespace

bool DunklePalette(const QPalette& p) {
  return Leuchtdichte(p.color(QPalette::Window)) < Leuchtdichte(p.color(QPalette::WindowText));
}

double Kontrast(const QColor& a, const QColor& b) {
  const double la = Leuchtdichte(a), lb = Leuchtdichte(b);
  // The 0.05 keeps black from dividing by zero. White on black gives 1.05 / 0.05 = 21, and two
  // equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor MitKontrast(const QColor& vorne, const QColor& grund, double verhaeltnis) {
  // A dark ground (luminance below 0.18) pulls the text towards white, a light one towards black.
  const QColor ziel = Leuchtdichte(grund) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
  QColor c = vorne;
  // Each step mixes from the original `vorne` in twentieths. At step 20 the colour is the pure
  // target, returned even if the ratio is still short. A colour already at the ratio comes back
  // unchanged.
  for (int schritt = 1; schritt <= 20 && Kontrast(c, grund) < verhaeltnis; ++schritt)
    c = Mische(vorne, ziel, schritt / 20.0);
  return c;
}

TFarben Farben(const QPalette& p) {
  TFarben f;
  // The panel colours the main window has always given its calendar.
  const QColor tag = Farbe(0xA3F8FA), tagText = Farbe(0xFF0000), wochenende = Farbe(0xDAE6FE),
               wochenendeText = Farbe(0x0000FF), kopf = Farbe(0x92E2B4);
  if (!DunklePalette(p)) {
    f.creme = CREME;
    f.gelb = GELB;
    f.editorText = p.color(QPalette::Text);
    f.panelGrund = Qt::white;
    f.datum = QColor(0, 0, 128);
    f.kopfGrund = kopf;
    f.kopfText = Qt::black;
    f.tagGrund = tag;
    f.tagText = tagText;
    f.wochenendeGrund = wochenende;
    f.wochenendeText = wochenendeText;
    f.auswahlGrund = QColor(192, 192, 192);
    f.auswahlText = Qt::white;
    f.fremderTag = QColor(192, 192, 192);
    f.feiertag = QColor(255, 0, 0);
    return f;
  }
  // Dark: the palette's grounds, tinted a little with the old colours, and light texts in the
  // old hues.
  const QColor base = p.color(QPalette::Base), fenster = p.color(QPalette::Window);
  const QColor text = p.color(QPalette::Text);
  f.creme = Mische(base, CREME, 0.05);
  f.gelb = Mische(base, GELB, 0.18);
  // Each text is measured against the tinted ground it stands on, so the ground is set before its
  // text.
  f.editorText = MitKontrast(text, f.gelb);
  f.panelGrund = fenster;
  f.datum = MitKontrast(QColor(120, 150, 255), f.panelGrund);
  f.kopfGrund = Mische(base, kopf, 0.25);
  f.kopfText = MitKontrast(text, f.kopfGrund);
  f.tagGrund = Mische(base, tag, 0.10);
  f.tagText = MitKontrast(QColor(130, 160, 255), f.tagGrund);
  f.wochenendeGrund = Mische(base, wochenende, 0.10);
  f.wochenendeText = MitKontrast(QColor(255, 120, 120), f.wochenendeGrund);
  f.auswahlGrund = p.color(QPalette::Highlight);
  f.auswahlText = MitKontrast(p.color(QPalette::HighlightedText), f.auswahlGrund);
  // Grey, but readable on both day grounds.
  f.fremderTag = MitKontrast(MitKontrast(Mische(base, text, 0.45), f.tagGrund), f.wochenendeGrund);
  f.feiertag = MitKontrast(QColor(255, 110, 110), fenster);
  return f;
}

TFarben Farben() {
  return Farben(QGuiApplication::palette());
}

QFont Schrift(const QFont& system, int altePixel) {
  QFont f = system;
  // A font set in pixels reports a point size of -1, so its pixel size is scaled instead, never
  // below 1. For example, 10 pt with altePixel 16 gives about 13.3 pt.
  if (system.pointSizeF() > 0)
    f.setPointSizeF(system.pointSizeF() * altePixel / 12.0);
  else
    f.setPixelSize(std::max(1, qRound(system.pixelSize() * altePixel / 12.0)));
  return f;
}

void Hintergrund(QWidget* w, const QColor& farbe) {
  QPalette p = w->palette();
  // Dark is judged on the application palette, not on the widget's own.
  const bool dunkel = DunklePalette(QGuiApplication::palette());
  // Only the enabled groups: a switched-off field keeps the palette's disabled look, so it does
  // not look like one that takes input.
  const auto setze = [&p](QPalette::ColorRole rolle, const QColor& c) {
    p.setColor(QPalette::Active, rolle, c);
    p.setColor(QPalette::Inactive, rolle, c);
  };
  if (qobject_cast<QAbstractButton*>(w)) {
    // A check box's ground is the panel's: the same when switched off, its caption dimmed.
    p.setColor(w->backgroundRole(), farbe);
    w->setAutoFillBackground(true);
    if (dunkel) {
      const QColor text = MitKontrast(p.color(QPalette::Active, w->foregroundRole()), farbe);
      setze(w->foregroundRole(), text);
      // The disabled caption lies midway between the readable text and the ground.
      p.setColor(QPalette::Disabled, w->foregroundRole(),
                 QColor((text.red() + farbe.red()) / 2, (text.green() + farbe.green()) / 2,
                        (text.blue() + farbe.blue()) / 2));
    }
  } else {
    setze(QPalette::Base, farbe);
    setze(QPalette::Button, farbe);
    if (dunkel) {
      setze(QPalette::Text, MitKontrast(p.color(QPalette::Active, QPalette::Text), farbe));
      setze(QPalette::ButtonText,
            MitKontrast(p.color(QPalette::Active, QPalette::ButtonText), farbe));
    }
  }
  w->setPalette(p);
}

void Hintergrund(QWidget* w) {
  // Creme() derives the colours from the application palette at each call, so the cream follows a
  // switch to a dark palette.
  Hintergrund(w, Creme());
}
