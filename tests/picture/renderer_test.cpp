// The video renderer: its sleep table, the late-picture bounds, and pictures paced and
// drawn through the whole engine onto a real headless surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <iterator>
#include <thread>

#include "EngineStates.h"
#include "FfmpegCli.h"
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

// Each row holds from its own bound up to one below the bound of the row before it.
TEST(RendererTiming, RestTimeWalksTheRowsOfItsTable) {
  const int interval = 40000;
  const auto& rows = NRendererVideo::kRestRows;
  const size_t count = std::size(rows);
  for (size_t i = 0; i < count; ++i) {
    const NRendererVideo::RestRow& row = rows[i];
    if (i > 0) {
      EXPECT_LT(row.from_ms, rows[i - 1].from_ms) << i;
    }
    const int lowest = i + 1 < count ? row.from_ms : rows[i - 1].from_ms - 1000;
    const int highest = i > 0 ? rows[i - 1].from_ms - 1 : row.from_ms + 1000;
    for (int diff : {lowest, highest}) {
      int skip = 99;
      EXPECT_EQ(NRendererVideo::restTime(diff, interval, &skip), row.numerator * interval / row.denominator)
          << diff;
      EXPECT_EQ(skip, row.skip) << diff;
    }
  }
}

// The decoder's setting is left alone exactly inside the hysteresis band, -106 to 265 ms.
TEST(RendererTiming, SkipSettingIsKeptInsideTheBandOnly) {
  for (int diff = -400; diff <= 1000; ++diff) {
    int skip = 99;
    NRendererVideo::restTime(diff, 40000, &skip);
    const int expected = diff > 265 ? kFast : diff < -106 ? kNone : kKeep;
    ASSERT_EQ(skip, expected) << diff;
  }
}

// A scripted clock: time moves only when the renderer sleeps.
class ScriptedClock final : public NPacingClock {
 public:
  int64_t nowUs() override { return now_us; }
  void sleepUs(int64_t us) override {
    longest_sleep_us = std::max(longest_sleep_us, us);
    now_us += us;
  }
  int64_t now_us = 5000000;
  int64_t longest_sleep_us = 0;
};

// synchronize() on an engine whose clock the test sets; nothing runs.
struct SyncFixture : testing::Test {
  NPlayer player;
  NRendererVideo renderer{&player};
  ScriptedClock clock;
  node picture{};
  void SetUp() override {
    renderer.setClock(&clock);
    player.stream_flags_ = NPLAYER_STREAM_AUDIO | NPLAYER_STREAM_VIDEO;
    player.last_picture_time_ = 1;
    renderer.frame_interval_ = 1000;  // 1 ms
    picture.pts = 1000;
  }
};

TEST_F(SyncFixture, PictureLaterThan424MsIsDiscardedWithoutWaiting) {
  struct Case { double clock_minus_pts; int result; int skip; };
  for (Case c : {Case{424.0, 0, kFast}, Case{424.5, 1, kFast}, Case{-0.9, 0, kKeep}, Case{50, 0, kKeep}}) {
    player.skip_frame_request_ = kKeep;
    // The clock is the heard position: a long block handed to the device just now.
    player.audio_clock_.anchor(picture.pts + c.clock_minus_pts, 10000, clock.now_us);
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

// synchronize() of a playing engine on a scripted clock: the time each picture of a
// scripted sequence would be shown at.
struct PacingFixture : testing::Test {
  NPlayer player;
  ScriptedClock clock;
  void SetUp() override {
    player.stream_flags_ = NPLAYER_STREAM_VIDEO;
    player.last_picture_time_ = 1;
    player.stopped_ = false;
    enterState(player, NPLAYER_STATE_STARTED);
  }
  // Offsets (ms) from the first picture's showing at which each picture is shown; the clock
  // jumps by stall_us[i] before picture i is taken (a stall elsewhere).
  std::vector<double> showings(const std::vector<double>& pts, const std::vector<int64_t>& stall_us = {}) {
    NRendererVideo renderer(&player);
    renderer.setClock(&clock);
    renderer.frame_interval_ = 40000;  // the nominal 25 fps
    std::vector<double> at;
    int64_t first = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      if (i < stall_us.size()) clock.now_us += stall_us[i];
      node picture{};
      picture.pts = pts[i];
      EXPECT_EQ(renderer.synchronize(&picture), 0) << i;
      if (i == 0) first = clock.now_us;
      at.push_back(static_cast<double>(clock.now_us - first) / 1000);
    }
    return at;
  }
};

void expectNear(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.01) << what << ", picture " << i;
}

