// The loudness measured ahead of an ad, on its own thread and demuxer: against FFmpeg's own
// EBU R128 meter on clips the ffmpeg command made, over a slow link (what has arrived,
// told as partial), and on a source that cannot be read.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "FfmpegCli.h"
#include "HttpServer.h"
#include "NLoudnessMeter.h"
#include "NLoudnessScan.h"
#include "TestMedia.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kWaitMs = 30000;  // far beyond any scan of a short clip, for a loaded machine

TEST(LoudnessScan, AgreesWithFfmpegsMeterOnEachKindOfAd) {
  const struct {
    const char* clip;
    int64_t ms;
  } kClips[] = {{"ad_loud_tone.mp4", 3000}, {"ad_quiet_tone.mp4", 3000}, {"ad_pink.mp4", 3000},
                {"main_at_target.mp4", 5000}};
  for (const auto& [clip, ms] : kClips) {
    SCOPED_TRACE(clip);
    R128Reading reference;
    ASSERT_TRUE(ffmpegR128(testMedia(clip), "", &reference));
    NLoudnessScan scan(testMedia(clip), "");
    ASSERT_TRUE(scan.waitFor(INT64_MAX, kWaitMs));
    const NLoudnessScan::Figures f = scan.figures();
    EXPECT_TRUE(f.complete && f.ended);
    // FFmpeg prints one decimal; the two meters' true-peak oversampling differs a little.
    EXPECT_NEAR(f.integrated_lufs, reference.integrated_lufs, 0.15);
    EXPECT_NEAR(f.true_peak_dbtp, reference.true_peak_dbtp, 0.5);
    EXPECT_NEAR(f.measured_ms, ms, 100);
  }
}

// A source arriving slower than it plays: the scan gives what it has while it goes on, not
// the whole, and ends at once when asked, in the middle of its slow read.
TEST(LoudnessScan, ASlowSourceGivesWhatHasArrivedAndStopsAtOnce) {
  HttpServer server(NPLAYER_TEST_MEDIA_DIR);
  ASSERT_TRUE(server.running());
  // The clip of 41 kB over about 7 s of link, for its 3 s of sound.
  NLoudnessScan scan(server.url("throttle/6000/ad_pink.mp4"), "");
  ASSERT_TRUE(scan.waitFor(NLoudnessMeter::kMinMeasuredMs, kWaitMs));
  NLoudnessScan::Figures f = scan.figures();
  EXPECT_FALSE(f.complete);
  EXPECT_FALSE(f.ended);
  EXPECT_GE(f.measured_ms, NLoudnessMeter::kMinMeasuredMs);
  EXPECT_LT(f.measured_ms, 3000);
  EXPECT_TRUE(std::isfinite(f.integrated_lufs));
  const Clock::time_point t0 = Clock::now();
  scan.stop();
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
  f = scan.figures();
  EXPECT_TRUE(f.ended);
  EXPECT_FALSE(f.complete);
}

TEST(LoudnessScan, ASourceThatCannotBeReadEndsWithoutAFigure) {
  for (const std::string& source : {testMedia("no_such_clip.mp4"), testMedia("video.mp4")}) {
    SCOPED_TRACE(source);
    NLoudnessScan scan(source, "");
    ASSERT_TRUE(scan.waitFor(INT64_MAX, kWaitMs));
    const NLoudnessScan::Figures f = scan.figures();
    EXPECT_TRUE(f.ended);
    EXPECT_FALSE(f.complete);
    EXPECT_TRUE(std::isnan(f.integrated_lufs));
    EXPECT_EQ(f.measured_ms, 0);
  }
}

}  // namespace
