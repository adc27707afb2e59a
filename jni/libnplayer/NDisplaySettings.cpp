/*
 * Passes display choices from the setters to the drawing through separate atomics, with a mark or
 * a count stored last to announce the change.
 */
#include "NDisplaySettings.h"

void NDisplaySettings::reset() {
  orientation_ = 0;
  scaling_mode_ = NPLAYER_SCALING_MODE_SCALE_TO_FIT;
  width_ = height_ = 0;
  size_changed_ = false;
}

int NDisplaySettings::setScalingMode(int mode) {
  if (!isScalingMode(mode)) return -1;
  scaling_mode_.store(mode, std::memory_order_release);
  return 0;
}

void NDisplaySettings::changeSize(int width, int height) {
  width_.store(width, std::memory_order_relaxed);
  height_.store(height, std::memory_order_relaxed);
  size_changed_.store(true, std::memory_order_release);
}

bool NDisplaySettings::takeSizeChange(int* width, int* height) {
  // Clearing the mark before reading means a change landing in between sets it again, so a mixed
  // width and height is corrected by the next take.
  if (!size_changed_.exchange(false, std::memory_order_acquire)) return false;
  *width = width_.load(std::memory_order_relaxed);
  *height = height_.load(std::memory_order_relaxed);
  return true;
}

void NDisplaySettings::setSurface(bool given) {
  surface_given_.store(given, std::memory_order_relaxed);
  surface_serial_.fetch_add(1, std::memory_order_release);
}
