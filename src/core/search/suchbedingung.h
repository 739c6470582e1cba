#pragma once

#include <QDate>
#include <QString>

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

// The condition without WHERE: the date, category and text parts joined by " AND "; empty when
// no criterion applies. The typed text goes into LIKE '%text%' with its single quotes doubled;
// percent signs and underscores in it keep their LIKE meaning.
QString BaueSuchBedingung(const SuchKriterien& k);

// The statement of the search: SELECT * FROM TAGEBUCH, and with a condition
// " WHERE " condition " ORDER BY DATUM, KATEGORIE".
QString BaueSuchAnweisung(const SuchKriterien& k);