TEST_F(PacingFixture, WithoutSoundPicturesFollowTheirOwnTimestamps) {
  struct Case { const char* what; std::vector<double> pts, shown_ms; };
  const double third = 100.0 / 3;
  const Case cases[] = {
      {"30, 10 and 30 fps", {0, third, 2 * third, 100, 200, 300, 400, 400 + third, 400 + 2 * third},
       {0, third, 2 * third, 100, 200, 300, 400, 400 + third, 400 + 2 * third}},
      {"1 fps", {0, 1000, 2000, 3000}, {0, 1000, 2000, 3000}},
      {"one picture every 2 s, from 6 s", {6000, 8000, 10000}, {0, 2000, 4000}},
      {"no timestamps: the nominal interval", {0, 0, 0}, {0, 40, 80}},
      {"a jump in the timestamps: the nominal interval", {0, 40, 60000, 60040}, {0, 40, 80, 120}},
      {"a step back: the nominal interval", {1000, 1040, 500, 540}, {0, 40, 80, 120}},
  };
  for (const Case& c : cases) expectNear(showings(c.pts), c.shown_ms, c.what);
  EXPECT_LE(clock.longest_sleep_us, NRendererVideo::kMaxSleepUs);
}

TEST_F(PacingFixture, AStallLongerThanTheResyncBoundRestartsThePaceInsteadOfRushing) {
  // Picture 2 comes 1 s late: it is shown at once, and the next follows it 40 ms later.
  expectNear(showings({0, 40, 80, 120}, {0, 0, 1000000}), {0, 40, 1040, 1080}, "stall");
  // A short delay is made up: the next picture keeps the original pace.
  expectNear(showings({0, 40, 80, 120}, {0, 0, 60000}), {0, 40, 100, 120}, "short delay");
}

TEST_F(PacingFixture, WithSoundAPictureIsShownWhenTheHeardPositionReachesItsTime) {
  player.stream_flags_ = NPLAYER_STREAM_AUDIO | NPLAYER_STREAM_VIDEO;
  // 10 s of sound from 1000 ms handed to the device as the first picture is taken.
  player.audio_clock_.anchor(1000, 10000, clock.now_us);
  // 1000 and 1040 on time; 1100 waits; 1050 is late after 1100 and shown at once; 1600 is
  // early and waited for in steps no longer than the longest sleep.
  expectNear(showings({1000, 1040, 1100, 1050, 1600}), {0, 40, 100, 100, 600}, "against the sound");
  EXPECT_LE(clock.longest_sleep_us, NRendererVideo::kMaxSleepUs);
  EXPECT_EQ(player.skip_frame_request_, kNone);  // far ahead asks for full decoding
}

TEST_F(PacingFixture, BeforeTheFirstSoundPicturesKeepTheirOwnPace) {
  player.stream_flags_ = NPLAYER_STREAM_AUDIO | NPLAYER_STREAM_VIDEO;
  // Nothing handed to the device: the sound has not begun (or starts 2 s later).
  expectNear(showings({0, 40, 80, 120}), {0, 40, 80, 120}, "no sound yet");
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

TEST(RendererPlayback, SoundStartingASecondAfterThePictureCostsNoPicture) {
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(testMedia("late_sound.mp4")));
  ASSERT_EQ(e.player.start(), NPLAYER_STATE_PREPARED);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED));
  e.drain();
  std::vector<double> pictures = e.observer.pictures();
  ASSERT_EQ(pictures.size(), 75u);  // 3 s at 25 fps, from the first
  EXPECT_EQ(pictures.front(), 0);
  for (size_t i = 1; i < pictures.size(); ++i) EXPECT_GT(pictures[i], pictures[i - 1]) << i;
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

