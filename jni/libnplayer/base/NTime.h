// Units of time shared by the whole library: positions in milliseconds, sleeps and
// av_gettime() values in microseconds, FFmpeg timestamps in their stream's time base. The
// only place that defines them, and the only place that converts between milliseconds and
// a stream's time base.
#pragma once

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

#include <cstdint>

constexpr int kUsPerMs = 1000;
constexpr int kMsPerSecond = 1000;
constexpr int kUsPerSecond = 1000000;
constexpr int64_t kNsPerUs = 1000;
constexpr int64_t kNsPerSecond = 1000000000;

// A timestamp in `time_base` as milliseconds, in double precision.
inline double timestampToMs(int64_t timestamp, AVRational time_base) {
  return static_cast<double>(timestamp) * (static_cast<double>(time_base.num) / time_base.den) * kMsPerSecond;
}

// Milliseconds as a timestamp in `time_base`, truncated toward zero, in exact integer
// arithmetic (so that a whole number of milliseconds that is a whole number of ticks gives
// exactly that tick). `time_base` must have a positive numerator and denominator.
inline int64_t msToTimestamp(int64_t ms, AVRational time_base) {
  return av_rescale_rnd(ms, time_base.den, static_cast<int64_t>(kMsPerSecond) * time_base.num, AV_ROUND_ZERO);
}
