// Ad tracking and skippable ads: the milestones of every ad played (impression, quartiles,
// complete) as its heard position passes them, a pause holding them, the skip offset and
// the viewer's skip, on fake engines in virtual time; and the tracking rules of one ad
// (AdProgress) as a table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AdProgress.h"
#include "VirtualPlaylist.h"

namespace {

// A playlist of pre-roll ads "pre0", "pre1", ... with the given EXTINF values before "main".
std::string playlist(const std::vector<std::string>& values) {
  std::string text = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n";
  for (size_t i = 0; i < values.size(); ++i)
    text += "#EXTINF:" + values[i] + "\npre" + std::to_string(i) + "\n";
  return text + "#EXTINF:6\nmain\n";
}

struct Stamped {
  RecordedEvent e;
  int64_t at_ms;
};

// The player on fake engines whose ads are 4 s long, its events stamped with the virtual
// time of the step they came in.
struct Tracked {
  static constexpr int kAdMs = 4000;
  VirtualPlaylist p;
  std::vector<Stamped> log;

  explicit Tracked(int ads) {
    for (int i = 0; i < ads; ++i) p.world.scripts["pre" + std::to_string(i)].duration_ms = kAdMs;
  }
  void stamp() {
    std::vector<RecordedEvent> all = p.events->events();
    int64_t now = p.nowMs();
    for (size_t i = log.size(); i < all.size(); ++i) log.push_back({all[i], now});
  }
  bool play(const std::string& source) {
    bool ok = p.play(source);
    stamp();
    return ok;
  }
  // Steps until `done` holds, at most max_ms of virtual time.
  template <class Done>
  bool runUntil(Done done, int max_ms = 60000) {
    p.player.waitIdle();  // the app's calls so far take effect before time moves on
    for (int t = 0; t < max_ms && !done(); t += VirtualWorld::kStepMs) {
      p.world.step();
      p.player.waitIdle();
      stamp();
    }
    return done();
  }
  bool runUntilEvent(int what, int arg1, int arg2, int max_ms = 60000) {
    return runUntil([&] { return find(what, arg1, arg2) >= 0; }, max_ms);
  }
  void run(int ms) {
    runUntil([] { return false; }, ms);
  }
  int find(int what, int arg1, int arg2) const {
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i].e == RecordedEvent{what, arg1, arg2}) return static_cast<int>(i);
    return -1;
  }
  int64_t at(int what, int arg1, int arg2) const {
    int i = find(what, arg1, arg2);
    return i < 0 ? -1 : log[static_cast<size_t>(i)].at_ms;
  }
  // The ad events of ad `index` (start, tracking, skip, end) in order.
  std::vector<RecordedEvent> adEvents(int index) const {
    std::vector<RecordedEvent> out;
    for (const Stamped& s : log)
      if (s.e.arg1 == index &&
          (s.e.what == NPLAYER_APP_AD_STARTED || s.e.what == NPLAYER_APP_AD_PROGRESS ||
           s.e.what == NPLAYER_APP_AD_SKIPPABLE || s.e.what == NPLAYER_APP_AD_VIEWER_SKIPPED ||
           s.e.what == NPLAYER_APP_AD_COMPLETED || s.e.what == NPLAYER_APP_AD_SKIPPED))
        out.push_back(s.e);
    return out;
  }
};

std::vector<RecordedEvent> playedThrough(int index) {
  std::vector<RecordedEvent> out{{NPLAYER_APP_AD_STARTED, index, 0}};
  for (int m = NPLAYER_AD_MILESTONE_IMPRESSION; m <= NPLAYER_AD_MILESTONE_COMPLETE; ++m)
    out.push_back({NPLAYER_APP_AD_PROGRESS, index, m});
  out.push_back({NPLAYER_APP_AD_COMPLETED, index, 0});
  return out;
}

// A milestone lands within a tracking period (and a step) of being heard.
constexpr int64_t kEarlyMs = 60;
constexpr int64_t kLateMs = 250;

