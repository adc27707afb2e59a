// The engine's pause mark on a clip made by the ffmpeg command (25 pictures a second): the
// engine pauses itself at the first picture at or after the mark, before presenting it, and
// says so; while it stands there another engine can draw on the shared surface at once; on
// the resume it goes on from that very picture, every picture of the clip presented once.
// A plain pause asked to yield gives the surface up as well.
#include <gtest/gtest.h>

#include <SLES/NSLDevice.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <vector>

#include "NEvents.h"
#include "PlayingEngine.h"
#include "TestMedia.h"

namespace {

constexpr double kPictureMs = 40;  // av.mp4: 25 pictures a second, 3 s

// Picture times in whole ms: the time base's conversion leaves a little beside them.
std::vector<long> wholeMs(const std::vector<double>& pts) {
  std::vector<long> out;
  for (double t : pts) out.push_back(std::lround(t));
  return out;
}

std::vector<long> everyPicture(double seconds) {
  std::vector<long> pts;
  for (int i = 0; i < static_cast<int>(seconds * 1000 / kPictureMs); ++i)
    pts.push_back(std::lround(i * kPictureMs));
  return pts;
}

// Half the bridge's own wait for a holder (NHeadlessEGL::kHandOverWaitMs): a second engine
// that waited for the paused one to give up the surface would take longer than this.
constexpr auto kTakeOverBound = std::chrono::milliseconds(1500);

// Another engine on `e`'s surface starts and presents its first picture at once: `e` has
// given the surface up.
void drawsMeanwhile(PlayingEngine& e) {
  NPlayer other;
  RecordingListener* other_events = new RecordingListener;  // owned by `other`
  other.setListener(other_events, nullptr);
  other.setEGL(e.egl.get());
  other.setPresentedEvent(true);
  ASSERT_EQ(other.setDataSource(testMedia("av.mp4").c_str()), 0);
  ASSERT_EQ(other.prepare(), 0);
  const auto started = std::chrono::steady_clock::now();
  other.start();
  ASSERT_TRUE(other_events->waitFor(NPLAYER_EVENT_FIRST_PRESENTED));
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  EXPECT_LT(took.count(), kTakeOverBound.count()) << "ms until the other engine's first picture";
  other.release();
}

TEST(PauseMark, PausesBeforeThePictureAtTheMarkAndGoesOnFromIt) {
  struct Case {
    const char* name;
    int mark_ms;
    double paused_at;  // the picture held back
  } cases[] = {
      {"on a picture", 1000, 1000},
      {"between two: the later one", 1020, 1040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayingEngine e;
    ASSERT_TRUE(e.prepare(testMedia("av.mp4")));
    e.player.setPauseMark(c.mark_ms);
    e.player.start();
    ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_PAUSE_MARK));
    EXPECT_EQ(e.events->count(NPLAYER_EVENT_PAUSE_MARK), 1);
    EXPECT_EQ(e.player.state(), NPLAYER_STATE_PAUSED);
    std::vector<RecordedEvent> marks;
    for (const auto& ev : e.events->events())
      if (ev.what == NPLAYER_EVENT_PAUSE_MARK) marks.push_back(ev);
    EXPECT_EQ(marks[0].arg1, static_cast<int>(c.paused_at));

    // Another engine of the same surface draws while this one stands at its mark.
    drawsMeanwhile(e);
    std::vector<double> before = e.observer.pictures();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(std::lround(before.back()), std::lround(c.paused_at - kPictureMs));  // no further

    e.player.start();  // from paused: the held picture is the next one shown
    ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED));
    e.drain();
    EXPECT_EQ(wholeMs(e.observer.pictures()), everyPicture(3));
    EXPECT_EQ(e.events->count(NPLAYER_EVENT_PAUSE_MARK), 1);  // a mark is met once
  }
}

