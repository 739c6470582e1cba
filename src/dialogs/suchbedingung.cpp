/*
 * Turns the search criteria into SQL text. Each chosen criterion (date, category, event text)
 * becomes one comparison, and BaueSuchBedingung joins them with AND. BaueSuchAnweisung puts that
 * condition after the select of the tag table and sorts the hits. Column and table names come from
 * TOptionClass, and values are written into the text as literals.
 */
#include "dialogs/suchbedingung.h"

#include <QStringList>

#include "settings/optionclass.h"

namespace {

QString DatumLiteral(const QDate& d) {
  // Zero-padded in the form 'YYYY-MM-DD' so the quoted text compares as a date: the year to four
  // digits, month and day to two.
  return Formatiere(QStringLiteral("'%.4d-%.2d-%.2d'"), {d.year(), d.month(), d.day()});
}

QString DatumTeil(const SuchKriterien& k) {
  const QString spalte = TOptionClass::TagColDatum();
  switch (k.Vergleich) {
    case DatumVergleich::Kleiner:
      return spalte + QStringLiteral(" < ") + DatumLiteral(k.DatumVon);
    case DatumVergleich::Gleich:
      return spalte + QStringLiteral(" = ") + DatumLiteral(k.DatumVon);
    case DatumVergleich::Groesser:
      return spalte + QStringLiteral(" > ") + DatumLiteral(k.DatumVon);
    // Both ends are inclusive, so the days DatumVon and DatumBis themselves match.
    case DatumVergleich::VonBis:
      return spalte + QStringLiteral(" >= ") + DatumLiteral(k.DatumVon) + QStringLiteral(" AND ") +
             spalte + QStringLiteral(" <= ") + DatumLiteral(k.DatumBis);
  }
  return QString();
}

// "Ereignis enthält Text" means the typed characters themselves: a % or _ must not turn into a
// wildcard, or a search for "50%" would also find (and the bulk delete remove) "500 Euro".
// Texts without them give the plain pattern, without an ESCAPE clause.
QString TextTeil(const QString& text) {
  const QString spalte = TOptionClass::TagColEreignis() + QStringLiteral(" LIKE ");
  const bool maskieren = text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('_'));
  if (!maskieren) return spalte + Quoted(QLatin1Char('%') + text + QLatin1Char('%'));
  QString muster;
  muster.reserve(text.size() + 8);
  for (const QChar c : text) {
    // The backslash is the escape character named below, so a typed one is doubled too. For
    // example, "50%" gives the pattern %50\%% with ESCAPE '\'.
    if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
      muster += QLatin1Char('\\');
    muster += c;
  }
  return spalte + Quoted(QLatin1Char('%') + muster + QLatin1Char('%')) +
         QStringLiteral(" ESCAPE '\\'");
}

}  // namespace

QString BaueSuchBedingung(const SuchKriterien& k) {
  QStringList teile;
  if (k.mitDatum) teile << DatumTeil(k);
  if (k.mitKategorie)
    teile << TOptionClass::TagColKategorie() +
                 Formatiere(QStringLiteral(" = '%d'"), {k.KategorieNr});
  // An empty text adds no part, even when the event filter is chosen.
  if (k.mitEreignis && !k.EreignisText.isEmpty()) teile << TextTeil(k.EreignisText);
  // With no criterion chosen this gives an empty string; with two it gives "<date part> AND
  // <category part>".
  return teile.join(QStringLiteral(" AND "));
}

QString BaueSuchAnweisung(const SuchKriterien& k) {
  QString sql = TOptionClass::SelectStar() + TOptionClass::TagTabName();
  const QString bedingung = BaueSuchBedingung(k);
  // Without a condition, neither WHERE nor ORDER BY is appended, so the statement selects the
  // whole table unsorted.
  if (!bedingung.isEmpty())
    sql += QStringLiteral(" WHERE ") + bedingung + QStringLiteral(" ORDER BY ") +
           TOptionClass::TagColDatum() + QStringLiteral(", ") + TOptionClass::KatColKategorie();
  return sql;
}
