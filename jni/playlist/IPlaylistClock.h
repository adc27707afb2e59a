// IPlaylistClock: where the playlist player's six periodic timers come from, so that tests
// can run its sequencing in virtual time. A timer calls its callback every period once
// started, until stopped; start() on a started timer keeps its running period.
//
// Threads: timers are made, started and stopped from the player's threads; callbacks run on
// the clock's own thread (the shared timer thread for the real clock) and only post.
#pragma once

#include <memory>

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
                                                     unsigned int period_us) = 0;
};