// A mark that a seek jumps over is met at the first picture after the seek, whose sound
// waits at the mark too; after the resume playback goes on from there to the end.
TEST(PauseMark, ASeekPastTheMarkMeetsItAtTheFirstPictureAfterTheSeek) {
  PlayingEngine e;
  ASSERT_TRUE(e.prepare(testMedia("av.mp4")));
  e.player.setPauseMark(1000);
  e.player.start();
  ASSERT_TRUE(e.waitForPosition(200));
  e.player.seekTo(2000);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_PAUSE_MARK));
  EXPECT_EQ(e.player.state(), NPLAYER_STATE_PAUSED);
  int paused_at = -1;
  for (const auto& ev : e.events->events())
    if (ev.what == NPLAYER_EVENT_PAUSE_MARK) paused_at = ev.arg1;
  EXPECT_GE(paused_at, 2000);
  EXPECT_LT(paused_at, 2000 + kPictureMs);  // the seek lands on a picture at its target
  for (double pts : e.observer.pictures()) EXPECT_LT(pts, 1000) << "a picture shown past the mark";

  e.player.start();
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED));
  e.drain();
  EXPECT_EQ(std::lround(e.observer.pictures().back()), 2960);
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_PAUSE_MARK), 1);
}

// A pause asked to yield the surface (the player's, at a seek into a break) gives it up too,
// and playback goes on to the end after it.
TEST(PauseMark, APauseThatYieldsLetsAnotherEngineDraw) {
  PlayingEngine e;
  ASSERT_TRUE(e.prepare(testMedia("av.mp4")));
  e.player.start();
  ASSERT_TRUE(e.waitForPosition(500));
  e.player.yieldSurface();
  e.player.pause();
  drawsMeanwhile(e);
  e.player.start();
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED));
  e.drain();
  EXPECT_EQ(std::lround(e.observer.pictures().back()), 2960);
}

// A mark cleared before it is reached, or never reached, leaves playback as it was.
TEST(PauseMark, ClearedMarkIsNotMet) {
  PlayingEngine e;
  ASSERT_TRUE(e.prepare(testMedia("av.mp4")));
  e.player.setPauseMark(500);
  e.player.setPauseMark(-1);
  e.player.start();
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED));
  e.drain();
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_PAUSE_MARK), 0);
  EXPECT_EQ(wholeMs(e.observer.pictures()), everyPicture(3));
}

// Asks, at each failure told, whether another thread can take the engine lock meanwhile:
// a listener called under it would stall any call of the app's that takes it.
class LockProbingListener final : public RecordingListener {
 public:
  explicit LockProbingListener(NPlayer* player) : player_(player) {}
  void notify(int what, int arg1, int arg2) override {
    if (what == NPLAYER_EVENT_RUN_FAILED) {
      queries_.push_back(std::async(std::launch::async, [this] { return player_->videoWidth(); }));
      if (queries_.back().wait_for(std::chrono::seconds(2)) != std::future_status::ready) ++told_under_lock_;
    }
    RecordingListener::notify(what, arg1, arg2);
  }
  int toldUnderLock() const { return told_under_lock_; }

 private:
  NPlayer* player_;
  std::atomic<int> told_under_lock_{0};
  // Kept, not waited for here: a query stalled on the lock ends once the teller lets it go.
  std::vector<std::future<int>> queries_;  // the failing thread only
};

// The sound held at the mark cannot be played on: the start after the mark fails playback,
// and tells it once the engine lock is let go.
TEST(PauseMark, AnOutputThatCannotPlayOnAfterTheMarkFailsWithoutTheEngineLockHeld) {
  PlayingEngine e;
  auto* listener = new LockProbingListener(&e.player);  // owned by the player
  e.player.setListener(listener, nullptr);
  delete e.events;
  e.events = listener;
  ASSERT_TRUE(e.prepare(testMedia("av.mp4")));
  e.player.setPauseMark(1000);
  e.player.start();
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_PAUSE_MARK));
  nsl_fail_next("SetPlayState");  // the resume's: the hold at the mark has been made
  EXPECT_EQ(e.player.start(), NPLAYER_STATE_PAUSED);
  nsl_fail_reset();
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_RUN_FAILED));
  EXPECT_EQ(listener->toldUnderLock(), 0);
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_RUN_FAILED), 1);
  EXPECT_EQ(e.player.state(), NPLAYER_STATE_ERROR);
}

}  // namespace
