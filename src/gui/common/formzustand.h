#pragma once

#include <QList>
#include <QRect>

class QAbstractButton;
class QWidget;
class TXMLPropStorage;

// A form's remembered place, size and check states in its node of the configuration file.

// Reads the node and puts the form where it was (Left, Top, Width, Height in device-independent
// pixels; the form's own values where none is stored), fully on one of the screens there are
// now and no larger than its available area, and each button into its stored
// "<objectName>.Checked" state. Checked again whenever the form is shown. So that a form fits
// a screen smaller than its content needs, what it shows is put into a scroll area (the
// central widget of a main window; the items of any other form's top box layout, which then
// holds only the scroll area): it scrolls only where the screen is too small.
void LeseFormZustand(TXMLPropStorage& xml, QWidget* form,
                     const QList<QAbstractButton*>& knoepfe = {});

// Reads only the size: for a dialog that opens over the window it belongs to, wherever it was
// last time. Kept fully on a screen and within its available area when shown, its content
// scrolling where the screen is too small, as above.
void LeseFormGroesse(TXMLPropStorage& xml, QWidget* form);

// Where a form with the bounds `rahmen` goes on screens with the available areas
// `bildschirme`: onto the screen it overlaps most (the nearest one when it overlaps none),
// moved until it lies fully on it, made smaller only where it is larger than that screen.
QRect AufBildschirm(const QRect& rahmen, const QList<QRect>& bildschirme);

// Writes place, size and check states into the node together with whatever the caller wrote
// there before, and saves it. A failed save is reported in an error box (ZeigeFehler).
bool SchreibeFormZustand(TXMLPropStorage& xml, const QWidget* form,
                         const QList<QAbstractButton*>& knoepfe = {});
