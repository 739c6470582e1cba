#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// A job behind what the user does, at a low priority. It can be let go: stopped without
// waiting for it to notice. On a busy machine a thread of low priority may need seconds to get
// a core, and neither closing a calendar nor ending the program waits that long.
//
// Low, not the lowest: even a thread that was let go must be scheduled once for the process
// to end. At nice 19 or SCHED_IDLE that alone took seconds beside two busy programs on one
// core; at nice 10 (a tenth of the weight of the user's threads) a fraction of one.
class THintergrundFaden final {
 public:
  // `arbeit` runs on the new thread and should look at the stop often. It may only use what
  // it owns: a thread that is let go outlives its owner. `name` (at most 15 bytes) names the
  // thread for tools that list them.
  THintergrundFaden(const char* name, std::function<void(const std::atomic<bool>& abbruch)> arbeit);
  // Lets it go.
  ~THintergrundFaden();
  THintergrundFaden(const THintergrundFaden&) = delete;
  THintergrundFaden& operator=(const THintergrundFaden&) = delete;

  bool Fertig() const;
  const std::atomic<bool>& Abbruch() const;
  // Asks it to stop, and returns at once.
  void Stoppe();
  // Waits for the end (tests, and work that cannot go on without its result).
  void Warte();
  // Stops it. Done: `danach` runs here. Still running: it goes on alone until it notices the
  // stop, and then runs `danach` itself, which must undo what the job leaves (its partial
  // file). When the program ends before, the next start removes such leftovers.
  void LasseLos(std::function<void()> danach = {});

  // Whether threads that were let go still run; the program ends without tearing down what
  // they may use (its own end waits for them otherwise, as in the tests).
  static bool LaufenNoch();
  // Waits until none runs any more.
  static void WarteAufLosgelassene();

 private:
  struct TZustand;
  std::shared_ptr<TZustand> z_;
  std::thread faden_;
};
