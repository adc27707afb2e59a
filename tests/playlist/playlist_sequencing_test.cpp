// The playlist player's sequencing on fake engines in virtual time: every phase and switch,
// the timers, both prepare time-outs, the stall, reset and release in each phase, the
// countdown, the switch to the main video racing with its prepared event, and ads that
// cannot play. Each case runs in the same order every time and takes well under a second.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PlaylistPhase.h"
#include "VirtualPlaylist.h"

namespace {

// A playlist text of pre-roll ads ("pre0", "pre1", ... of the given seconds) before "main".
std::string playlist(const std::vector<int>& pre_seconds, const std::string& main = "main") {
  std::string text = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n";
  for (size_t i = 0; i < pre_seconds.size(); ++i)
    text += "#EXTINF:" + std::to_string(pre_seconds[i]) + ",PRE_AD\npre" + std::to_string(i) + "\n";
  return text + "#EXTINF:6\n" + main + "\n";
}

std::string mainText(const std::string& main = "main") {
  return "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n#EXTINF:6\n" + main + "\n";
}

// The road of a playlist whose ads all play: `skipped` lists (index, cause) of pre-roll ads
// passed over in place of their start and end, likewise `post_skipped`.
using Skips = std::vector<std::pair<int, int>>;
std::vector<RecordedEvent> road(int pre_ads, int post_ads, const Skips& skipped = {},
                                const Skips& post_skipped = {}) {
  auto skip_of = [](const Skips& skips, int i) {
    for (const auto& s : skips)
      if (s.first == i) return s.second;
    return 1;  // not skipped
  };
  std::vector<RecordedEvent> out;
  bool prepared = false;
  auto item = [&](int i, const Skips& skips) {
    int cause = skip_of(skips, i);
    if (cause != 1) {
      out.push_back({NPLAYER_APP_AD_SKIPPED, i, cause});
      return;
    }
    if (!prepared) out.push_back({NPLAYER_APP_PREPARED, 0, 0});
    prepared = true;
    out.push_back({NPLAYER_APP_AD_STARTED, i, 0});
    out.push_back({NPLAYER_APP_AD_COMPLETED, i, 0});
  };
  for (int i = 0; i < pre_ads; ++i) item(i, skipped);
  if (!prepared) out.push_back({NPLAYER_APP_PREPARED, 0, 0});
  prepared = true;
  out.push_back({NPLAYER_APP_STARTED, 0, 0});
  out.push_back({NPLAYER_APP_MAIN_COMPLETED, 0, 0});
  out.push_back({NPLAYER_APP_COMPLETED, 0, 0});
  for (int i = 0; i < post_ads; ++i) item(i, post_skipped);
  out.push_back({NPLAYER_APP_ALL_COMPLETED, 0, 0});
  return out;
}

// Generous bound of virtual time for a short playlist.
constexpr int kPlayMs = 120000;

TEST(PlaylistSequencing, EveryPhaseAndSwitchInOrder) {
  struct Case { const char* name; std::vector<int> pre; int post; std::vector<std::string> built; } cases[] = {
      {"plain", {}, 0, {"main"}},
      {"one pre-roll", {2}, 0, {"pre0", "main"}},
      {"two pre-rolls, one post-roll", {2, 2}, 1, {"pre0", "pre1", "main", "post0"}},
      {"two post-rolls", {}, 2, {"main", "post0", "post1"}},
      {"ten pre-rolls", std::vector<int>(10, 1), 0,
       {"pre0", "pre1", "pre2", "pre3", "pre4", "pre5", "pre6", "pre7", "pre8", "pre9", "main"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualPlaylist p;
    for (int i = 0; i < c.post; ++i)
      ASSERT_EQ(p.player.addPostADUrl(("post" + std::to_string(i)).c_str()), 0);
    for (size_t i = 0; i < c.pre.size(); ++i)
      p.world.scripts["pre" + std::to_string(i)].duration_ms = c.pre[i] * 1000;
    p.world.scripts["main"].duration_ms = 6000;
    std::string source = c.pre.empty() ? std::string("main") : playlist(c.pre);
    if (!c.pre.empty()) {
      // The main engine is given the playlist without its ads.
      p.world.scripts[mainText()] = p.world.scripts["main"];
    }
    ASSERT_TRUE(p.play(source));
    EXPECT_EQ(p.player.phase(), static_cast<int>(c.pre.empty() ? PlaylistPhase::kMain
                                                               : PlaylistPhase::kPreRoll));
    ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
    EXPECT_EQ(milestones(p.events), road(static_cast<int>(c.pre.size()), c.post));
    std::vector<std::string> built = p.world.built;
    for (std::string& url : built)
      if (url == mainText()) url = "main";
    EXPECT_EQ(built, c.built);
    // Positions are the main video's, every 200 ms while it plays.
    std::vector<int> positions;
    for (const auto& e : p.events->events())
      if (e.what == NPLAYER_APP_POSITION) positions.push_back(e.arg1);
    EXPECT_GE(positions.size(), 6000u / 200 - 2);
    EXPECT_LE(positions.size(), 6000u / 200 + 1);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(p.events->count(NPLAYER_APP_PREPARED), 1);
  }
}

// The next item is built 10 s before the current one ends, not before.
// The getters read only what the event thread published: no engine is asked on the app's
// thread, in any phase. A call's effect shows once it returns (pause, seek), and the
// position runs on in the clock's time from its last reading while the item plays.
TEST(PlaylistSequencing, GettersReadOnlyThePublishedSnapshot) {
  VirtualPlaylist p;
  p.world.scripts["pre0"].duration_ms = 2000;
  p.world.scripts[mainText()].duration_ms = 6000;
  ASSERT_TRUE(p.play(playlist({2})));
  auto read_all = [&p] {
    int v = 0;
    p.player.getDuration(&v);
    p.player.getCurrentPosition(&v);
    p.player.getBufferredPosition(&v);
    p.player.getVideoWidth(&v);
    p.player.getVideoHeight(&v);
    (void)p.player.isPlaying();
    (void)p.player.isPause();
    (void)p.player.isSeeking();
  };
  read_all();  // the ad
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_STARTED, 10000));
  p.run(1000);
  read_all();  // the main video
  int before = p.player.currentPosition();
  EXPECT_GT(before, 0);
  EXPECT_EQ(p.player.duration(), 6000);
  EXPECT_TRUE(p.player.isPlaying());
  p.world.step();  // time moves on; nothing handled yet
  EXPECT_EQ(p.player.currentPosition(), before + VirtualWorld::kStepMs);
  p.player.waitIdle();
  p.player.pause();
  EXPECT_FALSE(p.player.isPlaying());
  p.player.seekTo(4000);
  EXPECT_EQ(p.player.currentPosition(), 4000);
  p.player.waitIdle();
  EXPECT_TRUE(p.player.isPause());
  std::set<std::thread::id> readers;
  std::thread::id event_thread;
  {
    std::lock_guard<std::mutex> hold(p.world.mutex);
    readers = p.world.getter_threads;
    for (const VirtualWorld::Call& c : p.world.calls)
      if (c.what == "prepare") event_thread = c.thread;
  }
  EXPECT_EQ(readers, std::set<std::thread::id>{event_thread});
}

TEST(PlaylistSequencing, NextItemIsPreparedTenSecondsBeforeTheEnd) {
  VirtualPlaylist p;
  p.world.scripts["pre0"].duration_ms = 30000;
  ASSERT_TRUE(p.play(playlist({30, 2})));
  int64_t started = p.nowMs();
  while (p.world.built.size() < 2 && p.nowMs() - started < 30000) p.run(VirtualWorld::kStepMs);
  ASSERT_EQ(p.world.built.size(), 2u);
  EXPECT_EQ(p.world.built[1], "pre1");
  int64_t at = p.nowMs() - started;
  EXPECT_GE(at, 20000);
  EXPECT_LE(at, 21000);  // the next 1 s preload tick
}

// A post-roll ad added while the main video plays is preloaded and follows it.
TEST(PlaylistSequencing, PostAdAddedDuringTheMainVideoFollowsIt) {
  VirtualPlaylist p;
  p.world.scripts[mainText()].duration_ms = 6000;
  ASSERT_TRUE(p.play(playlist({2})));
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_STARTED, kPlayMs));
  ASSERT_EQ(p.player.addPostADUrl("post0"), 0);
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
  EXPECT_EQ(milestones(p.events), road(1, 1));
}

