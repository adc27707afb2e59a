#include "NPauseMark.h"

#include <algorithm>
#include <cstdint>
#include <limits>

bool NPauseMark::take(double pts_ms) {
  int mark = pending_ms_.load(std::memory_order_acquire);
  if (mark < 0 || pts_ms < toMedia(mark)) return false;
  // Taken before the mark is cleared: a sound waiting at it sees at least one of the two.
  taken_ms_.store(mark, std::memory_order_release);
  if (!pending_ms_.compare_exchange_strong(mark, -1, std::memory_order_acq_rel)) {
    taken_ms_.store(-1, std::memory_order_release);  // moved meanwhile: not this one
    return false;
  }
  return true;
}

int NPauseMark::cue() const {
  const int pending = pending_ms_.load(std::memory_order_acquire);
  return toMedia(pending >= 0 ? pending : taken_ms_.load(std::memory_order_acquire));
}

int NPauseMark::toMedia(int app_ms) const {
  if (app_ms < 0) return -1;
  const int64_t media = origin_.toMedia(app_ms);
  return static_cast<int>(std::min<int64_t>(media, std::numeric_limits<int>::max()));
}