TEST(AdTracking, TwoPreRollsGiveEveryMilestoneInOrderAsTheyAreHeard) {
  Tracked t(2);
  ASSERT_TRUE(t.play(playlist({"4,PRE_AD", "4,PRE_AD"})));
  ASSERT_TRUE(t.runUntilEvent(NPLAYER_APP_ALL_COMPLETED, 0, 0));
  for (int ad = 0; ad < 2; ++ad) {
    SCOPED_TRACE(ad);
    EXPECT_EQ(t.adEvents(ad), playedThrough(ad));
    int64_t impression = t.at(NPLAYER_APP_AD_PROGRESS, ad, NPLAYER_AD_MILESTONE_IMPRESSION);
    for (int q = NPLAYER_AD_MILESTONE_FIRST_QUARTILE; q <= NPLAYER_AD_MILESTONE_COMPLETE; ++q) {
      int64_t after = t.at(NPLAYER_APP_AD_PROGRESS, ad, q) - impression;
      EXPECT_GE(after, q * Tracked::kAdMs / 4 - kEarlyMs) << "milestone " << q;
      EXPECT_LE(after, q * Tracked::kAdMs / 4 + kLateMs) << "milestone " << q;
    }
  }
  // All of the first ad's before any of the second's.
  EXPECT_LT(t.find(NPLAYER_APP_AD_COMPLETED, 0, 0), t.find(NPLAYER_APP_AD_STARTED, 1, 0));
  EXPECT_EQ(t.p.events->count(NPLAYER_APP_AD_SKIPPABLE), 0);  // no offset set
}

TEST(AdTracking, APauseHoldsTheMilestones) {
  constexpr int kPauseMs = 2000;
  Tracked t(2);
  ASSERT_TRUE(t.play(playlist({"4,PRE_AD", "4,PRE_AD"})));
  ASSERT_TRUE(t.runUntilEvent(NPLAYER_APP_AD_PROGRESS, 0, NPLAYER_AD_MILESTONE_FIRST_QUARTILE));
  int64_t impression = t.at(NPLAYER_APP_AD_PROGRESS, 0, NPLAYER_AD_MILESTONE_IMPRESSION);
  t.run(400);
  t.p.player.pause();
  size_t before = t.log.size();
  t.run(kPauseMs);
  for (size_t i = before; i < t.log.size(); ++i)
    EXPECT_NE(t.log[i].e.what, NPLAYER_APP_AD_PROGRESS) << "during the pause";
  t.p.player.start();
  ASSERT_TRUE(t.runUntilEvent(NPLAYER_APP_AD_COMPLETED, 0, 0));
  EXPECT_EQ(t.adEvents(0), playedThrough(0));
  for (int q = NPLAYER_AD_MILESTONE_MIDPOINT; q <= NPLAYER_AD_MILESTONE_COMPLETE; ++q) {
    int64_t after = t.at(NPLAYER_APP_AD_PROGRESS, 0, q) - impression;
    EXPECT_GE(after, q * Tracked::kAdMs / 4 + kPauseMs - kEarlyMs) << "milestone " << q;
    EXPECT_LE(after, q * Tracked::kAdMs / 4 + kPauseMs + kLateMs) << "milestone " << q;
  }
}

TEST(AdTracking, ASkippedAdEndsAtOnceAndTheNextStarts) {
  Tracked t(2);
  EXPECT_FALSE(t.p.player.skipAd());  // nothing plays
  t.p.player.setAdSkipOffset(1000);
  ASSERT_TRUE(t.play(playlist({"4,PRE_AD", "4,PRE_AD"})));
  ASSERT_TRUE(t.runUntilEvent(NPLAYER_APP_AD_PROGRESS, 0, NPLAYER_AD_MILESTONE_IMPRESSION));
  int64_t impression = t.at(NPLAYER_APP_AD_PROGRESS, 0, NPLAYER_AD_MILESTONE_IMPRESSION);
  t.run(500);
  size_t before = t.log.size();
  EXPECT_FALSE(t.p.player.skipAd()) << "before the offset";
  t.p.player.waitIdle();
  t.stamp();
  EXPECT_EQ(t.log.size(), before) << "a refused skip changes nothing";
  ASSERT_TRUE(t.runUntil([&] { return t.p.nowMs() - impression >= 1500; }));
  int64_t skippable = t.at(NPLAYER_APP_AD_SKIPPABLE, 0, 1000);
  ASSERT_GE(skippable, 0);
  EXPECT_GE(skippable - impression, 1000 - kEarlyMs);
  EXPECT_LE(skippable - impression, 1000 + kLateMs);
  ASSERT_TRUE(t.p.player.skipAd());
  EXPECT_FALSE(t.p.player.skipAd()) << "taken already";
  t.p.player.waitIdle();
  t.stamp();
  int64_t skipped = t.at(NPLAYER_APP_AD_VIEWER_SKIPPED, 0, 0);
  ASSERT_GE(skipped, 0);
  // The second ad starts in the same step, and the countdown drops the first one's rest.
  EXPECT_EQ(t.at(NPLAYER_APP_AD_STARTED, 1, 0), skipped);
  int skip_at = t.find(NPLAYER_APP_AD_VIEWER_SKIPPED, 0, 0);
  EXPECT_EQ(t.log[static_cast<size_t>(skip_at) + 1].e,
            (RecordedEvent{NPLAYER_APP_AD_COUNTDOWN, Tracked::kAdMs / 1000, 0}));
  ASSERT_TRUE(t.runUntilEvent(NPLAYER_APP_ALL_COMPLETED, 0, 0));
  std::vector<RecordedEvent> first{{NPLAYER_APP_AD_STARTED, 0, 0},
                                   {NPLAYER_APP_AD_PROGRESS, 0, NPLAYER_AD_MILESTONE_IMPRESSION},
                                   {NPLAYER_APP_AD_PROGRESS, 0, NPLAYER_AD_MILESTONE_FIRST_QUARTILE},
                                   {NPLAYER_APP_AD_SKIPPABLE, 0, 1000},
                                   {NPLAYER_APP_AD_VIEWER_SKIPPED, 0, 0}};
  EXPECT_EQ(t.adEvents(0), first);
  // The offset holds for every ad: the second one becomes skippable too, and plays out.
  std::vector<RecordedEvent> second = playedThrough(1);
  second.insert(second.begin() + 3, {NPLAYER_APP_AD_SKIPPABLE, 1, 1000});
  EXPECT_EQ(t.adEvents(1), second);
  EXPECT_FALSE(t.p.player.skipAd()) << "the main video is no ad";
}