// While pre-roll ad i plays, the countdown holds the ads after it and its own rest, as the
// engine counts; the count is 0 once the main video plays.
TEST(PlaylistSequencing, CountdownCountsTheAdsStillToCome) {
  VirtualPlaylist p;
  for (int i = 0; i < 3; ++i) p.world.scripts["pre" + std::to_string(i)].duration_ms = 2000;
  ASSERT_TRUE(p.play(playlist({2, 2, 2})));
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_STARTED, kPlayMs));
  std::vector<std::vector<int>> per_ad(1);
  for (const auto& e : p.events->events()) {
    if (e.what == NPLAYER_APP_AD_COUNTDOWN) per_ad.back().push_back(e.arg1);
    if (e.what == NPLAYER_APP_AD_COMPLETED) per_ad.emplace_back();
  }
  per_ad.pop_back();
  // The engine's arithmetic at 0, 0.9 and 1.8 s of a 2 s ad: ads after it + rest in whole
  // seconds.
  EXPECT_EQ(per_ad, (std::vector<std::vector<int>>{{6, 5}, {4, 3}, {2, 1}}));
  EXPECT_EQ(p.player.overplusAdTimes(), 0);
}

// A main engine that never prepares: 1010 once; an ad engine: passed over once (1055,
// timed out), and the main video after it is the first item prepared.
TEST(PlaylistSequencing, PrepareTimeOuts) {
  {
    VirtualPlaylist p;
    p.world.scripts["main"].prepare_ms = -1;
    ASSERT_EQ(p.player.setDataSource("main"), 0);
    p.player.prepareAsync();
    p.run(9900);
    EXPECT_EQ(p.events->count(NPLAYER_APP_PREPARE_TIMEOUT), 0);
    p.run(200);
    EXPECT_EQ(p.events->count(NPLAYER_APP_PREPARE_TIMEOUT), 1);
    p.run(30000);
    EXPECT_EQ(milestones(p.events), (std::vector<RecordedEvent>{{NPLAYER_APP_PREPARE_TIMEOUT, 0, 0}}));
  }
  {
    VirtualPlaylist p;
    p.world.scripts["pre0"].prepare_ms = -1;
    ASSERT_EQ(p.player.setDataSource(playlist({2}).c_str()), 0);
    p.player.prepareAsync();
    p.run(4900);
    EXPECT_EQ(p.events->count(NPLAYER_APP_AD_SKIPPED), 0);
    ASSERT_TRUE(p.runUntil(NPLAYER_APP_PREPARED, 1000));
    EXPECT_EQ(p.player.overplusAdTimes(), 0);
    p.player.start();
    ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
    EXPECT_EQ(milestones(p.events), road(1, 0, {{0, NPLAYER_CAUSE_TIMED_OUT}}));
  }
}

