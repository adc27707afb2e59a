// Lip sync as a viewer and a listener meet it: the nplayer command on a clip with a flash
// and a beep at each whole second, measured from what was presented (--frames, pixels read
// back from the surface) and what was heard (--heard), with the audio device's output
// latency of a phone's speaker and of a Bluetooth headset. Pictures follow the sound that
// is heard, not the sound handed to the device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "AvMarks.h"
#include "CommandRun.h"
#include "RecordedRun.h"
#include "PlaybackStats.h"
#include "TestMedia.h"

namespace {

// The clip's flashes, one a second; a start-up or a loaded machine may lose one or two.
constexpr int kFlashes = 6;
constexpr int kMinPaired = kFlashes - 2;
// Generous against scheduling noise on a shared machine, far below any latency tested:
// pictures that followed the hand-over instead would lead by the whole latency.
constexpr double kMaxMeanMs = 40;

class LipSync : public testing::TestWithParam<int> {};

TEST_P(LipSync, PicturesFollowTheHeardSoundAtAnyOutputLatency) {
  const int latency_ms = GetParam();
  const RecordedRun r = runNplayerRecorded("'" + testMedia("flash_beep.mp4") + "' --audio-latency " +
                                               std::to_string(latency_ms),
                                           "lip_sync_" + std::to_string(latency_ms));
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  ASSERT_TRUE(r.logs_read);
  const std::vector<avmarks::FrameLine>& lines = r.frames;
  const avmarks::Heard& sound = r.heard;
  EXPECT_EQ(sound.rate, 48000);
  EXPECT_EQ(sound.channels, 2);
  // The recording runs from the first sound heard to the end: the whole clip at least.
  EXPECT_GE(sound.samples.size() / 2, static_cast<size_t>(kFlashes * sound.rate) - sound.rate / 10);

  const std::vector<avmarks::Flash> flashes = avmarks::flashes(lines, 0);
  const std::vector<double> beeps = avmarks::beepOnsetsMs(sound);
  EXPECT_EQ(static_cast<int>(flashes.size()), kFlashes);
  EXPECT_EQ(static_cast<int>(beeps.size()), kFlashes);
  const std::vector<double> offsets = avmarks::offsetsMs(flashes, beeps);
  const OffsetSummary s = PlaybackStats::summarize(offsets);
  ASSERT_GE(s.count, kMinPaired);
  EXPECT_LT(std::fabs(s.mean_ms), kMaxMeanMs) << "pictures lead the heard sound by " << s.mean_ms << " ms";
}

INSTANTIATE_TEST_SUITE_P(Latencies, LipSync, testing::Values(0, 200),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "ms";
                         });

// The measure itself on made-up evidence: a flash 30 ms before its beep is 30 ms early; a
// flash picture that is itself 10 ms past its second is due 10 ms after the beep.
TEST(LipSyncMeasure, PairsEachFlashWithItsBeep) {
  avmarks::Heard sound;
  sound.rate = 1000;
  sound.channels = 1;
  sound.samples.assign(3000, 0);
  for (int second = 0; second < 3; ++second)
    for (int i = 0; i < 40; ++i) sound.samples[static_cast<size_t>(second * 1000 + 100 + i)] = 8000;
  std::vector<double> beeps = avmarks::beepOnsetsMs(sound);
  ASSERT_EQ(beeps, (std::vector<double>{100, 1100, 2100}));

  std::vector<avmarks::FrameLine> lines = {
      {60, 0, 0, {255, 255, 255}},   {100, 0, 40, {0, 0, 0}},
      {1080, 0, 1000, {255, 255, 255}}, {1120, 0, 1040, {250, 250, 250}},  // one flash
      {2000, 0, 1960, {0, 0, 0}},    {2110, 0, 2010, {255, 255, 255}},
      {2500, 1, 0, {255, 255, 255}},  // another item
  };
  const std::vector<avmarks::Flash> flashes = avmarks::flashes(lines, 0);
  ASSERT_EQ(flashes.size(), 3u);
  EXPECT_EQ(avmarks::offsetsMs(flashes, beeps), (std::vector<double>{40, 20, 0}));
}

}  // namespace
