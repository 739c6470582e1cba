#include "core/search/suchbedingung.h"

#include <QStringList>

#include "core/calendarfile/sqltexte.h"
#include "core/settings/textformen.h"

namespace {

void DatumTeil(const SuchKriterien& k, QStringList& teile, QVariantList& werte) {
  const QString spalte = TagColDatum();
  // Texts, as the column holds them: YYYY-MM-DD compares in date order.
  const QString von = DatumText(k.DatumVon);
  switch (k.Vergleich) {
    case DatumVergleich::Kleiner:
      teile << spalte + QStringLiteral(" < ?");
      werte << von;
      return;
    case DatumVergleich::Gleich:
      teile << spalte + QStringLiteral(" = ?");
      werte << von;
      return;
    case DatumVergleich::Groesser:
      teile << spalte + QStringLiteral(" > ?");
      werte << von;
      return;
    case DatumVergleich::VonBis:
      teile << spalte + QStringLiteral(" >= ? AND ") + spalte + QStringLiteral(" <= ?");
      werte << von << DatumText(k.DatumBis);
      return;
  }
}

// SQLite's LIKE reads its pattern only up to a NUL; cut there ourselves so the closing % still
// applies and the search finds what contains the text before it.
QString Muster(const QString& text) {
  const qsizetype nul = text.indexOf(QChar(0));
  return QLatin1Char('%') + (nul < 0 ? text : text.left(nul)) + QLatin1Char('%');
}

}  // namespace

TSuchBedingung BaueSuchBedingung(const SuchKriterien& k) {
  QStringList teile;
  QVariantList werte;
  QString muster;
  if (k.mitDatum) DatumTeil(k, teile, werte);
  if (k.mitKategorie) {
    teile << TagColKategorie() + QStringLiteral(" = ?");
    werte << k.KategorieNr;
  }
  if (k.mitEreignis && !k.EreignisText.isEmpty()) {
    teile << TagColEreignis() + QStringLiteral(" LIKE ?");
    muster = Muster(k.EreignisText);
    werte << muster;
  }
  return {teile.join(QStringLiteral(" AND ")), werte, muster};
}

QString BaueSuchAnweisung(const TSuchBedingung& b) {
  QString sql = SelectStar() + TagTabName();
  if (!b.bedingung.isEmpty())
    sql += QStringLiteral(" WHERE ") + b.bedingung + QStringLiteral(" ORDER BY ") + TagColDatum() +
           QStringLiteral(", ") + KatColKategorie();
  return sql;
}
