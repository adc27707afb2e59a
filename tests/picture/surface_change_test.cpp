// The drawing surface taken away and given back, as an Android app's goes whenever it is
// sent to the background: the sound and the pictures' timing go on meanwhile, and the
// picture due is presented on the new surface at once, playing or paused.
//
// The clip is steps.mp4 (StepsClip.h): grey steps of 200 ms with key frames only at 0 and
// 4 s, whose shade read back from the surface tells which picture is shown: a picture held
// back for a key frame, a black frame or a stale one shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "PlayingEngine.h"
#include "PlayingPlaylist.h"
#include "StepsClip.h"
#include "TestMedia.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using steps::kKeyFrameMs;
using steps::kStepMs;
using steps::stepAt;
using steps::stepOf;

// Generous bounds for a shared machine; the figures themselves are the benchmark's.
constexpr auto kNewSurfaceBound = milliseconds(500);
constexpr auto kGiveUpBound = milliseconds(500);
// The shade shown may lie this far from the one due at the heard position. A step covers
// the heard position read a moment apart from the present; the first drawing object on a
// bridge compiles its shaders, which a sanitizer build on a loaded machine has been seen to
// take 500 ms over (the picture due when it began is shown). The next key frame, the fault
// these tests look for, lies 4 s ahead, far beyond.
constexpr int kDueSlackSteps = 3;
constexpr int kFrameRate = 25;
constexpr int kGoneMs = 800;
// A 2 s ad taken off its surface after its first pictures ends within this, with room.
constexpr auto kAdEndBound = milliseconds(3000);

bool waitUntil(const std::function<bool()>& done, milliseconds timeout = milliseconds(10000)) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

// Every present's centre shade beside the position heard as it was presented: read on the
// renderer thread, inside the present.
class ShownLog {
 public:
  struct Shown {
    Clock::time_point at;
    int grey;
    int heard_ms;
  };
  explicit ShownLog(PlayingEngine& e) {
    e.egl->setCentreReader([this, &e](const uint8_t* rgba) {
      const int heard = e.player.heardPositionMs();
      std::lock_guard<std::mutex> g(mutex_);
      shown_.push_back({Clock::now(), rgba[0], heard});
    });
  }
  std::vector<Shown> all() {
    std::lock_guard<std::mutex> g(mutex_);
    return shown_;
  }
  size_t size() { return all().size(); }

 private:
  std::mutex mutex_;
  std::vector<Shown> shown_;
};

// The shown picture is a shade of the clip and the one due at the heard position.
void expectDue(const ShownLog::Shown& s, const char* what) {
  const int step = stepOf(s.grey);
  EXPECT_GE(step, 0) << what << ": grey " << s.grey << " is no picture of the clip (black?)";
  EXPECT_NEAR(step, stepAt(s.heard_ms), kDueSlackSteps)
      << what << ": shade of " << step * kStepMs << " ms shown at " << s.heard_ms << " ms heard";
  EXPECT_LT(step, stepAt(kKeyFrameMs)) << what << ": the next key frame, not the picture due";
}

struct Case {
  const char* name;
  // The app tells the player (setSurface(null), then the new one); else only its EGL
  // helper's window goes and comes back, the player unaware.
  bool app_tells;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SurfaceGone : public testing::TestWithParam<Case> {};

TEST_P(SurfaceGone, SoundAndTimingGoOnAndTheNewSurfaceShowsThePictureDueAtOnce) {
  const Case& c = GetParam();
  PlayingEngine e;
  ShownLog shown(e);
  ASSERT_TRUE(e.prepare(testMedia("steps.mp4")));
  e.player.start();
  ASSERT_TRUE(e.waitForPosition(1500));

  e.egl->setSurfaceGone(true);
  if (c.app_tells) {
    e.player.setVideoSurface(nullptr, nullptr);
    EXPECT_TRUE(waitUntil([&] { return !e.egl->held(); }, kGiveUpBound)) << "the surface is given up at once";
  }
  const int presented = e.egl->presentedFrames();
  const size_t pictures = e.observer.pictures().size() + e.observer.dropped();
  const int gone_at = e.position();
  ASSERT_TRUE(e.waitForPosition(gone_at + kGoneMs)) << "the sound goes on";
  EXPECT_EQ(e.egl->presentedFrames(), presented) << "nothing is presented while there is no surface";
  // Pictures went on at their times with nowhere to draw, neither held up nor rushed.
  const size_t while_gone = e.observer.pictures().size() + e.observer.dropped() - pictures;
  EXPECT_GE(while_gone, static_cast<size_t>(kGoneMs * kFrameRate / 1000 / 2));
  EXPECT_LE(while_gone, static_cast<size_t>(kGoneMs * kFrameRate / 1000 * 2));
  if (c.app_tells) {
    EXPECT_GT(e.observer.dropped(), 0u);
  }

  const size_t before = shown.size();
  e.egl->setSurfaceGone(false);
  const auto given = Clock::now();
  if (c.app_tells) e.player.setVideoSurface(nullptr, &e);
  ASSERT_TRUE(waitUntil([&] { return shown.size() > before; }));
  const ShownLog::Shown first = shown.all()[before];
  EXPECT_LT(first.at - given, kNewSurfaceBound);
  expectDue(first, "first on the new surface");

  // Playback stays in step on the new surface.
  ASSERT_TRUE(e.waitForPosition(first.heard_ms + 600));
  const std::vector<ShownLog::Shown> later = shown.all();
  EXPECT_GE(later.size() - before, static_cast<size_t>(600 * kFrameRate / 1000 / 2));
  expectDue(later.back(), "later on the new surface");
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_RUN_FAILED), 0);
  e.player.stop();
}

