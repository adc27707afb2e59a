// Mid-roll breaks on fake engines in virtual time: the cue reached, the main video paused
// and kept, the break's ads prepared ahead and played, the main video resumed where it
// stopped; seeks past cues; ads of a break that cannot play; the countdown over a break;
// a reset inside one; the break events of every kind; and none of it with mid-rolls off.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "IPlaylistAdSource.h"
#include "PlaylistPhase.h"
#include "VirtualPlaylist.h"

namespace {

const std::string kHead = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n";
constexpr int kPlayMs = 200000;  // generous virtual time for the playlists below

std::string entry(const std::string& value, const std::string& url) {
  return "#EXTINF:" + value + "\n" + url + "\n";
}

// The fake main engine's position (the engine given the main text), or -1.
int mainPosition(VirtualPlaylist& p, const std::string& main_text) {
  FakeEngine* main = nullptr;
  {
    std::lock_guard<std::mutex> hold(p.world.mutex);
    for (FakeEngine* engine : p.world.engines)
      if (engine->url() == main_text) main = engine;
  }
  return main ? main->positionMs() : -1;
}

// A pre-roll ad, two 4 s segments with a break of two 2 s ads between them, a post-roll ad.
struct OneBreak {
  std::string text = kHead + entry("2,PRE_AD", "pre0") + entry("4", "s1") +
                     entry("2,MID_AD", "mid0") + entry("2,MID_AD", "mid1") + entry("4", "s2");
  std::string main_text = kHead + entry("4", "s1") + entry("4", "s2");

  explicit OneBreak(VirtualPlaylist& p) {
    p.world.scripts["pre0"].duration_ms = 2000;
    p.world.scripts["mid0"].duration_ms = 2000;
    p.world.scripts["mid1"].duration_ms = 2000;
    p.world.scripts["post0"].duration_ms = 2000;
    p.world.scripts[main_text].duration_ms = 8000;
  }
};

const int kPre = NPLAYER_BREAK_PRE_ROLL, kMid = NPLAYER_BREAK_MID_ROLL,
          kPost = NPLAYER_BREAK_POST_ROLL;

TEST(MidRollSequencing, BreakPausesKeepsAndResumesTheMainVideo) {
  VirtualPlaylist p;
  OneBreak list(p);
  p.player.setMidRollsEnabled(true);
  ASSERT_EQ(p.player.addPostADUrl("post0"), 0);
  ASSERT_TRUE(p.play(list.text));
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_BREAK_STARTED, kPlayMs, 2));
  // The main video stopped at its cue, before the cue's picture, and is kept.
  EXPECT_EQ(p.player.phase(), static_cast<int>(PlaylistPhase::kMidRoll));
  EXPECT_EQ(mainPosition(p, list.main_text), 4000);
  // The break's first ad was prepared ahead: it starts at once.
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_AD_STARTED, 200, 2));
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_AD_STARTED, kPlayMs, 3));
  EXPECT_EQ(mainPosition(p, list.main_text), 4000);
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));

  const std::vector<RecordedEvent> road = {
      {NPLAYER_APP_PREPARED, 0, 0},
      {NPLAYER_APP_BREAK_STARTED, kPre, 1}, {NPLAYER_APP_AD_STARTED, 0, 0},
      {NPLAYER_APP_AD_COMPLETED, 0, 0}, {NPLAYER_APP_BREAK_ENDED, kPre, 0},
      {NPLAYER_APP_STARTED, 0, 0},
      {NPLAYER_APP_BREAK_STARTED, kMid, 2}, {NPLAYER_APP_AD_STARTED, 0, 0},
      {NPLAYER_APP_AD_COMPLETED, 0, 0}, {NPLAYER_APP_AD_STARTED, 1, 0},
      {NPLAYER_APP_AD_COMPLETED, 1, 0}, {NPLAYER_APP_BREAK_ENDED, kMid, 0},
      {NPLAYER_APP_MAIN_COMPLETED, 0, 0}, {NPLAYER_APP_COMPLETED, 0, 0},
      {NPLAYER_APP_BREAK_STARTED, kPost, 1}, {NPLAYER_APP_AD_STARTED, 0, 0},
      {NPLAYER_APP_AD_COMPLETED, 0, 0}, {NPLAYER_APP_BREAK_ENDED, kPost, 0},
      {NPLAYER_APP_ALL_COMPLETED, 0, 0},
  };
  EXPECT_EQ(milestones(p.events), road);
  // One main engine throughout: paused and kept, not built again.
  EXPECT_EQ(p.world.built,
            (std::vector<std::string>{"pre0", list.main_text, "mid0", "mid1", "post0"}));

  // The main video's positions: none during the break, and on from where it stopped.
  std::vector<int> before, after;
  bool in_break = false, after_break = false;
  for (const auto& e : p.events->events()) {
    if (e.what == NPLAYER_APP_BREAK_STARTED && e.arg1 == kMid) in_break = true;
    if (e.what == NPLAYER_APP_BREAK_ENDED && e.arg1 == kMid) in_break = false, after_break = true;
    if (e.what != NPLAYER_APP_POSITION) continue;
    EXPECT_FALSE(in_break) << "position " << e.arg1 << " told during the break";
    (after_break ? after : before).push_back(e.arg1);
  }
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  EXPECT_LE(before.back(), 4000);
  EXPECT_GE(before.back(), 4000 - 250);
  EXPECT_GE(after.front(), 4000);
  EXPECT_LE(after.front(), 4000 + 250);
  EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
  // The break's size report: the main video's again once it resumed.
  std::vector<RecordedEvent> sizes;
  for (const auto& e : p.events->events())
    if (e.what == NPLAYER_APP_VIDEO_SIZE) sizes.push_back(e);
  EXPECT_GE(sizes.size(), 4u);
  // Each ad of the break is tracked as any: its five milestones in order, by its index.
  std::vector<RecordedEvent> tracked;
  in_break = false;
  for (const auto& e : p.events->events()) {
    if (e.what == NPLAYER_APP_BREAK_STARTED) in_break = e.arg1 == kMid;
    if (in_break && e.what == NPLAYER_APP_AD_PROGRESS) tracked.push_back(e);
  }
  std::vector<RecordedEvent> expected;
  for (int ad = 0; ad < 2; ++ad)
    for (int milestone = 0; milestone <= 4; ++milestone)
      expected.push_back({NPLAYER_APP_AD_PROGRESS, ad, milestone});
  EXPECT_EQ(tracked, expected);
}

