/*
 * Turns download sizes and times into a bit rate. add() keeps finished downloads in the order they
 * arrive, windowEstimate() works on a sorted copy of them, and estimate() weighs that figure
 * against a download still running.
 */
#include "NThroughput.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {
constexpr double kBitsPerByte = 8.0;
constexpr double kUsPerSecond = 1e6;

int64_t bitsPerSecond(int64_t bytes, int64_t us) {
  return us > 0 ? static_cast<int64_t>(static_cast<double>(bytes) * kBitsPerByte * kUsPerSecond / static_cast<double>(us))
                : 0;
}
}  // namespace

void NThroughput::add(int64_t bytes, int64_t begin_us, int64_t end_us) {
  if (end_us <= begin_us || bytes < 0) return;
  const int64_t rate = bitsPerSecond(bytes, end_us - begin_us);
  // Compared before the push, so the new download is not measured against itself.
  if (bytes >= kComeBackMinBytes && !window_.empty() &&
      static_cast<double>(rate) >= kComeBackFactor * static_cast<double>(windowEstimate()))
    window_.clear();
  window_.push_back({bytes, begin_us, end_us});
  while (window_.size() > kWindowDownloads) window_.pop_front();
}

// The window's bytes over the union of its downloads' times.
int64_t NThroughput::windowEstimate() const {
  std::vector<Download> by_begin(window_.begin(), window_.end());
  std::sort(by_begin.begin(), by_begin.end(),
            [](const Download& a, const Download& b) { return a.begin_us < b.begin_us; });
  int64_t bytes = 0, us = 0, covered_until = INT64_MIN;
  for (const Download& d : by_begin) {
    bytes += d.bytes;
    // Only time past what is already covered counts: spans 0-100 and 50-120 add 100 and then 20,
    // and idle gaps add nothing.
    const int64_t from = std::max(d.begin_us, covered_until);
    if (d.end_us > from) us += d.end_us - from;
    covered_until = std::max(covered_until, d.end_us);
  }
  return bitsPerSecond(bytes, us);
}

int64_t NThroughput::estimate(int64_t running_bytes, int64_t running_us) const {
  const int64_t finished = windowEstimate();
  if (running_us < kRunningMinUs) return finished;
  const int64_t running = bitsPerSecond(running_bytes, running_us);
  // An empty window yields 0, which std::min would always pick, so the running rate then stands
  // alone.
  return window_.empty() ? running : std::min(finished, running);
}