INSTANTIATE_TEST_SUITE_P(Ways, SurfaceGone,
                         testing::Values(Case{"AppSetsNoSurfaceThenANewOne", true},
                                         Case{"OnlyTheEGLHelpersWindowGoesAndComesBack", false}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(SurfaceChange, WhilePausedTheHeldPictureIsPresentedOnTheNewSurfaceAtOnceAndOnlyThen) {
  PlayingEngine e;
  ShownLog shown(e);
  ASSERT_TRUE(e.prepare(testMedia("steps.mp4")));
  e.player.start();
  ASSERT_TRUE(e.waitForPosition(1000));
  e.player.pause();
  ASSERT_TRUE(waitUntil([&] { return e.player.state() == NPLAYER_STATE_PAUSED; }));
  std::this_thread::sleep_for(milliseconds(200));  // the picture in hand is held by now
  const int paused_at = e.position();
  e.egl->setSurfaceGone(true);
  e.player.setVideoSurface(nullptr, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !e.egl->held(); }, kGiveUpBound));
  std::this_thread::sleep_for(milliseconds(100));
  e.egl->setSurfaceGone(false);
  const size_t before = shown.size();
  const auto given = Clock::now();
  e.player.setVideoSurface(nullptr, &e);
  ASSERT_TRUE(waitUntil([&] { return shown.size() > before; }, kNewSurfaceBound));
  const ShownLog::Shown first = shown.all()[before];
  EXPECT_LT(first.at - given, kNewSurfaceBound);
  EXPECT_NEAR(stepOf(first.grey), stepAt(paused_at), kDueSlackSteps) << "the held picture, grey " << first.grey;
  EXPECT_EQ(e.position(), paused_at) << "still paused";
  // Nothing changes from here: the held picture is not presented again.
  std::this_thread::sleep_for(milliseconds(1000));
  EXPECT_LE(shown.size() - before, 1u) << "presents in a second of pause after the new surface";
  e.player.stop();
}

// Pictures on a surface that comes and goes before the engine's first picture: an engine
// started without a surface draws nothing until one is given, then the picture due.
TEST(SurfaceChange, AnEngineStartedWithoutASurfaceDrawsFromTheFirstOneGiven) {
  PlayingEngine e;
  ShownLog shown(e);
  e.player.setVideoSurface(nullptr, nullptr);
  ASSERT_TRUE(e.prepare(testMedia("steps.mp4")));
  e.player.start();
  ASSERT_TRUE(e.waitForPosition(1000)) << "the sound plays without a surface";
  EXPECT_EQ(e.egl->presentedFrames(), 0);
  EXPECT_FALSE(e.egl->held()) << "the surface was never taken";
  EXPECT_GT(e.observer.dropped(), 0u);
  e.player.setVideoSurface(nullptr, &e);
  ASSERT_TRUE(waitUntil([&] { return shown.size() > 0; }, kNewSurfaceBound));
  expectDue(shown.all()[0], "first picture drawn");
  e.player.stop();
}

