// The video renderer: its sleep table, the late-picture bounds, and pictures paced and
// drawn through the whole engine onto a real headless surface.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "NRendererVideo.h"
#include "PlayingEngine.h"
#include "TestMedia.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kNone = NPLAYER_SKIP_FRAME_NONE, kFast = NPLAYER_SKIP_FRAME_FAST, kKeep = -1;

TEST(RendererTiming, RestTimeTable) {
  struct Case { int diff, interval, rest, skip; };
  const Case cases[] = {
      // 25 fps: T = 40000 µs.
      {0, 40000, 40000, kKeep},    {30, 40000, 40000, kKeep},    {80, 40000, 32000, kKeep},
      {300, 40000, 28000, kFast},  {-30, 40000, 44000, kKeep},   {-120, 40000, 56000, kNone},
      // The bounds of every row.
      {848, 40000, 20000, kFast},  {847, 40000, 24000, kFast},   {424, 40000, 24000, kFast},
      {423, 40000, 28000, kFast},  {266, 40000, 28000, kFast},   {265, 40000, 28000, kKeep},
      {264, 40000, 30000, kKeep},  {106, 40000, 30000, kKeep},   {105, 40000, 32000, kKeep},
      {53, 40000, 32000, kKeep},   {52, 40000, 40000, kKeep},    {1, 40000, 40000, kKeep},
      {-1, 40000, 44000, kKeep},   {-53, 40000, 44000, kKeep},   {-54, 40000, 52000, kKeep},
      {-105, 40000, 52000, kKeep}, {-106, 40000, 56000, kKeep},  {-107, 40000, 56000, kNone},
      {-158, 40000, 56000, kNone}, {-159, 40000, 60000, kNone},  {-211, 40000, 60000, kNone},
      {-212, 40000, 64000, kNone},
      // 10 fps: an early picture asks for more than the renderer ever sleeps.
      {-300, 100000, 160000, kNone},
  };
  for (const Case& c : cases) {
    int skip = 99;
    EXPECT_EQ(NRendererVideo::restTime(c.diff, c.interval, &skip), c.rest) << c.diff;
    EXPECT_EQ(skip, c.skip) << c.diff;
  }
}

// synchronize() on an engine whose clock the test sets; nothing runs.
struct SyncFixture : testing::Test {
  NPlayer player;
  NRendererVideo renderer{&player};
  node picture{};
  void SetUp() override {
    player.stream_flags_ = NPLAYER_STREAM_AUDIO | NPLAYER_STREAM_VIDEO;
    player.last_picture_time_ = 1;
    renderer.frame_interval_ = 1000;  // 1 ms, so the test waits little
    picture.pts = 1000;
  }
};

TEST_F(SyncFixture, PictureLaterThan424MsIsDiscardedWithoutWaiting) {
  struct Case { double clock_minus_pts; int result; int skip; };
  for (Case c : {Case{424.0, 0, kFast}, Case{424.5, 1, kFast}, Case{-0.9, 0, kKeep}, Case{50, 0, kKeep}}) {
    player.skip_frame_request_ = kKeep;
    player.current_position_ = static_cast<int64_t>(picture.pts + c.clock_minus_pts);
    picture.pts = static_cast<double>(player.current_position_) - c.clock_minus_pts;
    EXPECT_EQ(renderer.synchronize(&picture), c.result) << c.clock_minus_pts;
    EXPECT_EQ(player.skip_frame_request_, c.skip) << c.clock_minus_pts;
  }
}

TEST_F(SyncFixture, FirstPictureAfterASeekIsShownAtOnce) {
  player.last_picture_time_ = 0;
  player.current_position_ = 100000;  // far ahead: would be discarded if paced
  EXPECT_EQ(renderer.synchronize(&picture), 0);
  EXPECT_EQ(player.skip_frame_request_, kKeep);
}

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

TEST(RendererPlayback, ClipWithSoundAndPicturePresentsEveryPictureOnceInRealTime) {
  PlayingEngine e;
  ASSERT_TRUE(e.prepare(testMedia("av.mp4")));
  auto t0 = Clock::now();
  ASSERT_EQ(e.player.start(), NPLAYER_STATE_PREPARED);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED));
  e.drain();
  EXPECT_GT(secondsSince(t0), 2.7);
  std::vector<double> pictures = e.observer.pictures();
  ASSERT_EQ(pictures.size(), 75u);  // 3 s at 25 fps
  for (size_t i = 1; i < pictures.size(); ++i) EXPECT_GT(pictures[i], pictures[i - 1]) << i;
  EXPECT_GE(e.egl->presentedFrames(), 75);
  EXPECT_EQ(e.events->events()[1], (RecordedEvent{1030, 320, 240}));
}

