// The heard-position clock: what is heard is what was decoded minus what still waits
// downstream, interpolated between the audio output's hand-overs.
#include <gtest/gtest.h>

#include "NAudioClock.h"

namespace {

TEST(AudioClock, HeardPositionIsTheDecodedEndMinusWhatStillWaits) {
  struct Case { double decoded_end_ms, downstream_ms; int64_t elapsed_us; double heard_ms; };
  const Case cases[] = {
      {1000, 20, 0, 980},       // just handed over: nothing of it heard yet
      {1000, 20, 5000, 985},    // a quarter played
      {1000, 20, 20000, 1000},  // played to its end
      {1000, 20, 50000, 1000},  // a dry device holds the clock at the end
      {1000, 20, -5000, 980},   // not yet begun
      {1000, 0, 0, 1000},       // nothing downstream
      {61000.5, 1000, 250000, 60250.5},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(NAudioClock::heardPositionMs(c.decoded_end_ms, c.downstream_ms, c.elapsed_us), c.heard_ms)
        << c.decoded_end_ms << " " << c.downstream_ms << " " << c.elapsed_us;
}

// At a playback speed a block's device time holds `speed` times as much media time: an
// anchored block of 20 ms played at 2.0 covers 40 ms of media.
TEST(AudioClock, AtASpeedDeviceTimeIsMediaTimeTimesTheSpeed) {
  struct Case { double decoded_end_ms, downstream_ms; int64_t elapsed_us; double speed, heard_ms; };
  const Case cases[] = {
      {1000, 20, 0, 2.0, 960},      // 20 ms still to play hold 40 ms of media
      {1000, 20, 10000, 2.0, 980},  // half played: 20 ms of media heard
      {1000, 20, 20000, 2.0, 1000},
      {1000, 20, 10000, 0.5, 995},  // at half speed 10 ms to go hold 5 ms
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(NAudioClock::heardPositionMs(c.decoded_end_ms, c.downstream_ms, c.elapsed_us, c.speed),
                     c.heard_ms)
        << c.speed << " " << c.elapsed_us;
  NAudioClock clock;
  EXPECT_EQ(clock.speed(), 1.0);
  clock.anchor(1000, 20, 1000000, 2.0);  // 20 ms of device time from media 1000: to 1040
  double heard = 0;
  ASSERT_TRUE(clock.heardMs(1010000, &heard));
  EXPECT_DOUBLE_EQ(heard, 1020);
  EXPECT_EQ(clock.speed(), 2.0);
}

TEST(AudioClock, BlockBeginsAtThePreviousEndOnlyWhenHandedOverPromptly) {
  struct Case { int64_t previous_end_us, now_us, begin_us; };
  const Case cases[] = {
      {0, 100000, 100000},      // the first block
      {95000, 100000, 95000},   // within the refill grace: seamless
      {90000, 100000, 90000},   // at the grace's edge
      {89999, 100000, 100000},  // the device ran dry first
      {105000, 100000, 100000}, // an end in the future is no previous block
  };
  for (const Case& c : cases)
    EXPECT_EQ(NAudioClock::blockBeginUs(c.previous_end_us, c.now_us), c.begin_us) << c.previous_end_us;
}

TEST(AudioClock, PcmDurationOfSixteenBitInterleavedBytes) {
  struct Case { int64_t bytes; int channels, rate; double ms; };
  const Case cases[] = {
      {192000, 2, 48000, 1000}, {4096, 2, 44100, 4096.0 / 4 / 44100 * 1000}, {882, 1, 44100, 10},
      {0, 2, 48000, 0},         {100, 0, 48000, 0},                          {100, 2, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(NAudioClock::pcmDurationMs(c.bytes, c.channels, c.rate), c.ms) << c.bytes;
}

TEST(AudioClock, InterpolatesBetweenHandOversAndStopsWhenTheDeviceStaysDry) {
  NAudioClock clock;
  double heard = -1;
  EXPECT_FALSE(clock.heardMs(1000000, &heard));  // nothing handed over yet

  EXPECT_TRUE(clock.anchor(500, 20, 1000000)) << "the sound begins";
  struct Case { int64_t at_us; bool valid; double heard_ms; };
  const Case cases[] = {
      {1000000, true, 500}, {1010000, true, 510}, {1020000, true, 520},
      {1020000 + NAudioClock::kStallUs, true, 520},  // dry, but not for long
      {1020001 + NAudioClock::kStallUs, false, 0},   // nothing heard any more
  };
  for (const Case& c : cases) {
    heard = -1;
    EXPECT_EQ(clock.heardMs(c.at_us, &heard), c.valid) << c.at_us;
    if (c.valid) {
      EXPECT_DOUBLE_EQ(heard, c.heard_ms) << c.at_us;
    }
  }

  // The next block, handed over 5 ms after the first ended, follows it without a gap.
  EXPECT_FALSE(clock.anchor(520, 20, 1025000)) << "it goes on";
  ASSERT_TRUE(clock.heardMs(1025000, &heard));
  EXPECT_DOUBLE_EQ(heard, 525);

  clock.reset();  // a seek
  EXPECT_FALSE(clock.heardMs(1025000, &heard));
  EXPECT_TRUE(clock.anchor(9000, 20, 2000000)) << "the sound begins anew";
}

// With the device's position the heard time is where the position has reached in the blocks
// handed over, whenever they were handed over: the latency between is the device's.
TEST(AudioClock, FollowsWhatTheDeviceSaysWasHeard) {
  NAudioClock clock;
  int64_t position_ms = 0;
  bool device_tells = true;
  clock.setDevicePosition([&](int64_t* heard_ms) {
    *heard_ms = position_ms;
    return device_tells;
  });
  clock.anchor(500, 20, 1000000);
  clock.anchor(520, 20, 1020000);
  clock.anchor(540, 20, 1040000);
  struct Case { int64_t position_ms, at_us; bool valid; double heard_ms; };
  const Case cases[] = {
      {0, 1050000, false, 0},  // handed over, nothing heard yet
      {1, 1250000, true, 501},
      {30, 1280000, true, 530},
      {60, 1310000, true, 560},                           // all of it heard: the device runs dry
      {60, 1310000 + NAudioClock::kStallUs, true, 560},   // and holds there a while
      {60, 1310001 + NAudioClock::kStallUs, false, 0},    // then nothing is heard any more
  };
  for (const Case& c : cases) {
    position_ms = c.position_ms;
    double heard = -1;
    EXPECT_EQ(clock.heardMs(c.at_us, &heard), c.valid) << c.position_ms;
    if (c.valid) {
      EXPECT_DOUBLE_EQ(heard, c.heard_ms) << c.position_ms;
    }
  }

  // A seek: the sound before it is still on its way to the listener and counts for nothing;
  // the new sound lies after it in the device's sound.
  clock.reset();
  clock.anchor(9000, 20, 2000000);
  double heard = -1;
  position_ms = 60;
  EXPECT_FALSE(clock.heardMs(2100000, &heard));
  position_ms = 70;
  ASSERT_TRUE(clock.heardMs(2110000, &heard));
  EXPECT_DOUBLE_EQ(heard, 9010);

  // A device that cannot tell: the hand-over is taken as the moment it is heard.
  device_tells = false;
  ASSERT_TRUE(clock.heardMs(2005000, &heard));
  EXPECT_DOUBLE_EQ(heard, 9005);
}

// The clock's own kind of block record, filled from a list.
void fill(NAudioClock::Blocks* ring, std::initializer_list<NAudioClock::Block> blocks) {
  for (const NAudioClock::Block& b : blocks) ASSERT_TRUE(ring->push_back(b));
}

TEST(AudioClock, HeardAtPositionTable) {
  NAudioClock::Blocks blocks(NAudioClock::kMaxBlocks, NAudioClock::kMaxBlocks);
  fill(&blocks, {{100, 20, 4000}, {120, 20, 4020}, {140, 10, 7000}});
  struct Case { double position_ms; bool valid; double heard_ms; };
  const Case cases[] = {
      {99, false, 0}, {100, false, 0}, {100.5, true, 4000.5}, {120, true, 4020},
      {121, true, 4021}, {145, true, 7005}, {150, true, 7010}, {400, true, 7010},
  };
  for (const Case& c : cases) {
    double heard = -1;
    EXPECT_EQ(NAudioClock::heardAtPosition(blocks, c.position_ms, &heard), c.valid) << c.position_ms;
    if (c.valid) {
      EXPECT_DOUBLE_EQ(heard, c.heard_ms) << c.position_ms;
    }
  }
  double heard = -1;
  NAudioClock::Blocks other(NAudioClock::kMaxBlocks, 1);
  EXPECT_FALSE(NAudioClock::heardAtPosition(other, 10, &heard));
  // At twice the speed, 5 ms of the device's sound are 10 ms of media.
  fill(&other, {{0, 20, 1000, 2.0}});
  ASSERT_TRUE(NAudioClock::heardAtPosition(other, 5, &heard));
  EXPECT_DOUBLE_EQ(heard, 1010);
}

}  // namespace
