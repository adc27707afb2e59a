// Ads at the programme's loudness, through the nplayer command as a user runs it, judged by
// what was heard (--heard, cut at each item's first picture from --frames) with FFmpeg's
// own EBU R128 meter: ads made far above and below the target (a tone near -9 LUFS, one
// near -29 LUFS, pink noise near -15 LUFS) around a main video at it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FfmpegCli.h"
#include "NEvents.h"
#include "PlayingPlaylist.h"
#include "RecordedRun.h"

namespace {

constexpr double kTargetLufs = -23;
// Two pre-rolls, the main video, a post-roll: one pre-roll measured before the first start
// (no item plays before it), the others under the item before them.
const char* const kOrder[] = {"ad_loud_tone.mp4", "ad_quiet_tone.mp4", "main_at_target.mp4", "ad_pink.mp4"};
constexpr size_t kMainItem = 2;
constexpr size_t kItems = 4;
// An item's first picture and its first sound are heard within milliseconds of each other,
// not at one sample: each item's cut of what was heard keeps this far inside it, so that no
// neighbour's sound counts in its figures.
constexpr double kCutGuardS = 0.05;
// The longest hole in the sound at a switch that this test takes, on a machine shared with
// other builds; bench/playlist.sh gives the figure on a quiet one. A measure that held a
// switch up would show as a hole of the measure's length.
constexpr double kMaxSoundGapMs = 25;

struct Played {
  RecordedRun r;
  std::vector<R128Reading> heard;  // per item, in play order
};

Played play(const std::string& options, const std::string& name) {
  const std::string list = writeTextFile(
      name + ".txt", "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n#EXTINF:3,PRE_AD\n" +
                         testMedia(kOrder[0]) + "\n#EXTINF:3,PRE_AD\n" + testMedia(kOrder[1]) + "\n#EXTINF:5\n" +
                         testMedia(kOrder[2]) + "\n");
  Played p;
  p.r = runNplayerRecorded("@" + list + " --post-ad " + testMedia(kOrder[3]) + " " + options, name, true);
  std::vector<double> starts_s;
  for (const avmarks::FrameLine& l : p.r.frames)
    if (static_cast<size_t>(l.item) == starts_s.size()) starts_s.push_back(l.t_ms / 1000.0);
  for (size_t i = 0; i < starts_s.size(); ++i) {
    std::string cut = "atrim=start=" + std::to_string(starts_s[i] + kCutGuardS);
    if (i + 1 < starts_s.size()) cut += ":end=" + std::to_string(starts_s[i + 1] - kCutGuardS);
    R128Reading reading;
    EXPECT_TRUE(ffmpegR128(p.r.heard_path, cut, &reading)) << "item " << i;
    p.heard.push_back(reading);
  }
  std::remove(p.r.heard_path.c_str());
  return p;
}

R128Reading source(size_t item) {
  R128Reading reading;
  EXPECT_TRUE(ffmpegR128(testMedia(kOrder[item]), "", &reading)) << kOrder[item];
  return reading;
}

double summaryValue(const std::string& output, const std::string& key) {
  const size_t at = output.find(" " + key + "=");
  return at == std::string::npos ? NAN : std::atof(output.c_str() + at + key.size() + 2);
}

std::vector<EventLine> loudnessEvents(const std::string& output) {
  std::vector<EventLine> events;
  for (const EventLine& e : eventsOf(output))
    if (e.what == NPLAYER_APP_AD_LOUDNESS_GAIN || e.what == NPLAYER_APP_AD_LOUDNESS ||
        e.what == NPLAYER_APP_AD_TRUE_PEAK || e.what == NPLAYER_APP_AD_LOUDNESS_PARTIAL)
      events.push_back(e);
  return events;
}

TEST(NplayerAdLoudness, EveryAdIsHeardAtTheTargetAndTheMainVideoAsItIs) {
  const Played p = play("--ad-loudness -23", "ad_loudness_on");
  ASSERT_EQ(p.r.run.status, 0) << p.r.run.output;
  ASSERT_TRUE(p.r.logs_read);
  ASSERT_EQ(p.heard.size(), kItems);
  for (size_t i = 0; i < kItems; ++i) {
    SCOPED_TRACE(kOrder[i]);
    if (i == kMainItem)
      EXPECT_NEAR(p.heard[i].integrated_lufs, source(i).integrated_lufs, 0.5);
    else
      EXPECT_NEAR(p.heard[i].integrated_lufs, kTargetLufs, 1.0);
  }
  // No heard sample over -1 dBFS.
  int peak = 0;
  for (int16_t s : p.r.heard.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_LE(peak, static_cast<int>(32767 * std::pow(10.0, -1.0 / 20)));
  EXPECT_LE(summaryValue(p.r.run.output, "sound_gap_max_ms"), kMaxSoundGapMs) << p.r.run.output;

  // Each ad told once, as it starts, with its figures: whole measures, and the gain FFmpeg's
  // reading of its source would give, within what the two meters and a rounding differ by.
  const std::vector<EventLine> events = loudnessEvents(p.r.run.output);
  ASSERT_EQ(events.size(), 9u) << p.r.run.output;
  const struct {
    size_t item;
    int index;
  } kAds[] = {{0, 0}, {1, 1}, {3, 0}};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(kOrder[kAds[k].item]);
    const R128Reading ref = source(kAds[k].item);
    const EventLine* e = &events[k * 3];
    EXPECT_EQ(e[0].what, NPLAYER_APP_AD_LOUDNESS);
    EXPECT_NEAR(e[0].arg2 / 100.0, ref.integrated_lufs, 0.15);
    EXPECT_EQ(e[1].what, NPLAYER_APP_AD_TRUE_PEAK);
    EXPECT_NEAR(e[1].arg2 / 100.0, ref.true_peak_dbtp, 0.5);
    EXPECT_EQ(e[2].what, NPLAYER_APP_AD_LOUDNESS_GAIN);
    EXPECT_NEAR(e[2].arg2 / 100.0, kTargetLufs - ref.integrated_lufs, 0.2);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(e[j].arg1, kAds[k].index);
  }
}

// Off (the default): every item is heard as its source is, and nothing of the rule is told.
TEST(NplayerAdLoudness, OffEveryItemIsHeardAsItsSourceIs) {
  const Played p = play("", "ad_loudness_off");
  ASSERT_EQ(p.r.run.status, 0) << p.r.run.output;
  ASSERT_EQ(p.heard.size(), kItems);
  for (size_t i = 0; i < kItems; ++i) {
    SCOPED_TRACE(kOrder[i]);
    EXPECT_NEAR(p.heard[i].integrated_lufs, source(i).integrated_lufs, 0.5);
  }
  EXPECT_TRUE(loudnessEvents(p.r.run.output).empty()) << p.r.run.output;
}

TEST(NplayerAdLoudness, ATargetOutOfRangeIsRefusedAsBadUsage) {
  for (const char* bad : {"--ad-loudness", "--ad-loudness x", "--ad-loudness -61", "--ad-loudness 0",
                          "--ad-loudness nan", "--ad-loudness -23dB"})
    EXPECT_EQ(runNplayer(std::string("@x ") + bad).status, 2) << bad;
}

}  // namespace
