#include "core/search/suchbedingung.h"

#include <QStringList>

#include "core/settings/optionclass.h"

namespace {

QString DatumLiteral(const QDate& d) {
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
    case DatumVergleich::VonBis:
      return spalte + QStringLiteral(" >= ") + DatumLiteral(k.DatumVon) + QStringLiteral(" AND ") +
             spalte + QStringLiteral(" <= ") + DatumLiteral(k.DatumBis);
  }
  return QString();
}

// % and _ typed by the user stay LIKE wildcards; doubling the single quotes is what keeps the
// value from changing the statement.
QString TextTeil(const QString& text) {
  return TOptionClass::TagColEreignis() + QStringLiteral(" LIKE ") +
         Quoted(QLatin1Char('%') + text + QLatin1Char('%'));
}

}  // namespace

QString BaueSuchBedingung(const SuchKriterien& k) {
  QStringList teile;
  if (k.mitDatum) teile << DatumTeil(k);
  if (k.mitKategorie)
    teile << TOptionClass::TagColKategorie() +
                 Formatiere(QStringLiteral(" = '%d'"), {k.KategorieNr});
  if (k.mitEreignis && !k.EreignisText.isEmpty()) teile << TextTeil(k.EreignisText);
  return teile.join(QStringLiteral(" AND "));
}

QString BaueSuchAnweisung(const SuchKriterien& k) {
  QString sql = TOptionClass::SelectStar() + TOptionClass::TagTabName();
  const QString bedingung = BaueSuchBedingung(k);
  if (!bedingung.isEmpty())
    sql += QStringLiteral(" WHERE ") + bedingung + QStringLiteral(" ORDER BY ") +
           TOptionClass::TagColDatum() + QStringLiteral(", ") + TOptionClass::KatColKategorie();
  return sql;
}
