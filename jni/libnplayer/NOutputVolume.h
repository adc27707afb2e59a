// NOutputVolume: the gains the audio output applies: the application's volume of each
// channel and the loudness gain that brings a source to the programme's loudness, with a
// count of their changes, so that the output hands each change to the platform once.
//
// Threads: the setters on any thread (the application's, the playlist player's); the
// audio output's pass reads. No lock: the values are stored before the count is advanced
// with a release store, and a reader that sees the count sees them.
#pragma once

#include <atomic>

class NOutputVolume {
 public:
  // Linear gains 0..1 (out of range clamped, NaN counts as 0).
  void set(float left, float right);
  // Millibels on top of the volume; 0 leaves the sound as it is.
  void setLoudnessGain(int millibels);

  int changes() const { return changes_.load(std::memory_order_acquire); }
  float left() const { return left_.load(std::memory_order_relaxed); }
  float right() const { return right_.load(std::memory_order_relaxed); }
  int loudnessGainMb() const { return loudness_gain_mb_.load(std::memory_order_relaxed); }

 private:
  std::atomic<float> left_{1.0f};
  std::atomic<float> right_{1.0f};
  std::atomic<int> loudness_gain_mb_{0};
  std::atomic<int> changes_{0};
};