// An app that skips as soon as it hears the ad is skippable, from its listener, finds it so.
TEST(AdTracking, ASkipFromTheSkippableEventIsTakenUp) {
  struct SkipAtOnce : NPlayerListener {
    VantoPlayer* player = nullptr;
    RecordingListener* record = nullptr;
    int result = -1;  // event thread only
    void notify(int what, int arg1, int arg2) override {
      record->notify(what, arg1, arg2);
      if (what == NPLAYER_APP_AD_SKIPPABLE && arg1 == 0) result = player->skipAd() ? 1 : 0;
    }
  };
  Tracked t(2);
  auto* listener = new SkipAtOnce;  // owned by the player
  listener->player = &t.p.player;
  listener->record = t.p.events;
  t.p.player.setListener(listener);
  t.p.player.setAdSkipOffset(1000);
  ASSERT_TRUE(t.play(playlist({"4,PRE_AD", "4,PRE_AD"})));
  ASSERT_TRUE(t.runUntilEvent(NPLAYER_APP_AD_STARTED, 1, 0));
  t.p.player.waitIdle();
  EXPECT_EQ(listener->result, 1);
  EXPECT_GE(t.find(NPLAYER_APP_AD_VIEWER_SKIPPED, 0, 0), 0);
  EXPECT_LT(t.find(NPLAYER_APP_AD_VIEWER_SKIPPED, 0, 0), t.find(NPLAYER_APP_AD_STARTED, 1, 0));
}

// The entry's SKIP= wins over the app's offset, SKIP=0 included.
TEST(AdTracking, AnEntrysSkipOffsetWins) {
  struct Case { const char* value; int app_ms; int skippable_ms; } cases[] = {
      {"4,PRE_AD,SKIP=2", 1000, 2000},
      {"4,PRE_AD,SKIP=0", 1000, -1},
      {"4,PRE_AD", 1000, 1000},
      {"4,PRE_AD,SKIP=1.5", 0, 1500},
      {"4,PRE_AD", 0, -1},
      {"4,PRE_AD,SKIP=9", 0, -1},  // never within the ad
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Tracked t(1);
    t.p.player.setAdSkipOffset(c.app_ms);
    ASSERT_TRUE(t.play(playlist({c.value})));
    ASSERT_TRUE(t.runUntilEvent(NPLAYER_APP_AD_COMPLETED, 0, 0));
    int found = -1;
    for (const Stamped& s : t.log)
      if (s.e.what == NPLAYER_APP_AD_SKIPPABLE) found = s.e.arg2;
    EXPECT_EQ(found, c.skippable_ms);
  }
}

