// The date texts: TextZuDatum ("TT.MM.JJJJ", the separators free) and PruefeJahr (the year of
// the holiday list). Either a fitting value or EZfFehler; nothing else may come out.
#include <QDate>
#include <QString>
#include <cstdint>

#include "core/dates/datumclass.h"
#include "core/settings/textformen.h"
#include "umgebung.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  StarteAnwendung();  // the error texts are translated
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(daten), qsizetype(groesse));
  try {
    const QDate d = TextZuDatum(text);
    if (!d.isValid() || d.year() < 1 || d.year() > 9999) Verstoss("ungültiges Datum angenommen");
    if (d.day() != text.mid(0, 2).toInt() || d.month() != text.mid(3, 2).toInt() ||
        d.year() != text.mid(6, 4).toInt())
      Verstoss("das Datum ist nicht das des Textes");
  } catch (const EZfFehler&) {
  }
  try {
    const int jahr = PruefeJahr(text);
    if (jahr < 1583 || text.size() != 4 || jahr != text.toInt())
      Verstoss("falsches Jahr angenommen");
  } catch (const EZfFehler&) {
  }
  return 0;
}
