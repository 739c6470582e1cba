/*
 * Runs a job on its own thread at nice 10 with every signal blocked, and lets the owner either
 * join it or let it go (detach it). Owner and thread share one TZustand through a shared_ptr, so a
 * detached thread keeps its state alive after the THintergrundFaden is destroyed. The mutex in
 * TZustand settles which side runs the `danach` cleanup. Each detached thread is counted in
 * `losLaufend`, and when it ends it runs `danach`, lowers the count and wakes
 * WarteAufLosgelassene, which atexit calls so that the process end waits for those threads.
 */
#include "core/settings/hintergrund.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace {
// Guards `losLaufend` and `amEndeWarten`; `losEnde` is notified whenever a detached thread lowers
// the count.
std::mutex losSperre;
std::condition_variable losEnde;
int losLaufend = 0;
// Makes sure the atexit hook is registered once, however many threads are let go.
bool amEndeWarten = false;

}  // namespace

// `m` guards the handover between owner and thread: `fertig` is set and `losgelassen` read in one
// locked step, so `danach` runs on exactly one side.
struct THintergrundFaden::TZustand {
  std::mutex m;
  std::atomic<bool> abbruch = false, fertig = false;
  bool losgelassen = false;
  std::function<void()> danach;
};

THintergrundFaden::THintergrundFaden(const char* name,
                                     std::function<void(const std::atomic<bool>&)> arbeit)
    : z_(std::make_shared<TZustand>()) {
  faden_ = std::thread([z = z_, arbeit = std::move(arbeit), name] {
    ::pthread_setname_np(::pthread_self(), name);
    // Signals are the window's to take: one delivered here would wait until this thread runs.
    sigset_t alle;
    ::sigfillset(&alle);
    ::pthread_sigmask(SIG_BLOCK, &alle, nullptr);
    ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 10);
    arbeit(z->abbruch);
    std::function<void()> danach;
    bool losgelassen = false;
    {
      // Pairs with the locked check in LasseLos: the owner either sees `fertig` and joins, or had
      // already set `losgelassen` before this block.
      std::lock_guard sperre(z->m);
      z->fertig = true;
      losgelassen = z->losgelassen;
      danach = std::move(z->danach);
    }
    // Not let go: the owner joins and runs `danach` itself.
    if (!losgelassen) return;
    if (danach) danach();
    // Lowered only after `danach` has run, so waiting at exit also covers the cleanup.
    std::lock_guard sperre(losSperre);
    --losLaufend;
    losEnde.notify_all();
  });
}

THintergrundFaden::~THintergrundFaden() {
  LasseLos();
}

bool THintergrundFaden::Fertig() const {
  return z_->fertig;
}

const std::atomic<bool>& THintergrundFaden::Abbruch() const {
  return z_->abbruch;
}

void THintergrundFaden::Stoppe() {
  z_->abbruch = true;
}

void THintergrundFaden::Warte() {
  if (faden_.joinable()) faden_.join();
}

void THintergrundFaden::LasseLos(std::function<void()> danach) {
  // Already joined or detached: nothing more to do, which makes the destructor a no-op after Warte
  // or an earlier LasseLos.
  if (!faden_.joinable()) return;
  z_->abbruch = true;
  {
    std::lock_guard sperre(z_->m);
    if (!z_->fertig) {
      z_->losgelassen = true;
      z_->danach = std::move(danach);
      std::lock_guard los(losSperre);
      ++losLaufend;
      // Registered after every static object of the program exists: it runs before any of
      // them is torn down.
      if (!std::exchange(amEndeWarten, true)) std::atexit(&THintergrundFaden::WarteAufLosgelassene);
      faden_.detach();
      return;
    }
  }
  // The job already ended, so the join returns at once and `danach` runs on the caller's thread.
  faden_.join();
  if (danach) danach();
}

bool THintergrundFaden::LaufenNoch() {
  std::lock_guard sperre(losSperre);
  return losLaufend > 0;
}

void THintergrundFaden::WarteAufLosgelassene() {
  std::unique_lock sperre(losSperre);
  losEnde.wait(sperre, [] { return losLaufend == 0; });
}
