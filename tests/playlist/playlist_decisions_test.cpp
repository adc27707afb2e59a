// The playlist player's decisions as tables: buffered percentage, buffering start and end,
// the stall count, the phase diagram, a prepared event and a skipped ad's cause.
#include <gtest/gtest.h>

#include <climits>

#include "NEvents.h"
#include "PlaylistDecisions.h"
#include "PlaylistPhase.h"

namespace {

using D = PlaylistDecisions;

TEST(PlaylistDecisions, BufferedPercent) {
  struct Case { int64_t b, d; int percent, shown; } cases[] = {
      {0, 10000, 1, 1},            // nothing buffered yet still reads 1
      {5000, 10000, 51, 51},
      {9999, 10000, 100, 100},
      {10000, 10000, 101, 100},    // fully read: 101, shown as 100
      {3333, 10000, 34, 34},       // 33.33 + 1 cut toward zero
      {0, 0, 0, 0},                // no duration: by the sign of b
      {1, 0, INT_MAX, 100},
      {-1, 0, INT_MIN, INT_MIN},
      {-5000, 10000, -49, -49},    // -50 + 1
      {INT64_MAX / 2, 1, INT_MAX, 100},  // never overflows the int
  };
  for (const Case& c : cases) {
    EXPECT_EQ(D::bufferedPercent(c.b, c.d), c.percent) << c.b << "/" << c.d;
    EXPECT_EQ(D::shownPercent(D::bufferedPercent(c.b, c.d)), c.shown) << c.b << "/" << c.d;
  }
}

TEST(PlaylistDecisions, BufferingStartsAndEnds) {
  struct Case { bool buffering; int64_t p, b; bool near_end, paused_still; int step; } cases[] = {
      {false, 1000, 1500, false, false, +1},  // exactly 500 ms ahead: starts
      {false, 1000, 1501, false, false, 0},
      {false, 1000, 1000, true, false, 0},    // near the end: never starts
      {false, 1000, 1000, false, true, 0},    // paused without a seek: nothing
      {true, 1000, 5499, false, false, 0},    // 4499 ms ahead: still buffering
      {true, 1000, 5500, false, false, -1},   // more than 4499 ms ahead: ends
      {true, 1000, 1000, true, false, -1},    // the end is near: ends
      {true, 1000, 1000, false, true, 0},     // paused while buffering: stays open
  };
  for (const Case& c : cases)
    EXPECT_EQ(D::bufferingStep(c.buffering, c.p, c.b, c.near_end, c.paused_still), c.step)
        << c.buffering << " " << c.p << " " << c.b << " " << c.near_end << " " << c.paused_still;
  EXPECT_TRUE(D::isNearEnd(4000, 10000));
  EXPECT_FALSE(D::isNearEnd(3999, 10000));
}

TEST(PlaylistDecisions, StallIsReportedOnTheFourteenthStillTickAndEveryTwentyOneSeconds) {
  int last = 0, stall = 0;
  EXPECT_FALSE(D::stallStep(700, &last, &stall));  // moved: stored, count cleared
  EXPECT_EQ(last, 700);
  std::vector<int> reports;
  for (int tick = 1; tick <= 28; ++tick)
    if (D::stallStep(700, &last, &stall)) reports.push_back(tick);
  EXPECT_EQ(reports, (std::vector<int>{14, 28}));  // 14 x 1.5 s = 21 s
  for (int tick = 0; tick < 13; ++tick) EXPECT_FALSE(D::stallStep(700, &last, &stall));
  EXPECT_FALSE(D::stallStep(701, &last, &stall));  // a move starts the count again
  for (int tick = 0; tick < 13; ++tick) EXPECT_FALSE(D::stallStep(701, &last, &stall));
  EXPECT_TRUE(D::stallStep(701, &last, &stall));
}

TEST(PlaylistDecisions, PhaseTransitions) {
  using P = PlaylistPhase;
  const P all[] = {P::kNone, P::kPreRoll, P::kMain, P::kPostRoll, P::kMidRoll};
  // Rows: from; columns: to, in the order of `all`.
  const bool allowed[5][5] = {
      {true, true, true, false, false},    // nothing: a source begins with its pre-rolls or main
      {true, true, true, false, false},    // pre-rolls: more of them, then the main video
      {true, false, true, true, true},     // main video: then the post-rolls, or a break inside
      {true, false, false, true, false},   // post-rolls: more of them, or a reset
      {true, false, true, false, true},    // a mid-roll break: more of its ads, then the main
  };
  for (int from = 0; from < 5; ++from)
    for (int to = 0; to < 5; ++to)
      EXPECT_EQ(isPhaseTransition(all[from], all[to]), allowed[from][to]) << from << " -> " << to;
}

TEST(PlaylistDecisions, PreparedEventLeadsTo) {
  using C = PreparedChoice;
  struct Case { bool addressed, told, nothing_plays; C choice; } cases[] = {
      {true, false, false, C::kTellPrepared},  // the first item of the source
      {true, true, false, C::kNothing},        // the main video adopted before its event
      {false, false, true, C::kSwitch},        // the switch waits for it
      {false, true, true, C::kSwitch},
      {false, true, false, C::kNothing},       // preloaded while another item plays
  };
  for (const Case& c : cases)
    EXPECT_EQ(D::preparedChoice(c.addressed, c.told, c.nothing_plays), c.choice)
        << c.addressed << c.told << c.nothing_plays;
}

TEST(PlaylistDecisions, SkippedAdCause) {
  struct Case { int what, engine_cause, cause; } cases[] = {
      {NPLAYER_EVENT_OPEN_FAILED, 0, NPLAYER_CAUSE_IO},
      {NPLAYER_EVENT_OPEN_FAILED, NPLAYER_CAUSE_TIMED_OUT, NPLAYER_CAUSE_TIMED_OUT},
      {NPLAYER_EVENT_PREPARE_FAILED, 0, NPLAYER_CAUSE_UNSUPPORTED},
      {NPLAYER_EVENT_PREPARE_FAILED, NPLAYER_CAUSE_MALFORMED, NPLAYER_CAUSE_MALFORMED},
      {NPLAYER_EVENT_NETWORK_LOST, 0, NPLAYER_CAUSE_IO},
      {NPLAYER_EVENT_RUN_FAILED, 0, NPLAYER_CAUSE_UNKNOWN},
      {NPLAYER_EVENT_RUN_FAILED, 77, NPLAYER_CAUSE_UNKNOWN},  // not a cause code: none known
      {NPLAYER_TICK_AD_PREPARE_TIMEOUT, 0, NPLAYER_CAUSE_TIMED_OUT},
  };
  for (const Case& c : cases) EXPECT_EQ(D::skipCause(c.what, c.engine_cause), c.cause) << c.what;
  for (int what : {NPLAYER_EVENT_OPEN_FAILED, NPLAYER_EVENT_PREPARE_FAILED,
                   NPLAYER_EVENT_RUN_FAILED, NPLAYER_EVENT_NETWORK_LOST})
    EXPECT_TRUE(D::isAdFailure(what)) << what;
  for (int what : {static_cast<int>(NPLAYER_EVENT_SEEK_FAILED), static_cast<int>(NPLAYER_EVENT_COMPLETED),
                   static_cast<int>(NPLAYER_APP_EVENT_1008)})
    EXPECT_FALSE(D::isAdFailure(what)) << what;
}

}  // namespace
