/*
 * Maps times on the growing timeline of passes back into the first pass, leaving them unchanged
 * until a span is set.
 */
#include "NLooping.h"

void NLooping::setSpan(int64_t start_ms, int64_t span_ms) {
  start_ms_.store(start_ms, std::memory_order_relaxed);
  span_ms_.store(span_ms, std::memory_order_release);
}

int64_t NLooping::position(int64_t time_ms) const {
  const int64_t span = span_ms_.load(std::memory_order_acquire);
  return position(time_ms, start_ms_.load(std::memory_order_relaxed), span);
}

int64_t NLooping::position(int64_t time_ms, int64_t start_ms, int64_t span_ms) {
  if (span_ms <= 0 || time_ms < start_ms + span_ms) return time_ms;
  // Start 100, span 1000: 2350 becomes 100 + 2250 % 1000 = 350.
  return start_ms + (time_ms - start_ms) % span_ms;
}
