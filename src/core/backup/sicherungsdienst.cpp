#include "core/backup/sicherungsdienst.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <atomic>

#include "core/calendarfile/dateistand.h"
#include "core/settings/arbeitsspeicher.h"
#include "core/settings/fortschritt.h"
#include "core/settings/hintergrund.h"
#include "core/settings/meldung.h"
#include "core/settings/uhr.h"

namespace {
// One name for one file, however it was reached.
QString Schluessel(const QString& kalender) {
  const QFileInfo info(kalender);
  const QString echt = info.canonicalFilePath();
  return echt.isEmpty() ? info.absoluteFilePath() : echt;
}

QString AbgebrochenText() {
  return QCoreApplication::translate("sicherung",
                                     "Die Sicherung wurde abgebrochen; es wurde nichts geändert.");
}
}  // namespace

TSicherungsAnlass AnlassVor(TSchreibArt art) {
  switch (art) {
    case TSchreibArt::Import:
      return TSicherungsAnlass::Import;
    case TSchreibArt::Zusammenfuehren:
      return TSicherungsAnlass::Zusammenfuehren;
    case TSchreibArt::VieleEintraege:
      return TSicherungsAnlass::VieleEintraege;
    case TSchreibArt::Aenderung:
    case TSchreibArt::Still:
    case TSchreibArt::Gesichert:
      break;
  }
  return TSicherungsAnlass::Schreiben;
}

// A copy made ahead, on a thread of its own.
struct TSicherungsDienst::TVorbereitung {
  // Passes the stop on to the copy.
  class TMelder final : public TFortschritt {
   public:
    explicit TMelder(const std::atomic<bool>* abbruch) : abbruch_(abbruch) {}

   protected:
    bool Zeige(const QString&, qint64, qint64) override { return !*abbruch_; }
    bool Gestoppt() const override { return *abbruch_; }

   private:
    const std::atomic<bool>* abbruch_;
  };

  // What the thread makes; it outlives this object when it is let go.
  struct TErgebnis {
    TVorbereiteteSicherung sicherung;
    QString fehler;
  };

  TVorbereitung(const QString& kalender, const QDateTime& jetzt)
      : faden("zf-sicherung", [e = ergebnis, kalender, jetzt](const std::atomic<bool>& abbruch) {
          TMelder melder(&abbruch);
          try {
            e->sicherung = BereiteSicherungVor(kalender, jetzt, &melder);
          } catch (const EZfFehler& x) {
            e->fehler = x.text();
          }
          // The caches of its connections go back to the system, not to this thread's heap.
          GibArbeitsspeicherZurueck();
        }) {}
  // Never waits for the copy: stopped, it deletes what it made once it notices.
  ~TVorbereitung() {
    faden.LasseLos([e = ergebnis] { VerwirfSicherung(e->sicherung); });
  }
  bool Fertig() const { return faden.Fertig(); }

  const std::shared_ptr<TErgebnis> ergebnis = std::make_shared<TErgebnis>();
  THintergrundFaden faden;
};

TSicherungsDienst::~TSicherungsDienst() {
  WarteAufAlle();
}

void TSicherungsDienst::Melde(const QString& text) {
  if (std::exchange(gemeldet_, true)) return;
  if (OnFehler) OnFehler(text);
}

void TSicherungsDienst::WarteAuf(const QString& kalender) {
  const auto t = hintergrund_.take(kalender);
  if (!t || !t->joinable()) return;
  if (warten_)
    warten_([&t] { t->join(); });
  else
    t->join();
}

void TSicherungsDienst::WarteAufAlle() {
  vorbereitet_.clear();
  RaeumeAuf(true);
  for (const QString& k : hintergrund_.keys()) WarteAuf(k);
}

void TSicherungsDienst::BereiteVor(const QString& kalender) {
  if (!regel_.aktiv || kalender.isEmpty()) return;
  const QString k = Schluessel(kalender);
  // A file in WAL mode shows no state to compare: a copy made ahead could never be taken.
  TDateiStand jetzt;
  if (!LiesDateiStand(k, jetzt)) return;
  if (const auto v = vorbereitet_.value(k)) {
    // Still running, it copies the state it locked; the taking compares.
    if (!v->Fertig()) return;
    if (v->ergebnis->fehler.isEmpty() && v->ergebnis->sicherung.stand == jetzt) return;
    VerwirfVorbereitung(k);
  }
  vorbereitet_.insert(k, std::make_shared<TVorbereitung>(k, Jetzt()));
}