// A main video whose engine cannot pause at a mark (no pictures to pause before) meets its
// cue through the player's cue tick, a little late, and resumes from where it was paused.
TEST(MidRollSequencing, AnEngineWithoutPauseMarksMeetsItsCueByTheTick) {
  const std::string text = kHead + entry("3", "s1") + entry("2,MID_AD", "m0") + entry("3", "s2");
  const std::string main_text = kHead + entry("3", "s1") + entry("3", "s2");
  VirtualPlaylist p;
  p.world.scripts[main_text].duration_ms = 6000;
  p.world.scripts[main_text].pause_marks = false;
  p.player.setMidRollsEnabled(true);
  ASSERT_TRUE(p.play(text));
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_BREAK_STARTED, kPlayMs));
  const int paused_at = mainPosition(p, main_text);
  EXPECT_GE(paused_at, 3000 + 500);  // the tick's grace: never ahead of a mark
  EXPECT_LE(paused_at, 3000 + 700);
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_BREAK_ENDED, kPlayMs));
  EXPECT_EQ(mainPosition(p, main_text), paused_at);  // kept where it stopped
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
  EXPECT_EQ(p.events->count(NPLAYER_APP_AD_COMPLETED), 1);
}

// A cue the main video never reaches (its entries' lengths add up to more than it plays):
// no break's ad is built for it (the main video, shorter than the preload lead, has its
// post-roll ad prepared as it starts) and none is taken for the post-roll ad.
TEST(MidRollSequencing, ACueBeyondTheEndIsDroppedAndThePostRollStillPlays) {
  const std::string text = kHead + entry("3", "s1") + entry("2,MID_AD", "m0") + entry("3", "s2");
  const std::string main_text = kHead + entry("3", "s1") + entry("3", "s2");
  VirtualPlaylist p;
  p.world.scripts[main_text].duration_ms = 2500;  // shorter than its first segment says
  p.player.setMidRollsEnabled(true);
  ASSERT_EQ(p.player.addPostADUrl("post0"), 0);
  ASSERT_TRUE(p.play(text));
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
  EXPECT_EQ(p.world.built, (std::vector<std::string>{main_text, "post0"}));
  EXPECT_EQ(milestones(p.events),
            (std::vector<RecordedEvent>{{NPLAYER_APP_PREPARED, 0, 0}, {NPLAYER_APP_STARTED, 0, 0},
                                        {NPLAYER_APP_MAIN_COMPLETED, 0, 0}, {NPLAYER_APP_COMPLETED, 0, 0},
                                        {NPLAYER_APP_BREAK_STARTED, kPost, 1}, {NPLAYER_APP_AD_STARTED, 0, 0},
                                        {NPLAYER_APP_AD_COMPLETED, 0, 0}, {NPLAYER_APP_BREAK_ENDED, kPost, 0},
                                        {NPLAYER_APP_ALL_COMPLETED, 0, 0}}));
}

