// The device clock: CLOCK_MONOTONIC, which std::chrono::steady_clock reads on this platform,
// so that condition-variable deadlines and timeline times are on one clock.
#include <SLES/NSLDevice.h>

#include <chrono>

int64_t nsl_now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
