// NTimerClock: the playlist player's real clock, whose timers are NTimers on the process's
// shared timer thread. Threads as in IPlaylistClock and NTimer.
#pragma once

#include "IPlaylistClock.h"

class NTimerClock final : public IPlaylistClock {
 public:
  std::unique_ptr<IPlaylistTimer> makeTimer(Callback callback, void* arg, unsigned int period_us,
                                             PlaylistTimerKind kind) override;
  int64_t nowUs() override;
  static NTimerClock* instance();  // one for the process; never deleted
};
