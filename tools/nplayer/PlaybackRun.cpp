/*
 * A session's loop is wrapped in its captures and its start thread, with the calling thread kept
 * for the loop. play() notes the clock just before starting, and writeFrames() falls back on that
 * time.
 */
#include "PlaybackRun.h"

#include <SLES/NSLDevice.h>

#include <thread>

void PlaybackRun::play(const std::function<void()>& start, const std::function<void()>& loop,
                       const std::function<void()>& stop) {
  // A capture that cannot be opened is reported, but playback goes on.
  if (!options_.wav.empty() && !nsl_capture_start(options_.wav.c_str()))
    log_.print("nplayer: cannot write %s\n", options_.wav.c_str());
  if (!options_.heard.empty() && !nsl_heard_start(options_.heard.c_str()))
    log_.print("nplayer: cannot write %s\n", options_.heard.c_str());
  nsl_timeline_clear();
  start_us_ = nsl_now_us();
  std::thread starter(start);
  loop();
  if (stop) stop();
  // Destroying a std::thread that is still joinable ends the process, so the join must be reached
  // before `starter` leaves scope.
  starter.join();
  if (!options_.wav.empty()) nsl_capture_stop();
  if (!options_.heard.empty() && nsl_heard_stop() < 0)
    log_.print("nplayer: cannot write %s\n", options_.heard.c_str());
}

void PlaybackRun::writeFrames(FrameLog& frames) {
  if (options_.frames.empty()) return;
  const int64_t heard_us = nsl_first_heard_us();
  if (!frames.write(options_.frames, heard_us >= 0 ? heard_us : start_us_))
    log_.print("nplayer: cannot write %s\n", options_.frames.c_str());
}
