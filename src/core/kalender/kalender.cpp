#include "core/kalender/kalender.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include "core/kalender/verbindung.h"
#include "core/krypto/kryptovfs.h"
#include "core/settings/meldung.h"

void TSchreibPolitik::Vorbereiten(const QString&, bool) {}
void TSchreibPolitik::VorDemNeuverbinden(const QString&, sqlite3*) {}

void TOffenerKalender::Sichere(TSchreibArt art) const {
  if (nurLesen_) throw EZfFehler(TKalenderVerbindung::NurLesenText());
  if (politik_) politik_->VorDemSchreiben(pfad_, art);
}

void TOffenerKalender::Vorbereiten(bool bald) const {
  if (politik_) politik_->Vorbereiten(pfad_, bald);
}

void TOffenerKalender::VorDemNeuverbinden(sqlite3* alterStand) const {
  if (politik_) politik_->VorDemNeuverbinden(pfad_, alterStand);
}

void TOffenerKalender::Gemeldet() const {
  for (const auto& f : beobachter_) f();
}

void TOffenerKalender::BeginneAufDatei(QSqlDatabase db, QSqlQuery& q, bool sofort) const {
  const QString beginne = sofort ? QStringLiteral("BEGIN IMMEDIATE;") : QStringLiteral("BEGIN;");
  TKalenderVerbindung::Ausfuehren(q, beginne);
  q.finish();
  // Checked with the write lock held: no writer of this file can come in between, and a file
  // renamed over it shows now. The write then goes to the file that is at the path, not into
  // one nobody will read again.
  if (!TKalenderVerbindung::Ersetzt(db)) return;
  db.rollback();
  TKalenderVerbindung::VerbindeNeu(db, q, nurLesen_,
                                   [this](sqlite3* alterStand) { VorDemNeuverbinden(alterStand); });
  TKalenderVerbindung::Ausfuehren(q, beginne);
  q.finish();
}

TOffenerKalender::TSchreibung TOffenerKalender::Beginne(QSqlDatabase db, QSqlQuery& q,
                                                        TSchreibArt art, bool sofort) const {
  if (nurLesen_) throw EZfFehler(TKalenderVerbindung::NurLesenText());
  if (art != TSchreibArt::Still && art != TSchreibArt::Gesichert) Sichere(art);
  BeginneAufDatei(db, q, sofort);
  return TSchreibung(this, db);
}

void TOffenerKalender::Schreibe(QSqlDatabase db, QSqlQuery& q, TSchreibArt art,
                                const std::function<void(QSqlQuery&)>& arbeit) const {
  TSchreibung s = Beginne(db, q, art);
  s.Fuehre(q, arbeit);
}

void TOffenerKalender::SchreibeInNeuen(QSqlDatabase db, QSqlQuery& q,
                                       const std::function<void(QSqlQuery&)>& arbeit) {
  TKalenderVerbindung::Ausfuehren(q, QStringLiteral("BEGIN IMMEDIATE;"));
  q.finish();
  TSchreibung s(nullptr, db);
  s.Fuehre(q, arbeit);
}

void TOffenerKalender::ErsetzeDatei(const QString& pfad,
                                    const std::function<void(sqlite3*)>& arbeit) {
  const QFileInfo info(pfad);
  if (!info.exists()) {
    arbeit(nullptr);
    return;
  }
  if (!info.isFile())
    throw EZfFehler(
        QCoreApplication::translate("kalender", "„%1“ ist keine gewöhnliche Datei.").arg(pfad));
  sqlite3* h = nullptr;
  const int rc = KryptoVfs::Oeffne(pfad, &h, SQLITE_OPEN_READWRITE);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> halter(h, sqlite3_close);
  if (rc != SQLITE_OK)
    throw EZfFehler(h ? QString::fromUtf8(sqlite3_errmsg(h))
                      : TKalenderVerbindung::SqliteFehlerText(rc, {}));
  sqlite3_busy_timeout(h, 5000);
  const auto wirdGeschrieben = [] {
    return EZfFehler(QCoreApplication::translate(
        "kalender",
        "Der Kalender wird gerade von einem anderen Programm geschrieben. Schließen Sie es und "
        "versuchen Sie es erneut."));
  };
  // A file that is no database cannot be locked, nor written by anyone through SQLite.
  if (sqlite3_exec(h, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_BUSY)
    throw wirdGeschrieben();
  // The first read rolls back a journal left by a crash; a damaged file may fail it, and the
  // layer of an encrypted one refuses a journal not written with its key.
  if (sqlite3_exec(h, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) !=
      SQLITE_OK)
    if (QString journal = TKalenderVerbindung::AbgelehntesJournal(h, pfad); !journal.isEmpty())
      throw EZfFehler(journal);
  if (QFileInfo::exists(pfad + QStringLiteral("-journal"))) throw wirdGeschrieben();
  arbeit(h);
}

TOffenerKalender::TSchreibung::TSchreibung(TSchreibung&& o) noexcept
    : k_(o.k_), db_(o.db_), offen_(o.offen_) {
  o.offen_ = false;
}

TOffenerKalender::TSchreibung::~TSchreibung() {
  if (!offen_) return;
  try {
    Verwirf();
  } catch (const EZfFehler&) {
    // The journal beside the file still holds the state before; the next open rolls it back.
  }
}

void TOffenerKalender::TSchreibung::Bestaetige() {
  if (!offen_) return;
  try {
    TKalenderVerbindung::Bestaetige(db_);
  } catch (const EZfFehler& e) {
    try {
      Verwirf();
    } catch (const EZfFehler& z) {
      throw EZfFehler(e.text() + CRLF + z.text());
    }
    throw;
  }
  offen_ = false;
  if (k_) k_->Gemeldet();
}

void TOffenerKalender::TSchreibung::Fuehre(QSqlQuery& q,
                                           const std::function<void(QSqlQuery&)>& arbeit) {
  try {
    arbeit(q);
    q.finish();
  } catch (const EZfFehler& e) {
    q.finish();
    try {
      Verwirf();
    } catch (const EZfFehler& z) {
      throw EZfFehler(e.text() + CRLF + z.text());
    }
    throw;
  } catch (...) {
    q.finish();
    Verwirf();
    throw;
  }
  Bestaetige();
}

void TOffenerKalender::TSchreibung::Verwirf() {
  if (!offen_) return;
  offen_ = false;
  TKalenderVerbindung::Verwirf(db_);
}
