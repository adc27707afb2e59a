/*
 * The centre pixel read on a renderer thread is paired with the presentation that same thread
 * reports next, and each pair becomes a line kept in memory until write(). The pixel waits in the
 * thread's mark, so it needs no lock; the item counter and the lines are shared and do.
 */
#include "FrameLog.h"

#include <SLES/NSLDevice.h>

#include <cstdio>

#include "NTime.h"

FrameLog::ThreadMark& FrameLog::mark() {
  thread_local ThreadMark mark;
  return mark;
}

NHeadlessEGL::PixelReader FrameLog::centreReader() {
  return [](const uint8_t* rgba) {
    Pixel& pixel = mark().pending;
    pixel.at_us = nsl_now_us();
    for (int i = 0; i < 3; ++i) pixel.rgb[i] = rgba[i];
  };
}

void FrameLog::onPicturePlanes(const uint8_t* const planes[3], const int strides[3], int width, int height) {
  next_->onPicturePlanes(planes, strides, width, height);
}

void FrameLog::onPicturePresented(double pts_ms) {
  const int64_t now_us = nsl_now_us();
  next_->onPicturePresented(pts_ms);
  ThreadMark& thread = mark();
  const Pixel pixel = thread.pending;
  // Cleared once taken, so that a picture with no read of its own shows -1 and not the colour of
  // the one before.
  thread.pending = Pixel();
  std::lock_guard<std::mutex> guard(mutex_);
  // The first picture of a thread in this log gives it the next number: 0, then 1, and so on.
  if (thread.log != this) {
    thread.log = this;
    thread.item = items_++;
  }
  lines_.push_back({pixel.at_us >= 0 ? pixel.at_us : now_us, thread.item, pts_ms, pixel});
}

void FrameLog::onPictureDropped(double pts_ms) { next_->onPictureDropped(pts_ms); }

void FrameLog::onAudioEnqueued(double pts_ms, int bytes) { next_->onAudioEnqueued(pts_ms, bytes); }

int64_t FrameLog::firstPresentedFromUs(int64_t us) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (const Line& l : lines_)
    if (l.at_us >= us) return l.at_us;
  return -1;
}

bool FrameLog::write(const std::string& path, int64_t origin_us) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  bool ok = true;
  for (const Line& l : lines_) {
    // Pictures presented before origin_us get a negative time.
    const double t_ms = static_cast<double>(l.at_us - origin_us) / kUsPerMs;
    ok = std::fprintf(file, "%.1f %d %.1f %d %d %d\n", t_ms, l.item, l.pts_ms, l.pixel.rgb[0], l.pixel.rgb[1],
                      l.pixel.rgb[2]) > 0 && ok;
  }
  // Buffered output may fail only when closed, so fclose() counts too.
  return std::fclose(file) == 0 && ok;
}