TEST(MidRollSequencing, OffByDefaultTheMidRollEntriesAreIgnored) {
  VirtualPlaylist p;
  OneBreak list(p);
  ASSERT_EQ(p.player.addPostADUrl("post0"), 0);
  ASSERT_TRUE(p.play(list.text));
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
  const std::vector<RecordedEvent> road = {
      {NPLAYER_APP_PREPARED, 0, 0},        {NPLAYER_APP_AD_STARTED, 0, 0},
      {NPLAYER_APP_AD_COMPLETED, 0, 0},    {NPLAYER_APP_STARTED, 0, 0},
      {NPLAYER_APP_MAIN_COMPLETED, 0, 0},  {NPLAYER_APP_COMPLETED, 0, 0},
      {NPLAYER_APP_AD_STARTED, 0, 0},      {NPLAYER_APP_AD_COMPLETED, 0, 0},
      {NPLAYER_APP_ALL_COMPLETED, 0, 0},
  };
  EXPECT_EQ(milestones(p.events), road);
  EXPECT_EQ(p.world.built, (std::vector<std::string>{"pre0", list.main_text, "post0"}));
}

// Three 15 s segments, a break of one 2 s ad after each of the first two (at 15 and 30 s).
// A seek at 1 s: past cues not played, the last of them plays first; each break plays once,
// and one passed over by a seek never plays.
TEST(MidRollSequencing, SeekPastCuesPlaysTheLastOfThemFirst) {
  struct Case {
    const char* name;
    int target_ms;
    std::vector<std::string> ads;  // the break ads built, in order
  } cases[] = {
      {"before both", 5000, {"m0", "m1"}},
      {"past the first", 20000, {"m0", "m1"}},
      {"past both: only the second plays", 35000, {"m1"}},
      {"to the second cue itself", 30000, {"m1"}},
  };
  const std::string text = kHead + entry("15", "s1") + entry("2,MID_AD", "m0") + entry("15", "s2") +
                           entry("2,MID_AD", "m1") + entry("15", "s3");
  const std::string main_text = kHead + entry("15", "s1") + entry("15", "s2") + entry("15", "s3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualPlaylist p;
    p.world.scripts[main_text].duration_ms = 45000;
    p.player.setMidRollsEnabled(true);
    ASSERT_TRUE(p.play(text));
    ASSERT_TRUE(p.runUntil(NPLAYER_APP_STARTED, kPlayMs));
    p.run(1000);
    p.player.seekTo(c.target_ms);
    p.player.waitIdle();
    if (c.target_ms >= 15000) {
      // The break comes before anything at the target is shown.
      EXPECT_EQ(p.player.phase(), static_cast<int>(PlaylistPhase::kMidRoll));
      ASSERT_TRUE(p.runUntil(NPLAYER_APP_BREAK_ENDED, kPlayMs));
      p.run(100);
      EXPECT_GE(mainPosition(p, main_text), c.target_ms);
      EXPECT_LE(mainPosition(p, main_text), c.target_ms + 300);
    }
    ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
    std::vector<std::string> ads;
    for (const std::string& url : p.world.built)
      if (url[0] == 'm') ads.push_back(url);
    EXPECT_EQ(ads, c.ads);
    EXPECT_EQ(p.events->count(NPLAYER_APP_BREAK_STARTED), static_cast<int>(c.ads.size()));
    EXPECT_EQ(p.events->count(NPLAYER_APP_BREAK_ENDED), static_cast<int>(c.ads.size()));
  }
}

