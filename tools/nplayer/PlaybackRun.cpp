#include "PlaybackRun.h"

#include <SLES/NSLDevice.h>

#include <thread>

void PlaybackRun::play(const std::function<void()>& start, const std::function<void()>& loop,
                       const std::function<void()>& stop) {
  if (!options_.wav.empty() && !nsl_capture_start(options_.wav.c_str()))
    log_.print("nplayer: cannot write %s\n", options_.wav.c_str());
  nsl_timeline_clear();
  start_us_ = nsl_now_us();
  std::thread starter(start);
  loop();
  if (stop) stop();
  starter.join();
  if (!options_.wav.empty()) nsl_capture_stop();
}
