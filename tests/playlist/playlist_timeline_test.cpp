// The timeline and the one advance over it as tables: where a playlist's mid-roll entries
// stand on the main video's time, which break a position or a seek target leads into, the
// countdown of a break, breaks resolved later, and for each position the item after it,
// the preload decision and the switch decision.
#include <gtest/gtest.h>

#include <climits>

#include <string>
#include <vector>

#include "ParsesList.h"
#include "PlaylistAdvance.h"
#include "PlaylistTimeline.h"

// Found by the test macros beside the types (the global namespace).
std::ostream& operator<<(std::ostream& out, const TimelineBreak& b) {
  // Printed as url/seconds/skip in ms, so the break at 10 s of road() reads "{at 10000: m0/4/-1
  // m1/5/-1}". State and resolved are left out: two breaks that differ only there look alike in a
  // failure message.
  out << "{at " << b.cue_ms << ":";
  for (const TimelineAd& ad : b.ads) out << " " << ad.url << "/" << ad.duration_s << "/" << ad.skip_ms;
  return out << "}";
}
std::ostream& operator<<(std::ostream& out, const PlaylistPosition& p) {
  // Indexed by the numeric value of the item, so the names must stand in the order of the
  // enumerators; a fourth enumerator would read past the end of the array.
  const char* items[] = {"none", "ad", "main"};
  return out << "{" << items[static_cast<int>(p.item)] << " " << p.break_index << " " << p.ad << "}";
}