// Presents counted over a second of pause with nothing changing: at most the one the held
// picture's own redraw might straddle.
constexpr int kIdlePausePresentsMax = 1;
// A display change while paused is drawn within this (generous on a shared machine).
constexpr auto kDisplayChangeBound = milliseconds(500);

template <class Done>
bool waitFor(Done done, milliseconds timeout = milliseconds(5000)) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

TEST(RendererPlayback, PauseHoldsThePictureAndPresentsItAgainOnlyWhenTheDisplayChanges) {
  PlayingEngine e;
  ASSERT_TRUE(e.prepare(testMedia("av.mp4")));
  e.player.start();
  ASSERT_TRUE(e.waitForPosition(800));
  e.player.pause();
  // Once the picture in hand is held, nothing changing means nothing presented.
  std::this_thread::sleep_for(milliseconds(200));
  const size_t pictures = e.observer.pictures().size();
  int frames = e.egl->presentedFrames();
  std::this_thread::sleep_for(milliseconds(1000));
  EXPECT_EQ(e.observer.pictures().size(), pictures);
  EXPECT_LE(e.egl->presentedFrames() - frames, kIdlePausePresentsMax) << "presents in a second of pause";

  // A new size is drawn at once, at that size, still paused.
  std::atomic<int> drawn_width{0};
  e.egl->readNextFrame([&](const uint8_t*, int w, int) { drawn_width = w; });
  ASSERT_TRUE(e.egl->setSurfaceSize(160, 120));
  e.player.changeVideoSize(160, 120);
  EXPECT_TRUE(waitFor([&] { return drawn_width.load() == 160; }, kDisplayChangeBound));
  // So is a new orientation.
  frames = e.egl->presentedFrames();
  e.player.setVideoOrientation(1);
  EXPECT_TRUE(waitFor([&] { return e.egl->presentedFrames() > frames; }, kDisplayChangeBound));
  EXPECT_EQ(e.observer.pictures().size(), pictures);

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
  EXPECT_EQ(e.player.state(), NPLAYER_STATE_STOPPED);
}

// A stop, and so every release, does not wait out the sleep before a picture's time: at
// 2 fps the renderer sleeps in its longest steps, kMaxSleepUs, between two pictures.
TEST(RendererPlayback, StopWhileAPictureWaitsForItsTimeEndsTheRendererAtOnce) {
  const std::string clip = tempMediaPath("renderer_two_fps.mp4");
  ASSERT_TRUE(ffmpegRun("-f lavfi -i color=c=blue:s=160x120:r=2:d=4 -c:v libx264 -g 2 -bf 0 -pix_fmt yuv420p '" +
                        clip + "'"));
  std::vector<double> stop_ms;
  for (int round = 0; round < 3; ++round) {
    PlayingEngine e(false);
    ASSERT_TRUE(e.prepare(clip));
    e.player.start();
    // Just after the second picture is shown the renderer sleeps toward the third, 500 ms on.
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (e.observer.pictures().size() < 2 && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(2));
    ASSERT_GE(e.observer.pictures().size(), 2u);
    auto t0 = Clock::now();
    e.player.stop();
    stop_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    EXPECT_FALSE(e.player.video_renderer_->running());
  }
  std::sort(stop_ms.begin(), stop_ms.end());
  // Waiting out the sleep, a stop takes nearly kMaxSleepUs; half of that (for the median of
  // three) leaves room for a busy machine.
  EXPECT_LT(stop_ms[1], NRendererVideo::kMaxSleepUs / 2000.0) << stop_ms[0] << " " << stop_ms[2];
}

}  // namespace
