// NPacingClock: the time source and the sleep the video renderer paces pictures with. The
// engine uses the monotonic clock and real sleeps (system()); a test gives the renderer its
// own, so pacing is checked on a scripted clock without waiting in real time.
// Threads: called on the renderer thread only.
#pragma once

#include <cstdint>

class NPacingClock {
 public:
  virtual ~NPacingClock() = default;
  virtual int64_t nowUs() = 0;  // monotonic microseconds
  virtual void sleepUs(int64_t us) = 0;
  // The monotonic clock and usleep; shared, stateless.
  static NPacingClock* system();
};