namespace {

// Starts every list parsed here and is also part of the expected text where the remaining main
// entries are compared, so both sides change together.
const std::string kHead = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n";

// The value is put in verbatim, which lets it carry the kind and options after the duration:
// entry("7,MID_AD,SKIP=2", "m1") gives "#EXTINF:7,MID_AD,SKIP=2", then "m1", each on its own line.
std::string entry(const std::string& value, const std::string& url) {
  return "#EXTINF:" + value + "\n" + url + "\n";
}

// The three vectors run in parallel and the count of urls drives the loop, so durations (in
// seconds) and skip_ms must be at least as long; they are indexed without a check. A skip of -1 is
// what an entry without SKIP is expected to parse to.
TimelineBreak at(int64_t ms, std::vector<std::string> urls, std::vector<int> durations,
                 std::vector<int> skip_ms) {
  TimelineBreak b;
  b.cue_ms = ms;
  for (size_t i = 0; i < urls.size(); ++i) {
    TimelineAd ad;
    ad.url = urls[i];
    ad.duration_s = durations[i];
    ad.skip_ms = skip_ms[i];
    b.ads.push_back(ad);
  }
  return b;
}

// The urls begin again at ad0 on each call, so ads from two calls can share a url. Tests that mix
// several calls therefore tell the ads apart by their durations.
std::vector<TimelineAd> ads(std::vector<int> seconds) {
  std::vector<TimelineAd> out;
  for (size_t i = 0; i < seconds.size(); ++i) {
    TimelineAd ad;
    ad.url = "ad" + std::to_string(i);
    ad.duration_s = seconds[i];
    out.push_back(ad);
  }
  return out;
}

// Two pre-roll ads (2 and 3 s), mid-roll breaks of two ads at 10 s and one at 20 s, and
// `post` post-roll ads: breaks 0 pre, 1 and 2 mid, 3 post.
PlaylistTimeline road(int post = 1) {
  PlaylistSource source;
  source.main_url = "main";
  source.pre_ads = ads({2, 3});
  // The cues are in milliseconds and the ad lengths in seconds. The lengths all differ, so a sum
  // such as 4 + 5 = 9 shows which ads were counted.
  source.mid_breaks = {at(10000, {"m0", "m1"}, {4, 5}, {-1, -1}), at(20000, {"n0"}, {6}, {-1})};
  for (int i = 0; i < post; ++i) source.post_urls.push_back("post" + std::to_string(i));
  source.mid_rolls = true;
  // Comes back as the timeline's generation().
  source.serial = 7;
  return PlaylistTimeline(source);
}

// A cue is the sum of the main segments before the break, in milliseconds, ads adding nothing:
// segments of 2.5 s and 4 s put the cues at 2500 and 6500. Breaks with the same sum merge, which
// is why a segment of length 0 does not part them, and a break needs main segments on both sides
// to exist at all.
TEST(PlaylistTimeline, BreaksStandWhereTheirEntriesStandAmongTheMainVideos) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<TimelineBreak> breaks;
  } cases[] = {
      {"one between two segments",
       entry("10", "s1") + entry("5,MID_AD", "m0") + entry("10", "s2"),
       {at(10000, {"m0"}, {5}, {-1})}},
      {"entries in a row are one break, with their skip offsets",
       entry("10", "s1") + entry("5,MID_AD", "m0") + entry("7,MID_AD,SKIP=2", "m1") +
           entry("10", "s2"),
       {at(10000, {"m0", "m1"}, {5, 7}, {-1, 2000})}},
      {"two breaks at the sums of the segments before them",
       entry("2.5", "s1") + entry("5,MID_AD", "m0") + entry("4", "s2") + entry("3,MID_AD", "m1") +
           entry("1", "s3"),
       {at(2500, {"m0"}, {5}, {-1}), at(6500, {"m1"}, {3}, {-1})}},
      {"ads of other kinds between them do not part a break, nor add time",
       entry("10", "s1") + entry("5,MID_AD", "m0") + entry("8,POST_AD", "p0") +
           entry("5,MID_AD", "m1") + entry("10", "s2"),
       {at(10000, {"m0", "m1"}, {5, 5}, {-1, -1})}},
      {"a segment of no length between two breaks joins them",
       entry("10", "s1") + entry("5,MID_AD", "m0") + entry("0", "s2") + entry("5,MID_AD", "m1") +
           entry("4", "s3"),
       {at(10000, {"m0", "m1"}, {5, 5}, {-1, -1})}},
      {"before the first segment or after the last: no cue",
       entry("5,MID_AD", "early") + entry("10", "s1") + entry("5,MID_AD", "late"), {}},
      {"a single main entry has nothing on either side", entry("5,MID_AD", "m0") + entry("10", "s1"),
       {}},
      {"no mid-roll entry", entry("3,PRE_AD", "pre") + entry("10", "s1") + entry("10", "s2"), {}},
      {"a title after the duration, as HLS writes it",
       entry("4.000,segment one", "s1") + entry("5,MID_AD", "m0") + entry("4,two", "s2"),
       {at(4000, {"m0"}, {5}, {-1})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParsesList list(kHead + c.body);
    // Parsing has to come first, since midRolls() works on the parsed list. A failure here returns
    // from the test body, so the rows after it are not tried.
    ASSERT_TRUE(list.parses());
    EXPECT_EQ(PlaylistTimeline::midRolls(list), c.breaks);
  }
}

// Twelve entries in a row, m0 to m11, form one break because no main segment parts them. The first
// ten stay in their order and m10 and m11 are dropped.
TEST(PlaylistTimeline, ABreakKeepsAtMostTheMostAds) {
  std::string body = entry("10", "s1");
  for (int i = 0; i < 12; ++i) body += entry("1,MID_AD", "m" + std::to_string(i));
  body += entry("10", "s2");
  ParsesList list(kHead + body);
  ASSERT_TRUE(list.parses());
  std::vector<TimelineBreak> breaks = PlaylistTimeline::midRolls(list);
  ASSERT_EQ(breaks.size(), 1u);
  EXPECT_EQ(breaks[0].ads.size(), 10u);
  EXPECT_EQ(breaks[0].ads.back().url, "m9");
  // The main video keeps its entries, and loses the mid-roll ones, as before.
  EXPECT_EQ(list.text_, kHead + entry("10", "s1") + entry("10", "s2"));
}


TEST(PlaylistTimeline, BreaksInPlayingOrderAndTheirCountdown) {
  // Both post-roll ads share one break, so the size is 4: the pre-roll, two mid-rolls and the
  // post-roll.
  PlaylistTimeline t = road(2);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t.preRoll(), 0);
  EXPECT_EQ(t.postRoll(), 3);
  EXPECT_EQ(t.at(3).ads.size(), 2u);
  EXPECT_EQ(t.generation(), 7u);
  // The listed ads of 2 and 3 s, none of them started yet.
  EXPECT_EQ(t.secondsToCome(0), 5);
  t.at(0).ads[0].state = AdState::kPlaying;
  EXPECT_EQ(t.secondsToCome(0), 3);  // the ad playing counts no more
  t.at(0).ads[1].state = AdState::kFailed;
  EXPECT_EQ(t.secondsToCome(0), 0);  // nor one passed over
  EXPECT_EQ(t.secondsToCome(1), 9);
  EXPECT_EQ(t.secondsToCome(3), 0);  // post-roll ads are never counted
  // road(2) already put two ads in the post-roll break, so these eight fill it to ten and the next
  // one is refused.
  for (int i = 2; i < 10; ++i) EXPECT_TRUE(t.addPostRoll("p"));
  EXPECT_FALSE(t.addPostRoll("one too many"));
  // A timeline made without a source has nothing to add to, so even the first post-roll ad is
  // refused.
  PlaylistTimeline none;
  EXPECT_FALSE(none.addPostRoll("no source"));
}

