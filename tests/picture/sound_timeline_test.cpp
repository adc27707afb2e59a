// Pictures against a sound that does not span them as their timestamps say: sound that ends
// before the pictures, and sound whose packet stamps are broken. Played by the nplayer
// command, measured from what was presented (--frames) and its A/V figure.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "AvMarks.h"
#include "RecordedRun.h"
#include "TestMedia.h"

namespace {

// A summary key's value (the line "summary KEY=VALUE ..."); NaN when absent.
double summaryValue(const std::string& output, const std::string& key) {
  const size_t line = output.rfind("summary ");
  if (line == std::string::npos) return std::nan("");
  const size_t at = output.find(" " + key + "=", line);
  if (at == std::string::npos) return std::nan("");
  return std::stod(output.substr(at + key.size() + 2));
}

// Both clips are 25 fps: a picture every 40 ms. A hold at the sound's end showed as one
// interval of ~140 ms and a burst of three pictures under a millisecond apart after it;
// a loaded machine stretches single intervals, never by that much both ways at once.
constexpr double kFrameMs = 40;
constexpr double kLongestIntervalMs = 3 * kFrameMs;
constexpr double kBurstMs = 5;
// The A/V figure over the pictures that had sound: far below the hold's 820 ms p95.
constexpr double kMaxP95Ms = 60;

class SoundEndsEarly : public testing::TestWithParam<const char*> {};

TEST_P(SoundEndsEarly, PicturesKeepTheirFrameGridAfterTheSound) {
  const RecordedRun r = runNplayerRecorded("'" + testMedia(GetParam()) + "'", "sound_ends_early");
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  ASSERT_TRUE(r.logs_read);
  ASSERT_GT(r.frames.size(), 60u);
  int bursts = 0;
  for (size_t i = 1; i < r.frames.size(); ++i) {
    const double interval = r.frames[i].t_ms - r.frames[i - 1].t_ms;
    EXPECT_LT(interval, kLongestIntervalMs) << "picture " << r.frames[i].pts_ms;
    if (i >= 2 && interval < kBurstMs && r.frames[i - 1].t_ms - r.frames[i - 2].t_ms < kBurstMs) ++bursts;
  }
  EXPECT_EQ(bursts, 0);
  EXPECT_LT(summaryValue(r.run.output, "av_offset_p95_ms"), kMaxP95Ms) << r.run.output;
}

INSTANTIATE_TEST_SUITE_P(Clips, SoundEndsEarly, testing::Values("sound_ends_early.mp4", "sound_ends_early.mpg"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(std::string(info.param).rfind('.') + 1);
                         });

// 2 s of sound whose packets are stamped across 20 ms: the heard clock follows the samples,
// so the clip plays in about its own length with its pictures in step (mean +1004 ms and
// 4.1 s when it followed the stamps).
TEST(BrokenSoundStamps, PlayInRealTimeAndInStep) {
  constexpr double kClipS = 2.04;
  constexpr double kWallSlackS = 1.0;
  constexpr double kMaxMeanMs = 40;
  const RecordedRun r = runNplayerRecorded("'" + testMedia("broken_sound_stamps.avi") + "'", "broken_stamps");
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  EXPECT_EQ(summaryValue(r.run.output, "completed"), 1);
  EXPECT_EQ(summaryValue(r.run.output, "pictures"), 50);
  EXPECT_LT(summaryValue(r.run.output, "wall_s"), kClipS + kWallSlackS) << r.run.output;
  EXPECT_LT(std::fabs(summaryValue(r.run.output, "av_offset_mean_ms")), kMaxMeanMs) << r.run.output;
}

}  // namespace
