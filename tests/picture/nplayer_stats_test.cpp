// nplayer's A/V offset arithmetic: which media time is heard once some frames have played,
// and the summary of the offsets.
#include <gtest/gtest.h>

#include "Options.h"
#include "PlaybackStats.h"

namespace {

// Each block holds the media time of its first frame in ms, that frame's running index and its
// frame count. The index runs on across the seek while the media time jumps, so the block has to
// be found by index.
TEST(NplayerStats, HeardTimeFromTheBlocksEnqueuedInOrder) {
  // Three blocks of 441 frames at 44.1 kHz (10 ms each); the third follows a seek to 5 s.
  const std::vector<EnqueuedAudio> blocks = {{0.0, 0, 441}, {10.0, 441, 441}, {5000.0, 882, 441}};
  struct Case { int64_t frames; double heard; };
  // A block covers its first index up to, but not including, the next block's. At 600 frames the
  // second block is 600 - 441 = 159 frames in, so about 13.6 ms is heard; at 882 the third has
  // taken over. The sound ends at 882 + 441 = 1323.
  const Case cases[] = {
      {0, -1},           // nothing played yet
      {1, 1000.0 / 44100},
      {441, 10.0},       // the second block begins
      {600, 10.0 + 159 * 1000.0 / 44100},
      {882, 5000.0},     // the block after the seek
      {1322, 5010.0 - 1000.0 / 44100},  // the last frame enqueued is being heard
      {1323, -1},        // everything enqueued has played: the sound has ended
      {2000, -1},
  };
  for (const Case& c : cases) EXPECT_NEAR(PlaybackStats::heardAt(blocks, c.frames, 44100), c.heard, 1e-9) << c.frames;
  EXPECT_EQ(PlaybackStats::heardAt({}, 100, 44100), -1);
  // At twice the speed each frame played is two of media.
  EXPECT_NEAR(PlaybackStats::heardAt(blocks, 220, 44100, 2.0), 220 * 2000.0 / 44100, 1e-9);
}

TEST(NplayerStats, SummaryIsTheSignedMeanAndThe95thPercentileOfMagnitudes) {
  std::vector<double> offsets;
  // Each pair such as -1 and 2 adds 1, so ten pairs sum to 10 and the signed mean is 10 / 20 =
  // 0.5. The magnitudes are 1 to 20, and the 95th percentile is the 19th of them, without
  // interpolation.
  for (int i = 1; i <= 20; ++i) offsets.push_back(i % 2 ? -i : i);  // -1, 2, -3, ... 20
  OffsetSummary s = PlaybackStats::summarize(offsets);
  EXPECT_EQ(s.count, 20);
  EXPECT_DOUBLE_EQ(s.mean_ms, 0.5);
  EXPECT_DOUBLE_EQ(s.p95_ms, 19.0);
  EXPECT_EQ(PlaybackStats::summarize({}).count, 0);
}

TEST(NplayerOptions, ParsesEveryOptionAndRefusesBadOnes) {
  const char* good[] = {"play", "clip.mp4", "--surface", "800x480", "--orientation", "2", "--seek", "1000@500",
                        "--seek", "0@2000", "--pause", "300:400", "--snapshot", "100:a.png", "--wav", "o.wav",
                        "--no-video-output", "--porcelain", "--surface-gone", "1500:800", "--surface-gone", "4000:0"};
  Options o;
  std::string error;
  // The count must match the array: 22 entries, starting at the command word with no program name
  // before it.
  ASSERT_TRUE(parseOptions(22, const_cast<char**>(good), &o, &error)) << error;
  EXPECT_EQ(o.source, "clip.mp4");
  EXPECT_EQ(o.surface_width, 800);
  EXPECT_EQ(o.surface_height, 480);
  EXPECT_EQ(o.orientation, 2);
  ASSERT_EQ(o.seeks.size(), 2u);
  // A seek is written target first, then the time it happens; pauses and surface gaps put the time
  // first.
  EXPECT_EQ(o.seeks[0].to_ms, 1000);
  EXPECT_EQ(o.seeks[0].at_ms, 500);
  ASSERT_EQ(o.pauses.size(), 1u);
  EXPECT_EQ(o.pauses[0].for_ms, 400);
  ASSERT_EQ(o.snapshots.size(), 1u);
  EXPECT_EQ(o.snapshots[0].file, "a.png");
  EXPECT_EQ(o.wav, "o.wav");
  EXPECT_FALSE(o.video_output);
  EXPECT_TRUE(o.porcelain);
  ASSERT_EQ(o.surface_gones.size(), 2u);
  EXPECT_EQ(o.surface_gones[0].at_ms, 1500);
  EXPECT_EQ(o.surface_gones[0].for_ms, 800);
  EXPECT_EQ(o.surface_gones[1].for_ms, 0);

  // Leaving out the source is no fault in itself, as the good arguments of the next test show, so
  // each row here is refused for its own mistake.
  const std::vector<std::vector<const char*>> bad = {
      {"stop"}, {"play", "--surface", "0x10"}, {"play", "--surface", "640"}, {"play", "--seek", "100"},
      {"play", "--pause", "a:b"}, {"play", "--snapshot", "100"}, {"play", "a", "b"}, {"play", "--wav"},
      {"play", "--what"}, {"play", "--surface-gone", "1500"}, {"play", "--surface-gone", "-1:800"},
      {"play", "--surface-gone", "1500:x"}, {"play", "--surface-gone"}};
  for (const auto& args : bad) {
    Options x;
    std::string why;
    // The cast drops const from string literals, so the parser may only read its arguments.
    EXPECT_FALSE(parseOptions(static_cast<int>(args.size()), const_cast<char**>(args.data()), &x, &why)) << args.back();
    EXPECT_FALSE(why.empty());
  }
}

TEST(NplayerOptions, EvidenceOptions) {
  const char* good[] = {"play", "--audio-latency", "200", "--frames", "f.txt", "--heard", "h.wav"};
  Options o;
  std::string error;
  ASSERT_TRUE(parseOptions(7, const_cast<char**>(good), &o, &error)) << error;
  EXPECT_EQ(o.audio_latency_ms, 200);
  EXPECT_EQ(o.frames, "f.txt");
  EXPECT_EQ(o.heard, "h.wav");
  // The latency is bounded at both ends: 200 is accepted, while -5 and 10001 are refused.
  const std::vector<std::vector<const char*>> bad = {
      {"play", "--audio-latency", "-5"}, {"play", "--audio-latency", "10001"}, {"play", "--audio-latency", "x"},
      {"play", "--frames"}, {"play", "--heard", ""}};
  for (const auto& args : bad) {
    Options x;
    std::string why;
    EXPECT_FALSE(parseOptions(static_cast<int>(args.size()), const_cast<char**>(args.data()), &x, &why)) << args.back();
    EXPECT_FALSE(why.empty()) << args.back();
  }
}

}  // namespace