TEST(RendererPlayback, VideoOnlyClipIsPacedAtItsFrameRateAndMovesThePosition) {
  PlayingEngine e;
  ASSERT_TRUE(e.prepare(testMedia("video.mp4")));
  auto t0 = Clock::now();
  e.player.start();
  ASSERT_TRUE(e.waitForPosition(1000));
  double at_one_second = secondsSince(t0);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED));
  e.drain();
  // 25 fps: a second of position takes about a second, never much less.
  EXPECT_GT(at_one_second, 0.8);
  EXPECT_GT(secondsSince(t0), 2.5);
  EXPECT_EQ(e.observer.pictures().size(), 75u);
  EXPECT_GE(e.position(), 2800);
}

TEST(RendererPlayback, SoundThatNeverDecodesLeavesThePicturesPacedAtTheirFrameRate) {
  // FFmpeg's own decode of this clip's sound gives no samples; its picture is sound.
  PlayingEngine e;
  ASSERT_TRUE(e.prepare(testMedia("noised_audio.mp4")));
  auto t0 = Clock::now();
  auto started = std::async(std::launch::async, [&] { return e.player.start(); });
  ASSERT_EQ(started.wait_for(std::chrono::seconds(3)), std::future_status::ready)
      << "start() waited for sound that never comes";
  EXPECT_EQ(started.get(), NPLAYER_STATE_PREPARED);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED));
  e.drain();
  // 75 pictures at 25 fps take about 3 s, never much less.
  EXPECT_GT(secondsSince(t0), 2.5);
  EXPECT_GE(e.observer.pictures().size(), 70u);
  EXPECT_GE(e.position(), 2800);
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_RUN_FAILED), 0);
}

TEST(RendererPlayback, PauseKeepsRedrawingTheHeldPicture) {
  PlayingEngine e;
  ASSERT_TRUE(e.prepare(testMedia("av.mp4")));
  e.player.start();
  ASSERT_TRUE(e.waitForPosition(800));
  e.player.pause();
  // Once the picture in hand is held, the surface is redrawn without new pictures.
  std::this_thread::sleep_for(milliseconds(200));
  size_t pictures = e.observer.pictures().size();
  int frames = e.egl->presentedFrames();
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(e.observer.pictures().size(), pictures);
  EXPECT_GT(e.egl->presentedFrames(), frames + 3);  // every 30 ms
  e.player.start();
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED));
  e.drain();
  EXPECT_EQ(e.observer.pictures().size(), 75u);
}

TEST(RendererPlayback, SeekMovesPicturesToTheTarget) {
  PlayingEngine e;
  ASSERT_TRUE(e.prepare(testMedia("long.mp4")));
  e.player.start();
  ASSERT_TRUE(e.waitForPosition(500));
  e.player.seekTo(6000);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_SEEK_COMPLETE));
  ASSERT_TRUE(e.waitForPosition(6500));
  std::vector<double> pictures = e.observer.pictures();
  // Pictures after the seek come from its target on (the key picture at or before it).
  auto first_after = std::find_if(pictures.begin(), pictures.end(), [](double pts) { return pts >= 5000; });
  ASSERT_NE(first_after, pictures.end());
  EXPECT_GE(*first_after, 5000);
  EXPECT_LT(*first_after, 6600);
  e.player.stop();
}

TEST(RendererPlayback, ASeekAfterTheEndPlaysPicturesAndPositionsFromTheTargetAgain) {
  PlayingEngine e;
  ASSERT_TRUE(e.prepare(testMedia("av.mp4")));
  e.player.start();
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED));
  e.drain();
  const size_t first_pass = e.observer.pictures().size();
  e.player.seekTo(2200);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_SEEK_COMPLETE));
  ASSERT_TRUE(e.waitForPosition(2500));
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED, std::chrono::seconds(20), 2));
  e.drain();
  // The second pass shows the pictures from the key picture at 2 s on.
  std::vector<double> pictures = e.observer.pictures();
  ASSERT_GT(pictures.size(), first_pass);
  EXPECT_GE(pictures[first_pass], 2000);
  EXPECT_LT(pictures[first_pass], 2300);
  EXPECT_GE(pictures.size() - first_pass, 15u);
}

TEST(RendererPlayback, StopDuringAPauseEndsTheRenderer) {
  PlayingEngine e;
  ASSERT_TRUE(e.prepare(testMedia("av.mp4")));
  e.player.start();
  ASSERT_TRUE(e.waitForPosition(500));
  e.player.pause();
  e.player.stop();
  EXPECT_FALSE(e.player.video_renderer_->running());
  EXPECT_EQ(e.player.state_, NPLAYER_STATE_STOPPED);
}

}  // namespace