void TSicherungsDienst::VerwirfVorbereitung(const QString& kalender) {
  std::shared_ptr<TVorbereitung> v = vorbereitet_.take(Schluessel(kalender));
  RaeumeAuf(false);
  if (!v) return;
  // Stopped within a step of the copy, which then lets go of its read lock (a write meanwhile
  // waits that moment in the engine). Deleting a copy of a large calendar takes the file
  // system a while: not on the caller's thread.
  v->faden.Stoppe();
  auto fertig = std::make_shared<std::atomic<bool>>(false);
  aufraeumen_.push_back({std::thread([v = std::move(v), fertig]() mutable {
                           v.reset();
                           *fertig = true;
                         }),
                         fertig});
}

void TSicherungsDienst::RaeumeAuf(bool alle) {
  for (auto it = aufraeumen_.begin(); it != aufraeumen_.end();) {
    if (alle || *it->fertig) {
      it->faden.join();
      it = aufraeumen_.erase(it);
    } else {
      ++it;
    }
  }
}

bool TSicherungsDienst::VorbereitungFertig(const QString& kalender) const {
  const auto v = vorbereitet_.value(Schluessel(kalender));
  return v && v->Fertig();
}

bool TSicherungsDienst::Aufgeraeumt() {
  RaeumeAuf(false);
  return aufraeumen_.empty() && !THintergrundFaden::LaufenNoch();
}

bool TSicherungsDienst::NimmVorbereitete(const QString& k, TSicherungsAnlass anlass) {
  const auto v = vorbereitet_.value(k);
  if (!v) return false;
  // Not done yet: it runs at a low priority, which a thread cannot leave again, and on a
  // busy machine it would hardly move while the user waits. A fresh copy is made instead.
  if (!v->Fertig()) {
    VerwirfVorbereitung(k);
    return false;
  }
  vorbereitet_.remove(k);
  // A copy that failed is made once more, which tells why it fails.
  if (!v->ergebnis->fehler.isEmpty()) return false;
  const QString neu = UebernimmSicherung(v->ergebnis->sicherung, k, regel_, Jetzt(), anlass);
  v->ergebnis->sicherung = {};
  return !neu.isEmpty();
}

void TSicherungsDienst::VorDemSchreiben(const QString& kalender, TSicherungsAnlass anlass) {
  if (!regel_.aktiv || kalender.isEmpty()) return;
  const QString k = Schluessel(kalender);
  // A copy of this calendar still running in the background is the state to start from.
  WarteAuf(k);
  if (anlass != TSicherungsAnlass::Schreiben || !gesichert_.contains(k)) {
    if (NimmVorbereitete(k, anlass))
      gesichert_.insert(k);
    else
      Kopiere(k, anlass);
  } else {
    // No copy is needed; the one made ahead stops, and the write's commit waits in the
    // engine for the moment it takes to let go of its read lock.
    VerwirfVorbereitung(k);
  }
  geschrieben_.insert(k);
}

void TSicherungsDienst::Kopiere(const QString& k, TSicherungsAnlass anlass) {
  const bool immer = anlass != TSicherungsAnlass::Schreiben;
  QString fehler;
  bool abgebrochen = false;
  const auto kopie = [&](TFortschritt* f) {
    try {
      ErstelleSicherung(k, regel_, Jetzt(), f, {}, true, anlass);
    } catch (const EAbgebrochen&) {
      abgebrochen = true;
    } catch (const EZfFehler& e) {
      fehler = e.text();
    }
  };
  if (fortschritt_)
    kopie(fortschritt_(immer).get());
  else if (warten_)
    warten_([&kopie] { kopie(nullptr); });
  else
    kopie(nullptr);
  if (abgebrochen) throw EAbgebrochen(AbgebrochenText());
  if (fehler.isEmpty())
    gesichert_.insert(k);
  else if (immer)
    // An import or a bulk change replaces or touches much at once: never without its copy.
    throw EZfFehler(fehler + CRLF + KeinWechselOhneSicherung());
  else
    Melde(fehler);
}

void TSicherungsDienst::Verlassen(const QString& kalender) {
  if (!regel_.aktiv || kalender.isEmpty()) return;
  const QString k = Schluessel(kalender);
  VerwirfVorbereitung(k);
  if (!geschrieben_.remove(k)) return;
  WarteAuf(k);
  const TSicherungsRegel regel = regel_;
  const QDateTime jetzt = Jetzt();
  QObject* empfaenger = empfaenger_.get();
  hintergrund_.insert(
      k, std::make_shared<std::thread>([this, k, regel, jetzt, empfaenger] {
        try {
          ErstelleSicherung(k, regel, jetzt, nullptr, {}, true, TSicherungsAnlass::Schliessen);
        } catch (const EZfFehler& e) {
          // Dropped with the receiver when the service goes before the report is
          // delivered.
          QMetaObject::invokeMethod(
              empfaenger, [this, text = e.text()] { Melde(text); }, Qt::QueuedConnection);
        }
      }));
}