// A size or orientation change while playing is drawn with the next picture, at the latest
// the one after (the call may land while a picture is being drawn). quad.mp4 (made by the
// ffmpeg command) is red at its top left and white at its bottom right.
TEST(SurfaceChange, WhilePlayingASizeOrAnOrientationChangeIsDrawnWithTheNextPicture) {
  struct Seen {
    int width;
    int top_left[3];
  };
  std::mutex mutex;
  std::vector<Seen> seen;  // declared before the engine, whose renderer fills it
  PlayingEngine e;
  e.egl->setFrameReader([&](const uint8_t* rgba, int w, int h) {
    const uint8_t* p = rgba + (static_cast<size_t>(h / 4) * w + w / 4) * 4;
    std::lock_guard<std::mutex> g(mutex);
    seen.push_back({w, {p[0], p[1], p[2]}});
  });
  auto count = [&] {
    std::lock_guard<std::mutex> g(mutex);
    return seen.size();
  };
  // The second present after `before`, or the first when it already shows `shows`.
  auto drawnAfter = [&](size_t before, const std::function<bool(const Seen&)>& shows) {
    EXPECT_TRUE(waitUntil([&] { return count() > before + 1; }, kNewSurfaceBound));
    std::lock_guard<std::mutex> g(mutex);
    if (seen.size() <= before + 1) return false;
    return shows(seen[before]) || shows(seen[before + 1]);
  };
  auto white = [](const Seen& s) { return s.top_left[0] > 200 && s.top_left[1] > 200 && s.top_left[2] > 200; };
  ASSERT_TRUE(e.prepare(testMedia("quad.mp4")));
  e.player.start();
  ASSERT_TRUE(waitUntil([&] { return count() > 2; }));
  {
    std::lock_guard<std::mutex> g(mutex);
    EXPECT_FALSE(white(seen[1])) << "upright: red at the top left";
  }

  size_t before = count();
  e.player.setVideoOrientation(3);  // half round: the bottom right comes to the top left
  EXPECT_TRUE(drawnAfter(before, white)) << "the orientation drawn at once";
  before = count();
  ASSERT_TRUE(e.egl->setSurfaceSize(160, 120));
  e.player.changeVideoSize(160, 120);
  EXPECT_TRUE(drawnAfter(before, [&](const Seen& s) { return s.width == 160 && white(s); })) << "the size drawn at once";
  e.player.stop();
}

// A seek while the surface is away: the new surface shows the picture due after the seek,
// nothing from before it.
TEST(SurfaceChange, ASeekWhileTheSurfaceIsAwayShowsThePictureDueAfterItOnTheNewSurface) {
  PlayingEngine e;
  ShownLog shown(e);
  ASSERT_TRUE(e.prepare(testMedia("steps.mp4")));
  e.player.start();
  ASSERT_TRUE(e.waitForPosition(800));
  e.player.setVideoSurface(nullptr, nullptr);
  e.egl->setSurfaceGone(true);
  ASSERT_TRUE(waitUntil([&] { return !e.egl->held(); }, kGiveUpBound));
  e.player.seekTo(3000);
  ASSERT_TRUE(waitUntil([&] { return !e.player.seeking_ && e.player.heardPositionMs() >= 3200; }))
      << "the seek is carried out with nowhere to draw";
  const size_t before = shown.size();
  e.egl->setSurfaceGone(false);
  e.player.setVideoSurface(nullptr, &e);
  ASSERT_TRUE(waitUntil([&] { return shown.size() > before; }, kNewSurfaceBound));
  expectDue(shown.all()[before], "first after the seek");
  EXPECT_GE(stepOf(shown.all()[before].grey), stepAt(3000)) << "nothing from before the seek";
  e.player.stop();
}

// Through the playlist player: the surface taken away during a pre-roll ad stays away for
// the item that follows (its engine never takes it), the items play on by their sound, and
// the new surface shows the main video at once.
TEST(SurfaceChange, ThroughThePlaylistPlayerTheSurfaceStaysAwayAcrossASwitchUntilANewOneIsGiven) {
  PlayingPlaylist pl;
  ASSERT_TRUE(pl.play(playlistText({kAdRed}, testMedia(kMainMagenta.file), kMainMagenta.seconds)));
  ASSERT_TRUE(waitUntil([&] { return pl.colourRuns() == "r" && pl.egl->presentedFrames() > 5; }));
  pl.player.setVideoSurface(nullptr, nullptr);
  pl.egl->setSurfaceGone(true);
  ASSERT_TRUE(waitUntil([&] { return !pl.egl->held(); }, kGiveUpBound)) << "the ad's renderer gives it up";
  const int presented = pl.egl->presentedFrames();
  const auto gone = Clock::now();
  ASSERT_TRUE(pl.events->waitFor(NPLAYER_APP_AD_COMPLETED)) << "the ad plays to its end by its sound";
  // Its end is not held up by pictures that had nowhere to go (the end waits for every
  // picture back; the engine's stuck bound would end it seconds later).
  EXPECT_LT(Clock::now() - gone, kAdEndBound);
  ASSERT_TRUE(pl.events->waitFor(NPLAYER_APP_STARTED));
  ASSERT_TRUE(waitUntil([&] {
    int position = 0;
    pl.player.getCurrentPosition(&position);
    return position >= 1000;
  })) << "the main video plays without a surface";
  EXPECT_EQ(pl.egl->presentedFrames(), presented);
  EXPECT_FALSE(pl.egl->held()) << "the main video's renderer did not take the surface";

  pl.egl->setSurfaceGone(false);
  pl.player.setVideoSurface(nullptr, &pl);
  ASSERT_TRUE(waitUntil([&] { return pl.colourRuns() == "rm"; }, kNewSurfaceBound)) << pl.colourRuns();
  pl.player.stop();
}

}  // namespace
