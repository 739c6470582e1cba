#pragma once

#include <QDate>
#include <optional>

class QDateEdit;
class QEvent;
class QObject;
class QString;

// A date edit that may stay empty: its lowest value stands for "no date" and is shown blank.
// It lies below the zero date 1899-12-30, so dates before 1900 can still be entered.
inline const QDate LEERDATUM(100, 1, 1);

// Makes `d` such an edit (range and blank text, and the typing of RichteDatumEingabeEin);
// events of the edit and its calendar popup go through LeerDatumEreignis from the owner's
// event filter.
void RichteLeerDatumEin(QDateEdit* d);

// Up/Down start the empty edit from today, selecting all and deleting empties it, Tab leaves
// it; the popup opens on today's month rather than in the year 100. True when the event was
// consumed.
bool LeerDatumEreignis(QDateEdit* d, QObject* o, QEvent* e);

// Lets `d` take a date typed as people type it: a digit typed into the empty field, over the
// whole text or at its start replaces the date by free text ("12.03.1950", "1.3.50",
// "12031950"), taken on Return, Tab or when the field is left. Text that is no date stays in
// the field until UebernimmDatum refuses it. Every date edit of the program gets this.
void RichteDatumEingabeEin(QDateEdit* d);

// Takes what was typed into `d` and not taken yet. False when it is no date: the reason was
// shown, the field has the focus and its text is selected; the edit's date is unchanged. Call
// it before a date edit's value is used.
bool UebernimmDatum(QDateEdit* d);

// The date a typed text names, with day, month and year in the order of the display format
// `format` and any of . / - , or blanks between them. A year of two digits is the one of the
// hundred years from 80 years before today; a missing year or month comes from `bisher`.
// Pure digits read as DDMMYYYY, DDMMYY, DDMM or DD in that order. Nothing when it names no
// date.
std::optional<QDate> LiesDatumsText(const QString& text, const QString& format,
                                    const QDate& bisher);
