#pragma once

#include <QDate>

class QDateEdit;
class QEvent;
class QObject;

// A date edit that may stay empty: its lowest value stands for "no date" and is shown blank.
// It lies below the zero date 1899-12-30, so dates before 1900 can still be entered.
inline const QDate LEERDATUM(100, 1, 1);

// Makes `d` such an edit (range and blank text); events of the edit and its calendar popup go
// through LeerDatumEreignis from the owner's event filter.
void RichteLeerDatumEin(QDateEdit* d);

// Typing a digit into the empty edit starts from a date that takes any day and month, Up/Down
// start from today, selecting all and deleting empties it; the popup opens on today's month
// rather than in the year 100. True when the event was consumed.
bool LeerDatumEreignis(QDateEdit* d, QObject* o, QEvent* e);