// The position standing still for 21 s: 2004, and again every further 21 s; a paused
// player is not stalled.
TEST(PlaylistSequencing, StallIsReportedAfterTwentyOneStillSeconds) {
  {
    VirtualPlaylist p;
    p.world.scripts["main"].duration_ms = 600000;
    p.world.scripts["main"].stall_at_ms = 3000;
    ASSERT_TRUE(p.play("main"));
    p.run(3000 + 19500);
    EXPECT_EQ(p.events->count(NPLAYER_APP_STALLED), 0);
    p.run(3000);
    EXPECT_EQ(p.events->count(NPLAYER_APP_STALLED), 1);
    p.run(21000);
    EXPECT_EQ(p.events->count(NPLAYER_APP_STALLED), 2);
    p.player.reset();
    p.run(60000);
    EXPECT_EQ(p.events->count(NPLAYER_APP_STALLED), 2);  // a reset player reports none
  }
  {
    VirtualPlaylist p;
    p.world.scripts["main"].duration_ms = 600000;
    ASSERT_TRUE(p.play("main"));
    p.run(1000);
    p.player.pause();
    p.run(60000);
    EXPECT_EQ(p.events->count(NPLAYER_APP_STALLED), 0);
  }
}

// The app's pause holds whatever item plays, and its start plays that item on: a pre-roll
// ad, the main video and a post-roll ad alike, and the playlist then ends as it would have.
TEST(PlaylistSequencing, PauseAndStartInEachItemPlayOn) {
  struct Phase { const char* name; int wait_for; int count; } phases[] = {
      {"pre-roll ad", NPLAYER_APP_AD_STARTED, 1},
      {"main video", NPLAYER_APP_STARTED, 1},
      {"post-roll ad", NPLAYER_APP_AD_STARTED, 2},
  };
  constexpr int kPausedMs = 30000;  // far longer than any item: a held item cannot end
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.name);
    VirtualPlaylist p;
    ASSERT_EQ(p.player.addPostADUrl("post0"), 0);
    ASSERT_TRUE(p.play(playlist({2})));
    ASSERT_TRUE(p.runUntil(phase.wait_for, kPlayMs, phase.count));
    p.run(500);
    p.player.pause();
    const size_t told = milestones(p.events).size();
    p.run(kPausedMs);
    EXPECT_EQ(milestones(p.events).size(), told);
    p.player.start();
    ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
    EXPECT_EQ(milestones(p.events), road(1, 1));
  }
}