TEST(PlaylistTimeline, DueMidRollIsTheLastNotDoneThatThePositionReached) {
  PlaylistSource source;
  // There are no pre-roll ads, so the mid-rolls have the indices 0, 1 and 2 here, unlike in
  // road(), where they begin at 1.
  source.mid_breaks = {at(10000, {"a"}, {1}, {-1}), at(20000, {"b"}, {1}, {-1}), at(30000, {"c"}, {1}, {-1})};
  struct Case {
    const char* name;
    int done;  // mid-rolls done before it: the first `done` of them
    int64_t position;
    int due;   // the break's index on the timeline (the first mid-roll is 0), or -1
  } cases[] = {
      {"before the first cue", 0, 9999, -1},
      {"at the first cue", 0, 10000, 0},
      {"played on a little past it", 0, 10040, 0},
      {"a seek past two cues plays the second", 0, 25000, 1},
      {"a seek past all plays the last", 0, 99999, 2},
      {"the first played: before the second", 1, 15000, -1},
      {"the first played: a seek back before it plays nothing", 1, 5000, -1},
      {"the first played: a seek past the third", 1, 30000, 2},
      {"all played", 3, 99999, -1},
  };
  for (const Case& c : cases) {
    PlaylistTimeline t(source);
    // Takes the index of the last break to pass and passes those before it too: done = 3 passes 0,
    // 1 and 2 through index 2. With done = 0 there is no such index, hence the condition.
    if (c.done > 0) t.passMidRolls(c.done - 1, true);
    // Of the breaks reached and not done, the latest wins: 25000 is past the cues at 10000 and
    // 20000 and gives 1, not 0. nextMidRoll() ignores the position and gives the first one not
    // done.
    EXPECT_EQ(t.dueMidRoll(c.position), c.due) << c.name;
    EXPECT_EQ(t.nextMidRoll(), c.done < 3 ? c.done : -1) << c.name;
  }
}

TEST(PlaylistTimeline, BreaksResolvedLaterTakeTheirPlaceAndTheirAnswer) {
  PlaylistTimeline t = road();
  // The value returned is an id that stays with the break, not its index. Later insertions move
  // indices, so indexOf() is asked for the current place.
  unsigned mid = t.addUnresolved(BreakKind::kMidRoll, 15000);
  unsigned post = t.addUnresolved(BreakKind::kPostRoll, 0);
  ASSERT_EQ(t.size(), 6u);
  // The order is now pre-roll, 10 s, 15 s, 20 s, the unresolved post-roll, the app's post-roll,
  // which makes the six.
  EXPECT_EQ(t.indexOf(mid), 2);  // between the cues at 10 and 20 s
  EXPECT_EQ(t.indexOf(post), 4);  // before the app's own post-roll ads
  EXPECT_FALSE(t.at(2).resolved);
  EXPECT_TRUE(t.resolve(mid, ads({7, 8})));
  EXPECT_FALSE(t.resolve(mid, ads({1})));  // answered once
  EXPECT_FALSE(t.resolve(12345, ads({1})));
  // 7 + 8: the refused second answer left the first one's ads in place.
  EXPECT_EQ(t.secondsToCome(2), 15);
  // An empty answer is still an answer: it is accepted, and the break stays on the timeline
  // without ads, so the indices after it do not move.
  EXPECT_TRUE(t.resolve(post, {}));  // a failure: no ads
  EXPECT_TRUE(t.at(4).ads.empty());
}

