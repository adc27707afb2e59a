// Surface change figures, through the playlist player as an app drives it: how long after a
// new surface is given the first picture is presented on it (the app's setSurface(null)
// and its EGL helper's window gone before, for a while), and how many times a second a
// paused picture is presented with nothing changing.
//   surface_bench CLIP [ROUNDS]     (see bench/surface.sh)
// Presents are timed inside the surface's present, by its centre-pixel reader.
#include <SLES/NSLDevice.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NEvents.h"
#include "NHeadlessEGL.h"
#include "VantoPlayer.h"

namespace {

constexpr auto kTimeout = std::chrono::seconds(30);
constexpr int kDefaultRounds = 5;
// How long each surface stays away, and how long the pause that is counted lasts.
constexpr auto kGone = std::chrono::milliseconds(400);
constexpr auto kPaused = std::chrono::seconds(3);
// The hold of the picture in hand begins within this after pause(); its one present is
// not counted.
constexpr auto kPauseSettle = std::chrono::milliseconds(300);
// Position at which the first surface change begins; later ones follow one a second.
constexpr int kFirstChangeMs = 1500;
constexpr int kChangeEveryMs = 1000;

class Events final : public NPlayerListener {
 public:
  void notify(int what, int, int) override {
    std::lock_guard<std::mutex> g(mutex_);
    seen_.push_back(what);
    cond_.notify_all();
  }
  bool waitFor(int what) {
    std::unique_lock<std::mutex> g(mutex_);
    return cond_.wait_for(g, kTimeout, [&] { return std::find(seen_.begin(), seen_.end(), what) != seen_.end(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<int> seen_;
};

// Device-clock times of the presents, counted from the surface's reader.
class Presents {
 public:
  void add() {
    std::lock_guard<std::mutex> g(mutex_);
    at_us_.push_back(nsl_now_us());
    cond_.notify_all();
  }
  size_t count() {
    std::lock_guard<std::mutex> g(mutex_);
    return at_us_.size();
  }
  // The first present after the `after`-th; -1 on time-out.
  int64_t waitPast(size_t after) {
    std::unique_lock<std::mutex> g(mutex_);
    if (!cond_.wait_for(g, kTimeout, [&] { return at_us_.size() > after; })) return -1;
    return at_us_[after];
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<int64_t> at_us_;
};

bool waitPosition(VantoPlayer& player, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  for (;;) {
    int position = 0;
    player.getCurrentPosition(&position);
    if (position >= ms) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: surface_bench CLIP [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultRounds;
  Events* events = new Events;  // owned by the player
  Presents presents;
  int token = 0;  // the surface handle handed over; the player keeps none
  VantoPlayer player;
  player.setListener(events);
  player.setDataSource(argv[1]);
  NHeadlessEGL* egl = new NHeadlessEGL(640, 360);  // owned by the player
  egl->setCentreReader([&presents](const uint8_t*) { presents.add(); });
  player.setEGL(egl);
  player.prepareAsync();
  if (!events->waitFor(NPLAYER_APP_PREPARED)) return 1;
  player.start();

  std::vector<double> first_ms;
  for (int round = 0; round < rounds; ++round) {
    if (!waitPosition(player, kFirstChangeMs + round * kChangeEveryMs)) return 1;
    player.setVideoSurface(nullptr, nullptr);
    egl->setSurfaceGone(true);
    std::this_thread::sleep_for(kGone);
    const size_t before = presents.count();
    egl->setSurfaceGone(false);
    const int64_t given_us = nsl_now_us();
    player.setVideoSurface(nullptr, &token);
    const int64_t first_us = presents.waitPast(before);
    if (first_us < 0) return 1;
    first_ms.push_back(static_cast<double>(first_us - given_us) / 1000.0);
  }

  player.pause();
  std::this_thread::sleep_for(kPauseSettle);
  const size_t paused_from = presents.count();
  std::this_thread::sleep_for(kPaused);
  const double paused_per_s =
      static_cast<double>(presents.count() - paused_from) / std::chrono::duration<double>(kPaused).count();
  player.reset();

  std::printf("first_picture_on_new_surface_ms");
  for (double ms : first_ms) std::printf(" %.1f", ms);
  std::printf("\nfirst_picture_on_new_surface_max_ms %.1f\n", *std::max_element(first_ms.begin(), first_ms.end()));
  std::printf("paused_presents_per_s %.2f\n", paused_per_s);
  return 0;
}
