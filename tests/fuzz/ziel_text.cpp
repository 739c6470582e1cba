// The text codec of the entries: KodiereText stores the editor's text, ZerlegeText splits a
// stored text into the editor's lines. The bytes are read as UTF-8 and as UTF-16.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "core/settings/textformen.h"
#include "umgebung.h"

namespace {
void Pruefe(const QString& s) {
  const QString k = KodiereText(s);
  if (k.contains(CRLF)) Verstoss("ein kodierter Text enthält noch CR LF");
  if (!k.isEmpty() && k.back().unicode() < 33) Verstoss("Leerraum am Ende blieb stehen");
  if (!s.contains(CRLF) && !s.startsWith(k)) Verstoss("ein Text ohne CR LF wurde verändert");

  const QString marke = QStringLiteral("\\n");
  for (const QString& t : {s, k}) {
    const QStringList zeilen = ZerlegeText(t);
    if (zeilen.join(marke) != (t.endsWith(marke) ? t.chopped(2) : t))
      Verstoss("die Zeilen ergeben nicht den Text");
    for (const QString& z : zeilen)
      if (z.contains(marke)) Verstoss("eine Zeile enthält die Marke");
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  const auto* zeichen = reinterpret_cast<const char*>(daten);
  Pruefe(QString::fromUtf8(zeichen, qsizetype(groesse)));
  Pruefe(QString(reinterpret_cast<const QChar*>(daten), qsizetype(groesse / 2)));
  return 0;
}
