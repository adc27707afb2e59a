// The adaptive source's two pure pieces: which rendition to fetch (NRenditionRule) and the
// throughput estimate it is given (NThroughput).
#include <gtest/gtest.h>

#include <vector>

#include "NRenditionRule.h"
#include "NThroughput.h"

namespace {

using R = NRenditionRule::Rendition;

// Declared as a master lists them: best first, as in the field.
const std::vector<R> kLadder = {{3150000, true}, {1120000, true}, {400000, true}};

TEST(RenditionRule, ChoosesByEstimateBufferCurrentAndCap) {
  struct Case {
    const char* why;
    std::vector<R> renditions;
    int64_t estimate_bps;
    int64_t buffered_ms;
    int current;
    int64_t cap_bps;
    int expected;
  };
  const std::vector<R> hi_lost = {{3150000, false}, {1120000, true}, {400000, true}};
  const std::vector<R> all_lost = {{3150000, false}, {1120000, false}, {400000, false}};
  const Case cases[] = {
      {"start: the best the estimate affords with the safety factor", kLadder, 5000000, 0, -1, 0, 0},
      {"start: 4 Mbps affords 3.15 only without the factor", kLadder, 4000000, 0, -1, 0, 1},
      {"start: exactly at the factor's edge fits", kLadder, 4200000, 0, -1, 0, 0},
      {"start: nothing affordable plays the lowest", kLadder, 100000, 0, -1, 0, 2},
      {"down at once while the read-ahead is short", kLadder, 600000, 8000, 0, 0, 2},
      {"down to the best affordable, not always the lowest", kLadder, 2000000, 8000, 0, 0, 1},
      {"kept on a dip with much read ahead", kLadder, 600000, 25000, 0, 0, 0},
      {"up waits for the read-ahead", kLadder, 5000000, 9999, 2, 0, 2},
      {"up with 10 s read ahead", kLadder, 5000000, 10000, 2, 0, 0},
      {"up one step when the estimate affords only that", kLadder, 2000000, 12000, 2, 0, 1},
      {"staying needs nothing", kLadder, 2000000, 0, 1, 0, 1},
      {"cap: the best under it", kLadder, 5000000, 0, -1, 2000000, 1},
      {"cap: below all renditions gives the lowest", kLadder, 5000000, 0, -1, 100000, 2},
      {"cap: obeyed at once, whatever is buffered", kLadder, 5000000, 40000, 0, 1500000, 1},
      {"cap: no way up past it", kLadder, 5000000, 20000, 2, 500000, 2},
      {"a rendition that lost segments is never chosen", hi_lost, 5000000, 20000, 1, 0, 1},
      {"current unusable: the best usable at once", hi_lost, 5000000, 0, 0, 0, 1},
      {"none usable", all_lost, 5000000, 0, 1, 0, -1},
      {"order of the list does not matter", {{400000, true}, {3150000, true}, {1120000, true}}, 2000000, 0, -1,
       0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NRenditionRule::choose(c.renditions, c.estimate_bps, c.buffered_ms, c.current, c.cap_bps),
              c.expected)
        << c.why;
  }
}

TEST(Throughput, SpansTheLastDownloadsAndARunningOneOnlyLowersIt) {
  constexpr int64_t kS = 1000000;
  NThroughput t;
  EXPECT_EQ(t.estimate(), 0);
  t.add(1000000, 0, kS);  // 8 Mbit/s
  EXPECT_EQ(t.estimate(), 8000000);
  // A quick small download does not outweigh a big slow one: bytes over time together.
  t.add(10000, kS, kS + 1000);
  EXPECT_EQ(t.estimate(), (1010000LL * 8 * 1000000) / 1001000);
  // Only the last few count.
  int64_t at = 2 * kS;
  for (size_t i = 0; i < NThroughput::kWindowDownloads; ++i, at += kS) t.add(75000, at, at + kS);  // 600 kbit/s
  EXPECT_EQ(t.estimate(), 600000);
  // A running download counts once it has run long enough, and only downwards.
  EXPECT_EQ(t.estimate(1000, NThroughput::kRunningMinUs - 1), 600000);
  EXPECT_EQ(t.estimate(12500, NThroughput::kRunningMinUs), 200000);
  EXPECT_EQ(t.estimate(10000000, NThroughput::kRunningMinUs), 600000);
  // Measured in no time: no sample.
  t.add(5000, at, at);
  EXPECT_EQ(t.estimate(), 600000);
}

// The link comes back from 600 kbit/s to 5 Mbit/s. The slow downloads' long times kept the
// estimate low until every one of them had left the window (three segments of the lowest
// rendition, 6 s of media); a segment-sized download at least twice as fast as the
// estimate now starts it over, one of the open's small first reads does not.
TEST(Throughput, ALinkThatCameBackShowsInItsFirstSegment) {
  constexpr int64_t kS = 1000000;
  NThroughput t;
  int64_t at = 0;
  for (size_t i = 0; i < NThroughput::kWindowDownloads; ++i, at += kS) t.add(75000, at, at + kS);
  t.add(32768, at, at + 52429);  // 5 Mbit/s, but the size of a first read
  EXPECT_LT(t.estimate(), 1000000);
  at += kS;
  t.add(100000, at, at + 160000);  // a 180p segment at 5 Mbit/s
  EXPECT_EQ(t.estimate(), 5000000);
  // Less than twice as fast is the link varying: bytes over time together again.
  t.add(112500, at + kS, at + kS + 100000);  // 9 Mbit/s
  EXPECT_EQ(t.estimate(), 212500LL * 8 * 1000000 / 260000);
}

// A rendition's pictures and its separate sound download at once: the time they share
// counts once, so the estimate is what the link carried, not half of it.
TEST(Throughput, DownloadsAtOnceShareTheirTime) {
  constexpr int64_t kS = 1000000;
  NThroughput t;
  t.add(900000, 0, kS);              // pictures
  t.add(100000, kS / 10, kS * 9 / 10);  // sound, within the same second
  EXPECT_EQ(t.estimate(), 8000000);
  t.add(500000, kS / 2, 2 * kS);     // overlapping the first by half a second
  EXPECT_EQ(t.estimate(), 1500000LL * 8 / 2);
}

}  // namespace
