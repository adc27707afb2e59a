// Milliseconds to and from a stream's time base: the one conversion every layer uses.
#include <gtest/gtest.h>

#include "NTime.h"

namespace {

TEST(Time, MillisecondsToTimestampTruncatesExactly) {
  struct Case { int64_t ms; AVRational tb; int64_t timestamp; };
  const Case cases[] = {
      {6000, {1, 1000}, 6000},
      {6000, {1, 90000}, 540000},
      {1001, {1001, 30000}, 30},          // a whole number of ticks gives exactly that tick
      {1000, {1001, 30000}, 29},          // 29.97 ticks: truncated
      {999, {1, 25}, 24},
      {0, {1, 90000}, 0},
      {-1001, {1001, 30000}, -30},        // toward zero on both sides
      {INT64_C(3) << 40, {1, 90000}, (INT64_C(3) << 40) * 90},  // no overflow on the way
  };
  for (const Case& c : cases)
    EXPECT_EQ(msToTimestamp(c.ms, c.tb), c.timestamp) << c.ms << " in " << c.tb.num << "/" << c.tb.den;
}

TEST(Time, TimestampToMillisecondsAndBack) {
  struct Case { int64_t timestamp; AVRational tb; double ms; };
  const Case cases[] = {
      {540000, {1, 90000}, 6000.0},
      {30, {1001, 30000}, 1001.0},
      {441, {1, 44100}, 10.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(timestampToMs(c.timestamp, c.tb), c.ms) << c.timestamp;
    EXPECT_EQ(msToTimestamp(static_cast<int64_t>(c.ms), c.tb), c.timestamp) << c.timestamp;
  }
}

}  // namespace
