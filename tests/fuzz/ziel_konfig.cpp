// The configuration storage: the bytes are the configuration file. Whatever it holds, reading
// ends, saving works, and the saved file reads back with the saved values; a broken one is kept
// as .defekt.
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>

#include "core/settings/meldung.h"
#include "core/settings/propstorage.h"
#include "umgebung.h"

namespace {
// Shared by every input: a temporary folder and a silent sink, built on the first call and freed
// at exit through Aufraeumen.
struct TKonfigUmgebung {
  TKonfigUmgebung() : dir(FuzzOrdnerVorlage()) {
    setMeldungSink(&sink);
    datei = dir.filePath(QStringLiteral("Zeitfalke.xml"));
  }
  // The sink is unregistered before the member itself is destroyed.
  ~TKonfigUmgebung() { setMeldungSink(nullptr); }
  QTemporaryDir dir;
  TStummeSink sink;
  QString datei;
};

TKonfigUmgebung* umgebung = nullptr;

void Aufraeumen() {
  delete umgebung;
  umgebung = nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  if (!umgebung) {
    StarteAnwendung();
    umgebung = new TKonfigUmgebung;
    std::atexit(Aufraeumen);
  }
  const QString& datei = umgebung->datei;
  // The check further down reads an existing .defekt as this input's, so the previous input's copy
  // must go first.
  QFile::remove(datei + QStringLiteral(".defekt"));
  {
    QFile f(datei);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char*>(daten), qint64(groesse)) != qint64(groesse))
      Verstoss("Konfigurationsdatei nicht geschrieben");
  }
  TXMLPropStorage::VergissGemeldete();
  TXMLPropStorage s(QStringLiteral("Kalender"));
  s.setFileName(datei);
  const bool gut = s.Restore();
  // Read before the writes below, so the last check compares the reloaded value with what the
  // fuzzed file itself held.
  const QString fremd = s.ReadString(QStringLiteral("Fremd"));
  s.WriteString(QStringLiteral("kalDatname"), QStringLiteral("fuzz „ä“ & <x>.db"));
  s.WriteInteger(QStringLiteral("Left"), -7);
  try {
    s.Save();
  } catch (const EZfFehler&) {
    Verstoss("Speichern in einen beschreibbaren Ordner schlug fehl");
  }
  // A .defekt copy must exist exactly when Restore failed: a good file with a copy, or a bad one
  // without, both abort.
  if (QFileInfo::exists(datei + QStringLiteral(".defekt")) == gut)
    Verstoss(gut ? "eine gute Datei wurde beiseitegelegt" : "eine defekte Datei ging verloren");
  // A fresh object reads the saved file from disk rather than from what s holds.
  TXMLPropStorage t(QStringLiteral("Kalender"));
  t.setFileName(datei);
  if (!t.Restore()) Verstoss("die gespeicherte Datei ist nicht lesbar");
  if (t.ReadString(QStringLiteral("kalDatname")) != QStringLiteral("fuzz „ä“ & <x>.db") ||
      t.ReadInteger(QStringLiteral("Left"), 0) != -7)
    Verstoss("gespeicherte Werte kamen anders zurück");
  if (t.ReadString(QStringLiteral("Fremd")) != fremd)
    Verstoss("ein fremder Wert ging beim Speichern verloren");
  return 0;
}
