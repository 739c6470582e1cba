#include "core/settings/fortschritt.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {
std::atomic<int> takt{50};

struct THook {
  TZeilenHook f = nullptr;
  void* p = nullptr;
};
std::mutex hooksSperre;
std::unordered_map<sqlite3*, THook> hooks;
}  // namespace

void MeldeZeilenHook(sqlite3* h, TZeilenHook f, void* p) {
  std::lock_guard sperre(hooksSperre);
  if (f)
    hooks[h] = {f, p};
  else
    hooks.erase(h);
}

TFortschritt::TFortschritt() {
  uhr_.start();
}

TFortschritt::~TFortschritt() = default;

void TFortschritt::setTakt(int ms) {
  takt = std::max(0, ms);
}

bool TFortschritt::Zeige(const QString&, qint64, qint64) {
  return true;
}

void TFortschritt::Beginne(const QString& text, qint64 gesamt) {
  text_ = text;
  gesamt_ = std::max<qint64>(0, gesamt);
  // The clock is looked at about every 1/1000 of the whole, or at every call when it is not
  // known (then the calls are rare: engine steps, pages, waits).
  schritt_ = std::max<qint64>(1, gesamt_ / 1000);
  naechste_ = 0;
  stand_ = 0;
  gezeigt_ = -1;
  if (weiter_) weiter_ = Zeige(text_, 0, gesamt_);
  letzteZeit_ = uhr_.elapsed();
}

bool TFortschritt::Pruefe(qint64 getan) {
  naechste_ = getan + schritt_;
  // The total itself always reaches the display.
  if (gesamt_ > 0 && naechste_ > gesamt_ && getan < gesamt_) naechste_ = gesamt_;
  if (!weiter_) return false;
  if (Gestoppt()) return weiter_ = false;
  const bool ende = gesamt_ > 0 && getan >= gesamt_ && gezeigt_ < gesamt_;
  const qint64 jetzt = uhr_.elapsed();
  if (!ende && jetzt - letzteZeit_ < takt.load(std::memory_order_relaxed)) return true;
  letzteZeit_ = jetzt;
  gezeigt_ = getan;
  weiter_ = Zeige(text_, getan, gesamt_);
  return weiter_;
}

// ---------------------------------------------------------------- SQL statements

TSqlFortschritt::TSqlFortschritt(sqlite3* h, TFortschritt* f, qint64 zeilenGesamt)
    : h_(h), f_(h ? f : nullptr), zaehlen_(zeilenGesamt > 0) {
  if (!f_) return;
  // About a millisecond of engine work between two looks.
  sqlite3_progress_handler(h_, 4000, &TSqlFortschritt::Handler, this);
  if (zaehlen_) {
    {
      std::lock_guard sperre(hooksSperre);
      const auto it = hooks.find(h_);
      if (it != hooks.end()) {
        vorherHook_ = it->second.f;
        vorherDaten_ = it->second.p;
      }
    }
    sqlite3_update_hook(
        h_,
        [](void* p, int art, const char* db, const char* tabelle, sqlite3_int64 schluessel) {
          Zeile(p, art, db, tabelle, schluessel);
        },
        this);
  }
}

TSqlFortschritt::~TSqlFortschritt() {
  if (!f_) return;
  sqlite3_progress_handler(h_, 0, nullptr, nullptr);
  // The connection's own hook comes back: it must not miss a later write.
  if (zaehlen_) sqlite3_update_hook(h_, vorherHook_, vorherDaten_);
}

int TSqlFortschritt::Handler(void* p) {
  auto* s = static_cast<TSqlFortschritt*>(p);
  return s->f_->MeldeSelten(s->zeilen_) ? 0 : 1;
}

void TSqlFortschritt::Zeile(void* p, int art, const char* db, const char* tabelle,
                            long long schluessel) {
  auto* s = static_cast<TSqlFortschritt*>(p);
  ++s->zeilen_;
  if (s->vorherHook_) s->vorherHook_(s->vorherDaten_, art, db, tabelle, schluessel);
}
