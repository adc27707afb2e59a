// The rule that brings an ad to the programme's loudness: target, measured loudness and
// true peak to one gain, and what the app is told of it.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "AdLoudness.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(AdLoudness, GainFromTargetMeasuredLoudnessAndTruePeak) {
  const struct {
    const char* what;
    double target, measured, peak;
    double gain;
  } kCases[] = {
      {"a loud tone comes down", -23, -9.0, -6.8, -14.0},
      {"a quiet tone goes up", -23, -29.7, -27.8, 6.7},
      {"at the target already", -23, -23, -20, 0},
      {"pink noise at -16 for mobile", -16, -15.2, -4.5, -0.8},
      {"the lift stops where the true peak reaches -1 dBTP", -23, -30, -3, 2},
      {"a peak over full scale brings an ad at the target down", -23, -23, 0.5, -1.5},
      {"a quieter ad with a hot peak comes down, not up", -23, -25, 0.5, -1.5},
      {"a peak exactly at the ceiling allows the whole lift", -23, -27, -5, 4},
      {"near silence is lifted no further than kMaxLiftDb", -23, -60, -50, AdLoudness::kMaxLiftDb},
      {"all below the absolute gate: nothing to level", -23, -kInf, -70, 0},
      {"no figure (nothing measured)", -23, kNaN, -kInf, 0},
      {"off", kNaN, -9, -6, 0},
      {"digital silence sets no peak bound", -23, -25, -kInf, 2},
  };
  for (const auto& c : kCases)
    EXPECT_NEAR(AdLoudness::gainDb(c.target, c.measured, c.peak), c.gain, 1e-9) << c.what;
}

// The gain to the engine and the figures to the app in hundredths of their units, and a
// measure cut short told as partial.
TEST(AdLoudness, LevelRoundsToHundredthsAndTellsWhatIsMissing) {
  NLoudnessScan::Figures whole;
  whole.integrated_lufs = -9.034;
  whole.true_peak_dbtp = -6.796;
  whole.measured_ms = 3000;
  whole.complete = whole.ended = true;
  AdLoudness::Level l = AdLoudness::level(-23, whole);
  EXPECT_EQ(l.gain_mb, -1397);
  EXPECT_EQ(l.loudness_centi_lufs, -903);
  EXPECT_EQ(l.true_peak_centi_dbtp, -680);
  EXPECT_FALSE(l.partial);

  NLoudnessScan::Figures cut = whole;
  cut.complete = false;  // the switch came first: what was measured counts
  cut.measured_ms = 5200;
  l = AdLoudness::level(-23, cut);
  EXPECT_EQ(l.gain_mb, -1397);
  EXPECT_TRUE(l.partial);
  EXPECT_EQ(l.measured_ms, 5200);

  const NLoudnessScan::Figures nothing;  // the source could not be read at all
  l = AdLoudness::level(-23, nothing);
  EXPECT_EQ(l.gain_mb, 0);
  EXPECT_EQ(l.loudness_centi_lufs, INT32_MIN);
  EXPECT_EQ(l.true_peak_centi_dbtp, INT32_MIN);
  EXPECT_TRUE(l.partial);
  EXPECT_EQ(l.measured_ms, 0);
}

TEST(AdLoudness, TargetsAreOffOrWithinTheRange) {
  for (float ok : {std::numeric_limits<float>::quiet_NaN(), -23.0f, -24.0f, -16.0f, -60.0f, -5.0f})
    EXPECT_TRUE(AdLoudness::validTarget(ok)) << ok;
  for (float bad : {-60.5f, -4.9f, 0.0f, 3.0f, std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()})
    EXPECT_FALSE(AdLoudness::validTarget(bad)) << bad;
}

}  // namespace
