// NSLPacing: the device's timing decisions as pure functions, so that they can be checked as
// tables. Times are microseconds on the device clock (nsl_now_us()), rates in Hz.
#pragma once

#include <cstdint>

#include "NTime.h"

// A platform mixer keeps about one period of sound in hand, so a buffer enqueued this soon
// after the device ran dry still follows the previous one without a gap.
constexpr int64_t kNslRefillGraceUs = 10000;

// How long `frames` last at `rate_hz`, rounded up so that a buffer never completes early.
constexpr int64_t nsl_duration_us(int64_t frames, int rate_hz) {
  return rate_hz <= 0 || frames <= 0
             ? 0
             : (frames * kUsPerSecond + rate_hz - 1) / rate_hz;
}

// Frames of a stretch that began at begin_us (and lasts `frames`) played by t_us.
constexpr int64_t nsl_frames_played(int64_t begin_us, int64_t frames, int rate_hz,
                                    int64_t t_us) {
  if (rate_hz <= 0 || t_us <= begin_us) return 0;
  const int64_t played = (t_us - begin_us) * rate_hz / kUsPerSecond;
  return played < frames ? played : frames;
}

// When a buffer begins that finds nothing playing at now_us. It follows the previous buffer
// seamlessly (beginning at that buffer's end) only if the device stood idle merely since the
// previous completion was noticed at completion_seen_us, and for no longer than the grace;
// otherwise (first buffer, after a pause, stop or clear, or after an underrun) it begins now.
constexpr int64_t nsl_begin_us(bool after_completion, int64_t previous_end_us,
                               int64_t completion_seen_us, int64_t now_us) {
  return after_completion && now_us - completion_seen_us <= kNslRefillGraceUs ? previous_end_us
                                                                             : now_us;
}
