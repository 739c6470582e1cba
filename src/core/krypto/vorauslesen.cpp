#include "core/krypto/vorauslesen.h"

#include <openssl/crypto.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/krypto/seitenschutz.h"

namespace {
constexpr quint32 kRing = 64;          // pages held at most
constexpr quint32 kSchub = 32;         // pages read in one go
constexpr int kFolge = 3;              // pages read one after the other before reading ahead starts
constexpr std::size_t kAuftraege = 4;  // ranges waiting for the helper at most

// A place of the ring: free, the page as stored (ready for whoever decrypts it first), being
// decrypted, decrypted, or sealed wrongly.
enum : int { kFrei, kBereit, kInArbeit, kFertig, kFalsch };
}  // namespace

struct TVorauslesen::TRing {
  struct TPlatz {
    std::atomic<int> stand{kFrei};
    quint32 nummer = 0;  // written by the owner only while the place is not ready
    std::vector<unsigned char> seite;
  };
  explicit TRing(std::shared_ptr<const TSeitenSchluessel> k) : schluessel(std::move(k)) {
    const auto n = std::size_t(schluessel->Format().seitenGroesse);
    for (TPlatz& p : plaetze) p.seite.resize(n);
    schub.resize(n * kSchub);
  }
  ~TRing() {
    for (TPlatz& p : plaetze) OPENSSL_cleanse(p.seite.data(), p.seite.size());
    OPENSSL_cleanse(schub.data(), schub.size());
  }
  TRing(const TRing&) = delete;
  TRing& operator=(const TRing&) = delete;
  TPlatz& Platz(quint32 nummer) { return plaetze[nummer % kRing]; }

  std::shared_ptr<const TSeitenSchluessel> schluessel;
  std::array<TPlatz, kRing> plaetze;
  std::atomic<bool> verworfen{false};
  std::vector<unsigned char> schub;  // the bytes of one read, the owner's
};

namespace {
// The helper thread, one for the program, started when first needed, at the lowest priority:
// it only helps where a core is idle, and the reader never depends on it. It works through each
// range from the end away from the reader, so the two meet only once.
class THelfer {
 public:
  static THelfer& Er() {
    static THelfer h;
    return h;
  }
  void Gib(std::shared_ptr<TVorauslesen::TRing> ring, quint32 von, quint32 bis, bool aufwaerts) {
    {
      const std::lock_guard sperre(m_);
      // Behind already (a busy machine): the reader decrypts these pages itself, and no ring
      // is kept alive by a queue that does not move.
      if (ende_ || auftraege_.size() >= kAuftraege) return;
      if (!faden_.joinable()) faden_ = std::thread([this] { Lauf(); });
      auftraege_.push_back({std::move(ring), von, bis, aufwaerts});
    }
    cv_.notify_one();
  }
  // A ring dropped by its reader: its pages are of no use any more.
  void Entferne(const TVorauslesen::TRing* ring) {
    const std::lock_guard sperre(m_);
    std::erase_if(auftraege_, [ring](const TAuftrag& a) { return a.ring.get() == ring; });
  }
  ~THelfer() {
    {
      const std::lock_guard sperre(m_);
      ende_ = true;
      auftraege_.clear();
    }
    cv_.notify_one();
    if (faden_.joinable()) faden_.join();
  }
  THelfer(const THelfer&) = delete;
  THelfer& operator=(const THelfer&) = delete;

