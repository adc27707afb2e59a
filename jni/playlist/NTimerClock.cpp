/*
 * Adapts NTimer to the player's timer interface and reads the time from the steady clock, which
 * wall clock changes do not move.
 */
#include "NTimerClock.h"

#include <chrono>

#include "NTimer.h"

namespace {

class RealTimer final : public IPlaylistTimer {
 public:
  RealTimer(IPlaylistClock::Callback callback, void* arg, unsigned int period_us,
            PlaylistTimerKind kind)
      : timer_(callback, arg, period_us) {
    // The mode is fixed during construction, so it is in place before anyone can call start().
    timer_.setOneShot(kind == PlaylistTimerKind::kOneShot);
  }
  void start() override { timer_.start(); }
  void stop() override { timer_.stop(); }

 private:
  NTimer timer_;
};

}  // namespace

std::unique_ptr<IPlaylistTimer> NTimerClock::makeTimer(Callback callback, void* arg,
                                                        unsigned int period_us,
                                                        PlaylistTimerKind kind) {
  return std::make_unique<RealTimer>(callback, arg, period_us, kind);
}

int64_t NTimerClock::nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

NTimerClock* NTimerClock::instance() {
  // Initialised once even when threads race here; being a leaked pointer, it is not destroyed at
  // process exit while timers may still use it.
  static NTimerClock* clock = new NTimerClock();
  return clock;
}