// A break plays once: a seek back before its cue plays the main video through it.
TEST(MidRollSequencing, ABreakPlaysOnceEvenWhenItsCueIsPassedAgain) {
  const std::string text = kHead + entry("3", "s1") + entry("2,MID_AD", "m0") + entry("3", "s2");
  const std::string main_text = kHead + entry("3", "s1") + entry("3", "s2");
  VirtualPlaylist p;
  p.world.scripts[main_text].duration_ms = 6000;
  p.player.setMidRollsEnabled(true);
  ASSERT_TRUE(p.play(text));
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_BREAK_ENDED, kPlayMs));
  p.run(500);
  p.player.seekTo(1000);
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
  EXPECT_EQ(p.events->count(NPLAYER_APP_BREAK_STARTED), 1);
  EXPECT_EQ(p.events->count(NPLAYER_APP_AD_STARTED), 1);
}

// Ads of a break that cannot play are passed over (1055), the break still ends and the
// main video resumes; the countdown covers the break's ads still to come.
TEST(MidRollSequencing, BrokenBreakAdsArePassedOverAndTheCountdownCoversTheBreak) {
  struct Case {
    const char* name;
    std::vector<bool> broken;
    std::vector<RecordedEvent> break_road;
  } cases[] = {
      {"all play", {false, false},
       {{NPLAYER_APP_BREAK_STARTED, kMid, 2}, {NPLAYER_APP_AD_STARTED, 0, 0},
        {NPLAYER_APP_AD_COMPLETED, 0, 0}, {NPLAYER_APP_AD_STARTED, 1, 0},
        {NPLAYER_APP_AD_COMPLETED, 1, 0}, {NPLAYER_APP_BREAK_ENDED, kMid, 0}}},
      {"the first cannot open", {true, false},
       {{NPLAYER_APP_BREAK_STARTED, kMid, 2}, {NPLAYER_APP_AD_SKIPPED, 0, NPLAYER_CAUSE_IO},
        {NPLAYER_APP_AD_STARTED, 1, 0}, {NPLAYER_APP_AD_COMPLETED, 1, 0},
        {NPLAYER_APP_BREAK_ENDED, kMid, 0}}},
      {"neither can", {true, true},
       {{NPLAYER_APP_BREAK_STARTED, kMid, 2}, {NPLAYER_APP_AD_SKIPPED, 0, NPLAYER_CAUSE_IO},
        {NPLAYER_APP_AD_SKIPPED, 1, NPLAYER_CAUSE_IO}, {NPLAYER_APP_BREAK_ENDED, kMid, 0}}},
  };
  const std::string text = kHead + entry("3", "s1") + entry("2,MID_AD", "m0") +
                           entry("2,MID_AD", "m1") + entry("3", "s2");
  const std::string main_text = kHead + entry("3", "s1") + entry("3", "s2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualPlaylist p;
    p.world.scripts[main_text].duration_ms = 6000;
    for (int i = 0; i < 2; ++i) {
      FakeScript& s = p.world.scripts["m" + std::to_string(i)];
      s.duration_ms = 2000;
      if (c.broken[static_cast<size_t>(i)]) {
        s.open_error = NPLAYER_EVENT_OPEN_FAILED;
        s.cause = NPLAYER_CAUSE_IO;
      }
    }
    p.player.setMidRollsEnabled(true);
    ASSERT_TRUE(p.play(text));
    ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
    std::vector<RecordedEvent> road = {{NPLAYER_APP_PREPARED, 0, 0}, {NPLAYER_APP_STARTED, 0, 0}};
    road.insert(road.end(), c.break_road.begin(), c.break_road.end());
    road.insert(road.end(), {{NPLAYER_APP_MAIN_COMPLETED, 0, 0}, {NPLAYER_APP_COMPLETED, 0, 0},
                             {NPLAYER_APP_ALL_COMPLETED, 0, 0}});
    EXPECT_EQ(milestones(p.events), road);
    // The countdown of each ad that played: the break's ads after it and its own rest.
    std::vector<int> counts;
    for (const auto& e : p.events->events())
      if (e.what == NPLAYER_APP_AD_COUNTDOWN) counts.push_back(e.arg1);
    if (c.name == cases[0].name) { EXPECT_EQ(counts, (std::vector<int>{4, 3, 2, 1})); }
    if (c.name == cases[1].name) { EXPECT_EQ(counts, (std::vector<int>{2, 1})); }
    if (c.name == cases[2].name) { EXPECT_TRUE(counts.empty()); }
    EXPECT_EQ(p.player.overplusAdTimes(), 0);
  }
}

