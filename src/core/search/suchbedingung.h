#pragma once

#include <QDate>
#include <QString>
#include <QVariantList>

// Kind of date comparison of the search.
enum class DatumVergleich { Kleiner, Gleich, Groesser, VonBis };

// The criteria of one search, as the search dialog's controls give them. An empty date edit
// yields the zero date 1899-12-30.
struct SuchKriterien {
  bool mitDatum = false;
  DatumVergleich Vergleich = DatumVergleich::Kleiner;
  QDate DatumVon{1899, 12, 30};
  QDate DatumBis{1899, 12, 30};  // only for VonBis
  bool mitKategorie = false;
  qint32 KategorieNr = 1;  // 1 for the first category
  bool mitEreignis = false;
  QString EreignisText;  // exactly as typed, not trimmed
};

// A condition without WHERE and the values for its placeholders, in order. The search, its
// count and the bulk changes all bind the same values.
struct TSuchBedingung {
  QString bedingung;
  QVariantList werte;
  // The bound LIKE pattern of the text, when the condition has one.
  QString muster = {};
};

// The date, category and text parts joined by " AND "; empty when no criterion applies. The
// typed text is bound to EREIGNIS LIKE ? as %text%: percent signs and underscores in it keep
// their LIKE meaning. Case is ignored for every letter only on a connection with
// RegistriereTextvergleich (every one opened by Tkdmod::OeffneKalenderDatei).
TSuchBedingung BaueSuchBedingung(const SuchKriterien& k);

// The statement of the search: SELECT * FROM TAGEBUCH, and with a condition
// " WHERE " condition " ORDER BY DATUM, KATEGORIE". Its values are those of `b`.
QString BaueSuchAnweisung(const TSuchBedingung& b);
