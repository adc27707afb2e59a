// PlayingEngine: an engine playing a source through the real outputs (the real-time audio
// device and, when asked, a headless drawing surface), with recorded events and an
// observer that counts what was presented and enqueued. For playback tests.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NHeadlessEGL.h"
#include "NPlaybackObserver.h"
#include "NPlayer.h"
#include "RecordingListener.h"

class CountingObserver final : public NPlaybackObserver {
 public:
  void onPicturePresented(double pts_ms) override {
    std::lock_guard<std::mutex> g(mutex_);
    pictures_.push_back(pts_ms);
  }
  void onPictureDropped(double) override { ++dropped_; }
  void onAudioEnqueued(double, int bytes) override { audio_bytes_ += bytes; }
  std::vector<double> pictures() {
    std::lock_guard<std::mutex> g(mutex_);
    return pictures_;
  }
  int64_t audioBytes() const { return audio_bytes_; }
  // Pictures dropped at their time while the surface was taken away.
  size_t dropped() const { return dropped_; }

 private:
  std::mutex mutex_;
  std::vector<double> pictures_;
  std::atomic<int64_t> audio_bytes_{0};
  std::atomic<size_t> dropped_{0};
};

struct PlayingEngine {
  static constexpr int kSurfaceWidth = 320;
  static constexpr int kSurfaceHeight = 240;

  NPlayer player;
  RecordingListener* events = new RecordingListener;  // owned by the player
  CountingObserver observer;
  std::unique_ptr<NHeadlessEGL> egl;

  explicit PlayingEngine(bool with_surface = true) {
    player.setListener(events, nullptr);
    if (with_surface) {
      egl = std::make_unique<NHeadlessEGL>(kSurfaceWidth, kSurfaceHeight);
      player.setEGL(egl.get());
    }
    player.setObserver(&observer);
  }
  ~PlayingEngine() { player.release(); }

  // setDataSource + prepare on this thread; true when event 1000 came.
  bool prepare(const std::string& source) {
    return player.setDataSource(source.c_str()) == 0 && player.prepare() == 0;
  }

  int position() {
    int p = 0;
    player.getCurrentPosition(&p);
    return p;
  }

  // Waits until the position reaches `ms`; false on time-out.
  bool waitForPosition(int ms, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (position() >= ms) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // After 1001, lets the pictures and sound still queued come out (bounded).
  void drain(std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!player.outputsBusy()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};
