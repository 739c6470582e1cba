#include "core/kalender/kaldatmod.h"

#include <sqlite3.h>
#include <QCoreApplication>

#include "core/search/textindex.h"
#include "core/settings/arbeitsspeicher.h"
#include "core/settings/fortschritt.h"
#include "core/settings/meldung.h"

Tkdmod* kdmod = nullptr;

namespace {
QString NeuerName(const char* basis) {
  // Several data modules may live in one process (tests); the names must not clash.
  static int zaehler = 0;
  return QLatin1StringView(basis) + QString::number(++zaehler);
}

QSqlDatabase NeueVerbindung(const QString& name) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
  return db;
}
}  // namespace

Tkdmod::Tkdmod()
    : kalName_(NeuerName("kalConn")),
      suchName_(NeuerName("suchConn")),
      konName_(NeuerName("konConn")) {
  // Counting every allocation takes one lock shared by all connections: a copy running behind
  // the window at a low priority, caught holding it, would stall the window. Only
  // possible before the engine starts; later it is refused and changes nothing.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  kalQry_ = std::make_unique<QSqlQuery>(NeueVerbindung(kalName_));
  suchQry_ = std::make_unique<QSqlQuery>(NeueVerbindung(suchName_));
  konQry_ = std::make_unique<QSqlQuery>(NeueVerbindung(konName_));
  // Every query of these is read once, front to back: no row cache behind it.
  for (QSqlQuery* q : {kalQry_.get(), suchQry_.get(), konQry_.get()}) q->setForwardOnly(true);
}

Tkdmod::~Tkdmod() {
  // A search index being built reads the calendar on a thread of its own.
  TextIndex::HalteBau();
  kalQry_.reset();
  suchQry_.reset();
  konQry_.reset();
  for (const QString& n : {kalName_, suchName_, konName_}) {
    {
      QSqlDatabase db = QSqlDatabase::database(n, false);
      if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(n);
  }
}

void Tkdmod::OeffneKalenderDatei(QSqlDatabase db, QSqlQuery& q, const QString& datei) {
  TKalenderVerbindung::OeffneKalenderDatei(db, q, datei, kdmod && kdmod->Kalender().NurLesen());
}

void Tkdmod::VerbindeNeu(QSqlDatabase db, QSqlQuery& q) {
  TKalenderVerbindung::VerbindeNeu(db, q, kdmod && kdmod->Kalender().NurLesen(),
                                   [](sqlite3* alterStand) {
                                     if (kdmod) kdmod->Kalender().VorDemNeuverbinden(alterStand);
                                   });
}

qint64 FuegeEintragEin(const TOffenerKalender& kalender, QSqlDatabase db, QSqlQuery& q,
                       const QString& datum, int kategorie, const QString& gespeicherterText) {
  const QByteArray datumBytes = datum.toLatin1();
  if (!Tkdmod::IstDatumText(
          std::string_view(datumBytes.constData(), std::size_t(datumBytes.size()))))
    throw EZfFehler(
        QCoreApplication::translate("kaldatmod", "Das Datum „%1“ gibt es nicht (JJJJ-MM-TT).")
            .arg(datum));
  if (kategorie < 1 || kategorie > 22)
    throw EZfFehler(Tkdmod::KategorieFehler(QString::number(kategorie)));
  // Writes no row at all when the next index would not fit: the check is part of the insert.
  static const QString einfuegen =
      QStringLiteral(
          "INSERT INTO \"TAGEBUCH\" SELECT m + 1, ?, ?, ? FROM (SELECT "
          "coalesce(max(TAGINDEX), 0) AS m FROM \"TAGEBUCH\") WHERE m < ") +
      QString::number(Tkdmod::MaxIndex) + u';';
  qint64 neu = 0;
  kalender.Schreibe(db, q, TSchreibArt::Aenderung, [&](QSqlQuery& q) {
    // The date stays a text: the DATE column's numeric affinity leaves JJJJ-MM-TT as it is.
    Tkdmod::Ausfuehren(q, einfuegen, {datum, kategorie, gespeicherterText});
    const int zeilen = q.numRowsAffected();
    neu = q.lastInsertId().toLongLong();
    q.finish();
    if (zeilen != 1)
      throw EZfFehler(QCoreApplication::translate(
          "kaldatmod",
          "Der Kalender hat den höchsten Index 2147483647 erreicht; es kann kein Eintrag mehr "
          "hinzugefügt werden. Exportieren Sie ihn als SQL-Dump und importieren Sie den Dump in "
          "einen neuen Kalender: Das nummeriert die Einträge neu."));
  });
  return neu;
}

bool Tkdmod::ErgaenzeZusatzIndexe(QSqlDatabase db, QSqlQuery& q, TFortschritt* f) {
  if (!kdmod || kdmod->Kalender().NurLesen() || !db.isOpen()) return false;
  if (HatZusatzIndexe(Handle(db))) return true;
  TOffenerKalender::TSchreibung s = kdmod->Kalender().Beginne(db, q, TSchreibArt::Still);
  TextIndex::OhneTextAenderung(Handle(db));
  bool abgebrochen = false;
  try {
    if (f)
      f->Beginne(QCoreApplication::translate("kaldatmod",
                                             "Der Kalender wird für schnelles Lesen vorbereitet …"),
                 0);
    const TSqlFortschritt sql(Handle(db), f);
    try {
      LegeZusatzIndexeAn(Handle(db));
    } catch (const EZfFehler&) {
      abgebrochen = sql.Abgebrochen();
      throw;
    }
    // Asked too late to interrupt the statement: still before the commit.
    abgebrochen = sql.Abgebrochen();
    if (abgebrochen) throw EZfFehler(QString());
    s.Bestaetige();
  } catch (const EZfFehler&) {
    q.finish();
    s.Verwirf();
    if (abgebrochen)
      throw EAbgebrochen(QCoreApplication::translate(
          "kaldatmod", "Abgebrochen; die Indexe werden beim nächsten Öffnen angelegt."));
    throw;
  }
  // Our own write: nothing for the look for changes from outside.
  Merke(db);
  GibArbeitsspeicherZurueck();
  return true;
}
