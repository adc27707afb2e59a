// The drawing surface taken away and given back, as an Android app's goes whenever it is
// sent to the background: the sound and the pictures' timing go on meanwhile, and the
// picture due is presented on the new surface at once, playing or paused.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "PlayingEngine.h"
#include "TestMedia.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Generous bounds for a shared machine; the figures themselves are the benchmark's.
constexpr auto kNewSurfaceBound = milliseconds(500);
// The picture shown on the new surface is the one due: this close to the heard position.
constexpr double kDueSlackMs = 200;
constexpr int kFrameRate = 25;

bool waitUntil(const std::function<bool()>& done, milliseconds timeout = milliseconds(10000)) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

TEST(SurfaceChange, WhilePlayingPicturesKeepTheirTimingAndTheDueOneGoesToTheNewSurface) {
  PlayingEngine e;
  ASSERT_TRUE(e.prepare(testMedia("long.mp4")));
  e.player.start();
  ASSERT_TRUE(e.waitForPosition(1000));
  e.egl->setSurfaceGone(true);
  const int presented = e.egl->presentedFrames();
  const size_t pictures = e.observer.pictures().size();
  ASSERT_TRUE(e.waitForPosition(2000)) << "the sound goes on";
  // Pictures went on at their times with nowhere to draw: about a second's worth.
  const size_t while_gone = e.observer.pictures().size() - pictures;
  EXPECT_GE(while_gone, static_cast<size_t>(kFrameRate / 2));
  EXPECT_LE(while_gone, static_cast<size_t>(2 * kFrameRate));
  EXPECT_EQ(e.egl->presentedFrames(), presented);

  e.egl->setSurfaceGone(false);
  const auto given = Clock::now();
  e.player.setVideoSurface(nullptr, &e);
  ASSERT_TRUE(waitUntil([&] { return e.egl->presentedFrames() > presented; }));
  EXPECT_LT(Clock::now() - given, kNewSurfaceBound);
  const double shown = e.observer.pictures().back();
  EXPECT_NEAR(shown, e.position(), kDueSlackMs) << "the picture due, not a later key picture";
  e.player.stop();
}

TEST(SurfaceChange, WhilePausedTheHeldPictureIsPresentedOnTheNewSurfaceAtOnce) {
  PlayingEngine e;
  ASSERT_TRUE(e.prepare(testMedia("long.mp4")));
  e.player.start();
  ASSERT_TRUE(e.waitForPosition(800));
  e.player.pause();
  std::this_thread::sleep_for(milliseconds(200));  // the picture in hand is held by now
  e.egl->setSurfaceGone(true);
  std::this_thread::sleep_for(milliseconds(100));
  e.egl->setSurfaceGone(false);
  const int presented = e.egl->presentedFrames();
  e.player.setVideoSurface(nullptr, &e);
  EXPECT_TRUE(waitUntil([&] { return e.egl->presentedFrames() > presented; }, kNewSurfaceBound));
  e.player.stop();
}

}  // namespace
