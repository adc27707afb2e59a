// NHeadlessEGL: an IEGL without a window, for this machine's tests and tools. It draws into
// an EGL pbuffer on Mesa's surfaceless platform and can hand each presented frame to a
// reader, so that what a viewer would see is checked as pixels.
//
// Owns one EGL context and one pbuffer surface. The surfaceless display they live on is
// process-wide: initialised by the first instance made and never terminated.
//
// The surface: the pbuffer is allocated once, at least kMinPbufferWidth x kMinPbufferHeight
// (or the size asked for when larger), so that size changes never recreate it. The size
// the creator chooses (setSurfaceSize) plays the window: UpdateSize() reports it and a
// reader gets that region, taken from the bottom-left corner where GL's viewport starts.
//
// Hand-over: the engines that share one bridge draw on its one surface with its one
// context, one at a time. InitEGL() makes the context current on the calling drawing thread,
// waiting (at most kHandOverWaitMs) while another drawing thread holds it; ReleaseEGL()
// gives it up without clearing or presenting anything, so the last frame presented stays
// on the surface until the next holder presents its first. The context and surface live
// until the bridge is destroyed.
//
// Threads: InitEGL, ReleaseEGL, UpdateSurface and UpdateSize run on a drawing thread (the
// holder, whose the context is current); frame_ belongs to the holder. The set-up and
// reader methods may be called from any thread; mutex_ guards width_, height_, init_fails_,
// next_reader_, every_reader_, centre_reader_, held_, gone_, kept_ and the EGL handles' creation (they are written once,
// under mutex_, and read by holders after taking the context under mutex_). Readers run on
// the holder, inside UpdateSurface, without mutex_ held.
#pragma once

#include <EGL/egl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "IEGL.h"

class NHeadlessEGL final : public IEGL {
 public:
  // Rows top-down (as the viewer sees them), 4 bytes per pixel, no padding; valid during
  // the call only.
  using FrameReader = std::function<void(const uint8_t* rgba, int width, int height)>;
  // One pixel, RGBA; valid during the call only.
  using PixelReader = std::function<void(const uint8_t* rgba)>;

  // Room for surface-size changes up to a full-HD window without recreating the pbuffer.
  static constexpr int kMinPbufferWidth = 1920;
  static constexpr int kMinPbufferHeight = 1080;
  // Longest wait of InitEGL() for the holder to give the context up: a switch's finished
  // renderer gives it up as it stops; one that never does must not hang the next forever.
  static constexpr int kHandOverWaitMs = 3000;
  // Kinds of program kept for the next holder: the drawing modes there are.
  static constexpr int kKeptKinds = 4;

  NHeadlessEGL(int width, int height);
  // Releases what the drawing thread left behind; ReleaseEGL() is the proper way.
  ~NHeadlessEGL() override;
  NHeadlessEGL(const NHeadlessEGL&) = delete;
  NHeadlessEGL& operator=(const NHeadlessEGL&) = delete;

  bool InitEGL() override;
  void ReleaseEGL() override;
  // Reads the frame for an armed reader, then swaps.
  void UpdateSurface() override;
  void UpdateSize(int* width, int* height) override;
  // Mesa 22.3's llvmpipe crashes now and then (inside a draw, under a lock of its own) when
  // threads draw on contexts of their own at the same time; bench/egl_stress.cpp shows it
  // within a minute or two, and never with the frames drawn one at a time. In playback a
  // frame's drawing is a small part of its interval, so the wait for the turn is short; a
  // stress that does nothing but draw runs at about half its speed with it.
  bool DrawsAlone() const override { return true; }
  // Keeps one program a kind (below kKeptKinds) in the context, for the engines that follow.
  unsigned keptProgram(int kind) override;
  bool keepProgram(int kind, unsigned program) override;

  // Any thread. Changes the size UpdateSize() reports and readers get; false (and no
  // change) when it does not fit the pbuffer or is negative.
  bool setSurfaceSize(int width, int height);
  // Any thread. Makes every later InitEGL() fail (a surface that cannot be had).
  void setInitFails(bool fails);
  // Any thread. The next presented frame goes to `reader`, once; replaces one not yet used.
  void readNextFrame(FrameReader reader);
  // Any thread. Every presented frame goes to `reader` (after a one-shot reader); an empty
  // function stops it.
  void setFrameReader(FrameReader reader);
  // Any thread. The centre pixel of every presented frame goes to `reader`, read alone so
  // that it costs next to nothing; an empty function stops it.
  void setCentreReader(PixelReader reader);
  // Any thread. The window taken away (true) or a new one of the same size given (false), as
  // an app's surface goes and comes back: while it is away presents show nothing and are
  // not counted.
  void setSurfaceGone(bool gone);
  // Any thread. Whether a drawing thread holds the context now.
  bool held() const;
  // Any thread. Frames presented so far (UpdateSurface calls with a current context).
  int presentedFrames() const { return presented_.load(std::memory_order_acquire); }

  int pbufferWidth() const { return pbuffer_width_; }
  int pbufferHeight() const { return pbuffer_height_; }

 private:
  bool createSurfaceAndContext();  // under mutex_
  void destroySurfaceAndContext();
  void readFrame(int width, int height);

  const int pbuffer_width_;
  const int pbuffer_height_;

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
  std::vector<uint8_t> frame_;

  mutable std::mutex mutex_;
  int width_;
  int height_;
  bool init_fails_ = false;
  FrameReader next_reader_;
  FrameReader every_reader_;
  PixelReader centre_reader_;
  bool held_ = false;            // a drawing thread has the context current
  bool gone_ = false;            // setSurfaceGone
  unsigned kept_[kKeptKinds] = {};  // programs in context_, by kind; 0: none
  std::condition_variable given_up_;

  std::atomic<int> presented_{0};
};
