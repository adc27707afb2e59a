// The playlist player's decisions as tables: buffered percentage, buffering start and end,
// the stall count, the preload test, and what a switch or a preload tick does.
#include <gtest/gtest.h>

#include <climits>

#include "NEvents.h"
#include "PlaylistDecisions.h"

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

TEST(PlaylistDecisions, PreloadTenSecondsBeforeTheEnd) {
  struct Case { int p, d; bool due; } cases[] = {
      {0, 0, true},          // not prepared: 0 and 0 pass at once
      {0, 2000, true},       // an ad shorter than 10 s: at once
      {49999, 60000, false},
      {50000, 60000, true},
      {INT_MAX, INT_MAX, true},  // no overflow
  };
  for (const Case& c : cases) EXPECT_EQ(D::preloadDue(c.p, c.d), c.due) << c.p << "/" << c.d;
}

TEST(PlaylistDecisions, SwitchChoice) {
  using S = SlotState;
  using C = SwitchChoice;
  const unsigned two_pre = 0b11, ten = 0x3ff;
  struct Case { int phase, index; unsigned pre, post; S next, main; C choice; } cases[] = {
      {1, 0, two_pre, 0, S::kEmpty, S::kEmpty, C::kBuildNext},
      {1, 0, two_pre, 0, S::kNotReady, S::kEmpty, C::kWaitNext},
      {1, 0, two_pre, 0, S::kReady, S::kEmpty, C::kAdoptNext},
      {1, 0, two_pre, 0, S::kFailed, S::kEmpty, C::kSkipNext},  // passed over
      {0, 0, 0, 0b1, S::kFailed, S::kEmpty, C::kSkipNext},
      {2, 0, 0, 0b11, S::kFailed, S::kEmpty, C::kSkipNext},
      {1, 1, two_pre, 0, S::kEmpty, S::kFailed, C::kWaitMain},  // the main video's own error
      {1, 1, two_pre, 0, S::kEmpty, S::kEmpty, C::kBuildMain},
      {1, 1, two_pre, 0, S::kEmpty, S::kNotReady, C::kWaitMain},
      {1, 1, two_pre, 0, S::kEmpty, S::kReady, C::kAdoptMain},
      {1, 8, ten, 0, S::kReady, S::kEmpty, C::kAdoptNext},  // slot 9 is the last looked at
      {1, 9, ten, 0, S::kEmpty, S::kReady, C::kAdoptMain},  // at index 9 the main follows
      {0, 0, 0, 0, S::kEmpty, S::kEmpty, C::kNothing},
      {0, 0, 0, 0b1, S::kEmpty, S::kEmpty, C::kBuildNext},
      {0, 0, 0, 0b1, S::kNotReady, S::kEmpty, C::kWaitNext},
      {0, 0, 0, 0b1, S::kReady, S::kEmpty, C::kAdoptNext},
      {2, 0, 0, 0b1, S::kEmpty, S::kEmpty, C::kNothing},
      {2, 0, 0, 0b11, S::kEmpty, S::kEmpty, C::kBuildNext},
      {2, 0, 0, 0b11, S::kReady, S::kEmpty, C::kAdoptNext},
      {2, 9, 0, ten, S::kEmpty, S::kEmpty, C::kNothing},
      {-1, 0, two_pre, 0b1, S::kReady, S::kReady, C::kNothing},
      {3, 0, two_pre, 0b1, S::kReady, S::kReady, C::kNothing},
  };
  for (const Case& c : cases)
    EXPECT_EQ(D::switchChoice(static_cast<PlaylistPhase>(c.phase), c.index, c.pre, c.post, c.next, c.main), c.choice)
        << "phase " << c.phase << " index " << c.index;
}

TEST(PlaylistDecisions, PreloadChoice) {
  using P = PreloadChoice;
  struct Case { int phase, index; unsigned pre, post; bool main, ad, next, due; P choice; } cases[] = {
      {1, 0, 0b11, 0, false, true, false, true, P::kBuildPreAd},
      {1, 1, 0b11, 0, false, true, false, true, P::kBuildMain},
      {1, 0, 0b11, 0, false, true, false, false, P::kNothing},  // not within 10 s yet
      {1, 0, 0b11, 0, false, true, true, true, P::kNothing},    // already preloaded
      {1, 1, 0b11, 0, true, true, false, true, P::kNothing},    // main already built
      {0, 0, 0, 0b1, true, false, false, true, P::kBuildPostAd},
      {0, 0, 0, 0, true, false, false, true, P::kNothing},      // no post-roll ad
      {0, 0, 0, 0b1, true, false, true, true, P::kNothing},
      {2, 0, 0, 0b11, false, true, false, true, P::kBuildPostAd},
      {2, 0, 0, 0b1, false, true, false, true, P::kStopTimeout},
      {-1, 0, 0b11, 0b11, false, false, false, true, P::kNothing},
  };
  for (const Case& c : cases)
    EXPECT_EQ(D::preloadChoice(static_cast<PlaylistPhase>(c.phase), c.index, c.pre, c.post, c.main, c.ad, c.next, c.due),
              c.choice)
        << "phase " << c.phase << " index " << c.index;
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

TEST(PlaylistDecisions, SuccessorPostSlotAndAdSecondsLeft) {
  EXPECT_EQ(D::successorPostSlot(PlaylistPhase::kMain, 0), 0);
  EXPECT_EQ(D::successorPostSlot(PlaylistPhase::kPostRoll, 3), 4);
  EXPECT_EQ(D::successorPostSlot(PlaylistPhase::kPreRoll, 3), -1);
  EXPECT_EQ(D::successorPostSlot(PlaylistPhase::kNone, 0), -1);
  const std::vector<int> durations{15, 10, 5};
  struct Case { int passed, left; } cases[] = {{0, 30}, {1, 15}, {2, 5}, {3, 0}, {9, 0}, {-1, 30}};
  for (const Case& c : cases) EXPECT_EQ(D::adSecondsLeft(durations, c.passed), c.left) << c.passed;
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
