#include "NOutputVolume.h"

void NOutputVolume::set(float left, float right) {
  // NaN compares false both ways and would reach the platform as a level: it counts as 0.
  auto clamp = [](float g) { return g > 1.0f ? 1.0f : (g > 0.0f ? g : 0.0f); };
  left_.store(clamp(left), std::memory_order_relaxed);
  right_.store(clamp(right), std::memory_order_relaxed);
  changes_.fetch_add(1, std::memory_order_release);
}

void NOutputVolume::setLoudnessGain(int millibels) {
  loudness_gain_mb_.store(millibels, std::memory_order_relaxed);
  changes_.fetch_add(1, std::memory_order_release);
}
