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
// The pictures looked at: from a little before the sound's end to well after it, so that a
// start-up slowed by the machine does not count.
constexpr double kBeforeEndMs = 3 * kFrameMs;
constexpr double kAfterEndMs = 15 * kFrameMs;
// The A/V figure over the pictures that had sound: far below the hold's 820 ms p95, with
// room for a slow start on a loaded machine (or under a sanitizer).
constexpr double kMaxP95Ms = 200;

struct EarlyEnd {
  const char* file;
  double sound_end_ms;
};

class SoundEndsEarly : public testing::TestWithParam<EarlyEnd> {};

TEST_P(SoundEndsEarly, PicturesKeepTheirFrameGridAfterTheSound) {
  const EarlyEnd& c = GetParam();
  const RecordedRun r = runNplayerRecorded("'" + testMedia(c.file) + "'", "sound_ends_early");
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  ASSERT_TRUE(r.logs_read);
  int looked_at = 0;
  int bursts = 0;
  for (size_t i = 2; i < r.frames.size(); ++i) {
    const double pts = r.frames[i].pts_ms;
    if (pts < c.sound_end_ms - kBeforeEndMs || pts > c.sound_end_ms + kAfterEndMs) continue;
    ++looked_at;
    const double interval = r.frames[i].t_ms - r.frames[i - 1].t_ms;
    EXPECT_LT(interval, kLongestIntervalMs) << "picture " << pts;
    if (interval < kBurstMs && r.frames[i - 1].t_ms - r.frames[i - 2].t_ms < kBurstMs) ++bursts;
  }
  EXPECT_GT(looked_at, 10);
  EXPECT_EQ(bursts, 0);
  EXPECT_LT(summaryValue(r.run.output, "av_offset_p95_ms"), kMaxP95Ms) << r.run.output;
}

void PrintTo(const EarlyEnd& c, std::ostream* out) { *out << c.file; }

INSTANTIATE_TEST_SUITE_P(Clips, SoundEndsEarly,
                         testing::Values(EarlyEnd{"sound_ends_early.mp4", 2000}, EarlyEnd{"sound_ends_early.mpg", 2740}),
                         [](const testing::TestParamInfo<EarlyEnd>& info) {
                           const std::string file = info.param.file;
                           return file.substr(file.rfind('.') + 1);
                         });

// 2 s of sound whose packets are stamped across 20 ms: the heard clock follows the samples,
// so the 50 pictures are shown in about their own 1.96 s, in step with the sound (4 s and a
// mean of +1004 ms when it followed the stamps).
TEST(BrokenSoundStamps, PlayInRealTimeAndInStep) {
  constexpr double kPicturesSpanMs = 1960;
  constexpr double kSpanSlackMs = 700;
  constexpr double kMaxMeanMs = 40;
  const RecordedRun r = runNplayerRecorded("'" + testMedia("broken_sound_stamps.avi") + "'", "broken_stamps");
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  ASSERT_TRUE(r.logs_read);
  EXPECT_EQ(summaryValue(r.run.output, "completed"), 1);
  ASSERT_EQ(r.frames.size(), 50u);
  EXPECT_LT(r.frames.back().t_ms - r.frames.front().t_ms, kPicturesSpanMs + kSpanSlackMs);
  EXPECT_LT(std::fabs(summaryValue(r.run.output, "av_offset_mean_ms")), kMaxMeanMs) << r.run.output;
}

}  // namespace