// Reset and release inside a break: nothing more is heard, and a new source plays in full.
TEST(MidRollSequencing, ResetAndReleaseInsideABreak) {
  const std::string text = kHead + entry("3", "s1") + entry("2,MID_AD", "m0") + entry("3", "s2");
  const std::string main_text = kHead + entry("3", "s1") + entry("3", "s2");
  for (bool release : {false, true}) {
    SCOPED_TRACE(release ? "release" : "reset");
    auto p = std::make_unique<VirtualPlaylist>();
    p->world.scripts[main_text].duration_ms = 6000;
    p->player.setMidRollsEnabled(true);
    ASSERT_TRUE(p->play(text));
    ASSERT_TRUE(p->runUntil(NPLAYER_APP_AD_STARTED, kPlayMs));
    ASSERT_EQ(p->player.phase(), static_cast<int>(PlaylistPhase::kMidRoll));
    if (release) {
      p->player.release();
      EXPECT_EQ(p->player.phase(), -1);
      p.reset();
      continue;
    }
    p->player.reset();
    EXPECT_EQ(p->player.phase(), -1);
    p->events->clear();
    p->run(10000);
    EXPECT_TRUE(p->events->events().empty()) << ::testing::PrintToString(p->events->events());
    {
      std::lock_guard<std::mutex> hold(p->world.mutex);
      for (FakeEngine* engine : p->world.engines) EXPECT_EQ(engine->state(), NPLAYER_STATE_IDLE);
    }
    ASSERT_TRUE(p->play(text));
    ASSERT_TRUE(p->runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
    EXPECT_EQ(p->events->count(NPLAYER_APP_BREAK_ENDED), 1);
  }
}

// The viewer pauses the break's ad and plays on; a skippable break ad skipped goes as any.
TEST(MidRollSequencing, PauseAndSkipInsideABreak) {
  const std::string text = kHead + entry("3", "s1") + entry("4,MID_AD,SKIP=1", "m0") +
                           entry("2,MID_AD", "m1") + entry("3", "s2");
  const std::string main_text = kHead + entry("3", "s1") + entry("3", "s2");
  VirtualPlaylist p;
  p.world.scripts[main_text].duration_ms = 6000;
  p.world.scripts["m0"].duration_ms = 4000;
  p.player.setMidRollsEnabled(true);
  ASSERT_TRUE(p.play(text));
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_AD_STARTED, kPlayMs));
  EXPECT_FALSE(p.player.skipAd());  // before its offset
  p.player.pause();
  p.run(3000);
  EXPECT_TRUE(p.player.isPause());
  EXPECT_EQ(p.events->count(NPLAYER_APP_AD_SKIPPABLE), 0);  // a pause holds the offset too
  p.player.start();
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_AD_SKIPPABLE, 3000));
  p.player.waitIdle();
  EXPECT_TRUE(p.player.skipAd());
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_AD_VIEWER_SKIPPED, 200));
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
  EXPECT_EQ(p.events->count(NPLAYER_APP_AD_COMPLETED), 1);  // only the second's
  EXPECT_EQ(p.events->count(NPLAYER_APP_BREAK_ENDED), 1);
}

// An ad source that schedules one mid-roll break and answers what the test tells it to.
class LaterAds final : public IPlaylistAdSource {
 public:
  std::vector<AdBreakPlan> schedule(const std::string&) override { return {plan}; }
  void request(const AdBreakRequest& request, IAdAnswerSink* sink) override {
    requests.push_back(request);
    sink_ = sink;
  }
  void cancel(unsigned generation) override { cancelled.push_back(generation); }
  void answer(bool failed, unsigned generation_offset = 0) {
    AdBreakAnswer a;
    a.break_id = requests.back().break_id;
    a.generation = requests.back().generation + generation_offset;
    a.failed = failed;
    if (!failed) {
      TimelineAd ad;
      ad.url = "later0";
      ad.duration_s = 2;
      a.ads = {ad};
    }
    sink_->answer(a);
  }
  AdBreakPlan plan{BreakKind::kMidRoll, 3000};
  std::vector<AdBreakRequest> requests;
  std::vector<unsigned> cancelled;

 private:
  IAdAnswerSink* sink_ = nullptr;
};

