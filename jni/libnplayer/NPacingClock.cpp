/*
 * Supplies one shared clock, FFmpeg's relative time with usleep.
 */
#include "NPacingClock.h"

extern "C" {
#include <libavutil/time.h>
}

#include <unistd.h>

namespace {

class SystemPacingClock final : public NPacingClock {
 public:
  int64_t nowUs() override { return av_gettime_relative(); }
  void sleepUs(int64_t us) override {
    // A negative wait cast to unsigned would become a huge one.
    if (us > 0) usleep(static_cast<useconds_t>(us));
  }
};

}  // namespace

NPacingClock* NPacingClock::system() {
  static SystemPacingClock clock;
  return &clock;
}
