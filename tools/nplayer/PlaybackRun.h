// PlaybackRun: what an nplayer session does around its loop once the player is
// prepared: the WAV captures (--wav, --heard), a clean device timeline, the player's
// start(), and afterwards the --frames file.
// Threads: play() runs on the main thread and runs the session's loop there; `start`
// runs on a thread of its own, since a player's start() returns only once the first
// sound is in the device, or after a bounded wait when it is late.
#pragma once

#include <cstdint>
#include <functional>

#include "EventLog.h"
#include "FrameLog.h"
#include "Options.h"

class PlaybackRun {
 public:
  PlaybackRun(const Options& options, EventLog& log) : options_(options), log_(log) {}

  // Captures, starts, runs `loop` until it returns, then `stop` (when given) before the
  // start thread is joined and the capture closed.
  void play(const std::function<void()>& start, const std::function<void()>& loop,
            const std::function<void()>& stop = nullptr);
  // The device clock when start() was called.
  int64_t startUs() const { return start_us_; }
  // Writes --frames (when asked for) after play(): times from the first sound heard, as in
  // --heard, or from start() when nothing was heard.
  void writeFrames(FrameLog& frames);

 private:
  const Options& options_;
  EventLog& log_;
  int64_t start_us_ = 0;
};
