#include "NThroughput.h"

#include <algorithm>

namespace {
constexpr double kBitsPerByte = 8.0;
constexpr double kUsPerSecond = 1e6;

int64_t bitsPerSecond(int64_t bytes, int64_t us) {
  return us > 0 ? static_cast<int64_t>(static_cast<double>(bytes) * kBitsPerByte * kUsPerSecond / static_cast<double>(us))
                : 0;
}
}  // namespace

void NThroughput::add(int64_t bytes, int64_t elapsed_us) {
  if (elapsed_us <= 0 || bytes < 0) return;
  window_.push_back({bytes, elapsed_us});
  while (window_.size() > kWindowDownloads) window_.pop_front();
}

int64_t NThroughput::estimate(int64_t running_bytes, int64_t running_us) const {
  int64_t bytes = 0, us = 0;
  for (const Download& d : window_) {
    bytes += d.bytes;
    us += d.us;
  }
  const int64_t finished = bitsPerSecond(bytes, us);
  if (running_us < kRunningMinUs) return finished;
  const int64_t running = bitsPerSecond(running_bytes, running_us);
  return window_.empty() ? running : std::min(finished, running);
}