// A break whose ads come later from the ad source: asked for once, with the preload lead
// before its cue; answered with ads, it plays at its cue (waited for when the answer comes
// after the cue); answered with a failure, or not for this source, the main video plays on.
TEST(MidRollSequencing, ABreakResolvedLaterPlaysItsAnswer) {
  const std::string main_text = kHead + entry("6", "s1");
  struct Case {
    const char* name;
    int answer_at_ms;  // main video time the answer is given at
    bool failed;
    unsigned generation_offset;  // non-zero: an answer for a source that is gone
    int ads_played;
  } cases[] = {
      {"answered ahead of the cue", 1000, false, 0, 1},
      {"answered after the cue: the break waits", 3600, false, 0, 1},
      {"a failure: passed over", 1000, true, 0, 0},
      {"a stale answer is dropped", 1000, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaterAds source;  // outlives the player
    VirtualPlaylist p;
    p.world.scripts[main_text].duration_ms = 6000;
    p.player.setMidRollsEnabled(true);
    p.player.setAdSource(&source);
    ASSERT_TRUE(p.play(main_text));
    ASSERT_EQ(source.requests.size(), 1u);  // the cue lies within the preload lead at once
    EXPECT_EQ(source.requests[0].cue_ms, 3000);
    while (mainPosition(p, main_text) < c.answer_at_ms && p.nowMs() < kPlayMs) p.run(VirtualWorld::kStepMs);
    source.answer(c.failed, c.generation_offset);
    if (c.generation_offset == 0 && !c.failed) {
      ASSERT_TRUE(p.runUntil(NPLAYER_APP_AD_COMPLETED, kPlayMs));
    }
    if (c.generation_offset != 0) {
      // Unanswered, the break holds the main video at its cue.
      p.run(5000);
      EXPECT_EQ(p.player.phase(), static_cast<int>(PlaylistPhase::kMidRoll));
      continue;
    }
    ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
    EXPECT_EQ(p.events->count(NPLAYER_APP_AD_STARTED), c.ads_played);
    EXPECT_EQ(p.events->count(NPLAYER_APP_BREAK_STARTED), c.ads_played);
    EXPECT_EQ(source.requests.size(), 1u);
  }
}

// A pre-roll break resolved later is asked for as the source is prepared, and the main
// video prepares beside it: the app hears 1000 as soon as the main video is prepared,
// whatever the source does. The answered ads still play first, whether they come before or
// after the app's start; answered with none, the main video plays.
TEST(MidRollSequencing, APreRollResolvedLaterHoldsNeitherThePrepareNorTheMainVideo) {
  const std::string main_text = kHead + entry("4", "s1");
  struct Case {
    const char* name;
    bool failed;
    bool answer_after_start;
  } cases[] = {
      {"one ad, answered before the start", false, false},
      {"one ad, answered after the start", false, true},
      {"no ads, answered before the start", true, false},
      {"no ads, answered after the start", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaterAds source;  // outlives the player
    source.plan = {BreakKind::kPreRoll, 0};
    VirtualPlaylist p;
    p.world.scripts[main_text].duration_ms = 4000;
    p.player.setMidRollsEnabled(true);
    p.player.setAdSource(&source);
    ASSERT_EQ(p.player.setDataSource(main_text.c_str()), 0);
    p.player.waitIdle();
    EXPECT_TRUE(source.requests.empty());  // not before the prepare
    p.player.prepareAsync();
    ASSERT_TRUE(p.runUntil(NPLAYER_APP_PREPARED, kPlayMs));  // unanswered
    ASSERT_EQ(source.requests.size(), 1u);
    EXPECT_EQ(source.requests[0].kind, BreakKind::kPreRoll);
    if (c.answer_after_start) {
      p.player.start();
      p.run(1000);
      EXPECT_EQ(p.events->count(NPLAYER_APP_STARTED), 0);  // the pre-roll's ads are owed first
    }
    source.answer(c.failed);
    p.run(VirtualWorld::kStepMs);
    if (!c.answer_after_start) p.player.start();
    ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
    std::vector<std::string> built = c.failed ? std::vector<std::string>{main_text}
                                              : std::vector<std::string>{main_text, "later0"};
    EXPECT_EQ(p.world.built, built);
    EXPECT_EQ(p.events->count(NPLAYER_APP_PREPARED), 1);
    EXPECT_EQ(p.events->count(NPLAYER_APP_AD_COMPLETED), c.failed ? 0 : 1);
    EXPECT_EQ(p.events->count(NPLAYER_APP_STARTED), 1);
    std::vector<RecordedEvent> seen = p.events->events();
    auto first = [&](int what) {
      return std::find_if(seen.begin(), seen.end(), [&](const RecordedEvent& e) { return e.what == what; });
    };
    if (!c.failed) EXPECT_LT(first(NPLAYER_APP_AD_COMPLETED), first(NPLAYER_APP_STARTED));
  }
}

}  // namespace