// The ad tag's pre-roll is the playlist's pre-roll break, its answer's ads before the listed
// ones; an entry that is an ad server's document gives way to its ads; both within the most
// a break holds.
TEST(PlaylistTimeline, AnswersGoBeforeTheListedAdsAndAnEntryGivesWayToItsAds) {
  PlaylistTimeline t = road();  // its pre-roll lists 2 s and 3 s
  // No second pre-roll break is made; the request attaches to break 0, which counts as unresolved
  // until the answer comes although it already lists ads. The 7 is the source key and has nothing
  // to do with the serial.
  unsigned pre = t.addUnresolved(BreakKind::kPreRoll, 0, 7);
  EXPECT_EQ(t.indexOf(pre), 0);
  EXPECT_EQ(t.at(0).source_key, 7u);
  EXPECT_FALSE(t.at(0).resolved);
  EXPECT_TRUE(t.resolve(pre, ads({5})));
  EXPECT_EQ(t.secondsToCome(0), 10);  // 5, then the listed 2 and 3
  EXPECT_TRUE(t.replaceAd(pre, 1, ads({4, 6})));  // the listed 2 s stands for 4 and 6
  // Durations identify the ads, as each call of ads() names its first one ad0. Replacing index 1
  // of 5, 2, 3 with 4, 6 gives 5, 4, 6, 3.
  std::vector<int> seconds;
  for (const TimelineAd& ad : t.at(0).ads) seconds.push_back(ad.duration_s);
  EXPECT_EQ(seconds, (std::vector<int>{5, 4, 6, 3}));
  // The break holds four ads, so index 9 names none and the replacement is refused.
  EXPECT_FALSE(t.replaceAd(pre, 9, ads({1})));
  // One of four ads gives way to ten, which would make 13; the break is cut to the most it may
  // hold.
  EXPECT_TRUE(t.replaceAd(pre, 0, ads({1, 1, 1, 1, 1, 1, 1, 1, 1, 1})));
  EXPECT_EQ(t.at(0).ads.size(), PlaylistTimeline::kMaxAds);
  // entryUrl() undoes entrySource() and returns a url that was not wrapped unchanged, so it can be
  // applied to either.
  EXPECT_EQ(ParsesList::entryUrl(ParsesList::entrySource("http://a/b.xml")), "http://a/b.xml");
  EXPECT_EQ(ParsesList::entryUrl("http://a/b.xml"), "http://a/b.xml");
}

using P = PlaylistPosition;

