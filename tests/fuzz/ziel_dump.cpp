// The dump reader: the bytes are a dump imported into a calendar. A refused dump must leave the
// calendar exactly as it was.
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>

#include "core/calendarfile/kalenderdatei.h"
#include "core/calendarfile/sqldump.h"
#include "core/kalender/kaldatmod.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"
#include "umgebung.h"

namespace {
struct TDumpUmgebung {
  TDumpUmgebung() : dir(FuzzOrdnerVorlage()) {
    opt = std::make_unique<TOptionClass>();
    optionen = opt.get();
    setMeldungSink(&sink);
    mod = std::make_unique<Tkdmod>();
    kdmod = mod.get();
    opt->setDatenbankVerz(dir.path() + QLatin1Char('/'));
    opt->setDatenbankName(QStringLiteral("fuzz.db"));
    dump = dir.filePath(QStringLiteral("fuzz.sql"));
  }
  ~TDumpUmgebung() {
    mod.reset();
    kdmod = nullptr;
    opt.reset();
    optionen = nullptr;
    setMeldungSink(nullptr);
  }
  QTemporaryDir dir;
  TStummeSink sink;
  std::unique_ptr<TOptionClass> opt;
  std::unique_ptr<Tkdmod> mod;
  QString dump;
  bool frisch = false;  // the calendar is as ErzeugeKalender made it
};

TDumpUmgebung* umgebung = nullptr;

void Aufraeumen() {
  delete umgebung;
  umgebung = nullptr;
}

// The fresh calendar in a few numbers: its schema, the 22 categories and no rows elsewhere.
QString Fingerabdruck() {
  QSqlQuery& q = kdmod->kalQry();
  QString r;
  for (const char* sql :
       {"SELECT count(*) FROM sqlite_master;", "SELECT count(*) FROM \"CATEGORY\";",
        "SELECT count(*) FROM \"TAGEBUCH\";", "SELECT count(*) FROM \"KONTAKTE\";",
        "PRAGMA user_version;", "PRAGMA application_id;"})
    r += QString::number(Tkdmod::LeseZahl(q, QString::fromLatin1(sql))) + QLatin1Char(' ');
  q.finish();
  return r;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  if (!umgebung) {
    StarteAnwendung();
    umgebung = new TDumpUmgebung;
    std::atexit(Aufraeumen);
  }
  TDumpUmgebung& u = *umgebung;
  // A refused import changes nothing, so the calendar is made anew only after one went through.
  static QString frischerAbdruck;
  if (!u.frisch) {
    if (!ErzeugeKalender()) Verstoss("kein Kalender");
    u.frisch = true;
    if (frischerAbdruck.isEmpty()) frischerAbdruck = Fingerabdruck();
  }
  {
    QFile f(u.dump);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char*>(daten), qint64(groesse)) != qint64(groesse))
      Verstoss("Dump nicht geschrieben");
  }
  if (ImportDump(u.dump)) {
    u.frisch = false;
  } else if (Fingerabdruck() != frischerAbdruck) {
    Verstoss("ein abgelehnter Dump hat den Kalender verändert");
  }
  return 0;
}
