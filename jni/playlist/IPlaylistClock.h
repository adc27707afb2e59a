// IPlaylistClock: where the playlist player's timers come from, so that tests can run its
// sequencing in virtual time. A periodic timer calls its callback every period once started,
// until stopped; a one-shot timer calls it once per start (time-outs). start() on a started
// timer keeps its running period. Every clock keeps the rules of NTimer, the real one: a
// timer fires at the first tick of NTimer::kTickUs at which its period has elapsed, and a
// period of NTimer::kMinPeriodUs or less makes a timer that never fires.
//
// The clock's time (nowUs) is what the published position runs on between two readings.
//
// Threads: timers are made, started and stopped from the player's threads; callbacks run on
// the clock's own thread (the shared timer thread for the real clock) and only post. nowUs()
// on any thread.
#pragma once

#include <cstdint>
#include <memory>

enum class PlaylistTimerKind { kPeriodic, kOneShot };

class IPlaylistTimer {
 public:
  virtual ~IPlaylistTimer() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
};

class IPlaylistClock {
 public:
  using Callback = void (*)(void*);
  virtual ~IPlaylistClock() = default;
  virtual std::unique_ptr<IPlaylistTimer> makeTimer(Callback callback, void* arg,
                                                     unsigned int period_us,
                                                     PlaylistTimerKind kind) = 0;
  // Microseconds on a monotonic clock: the steady clock, or a test's virtual time.
  virtual int64_t nowUs() = 0;
};