TEST(PlaylistAdvance, TheItemAfterEachPosition) {
  PlaylistTimeline t = road();
  PlaylistTimeline no_post = road(0);
  PlaylistTimeline past_mids = road();
  // Index 2 is the 20 s break, as the pre-roll has index 0, so both mid-rolls are done and the
  // main video leads to the post-roll.
  past_mids.passMidRolls(2, true);
  PlaylistTimeline waiting = road();
  // The cue at 5 s comes before those at 10 and 20 s, so the unresolved break takes index 1 and
  // moves the others up by one. It has no ads yet, but its first ad is still named as the
  // successor.
  unsigned later = waiting.addUnresolved(BreakKind::kMidRoll, 5000);
  (void)later;
  PlaylistTimeline two_posts = road();
  // The inner call runs first and yields the id to answer. The ad source's break then stands at
  // index 3 and the app's moves to 4, so the advance has to step from one post-roll break into
  // another.
  two_posts.resolve(two_posts.addUnresolved(BreakKind::kPostRoll, -1), ads({2}));  // an ad source's, before the app's
  struct Case {
    const char* name;
    const PlaylistTimeline* timeline;
    PlaylistPosition at;
    // The main video's length in milliseconds, 0 while unknown. A known length rules out later
    // cues: 9000 excludes the one at 10000, so the post-roll follows; 0 excludes none.
    int main_ms;
    PlaylistPosition next;
  } cases[] = {
      {"nothing after nothing", &t, P::none(), 0, P::none()},
      {"the first pre-roll ad's successor", &t, P::adAt(0, 0), 0, P::adAt(0, 1)},
      {"after the pre-roll break: the main video", &t, P::adAt(0, 1), 0, P::main()},
      {"the main video leads into the first mid-roll", &t, P::main(), 60000, P::adAt(1, 0)},
      {"...also while its length is unknown", &t, P::main(), 0, P::adAt(1, 0)},
      {"a cue past the main video's end is not reached", &t, P::main(), 9000, P::adAt(3, 0)},
      {"a mid-roll break begins", &t, P::adAt(1, -1), 0, P::adAt(1, 0)},
      {"inside it", &t, P::adAt(1, 0), 0, P::adAt(1, 1)},
      {"after its last ad the main video resumes", &t, P::adAt(1, 1), 0, P::main()},
      {"the mid-rolls done: the post-roll", &past_mids, P::main(), 60000, P::adAt(3, 0)},
      {"no post-roll ad: nothing after the main video", &no_post, P::main(), 5000, P::none()},
      {"after the last post-roll ad: nothing", &t, P::adAt(3, 0), 0, P::none()},
      {"a break to be resolved is owed its first ad", &waiting, P::main(), 60000, P::adAt(1, 0)},
      {"an ad source's post-roll, then the app's", &two_posts, P::adAt(3, 0), 0, P::adAt(4, 0)},
      {"...and after the app's, nothing", &two_posts, P::adAt(4, 0), 0, P::none()},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the others.
  for (const Case& c : cases)
    EXPECT_EQ(PlaylistAdvance::successor(*c.timeline, c.at, c.main_ms), c.next) << c.name;
}

TEST(PlaylistAdvance, PhaseSummarisesThePosition) {
  PlaylistTimeline t = road();
  EXPECT_EQ(PlaylistAdvance::phaseOf(t, P::none()), PlaylistPhase::kNone);
  EXPECT_EQ(PlaylistAdvance::phaseOf(t, P::main()), PlaylistPhase::kMain);
  EXPECT_EQ(PlaylistAdvance::phaseOf(t, P::adAt(0, 1)), PlaylistPhase::kPreRoll);
  // Ad -1 is a break that has begun while none of its ads has; the phase already belongs to the
  // break.
  EXPECT_EQ(PlaylistAdvance::phaseOf(t, P::adAt(2, -1)), PlaylistPhase::kMidRoll);
  EXPECT_EQ(PlaylistAdvance::phaseOf(t, P::adAt(3, 0)), PlaylistPhase::kPostRoll);
}

TEST(PlaylistAdvance, PreloadTenSecondsBeforeTheEndOrTheCue) {
  // Position and end are in milliseconds, and a remainder of exactly 10000 is due: 60000 - 49999 =
  // 10001 is too early, 60000 - 50000 = 10000 is not. In the last row, adding the lead to the
  // position would not fit an int.
  struct Case { int p, end; bool due; } cases[] = {
      {0, 0, true},          // not prepared: 0 and 0 pass at once
      {0, 2000, true},       // an ad shorter than 10 s: at once
      {49999, 60000, false},
      {50000, 60000, true},
      {INT_MAX, INT_MAX, true},  // no overflow
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlaylistAdvance::preloadDue(c.p, c.end), c.due) << c.p << "/" << c.end;
  // endOf() is given the successor and the current item's length. Only a break's first mid-roll ad
  // brings the end forward to a cue; before a post-roll ad, or between two ads of one break, the
  // item's own length counts.
  PlaylistTimeline t = road();
  EXPECT_EQ(PlaylistAdvance::endOf(t, P::adAt(1, 0), 60000), 10000);  // a mid-roll's cue
  EXPECT_EQ(PlaylistAdvance::endOf(t, P::adAt(3, 0), 60000), 60000);
  EXPECT_EQ(PlaylistAdvance::endOf(t, P::adAt(1, 1), 2000), 2000);    // inside a break
}

TEST(PlaylistAdvance, PreloadChoice) {
  using C = PreloadChoice;
  PlaylistTimeline t = road();
  PlaylistTimeline waiting = road();
  waiting.addUnresolved(BreakKind::kMidRoll, 5000);
  // Copied before the flag is set, so waiting keeps its break unrequested and the two rows differ
  // in that flag alone: kRequestAds once, then kNothing, which keeps later ticks from asking
  // again.
  PlaylistTimeline asked = waiting;
  asked.at(1).requested = true;
  struct Case {
    const char* name;
    const PlaylistTimeline* timeline;
    PlaylistPosition at, next;
    // main_slot says the main video is already built, next_slot that the next item is; either one
    // stops its item from being built twice. The main video kept through a mid-roll break counts
    // as built, so no second one is made for the return to it.
    bool playing, main_slot, next_slot, due;
    C choice;
  } cases[] = {
      {"the next pre-roll ad", &t, P::adAt(0, 0), P::adAt(0, 1), true, false, false, true, C::kBuildNext},
      {"not within 10 s yet", &t, P::adAt(0, 0), P::adAt(0, 1), true, false, false, false, C::kNothing},
      {"already prepared", &t, P::adAt(0, 0), P::adAt(0, 1), true, false, true, true, C::kNothing},
      {"nothing plays", &t, P::adAt(0, 0), P::adAt(0, 1), false, false, false, true, C::kNothing},
      {"the main video after the pre-roll", &t, P::adAt(0, 1), P::main(), true, false, false, true, C::kBuildMain},
      {"the main video built already", &t, P::adAt(0, 1), P::main(), true, true, false, true, C::kNothing},
      {"a mid-roll's first ad", &t, P::main(), P::adAt(1, 0), true, true, false, true, C::kBuildNext},
      {"the next ad of a break", &t, P::adAt(1, 0), P::adAt(1, 1), true, true, false, true, C::kBuildNext},
      {"the kept main video after a break", &t, P::adAt(1, 1), P::main(), true, true, false, true, C::kNothing},
      {"the post-roll ad", &t, P::main(), P::adAt(3, 0), true, true, false, true, C::kBuildNext},
      {"nothing after the main video", &t, P::main(), P::none(), true, true, false, true, C::kNothing},
      {"nothing after the last ad", &t, P::adAt(3, 0), P::none(), true, false, false, true, C::kStopTimeout},
      {"a break's ads asked for", &waiting, P::main(), P::adAt(1, 0), true, true, false, true, C::kRequestAds},
      {"asked once", &asked, P::main(), P::adAt(1, 0), true, true, false, true, C::kNothing},
      {"no source", &t, P::none(), P::none(), false, false, false, true, C::kNothing},
  };
  // With nothing to come, the choice depends on what plays: the last post-roll ad gives
  // kStopTimeout, the main video kNothing.
  for (const Case& c : cases)
    EXPECT_EQ(PlaylistAdvance::preloadChoice(*c.timeline, c.at, c.next, c.playing, c.main_slot,
                                             c.next_slot, c.due),
              c.choice)
        << c.name;
}

TEST(PlaylistAdvance, SwitchChoice) {
  using S = SlotState;
  using C = SwitchChoice;
  PlaylistTimeline t = road();
  PlaylistTimeline waiting = road();
  // The break lands at index 1 without ads. Its empty slot then means waiting for the ads, where
  // the empty slot of a known ad means building it.
  waiting.addUnresolved(BreakKind::kMidRoll, 5000);
  struct Case {
    const char* name;
    const PlaylistTimeline* timeline;
    PlaylistPosition at, next;
    // The state of the slot the next item would play from. A failed ad is skipped, but a failed
    // main video is still waited for. A ready main video is adopted after the pre-roll and resumed
    // after a mid-roll, where it had already played.
    S state;
    C choice;
  } cases[] = {
      {"build the next ad", &t, P::adAt(0, 0), P::adAt(0, 1), S::kEmpty, C::kBuildNext},
      {"wait for it", &t, P::adAt(0, 0), P::adAt(0, 1), S::kNotReady, C::kWaitNext},
      {"adopt it", &t, P::adAt(0, 0), P::adAt(0, 1), S::kReady, C::kAdoptNext},
      {"pass it over", &t, P::adAt(0, 0), P::adAt(0, 1), S::kFailed, C::kSkipNext},
      {"build the main video", &t, P::adAt(0, 1), P::main(), S::kEmpty, C::kBuildMain},
      {"wait for it", &t, P::adAt(0, 1), P::main(), S::kNotReady, C::kWaitMain},
      {"the main video's own error is the app's", &t, P::adAt(0, 1), P::main(), S::kFailed, C::kWaitMain},
      {"adopt it", &t, P::adAt(0, 1), P::main(), S::kReady, C::kAdoptMain},
      {"a break begins with its first ad", &t, P::adAt(1, -1), P::adAt(1, 0), S::kReady, C::kAdoptNext},
      {"the kept main video resumes", &t, P::adAt(1, 1), P::main(), S::kReady, C::kResumeMain},
      {"the main video's first post-roll ad", &t, P::main(), P::adAt(3, 0), S::kNotReady, C::kWaitNext},
      {"a break's ads awaited", &waiting, P::adAt(1, -1), P::adAt(1, 0), S::kEmpty, C::kWaitAds},
      {"the end", &t, P::adAt(3, 0), P::none(), S::kEmpty, C::kNothing},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlaylistAdvance::switchChoice(*c.timeline, c.at, c.next, c.state), c.choice) << c.name;
}

}  // namespace
