// FrameLog: the --frames file, one line per presented picture, `T_MS ITEM PTS_MS R G B`: when
// it was presented (ms, on the clock of the heard capture), the index of its item in play
// order, its media time (ms), and the centre pixel read back from the surface. An observer
// in front of the session's own (PlaybackStats), to which it passes every hook on.
//
// Items: each engine draws on a renderer thread of its own, and engines present in play
// order, so the n-th renderer thread to present is item n. A thread is told apart by a
// thread-local mark, not by its id, which the system gives again to a later thread.
// Threads: the hooks and the centre reader on renderer (drawing) threads; write() on the
// main thread once playback has ended. mutex_ guards items_ and lines_; what a thread read
// and has not reported yet is that thread's own.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "NHeadlessEGL.h"
#include "NPlaybackObserver.h"

class FrameLog final : public NPlaybackObserver {
 public:
  explicit FrameLog(NPlaybackObserver* next) : next_(next) {}

  // What to hand the surface's NHeadlessEGL::setCentreReader.
  NHeadlessEGL::PixelReader centreReader();

  void onPicturePlanes(const uint8_t* const planes[3], const int strides[3], int width, int height) override;
  void onPicturePresented(double pts_ms) override;
  void onPictureDropped(double pts_ms) override;  // no line: nothing was presented
  void onAudioEnqueued(double pts_ms, int bytes) override;

  // Writes the lines, times taken from origin_us (device clock); false if the file cannot be
  // written. Pictures without a surface to read show R G B as -1 -1 -1.
  bool write(const std::string& path, int64_t origin_us);
  // When the first picture at or after us (device clock) was presented; -1 for none.
  int64_t firstPresentedFromUs(int64_t us);

 private:
  struct Pixel {
    int64_t at_us = -1;  // when it was read, just before the surface was presented
    int rgb[3] = {-1, -1, -1};
  };
  struct Line {
    int64_t at_us;
    int item;
    double pts_ms;
    Pixel pixel;
  };

  NPlaybackObserver* const next_;
  std::mutex mutex_;
  // A renderer thread's own: its item, and the pixel read for the picture it presents.
  struct ThreadMark {
    const FrameLog* log = nullptr;
    int item = -1;
    Pixel pending;
  };
  static ThreadMark& mark();

  int items_ = 0;  // renderer threads seen
  std::vector<Line> lines_;
};