 private:
  THelfer() = default;
  struct TAuftrag {
    std::shared_ptr<TVorauslesen::TRing> ring;
    quint32 von = 0, bis = 0;
    bool aufwaerts = false;
  };
  void Lauf() {
    ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 19);
    for (;;) {
      TAuftrag a;
      {
        std::unique_lock sperre(m_);
        cv_.wait(sperre, [this] { return ende_ || !auftraege_.empty(); });
        if (ende_) return;
        a = std::move(auftraege_.front());
        auftraege_.pop_front();
      }
      for (quint32 i = 0; i <= a.bis - a.von && !a.ring->verworfen.load(std::memory_order_relaxed);
           ++i) {
        auto& p = a.ring->Platz(a.aufwaerts ? a.von + i : a.bis - i);
        int bereit = kBereit;
        // Whatever page is ready there now (the place may hold a later one): its number was
        // written before it was made ready.
        if (p.stand.compare_exchange_strong(bereit, kInArbeit, std::memory_order_acquire)) {
          const bool ok = a.ring->schluessel->Entschluessele(p.seite.data(), p.nummer);
          p.stand.store(ok ? kFertig : kFalsch, std::memory_order_release);
        }
      }
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<TAuftrag> auftraege_;
  bool ende_ = false;
  std::thread faden_;
};
}  // namespace

TVorauslesen::TVorauslesen(std::shared_ptr<const TSeitenSchluessel> schluessel)
    : schluessel_(std::move(schluessel)) {}

TVorauslesen::~TVorauslesen() {
  Vergiss();
}

void TVorauslesen::Vergiss() {
  if (ring_) {
    // The helper lets go of it at the next page; it holds its own reference till then.
    ring_->verworfen.store(true, std::memory_order_relaxed);
    THelfer::Er().Entferne(ring_.get());
    ring_.reset();
  }
  lauf_ = {};
  neu_ = {};
  vorausBis_ = 0;
  vorausAb_ = 0;
}

bool TVorauslesen::Lies(quint32 nummer, unsigned char* ziel, const TLeser& lies,
                        const TSeiten& seiten) {
  const auto groesse = std::size_t(schluessel_->Format().seitenGroesse);
  bool gelesen = false;
  if (ring_ && ring_->Platz(nummer).nummer == nummer) {
    auto& p = ring_->Platz(nummer);
    int stand = p.stand.load(std::memory_order_acquire);
    if (stand == kInArbeit) {
      // The helper is at this very page, which takes microseconds; never longer than that:
      // a helper kept from running is not waited for, the page is read anew instead.
      const auto bis = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
      while ((stand = p.stand.load(std::memory_order_acquire)) == kInArbeit &&
             std::chrono::steady_clock::now() < bis)
        std::this_thread::yield();
    }
    if (stand == kBereit &&
        p.stand.compare_exchange_strong(stand, kInArbeit, std::memory_order_acquire)) {
      std::memcpy(ziel, p.seite.data(), groesse);
      p.stand.store(kFrei, std::memory_order_release);
      gelesen = schluessel_->Entschluessele(ziel, nummer);
    } else if (stand == kFertig) {
      std::memcpy(ziel, p.seite.data(), groesse);
      p.stand.store(kFrei, std::memory_order_release);
      gelesen = true;
    } else if (stand == kFalsch) {
      // The caller reads it again and reports the damage as it would have.
      p.stand.store(kFrei, std::memory_order_release);
    }
  }
  // A page between (the tree's inner pages) does not end a run; a new run takes over once it
  // is one.
  const auto folgt = [nummer](TLauf& l) {
    const bool vor = nummer == l.letzte + 1, zurueck = nummer + 1 == l.letzte;
    if (!vor && !zurueck) return false;
    l.folge = vor == l.vorwaerts ? l.folge + 1 : 1;
    l.vorwaerts = vor;
    l.letzte = nummer;
    return true;
  };
  if (!folgt(lauf_)) {
    if (!folgt(neu_)) neu_ = {nummer, 0, true};
    if (neu_.folge < kFolge) return gelesen;
    lauf_ = neu_;
    neu_ = {};
    vorausBis_ = vorausAb_ = 0;
  } else if (lauf_.folge == 1) {
    vorausBis_ = vorausAb_ = 0;  // turned round
  }
  if (lauf_.folge < kFolge) return gelesen;
  if (lauf_.vorwaerts && vorausBis_ < nummer + kSchub / 2)
    LadeNach(std::max(vorausBis_, nummer) + 1, std::min(seiten(), nummer + kSchub), true, lies);
  if (!lauf_.vorwaerts && nummer > 2 && (vorausAb_ == 0 || vorausAb_ + kSchub / 2 > nummer))
    LadeNach(nummer > kSchub + 1 ? nummer - kSchub : 2,
             (vorausAb_ == 0 ? nummer : std::min(vorausAb_, nummer)) - 1, false, lies);
  return gelesen;
}

void TVorauslesen::LadeNach(quint32 von, quint32 bis, bool vorwaerts, const TLeser& lies) {
  if (von < 2 || von > bis) return;
  // No more than one read's worth, at the reader's end.
  if (bis - von >= kSchub) {
    if (vorwaerts)
      bis = von + kSchub - 1;
    else
      von = bis - kSchub + 1;
  }
  if (!ring_) ring_ = std::make_shared<TRing>(schluessel_);
  // Only places the helper is not at, from the reader's end; a page made ready earlier and
  // never asked for is taken back first.
  const auto frei = [this](quint32 nummer) {
    auto& p = ring_->Platz(nummer);
    int stand = p.stand.load(std::memory_order_acquire);
    return stand != kInArbeit && (stand != kBereit || p.stand.compare_exchange_strong(
                                                          stand, kFrei, std::memory_order_acquire));
  };
  if (vorwaerts) {
    quint32 ende = von;
    while (ende <= bis && frei(ende)) ++ende;
    if (ende == von) return;
    bis = ende - 1;
  } else {
    quint32 anfang = bis + 1;
    while (anfang > von && frei(anfang - 1)) --anfang;
    if (anfang > bis) return;
    von = anfang;
  }
  const int groesse = schluessel_->Format().seitenGroesse;
  const quint32 anzahl = bis - von + 1;
  if (!lies(ring_->schub.data(), int(anzahl) * groesse, qint64(von - 1) * groesse)) return;
  for (quint32 i = 0; i < anzahl; ++i) {
    auto& p = ring_->Platz(von + i);
    std::memcpy(p.seite.data(), ring_->schub.data() + std::size_t(i) * std::size_t(groesse),
                std::size_t(groesse));
    p.nummer = von + i;
    p.stand.store(kBereit, std::memory_order_release);
  }
  if (vorwaerts)
    vorausBis_ = bis;
  else
    vorausAb_ = von;
  // The helper from the far end: it meets the reader once, in the middle.
  THelfer::Er().Gib(ring_, von, bis, !vorwaerts);
}