// Every ad played is tracked, whichever break it is in; one that cannot play gets none.
TEST(AdTracking, EveryAdPlayedIsTrackedAndAFailedOneIsNot) {
  Tracked t(2);
  t.p.world.scripts["pre0"].open_error = NPLAYER_EVENT_OPEN_FAILED;
  t.p.world.scripts["post"].duration_ms = Tracked::kAdMs;
  ASSERT_EQ(t.p.player.addPostADUrl("post"), 0);
  ASSERT_TRUE(t.play(playlist({"4,PRE_AD", "4,PRE_AD"})));
  ASSERT_TRUE(t.runUntilEvent(NPLAYER_APP_ALL_COMPLETED, 0, 0));
  std::vector<RecordedEvent> pre, post;
  bool after_main = false;
  for (const Stamped& s : t.log) {
    if (s.e.what == NPLAYER_APP_MAIN_COMPLETED) after_main = true;
    if (s.e.what == NPLAYER_APP_AD_PROGRESS || s.e.what == NPLAYER_APP_AD_STARTED ||
        s.e.what == NPLAYER_APP_AD_COMPLETED || s.e.what == NPLAYER_APP_AD_SKIPPED)
      (after_main ? post : pre).push_back(s.e);
  }
  std::vector<RecordedEvent> expected_pre{{NPLAYER_APP_AD_SKIPPED, 0, NPLAYER_CAUSE_IO}};
  for (const RecordedEvent& e : playedThrough(1)) expected_pre.push_back(e);
  EXPECT_EQ(pre, expected_pre);
  EXPECT_EQ(post, playedThrough(0));
}

// ---- One ad's rules ----

using Events = AdProgress::Events;

Events progress(int index, std::initializer_list<int> milestones) {
  Events out;
  for (int m : milestones) out.push_back({NPLAYER_APP_AD_PROGRESS, index, m});
  return out;
}

TEST(AdProgress, MilestonesComeOnceInOrderWhateverTheInputsOrder) {
  struct Step { char what; int ms; };  // s started, p presented, h heard, c completed
  struct Case { const char* name; int duration_ms; std::vector<Step> steps; Events expected; } cases[] = {
      {"as played", 4000, {{'s', 0}, {'p', 0}, {'h', 1000}, {'h', 2500}, {'h', 3100}, {'c', 0}},
       progress(2, {0, 1, 2, 3, 4})},
      {"picture before the start is told", 4000, {{'p', 0}, {'h', 1200}, {'s', 0}},
       progress(2, {0, 1})},
      {"nothing before the picture", 4000, {{'s', 0}, {'h', 3500}}, {}},
      {"a jump passes several", 4000, {{'s', 0}, {'p', 0}, {'h', 3000}}, progress(2, {0, 1, 2, 3})},
      {"heard going back gives nothing again", 4000,
       {{'s', 0}, {'p', 0}, {'h', 2000}, {'h', 500}, {'h', 2100}}, progress(2, {0, 1, 2})},
      {"nothing heard holds", 4000, {{'s', 0}, {'p', 0}, {'h', -1}}, progress(2, {0})},
      {"the end gives what is missing", 4000, {{'s', 0}, {'c', 0}}, progress(2, {0, 1, 2, 3, 4})},
      {"unknown duration: quartiles at the end", 0,
       {{'s', 0}, {'p', 0}, {'h', 90000}, {'c', 0}}, progress(2, {0, 1, 2, 3, 4})},
      {"nothing after the end", 4000, {{'s', 0}, {'c', 0}, {'p', 0}, {'h', 4000}, {'c', 0}},
       progress(2, {0, 1, 2, 3, 4})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdProgress ad;
    ad.begin(2, c.duration_ms, 0);
    Events out;
    for (const Step& s : c.steps) {
      if (s.what == 's') ad.started(&out);
      if (s.what == 'p') ad.presented(&out);
      if (s.what == 'h') ad.heard(s.ms, &out);
      if (s.what == 'c') ad.completed(&out);
    }
    EXPECT_EQ(out, c.expected);
  }
}

TEST(AdProgress, SkipOnlyOnceTheOffsetIsHeard) {
  AdProgress ad;
  Events out;
  EXPECT_FALSE(ad.skip(&out)) << "nothing tracked";
  ad.begin(0, 4000, 1000);
  ad.started(&out);
  ad.presented(&out);
  ad.heard(999, &out);
  EXPECT_FALSE(ad.skippable());
  EXPECT_FALSE(ad.skip(&out));
  ad.heard(1000, &out);
  EXPECT_TRUE(ad.skippable());
  ad.heard(1500, &out);
  ASSERT_TRUE(ad.skip(&out));
  ad.heard(4000, &out);
  ad.completed(&out);
  EXPECT_FALSE(ad.skip(&out));
  Events expected = progress(0, {0, 1});
  expected.push_back({NPLAYER_APP_AD_SKIPPABLE, 0, 1000});
  expected.push_back({NPLAYER_APP_AD_VIEWER_SKIPPED, 0, 0});
  EXPECT_EQ(out, expected);
}

}  // namespace
