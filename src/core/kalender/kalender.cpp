#include "core/kalender/kalender.h"

#include <sqlite3.h>

#include <QCoreApplication>

#include "core/kalender/kaldatmod.h"
#include "core/settings/meldung.h"
#include "core/settings/optionclass.h"

void TSchreibPolitik::Vorbereiten(const QString&, bool) {}
void TSchreibPolitik::VorDemNeuverbinden(const QString&, sqlite3*) {}

void TOffenerKalender::Sichere(TSchreibArt art) const {
  if (nurLesen_) throw EZfFehler(Tkdmod::NurLesenText());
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

void TOffenerKalender::BeginneAufDatei(QSqlDatabase db, QSqlQuery& q, bool sofort) {
  const QString beginne = sofort ? QStringLiteral("BEGIN IMMEDIATE;") : QStringLiteral("BEGIN;");
  Tkdmod::Ausfuehren(q, beginne);
  q.finish();
  // Checked with the write lock held: no writer of this file can come in between, and a file
  // renamed over it shows now. The write then goes to the file that is at the path, not into
  // one nobody will read again.
  if (!Tkdmod::Ersetzt(db)) return;
  db.rollback();
  Tkdmod::VerbindeNeu(db, q);
  Tkdmod::Ausfuehren(q, beginne);
  q.finish();
}

TOffenerKalender::TSchreibung TOffenerKalender::Beginne(QSqlDatabase db, QSqlQuery& q,
                                                        TSchreibArt art, bool sofort) const {
  if (nurLesen_) throw EZfFehler(Tkdmod::NurLesenText());
  if (art != TSchreibArt::Still && art != TSchreibArt::Gesichert) Sichere(art);
  BeginneAufDatei(db, q, sofort);
  return TSchreibung(this, db);
}

void TOffenerKalender::Schreibe(QSqlDatabase db, QSqlQuery& q, TSchreibArt art,
                                const std::function<void(QSqlQuery&)>& arbeit) const {
  TSchreibung s = Beginne(db, q, art);
  try {
    arbeit(q);
    q.finish();
  } catch (const EZfFehler& e) {
    q.finish();
    try {
      s.Verwirf();
    } catch (const EZfFehler& z) {
      throw EZfFehler(e.text() + CRLF + z.text());
    }
    throw;
  } catch (...) {
    q.finish();
    s.Verwirf();
    throw;
  }
  s.Bestaetige();
}

void TOffenerKalender::SchreibeInNeuen(QSqlDatabase db, QSqlQuery& q,
                                       const std::function<void(QSqlQuery&)>& arbeit) {
  Tkdmod::Ausfuehren(q, QStringLiteral("BEGIN IMMEDIATE;"));
  q.finish();
  try {
    arbeit(q);
    q.finish();
    Tkdmod::Bestaetige(db);
  } catch (const EZfFehler& e) {
    q.finish();
    try {
      Tkdmod::Verwirf(db);
    } catch (const EZfFehler& z) {
      throw EZfFehler(e.text() + CRLF + z.text());
    }
    throw;
  }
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
    Tkdmod::Bestaetige(db_);
  } catch (const EZfFehler& e) {
    try {
      Verwirf();
    } catch (const EZfFehler& z) {
      throw EZfFehler(e.text() + CRLF + z.text());
    }
    throw;
  }
  offen_ = false;
  k_->Gemeldet();
}

void TOffenerKalender::TSchreibung::Verwirf() {
  if (!offen_) return;
  offen_ = false;
  Tkdmod::Verwirf(db_);
}
