// NDisplaySettings: how the application wants the pictures shown, as the drawing reads it:
// the orientation, the scaling mode, the surface's size (with a mark that it changed) and
// whether there is a surface at all (with a count of its changes), and a request to give the
// surface up at the next pause. Owns nothing but these values.
//
// Threads: the setters run on the application's threads; the video renderer and its drawing
// read them, and the drawing takes the size mark (takeSizeChange) and the renderer the
// yield request (takeYield). Every member is an atomic of its own, no lock: the size is
// stored before its mark with a release store, and read after the mark is taken, so a
// reader that takes the mark always sees the new size. Nothing here wakes anyone: the
// engine signals its pipeline after each change.
#pragma once

#include <atomic>

#include "NVideoLayout.h"

class NDisplaySettings {
 public:
  // The per-source values back to their starting ones (orientation 0, scaling to fit, no
  // size, no pending size mark). The surface, its count and a yield asked for outlast it,
  // as the app's surface outlasts a source.
  void reset();

  void setOrientation(int orientation) { orientation_.store(orientation, std::memory_order_release); }
  int orientation() const { return orientation_.load(std::memory_order_acquire); }
  // An NPLAYER_SCALING_MODE: 0, or -1 and no change for any other value.
  int setScalingMode(int mode);
  int scalingMode() const { return scaling_mode_.load(std::memory_order_acquire); }

  void changeSize(int width, int height);
  // A size change since the last take: true with the newest size in *width and *height.
  bool takeSizeChange(int* width, int* height);
  bool sizeChangePending() const { return size_changed_.load(std::memory_order_acquire); }
  int width() const { return width_.load(std::memory_order_relaxed); }
  int height() const { return height_.load(std::memory_order_relaxed); }

  // A surface was given (true) or taken away (false); each call is counted.
  void setSurface(bool given);
  int surfaceSerial() const { return surface_serial_.load(std::memory_order_acquire); }
  bool surfaceGiven() const { return surface_given_.load(std::memory_order_relaxed); }

  // The drawing gives the surface up at the next pause (or the present one).
  void yieldSurface() { yield_.store(true, std::memory_order_release); }
  bool takeYield() { return yield_.exchange(false, std::memory_order_acq_rel); }
  bool yieldPending() const { return yield_.load(std::memory_order_acquire); }

 private:
  std::atomic<int> orientation_{0};
  std::atomic<int> scaling_mode_{NPLAYER_SCALING_MODE_SCALE_TO_FIT};
  std::atomic<int> width_{0};
  std::atomic<int> height_{0};
  std::atomic<bool> size_changed_{false};
  std::atomic<int> surface_serial_{0};
  // Written before surface_serial_ is counted (release).
  std::atomic<bool> surface_given_{true};
  std::atomic<bool> yield_{false};
};