// A network source: buffering starts with little buffered ahead and ends once enough is,
// the buffered share is told as it changes, up to 100, and the download speed is told.
TEST(PlaylistSequencing, NetworkSourceReportsBufferingPercentAndSpeed) {
  VirtualPlaylist p;
  const std::string url = "http://127.0.0.1:1/main.mp4";  // never opened: a fake plays it
  p.world.scripts[url].duration_ms = 20000;
  p.world.scripts[url].low_buffer_until_ms = 3000;
  ASSERT_TRUE(p.play(url));
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
  std::vector<int> buffering, percents;
  for (const auto& e : p.events->events()) {
    if (e.what == NPLAYER_APP_BUFFERING_START || e.what == NPLAYER_APP_BUFFERING_END)
      buffering.push_back(e.what);
    if (e.what == NPLAYER_APP_BUFFERED_PERCENT) percents.push_back(e.arg1);
  }
  EXPECT_EQ(buffering, (std::vector<int>{NPLAYER_APP_BUFFERING_START, NPLAYER_APP_BUFFERING_END}));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  for (size_t i = 1; i < percents.size(); ++i) EXPECT_NE(percents[i], percents[i - 1]);
  EXPECT_GT(p.events->count(NPLAYER_APP_DOWNLOAD_SPEED), 0);
  // A local source reports none of these.
  VirtualPlaylist local;
  local.world.scripts["main"].low_buffer_until_ms = 3000;
  ASSERT_TRUE(local.play("main"));
  ASSERT_TRUE(local.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
  for (int what : {NPLAYER_APP_BUFFERED_PERCENT, NPLAYER_APP_DOWNLOAD_SPEED,
                   NPLAYER_APP_BUFFERING_START, NPLAYER_APP_BUFFERING_END})
    EXPECT_EQ(local.events->count(what), 0) << what;
}

// reset() and release() in each phase: nothing more of the old source is heard, the
// getters read as reset at once, and a new source plays in full.
TEST(PlaylistSequencing, ResetAndReleaseInEachPhase) {
  struct Phase { const char* name; int wait_for; int count; } phases[] = {
      {"preparing", -1, 0},
      {"pre-roll ad", NPLAYER_APP_AD_STARTED, 1},
      {"switching to the main video", NPLAYER_APP_AD_COMPLETED, 1},
      {"main video", NPLAYER_APP_STARTED, 1},
      {"post-roll ad", NPLAYER_APP_AD_STARTED, 2},
  };
  for (bool release : {false, true}) {
    for (const Phase& phase : phases) {
      SCOPED_TRACE(std::string(phase.name) + (release ? " release" : " reset"));
      auto p = std::make_unique<VirtualPlaylist>();
      p->world.scripts[mainText()].prepare_ms = 3000;  // still preparing at the switch
      ASSERT_EQ(p->player.addPostADUrl("post0"), 0);
      if (phase.wait_for < 0) {
        ASSERT_EQ(p->player.setDataSource(playlist({2}).c_str()), 0);
        p->player.prepareAsync();
        p->run(50);
      } else {
        ASSERT_TRUE(p->play(playlist({2})));
        ASSERT_TRUE(p->runUntil(phase.wait_for, kPlayMs, phase.count));
      }
      if (release) {
        p->player.release();
        EXPECT_EQ(p->player.phase(), -1);
        p.reset();  // goes down at once, whatever it was doing
        continue;
      }
      p->player.reset();
      EXPECT_EQ(p->player.phase(), -1);
      EXPECT_EQ(p->player.overplusAdTimes(), 0);
      int position = 0;
      p->player.getCurrentPosition(&position);
      EXPECT_EQ(position, 0);  // idle: as Android's player
      p->events->clear();
      p->run(30000);
      EXPECT_TRUE(p->events->events().empty()) << ::testing::PrintToString(p->events->events());
      ASSERT_TRUE(p->play(playlist({1})));
      ASSERT_TRUE(p->runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
      EXPECT_EQ(milestones(p->events), road(1, 0));  // the old post-roll ad is gone too
    }
  }
}

// The last pre-roll ad ends in the same instant as the main video becomes prepared: its
// completion is handled first, then the main engine's prepared event. The main video
// plays, once, and the playlist ends (issue: the main video was started, then released by
// its own prepared event; the player then waited forever, or skipped to the post-roll).
TEST(PlaylistSequencing, LastPreRollEndingAsTheMainVideoIsPreparedStillPlaysIt) {
  for (int post_ads : {0, 1}) {
    SCOPED_TRACE(post_ads);
    VirtualPlaylist p;
    if (post_ads) { ASSERT_EQ(p.player.addPostADUrl("post0"), 0); }
    p.world.scripts["pre0"].duration_ms = 2000;
    // Built at the first preload tick, 1 s into the ad, and prepared 1 s later: in the step
    // where the ad ends, after the ad's engine has sent its completion.
    p.world.scripts[mainText()].prepare_ms = 1000;
    p.world.scripts[mainText()].duration_ms = 6000;
    ASSERT_TRUE(p.play(playlist({2})));
    ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
    EXPECT_EQ(milestones(p.events), road(1, post_ads));
    int main_positions = p.events->count(NPLAYER_APP_POSITION);
    EXPECT_GE(main_positions, 6000 / 200 - 2);
    EXPECT_EQ(std::count(p.world.built.begin(), p.world.built.end(), mainText()), 1);
  }
}

// An ad that cannot be opened, prepared or played is passed over: 1055 with its index and
// cause, its seconds leave the countdown, and the next item plays. The main video's own
// failure stays the app's error, with the engine's cause.
TEST(PlaylistSequencing, BrokenAdsArePassedOver) {
  struct Case {
    const char* name;
    std::string broken;
    FakeScript script;
    int pre_ads, post_ads;
    Skips pre_skipped, post_skipped;
  } cases[] = {
      {"first pre-roll missing", "pre0", {100, NPLAYER_EVENT_OPEN_FAILED, 0}, 2, 0,
       {{0, NPLAYER_CAUSE_IO}}, {}},
      {"first pre-roll unsupported, with the engine's cause", "pre0",
       {100, NPLAYER_EVENT_PREPARE_FAILED, NPLAYER_CAUSE_MALFORMED}, 1, 0,
       {{0, NPLAYER_CAUSE_MALFORMED}}, {}},
      {"second pre-roll cannot be prepared", "pre1", {100, NPLAYER_EVENT_PREPARE_FAILED, 0}, 3,
       0, {{1, NPLAYER_CAUSE_UNSUPPORTED}}, {}},
      {"last pre-roll never prepares", "pre1", {-1}, 2, 0, {{1, NPLAYER_CAUSE_TIMED_OUT}}, {}},
      {"pre-roll fails to start", "pre1", {100, 0, NPLAYER_CAUSE_IO, 2000, true}, 2, 0,
       {{1, NPLAYER_CAUSE_IO}}, {}},
      {"post-roll missing", "post0", {100, NPLAYER_EVENT_OPEN_FAILED, 0}, 0, 1, {},
       {{0, NPLAYER_CAUSE_IO}}},
      {"first of two post-rolls missing", "post0", {100, NPLAYER_EVENT_OPEN_FAILED, 0}, 1, 2,
       {}, {{0, NPLAYER_CAUSE_IO}}},
      {"last post-roll never prepares", "post1", {-1}, 0, 2, {}, {{1, NPLAYER_CAUSE_TIMED_OUT}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualPlaylist p;
    p.world.scripts[c.broken] = c.script;
    for (int i = 0; i < c.post_ads; ++i)
      ASSERT_EQ(p.player.addPostADUrl(("post" + std::to_string(i)).c_str()), 0);
    std::string source = c.pre_ads ? playlist(std::vector<int>(c.pre_ads, 2)) : "main";
    ASSERT_TRUE(p.play(source));
    ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
    p.run(10000);  // nothing further
    EXPECT_EQ(milestones(p.events), road(c.pre_ads, c.post_ads, c.pre_skipped, c.post_skipped));
  }
  // A fault in the middle of playing an ad passes it over too.
  VirtualPlaylist p;
  p.world.scripts["pre0"].fail_at_ms = 500;
  ASSERT_TRUE(p.play(playlist({2, 2})));
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
  std::vector<RecordedEvent> expected{{NPLAYER_APP_PREPARED, 0, 0},
                                      {NPLAYER_APP_AD_STARTED, 0, 0},
                                      {NPLAYER_APP_AD_SKIPPED, 0, NPLAYER_CAUSE_IO},
                                      {NPLAYER_APP_AD_STARTED, 1, 0},
                                      {NPLAYER_APP_AD_COMPLETED, 1, 0},
                                      {NPLAYER_APP_STARTED, 0, 0},
                                      {NPLAYER_APP_MAIN_COMPLETED, 0, 0},
                                      {NPLAYER_APP_COMPLETED, 0, 0},
                                      {NPLAYER_APP_ALL_COMPLETED, 0, 0}};
  EXPECT_EQ(milestones(p.events), expected);
}

// Skipped ads' seconds leave the countdown: with the second of three 2 s ads missing, the
// first counts down from 2 + its own 2 s, not 4 + 2.
TEST(PlaylistSequencing, SkippedAdSecondsLeaveTheCountdown) {
  VirtualPlaylist p;
  p.world.scripts["pre1"] = {100, NPLAYER_EVENT_OPEN_FAILED, 0};
  ASSERT_TRUE(p.play(playlist({2, 2, 2})));
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_STARTED, kPlayMs));
  std::vector<int> values;
  for (const auto& e : p.events->events())
    if (e.what == NPLAYER_APP_AD_COUNTDOWN || e.what == NPLAYER_APP_AD_SKIPPED)
      values.push_back(e.what == NPLAYER_APP_AD_SKIPPED ? e.arg2 : e.arg1);
  // Ad 0 counts 4 s of ads after it while ad 1 is still to come; once ad 1 is passed over
  // at the switch (it could not be opened), ad 2 counts only itself.
  EXPECT_EQ(values, (std::vector<int>{6, 5, NPLAYER_CAUSE_IO, 2, 1}));
}

// The main video that cannot be opened is the app's error, with the engine's cause; no ad
// is passed over for it.
TEST(PlaylistSequencing, MainVideoFailureStaysAnError) {
  VirtualPlaylist p;
  p.world.scripts["main"] = {100, NPLAYER_EVENT_OPEN_FAILED, NPLAYER_CAUSE_IO};
  ASSERT_EQ(p.player.setDataSource("main"), 0);
  p.player.prepareAsync();
  p.run(1000);
  EXPECT_EQ(milestones(p.events),
            (std::vector<RecordedEvent>{{NPLAYER_APP_OPEN_FAILED, 0, NPLAYER_CAUSE_IO}}));
}

}  // namespace
