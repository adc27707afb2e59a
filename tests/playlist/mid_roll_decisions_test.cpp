// Mid-roll breaks as pure decisions: where a playlist's mid-roll entries stand on the main
// video's time and which form one break, which break a position or a seek target leads
// into, and what a break does after each of its ads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MidRolls.h"
#include "ParsesList.h"

// Found by the test macros beside the type (the global namespace).
std::ostream& operator<<(std::ostream& out, const MidRollBreak& b) {
  out << "{at " << b.at_ms << ":";
  for (const std::string& url : b.urls) out << " " << url;
  return out << "}";
}

namespace {

const std::string kHead = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n";

std::string entry(const std::string& value, const std::string& url) {
  return "#EXTINF:" + value + "\n" + url + "\n";
}

MidRollBreak at(int64_t ms, std::vector<std::string> urls, std::vector<int> durations,
                std::vector<int> skip_ms) {
  MidRollBreak b;
  b.at_ms = ms;
  b.urls = std::move(urls);
  b.durations = std::move(durations);
  b.skip_ms = std::move(skip_ms);
  return b;
}

TEST(MidRollDecisions, BreaksStandWhereTheirEntriesStandAmongTheMainVideos) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<MidRollBreak> breaks;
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
    ASSERT_TRUE(list.parses());
    EXPECT_EQ(MidRolls::breaks(list, 10), c.breaks);
  }
}

TEST(MidRollDecisions, ABreakKeepsAtMostTheMostAds) {
  std::string body = entry("10", "s1");
  for (int i = 0; i < 12; ++i) body += entry("1,MID_AD", "m" + std::to_string(i));
  body += entry("10", "s2");
  ParsesList list(kHead + body);
  ASSERT_TRUE(list.parses());
  std::vector<MidRollBreak> breaks = MidRolls::breaks(list, 10);
  ASSERT_EQ(breaks.size(), 1u);
  EXPECT_EQ(breaks[0].urls.size(), 10u);
  EXPECT_EQ(breaks[0].urls.back(), "m9");
  // The main video keeps its entries, and loses the mid-roll ones, as before.
  EXPECT_EQ(list.text_, kHead + entry("10", "s1") + entry("10", "s2"));
}

TEST(MidRollDecisions, DueBreakIsTheLastNotPassedThatThePositionReached) {
  const std::vector<int64_t> cues = {10000, 20000, 30000};
  struct Case {
    const char* name;
    size_t passed;
    int64_t position;
    int due;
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
  for (const Case& c : cases)
    EXPECT_EQ(MidRolls::dueBreak(cues, c.passed, c.position), c.due) << c.name;
  EXPECT_EQ(MidRolls::dueBreak({}, 0, 50000), -1);
  EXPECT_EQ(MidRolls::nextCue(cues, 0), 10000);
  EXPECT_EQ(MidRolls::nextCue(cues, 2), 30000);
  EXPECT_EQ(MidRolls::nextCue(cues, 3), -1);
}

TEST(MidRollDecisions, BreakSwitchAfterEachAd) {
  using S = SlotState;
  using C = SwitchChoice;
  struct Case {
    int ad_index, ads;
    S next;
    C choice;
  } cases[] = {
      {-1, 2, S::kEmpty, C::kBuildNext},    // the break begins, its first ad not built
      {-1, 2, S::kNotReady, C::kWaitNext},  // built ahead, still preparing
      {-1, 2, S::kReady, C::kAdoptNext},    // built and prepared ahead: it plays at once
      {-1, 2, S::kFailed, C::kSkipNext},    // it cannot play: passed over
      {0, 2, S::kReady, C::kAdoptNext},     // the second follows the first
      {1, 2, S::kEmpty, C::kAdoptMain},     // the last has ended: the main video resumes
      {1, 2, S::kReady, C::kAdoptMain},     // whatever the next slot holds
      {-1, 0, S::kEmpty, C::kAdoptMain},    // an empty break
  };
  for (const Case& c : cases)
    EXPECT_EQ(MidRolls::breakSwitch(c.ad_index, c.ads, c.next), c.choice)
        << "after ad " << c.ad_index << " of " << c.ads;
}

}  // namespace
