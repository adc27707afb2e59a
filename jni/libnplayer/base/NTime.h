// Units of time shared by the engine: positions in milliseconds, sleeps and av_gettime()
// values in microseconds, FFmpeg timestamps in their stream's time base.
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>

constexpr int kUsPerMs = 1000;
constexpr int kMsPerSecond = 1000;
constexpr int kUsPerSecond = 1000000;

// A timestamp in `time_base` as milliseconds, in double precision.
inline double timestampToMs(int64_t timestamp, AVRational time_base) {
  return static_cast<double>(timestamp) * (static_cast<double>(time_base.num) / time_base.den) * kMsPerSecond;
}
