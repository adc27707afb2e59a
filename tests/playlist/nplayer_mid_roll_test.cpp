// `nplayer play --mid-rolls` end to end on clips made by the ffmpeg command: a pre-roll ad,
// a main video of two segments with a mid-roll ad between them, and a post-roll ad. Each
// clip is one solid colour at 25 pictures a second, so the --frames log tells which clip
// every presented picture came from and its media time tells which picture it was; and one
// tone, so the --heard capture tells whose sound was heard when. The break is played at
// output latencies of the device too: the sound after the cue must neither leak into the
// break nor go missing after it however long the device takes to be heard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "AvMarks.h"
#include "CommandRun.h"
#include "RecordedRun.h"
#include "EventLog.h"
#include "NEvents.h"
#include "Options.h"
#include "PlayingPlaylist.h"
#include "SoundGaps.h"

namespace {

constexpr double kPictureMs = 40;  // the clips' 25 pictures a second

// A run of pictures of one colour, as presented one after another.
struct ColourRun {
  char colour;
  std::vector<double> pts;
};

std::vector<ColourRun> runsOf(const std::vector<avmarks::FrameLine>& lines) {
  std::vector<ColourRun> runs;
  for (const avmarks::FrameLine& l : lines) {
    const uint8_t rgba[4] = {static_cast<uint8_t>(l.rgb[0]), static_cast<uint8_t>(l.rgb[1]),
                             static_cast<uint8_t>(l.rgb[2]), 255};
    char colour = colourOf(rgba, 1, 1);
    if (runs.empty() || runs.back().colour != colour) runs.push_back({colour, {}});
    runs.back().pts.push_back(l.pts_ms);
  }
  return runs;
}

// Every picture of a clip of `seconds` from `from_ms` on, once each, in order.
std::vector<double> everyPicture(double from_ms, int seconds) {
  std::vector<double> pts;
  for (int i = 0; i < seconds * 1000 / static_cast<int>(kPictureMs); ++i) pts.push_back(from_ms + i * kPictureMs);
  return pts;
}

// What was heard, as steps of kStepMs, each with the tones of the clips it holds.
constexpr double kStepMs = 5;
// A tone of the clips (about 2900 of 32767 after AAC) is far above this; another tone, a
// step's edge or the codec's ringing far below.
constexpr double kToneLevel = 1000;
// Below this a sample is quiet.
constexpr int kQuiet = 300;

struct Step {
  double at_ms;
  bool loud;
  std::vector<int> tones;  // those of the clips' frequencies heard in it
};

// The amplitude of `hz` in the first channel of frames [begin, end), by the Goertzel filter.
double toneLevel(const avmarks::Heard& heard, size_t begin, size_t end, int hz) {
  const double k = 2 * std::cos(2 * M_PI * hz / heard.rate);
  double a = 0, b = 0;
  for (size_t f = begin; f < end; ++f) {
    const double next = heard.samples[f * static_cast<size_t>(heard.channels)] + k * a - b;
    b = a;
    a = next;
  }
  return 2 * std::sqrt(std::max(a * a + b * b - k * a * b, 0.0)) / static_cast<double>(end - begin);
}

std::vector<Step> stepsOf(const avmarks::Heard& heard, const std::vector<int>& tones) {
  std::vector<Step> steps;
  const size_t channels = static_cast<size_t>(heard.channels);
  const size_t frames = heard.samples.size() / channels;
  const size_t step = static_cast<size_t>(heard.rate * kStepMs / 1000);
  for (size_t begin = 0; begin + step <= frames; begin += step) {
    Step s{static_cast<double>(begin) * 1000 / heard.rate, false, {}};
    for (size_t i = begin * channels; i < (begin + step) * channels; ++i)
      s.loud = s.loud || std::abs(heard.samples[i]) > kQuiet;
    for (int hz : tones)
      if (toneLevel(heard, begin, begin + step, hz) > kToneLevel) s.tones.push_back(hz);
    steps.push_back(s);
  }
  return steps;
}

bool hears(const Step& s, int hz) { return std::find(s.tones.begin(), s.tones.end(), hz) != s.tones.end(); }

struct Played {
  CommandRun run;
  std::vector<ColourRun> runs;
  avmarks::Heard heard;
};

Played play(bool mid_rolls, int audio_latency_ms = 0) {
  // Segment one is the blue clip, segment two the red one (the pre-roll ad's clip again,
  // told apart by where it plays); the break is the lime ad. Every clip lasts 2 s.
  std::string text = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n";
  text += "#EXTINF:2,PRE_AD\n" + testMedia(kAdRed.file) + "\n";
  text += "#EXTINF:2\n" + testMedia(kAdBlue.file) + "\n";
  text += "#EXTINF:2,MID_AD\n" + testMedia(kAdLime.file) + "\n";
  text += "#EXTINF:2\n" + testMedia(kAdRed.file) + "\n";
  std::string list = writeTextFile("mid_roll.txt", text);
  RecordedRun r = runNplayerRecorded("@" + list + (mid_rolls ? " --mid-rolls" : "") + " --post-ad " +
                                         testMedia(kPostYellow.file) + " --surface 160x120 --audio-latency " +
                                         std::to_string(audio_latency_ms),
                                     "mid_roll");
  EXPECT_TRUE(r.logs_read);
  Played out;
  out.run = r.run;
  out.heard = r.heard;
  out.runs = runsOf(r.frames);
  return out;
}

std::string colours(const std::vector<ColourRun>& runs) {
  std::string out;
  for (const ColourRun& r : runs) out += r.colour;
  return out;
}

// The sound stops at the cue with the pictures and goes on from there after the break:
// segment one's tone is heard for the whole of its clip and no further, segment two's tone
// is heard neither before the break's ad nor under it, all of it (once) after the break,
// and the quiet at the resume is no longer than the hand-over between two items.
void expectSoundStopsAtTheCueAndGoesOnFromThere(const Played& p, int audio_latency_ms) {
  // A segment join leaves up to one AAC frame of decoded quiet (1024 samples at 44.1 kHz);
  // the resume may take a picture's time to hand the surface back; and the resumed sound,
  // started once the ad's last sound is heard, is itself heard a latency later.
  const double max_quiet_ms = 1024 * 1000.0 / 44100 + kPictureMs + audio_latency_ms;
  // Window edges blur a tone over a step on either side of a change.
  constexpr double kEdgeMs = 2 * kStepMs;
  // Of segment two's sound, a few steps may go to the edges, or be added by them; the
  // buffer a device holds is some 40 ms, its latency here up to 100.
  constexpr double kMaxLostMs = 2 * kEdgeMs;
  ASSERT_GT(p.heard.rate, 0);
  const std::vector<Step> steps =
      stepsOf(p.heard, {kAdRed.tone_hz, kAdLime.tone_hz, kAdBlue.tone_hz, kPostYellow.tone_hz});
  // A clip's sound is the longest run of steps with its tone: a step at a cut leaks into
  // the neighbouring tones' bins, so a lone step says nothing.
  auto longestRun = [&](int hz, size_t* begin, size_t* end) {
    size_t run = 0, best = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
      run = hears(steps[i], hz) ? run + 1 : 0;
      if (run > best) {
        best = run;
        *end = i;
        *begin = i + 1 - run;
      }
    }
    return best > 0;
  };
  auto msOf = [](size_t from, size_t to) { return static_cast<double>(to - from) * kStepMs; };
  size_t one_begin = 0, one_end = 0, break_begin = 0, break_end = 0, post_begin = 0, post_end = 0;
  ASSERT_TRUE(longestRun(kAdBlue.tone_hz, &one_begin, &one_end)) << "segment one was never heard";
  ASSERT_TRUE(longestRun(kAdLime.tone_hz, &break_begin, &break_end)) << "the break's ad was never heard";
  ASSERT_TRUE(longestRun(kPostYellow.tone_hz, &post_begin, &post_end)) << "the post-roll ad was never heard";
  // A hand-over without a hole may share the step at the cut.
  ASSERT_LE(one_end, break_begin);
  ASSERT_LE(break_end, post_begin);

  // Segment one is the whole blue clip: its tone ends where the clip does, at the cue.
  EXPECT_NEAR(msOf(one_begin, one_end + 1), kAdBlue.seconds * 1000, kEdgeMs) << "segment one's tone";

  double early_ms = 0;
  for (size_t i = one_end + 1; i < break_begin; ++i)
    if (hears(steps[i], kAdRed.tone_hz)) early_ms += kStepMs;
  EXPECT_LE(early_ms, kEdgeMs) << "segment two's sound between the cue and the break";

  double main_under_break_ms = 0;
  for (size_t i = break_begin; i <= break_end; ++i)
    if (hears(steps[i], kAdRed.tone_hz) || hears(steps[i], kAdBlue.tone_hz)) main_under_break_ms += kStepMs;
  EXPECT_LE(main_under_break_ms, kEdgeMs) << "the main video's sound under the break";

  double segment_two_ms = 0;
  for (size_t i = break_end + 1; i < post_begin; ++i)
    if (hears(steps[i], kAdRed.tone_hz)) segment_two_ms += kStepMs;
  EXPECT_NEAR(segment_two_ms, kAdRed.seconds * 1000, kMaxLostMs) << "segment two's sound after the break";

  double quiet_ms = 0, longest_quiet_ms = 0;
  for (size_t i = break_end + 1; i < post_begin && !hears(steps[i], kAdRed.tone_hz); ++i) {
    quiet_ms = steps[i].loud ? 0 : quiet_ms + kStepMs;
    longest_quiet_ms = std::max(longest_quiet_ms, quiet_ms);
  }
  EXPECT_LE(longest_quiet_ms, max_quiet_ms) << "the quiet as the main video resumes";
}

// The device's output latency (nplayer --audio-latency): none, and a Bluetooth headset's
// order, at which the sound after the cue had already been played when the cue was heard.
class NplayerMidRollAtLatency : public testing::TestWithParam<int> {};

TEST_P(NplayerMidRollAtLatency, BreakBetweenTwoSegmentsPlaysEveryPictureOnceInOrder) {
  Played p = play(true, GetParam());
  ASSERT_EQ(p.run.status, 0) << p.run.output;
  // Pre-roll, segment one, mid-roll, segment two, post-roll.
  ASSERT_EQ(colours(p.runs), "rbgry") << p.run.output;
  EXPECT_EQ(p.runs[0].pts, everyPicture(0, 2));
  EXPECT_EQ(p.runs[1].pts, everyPicture(0, 2));  // to its last picture, no further
  EXPECT_EQ(p.runs[2].pts, everyPicture(0, 2));
  EXPECT_EQ(p.runs[3].pts, everyPicture(2000, 2));  // on from the picture after the last shown
  EXPECT_EQ(p.runs[4].pts, everyPicture(0, 2));
  EXPECT_EQ(eventLines(p.run.output, true),
            (std::vector<std::string>{
                "1000 0 0", "1053 0 1", "1011 0 0", "1012 0 0", "1054 0 0", "1017 0 0",
                "1053 1 1", "1011 0 0", "1012 0 0", "1054 1 0",
                "1018 0 0", "1001 0 0", "1053 2 1", "1011 0 0", "1012 0 0", "1054 2 0", "1019 0 0"}))
      << p.run.output;
  expectSoundStopsAtTheCueAndGoesOnFromThere(p, GetParam());
}

INSTANTIATE_TEST_SUITE_P(NplayerMidRoll, NplayerMidRollAtLatency, testing::Values(0, 100),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Latency" + std::to_string(info.param) + "ms";
                         });

// Without pre-roll or post-roll ads, a seek past the cue: the break plays first, then the
// main video goes on at the seek's target.
TEST(NplayerMidRoll, ASeekPastTheCuePlaysTheBreakThenGoesOnAtTheTarget) {
  std::string text = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n";
  text += "#EXTINF:2\n" + testMedia(kAdBlue.file) + "\n";
  text += "#EXTINF:2,MID_AD\n" + testMedia(kAdLime.file) + "\n";
  text += "#EXTINF:6\n" + testMedia(kMainMagenta.file) + "\n";
  std::string list = writeTextFile("mid_roll_seek.txt", text);
  const std::string frames =
      testing::TempDir() + "/mid_roll_seek_frames_" + std::to_string(getpid()) + ".txt";
  CommandRun run = runNplayer("@" + list + " --mid-rolls --seek 5000@500 --surface 160x120 --frames " + frames +
                              " --porcelain");
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<avmarks::FrameLine> lines;
  ASSERT_TRUE(avmarks::readFrames(frames, &lines));
  std::remove(frames.c_str());
  std::vector<ColourRun> runs = runsOf(lines);
  ASSERT_EQ(colours(runs), "bgm") << run.output;
  // Segment one from its start until the seek, the picture at the cue never reached.
  ASSERT_FALSE(runs[0].pts.empty());
  EXPECT_EQ(runs[0].pts.front(), 0);
  EXPECT_LT(runs[0].pts.back(), 2000);
  for (size_t i = 1; i < runs[0].pts.size(); ++i) EXPECT_EQ(runs[0].pts[i] - runs[0].pts[i - 1], kPictureMs);
  EXPECT_EQ(runs[1].pts, everyPicture(0, 2));  // the whole break
  // Then from the target on, to the end, each picture once.
  ASSERT_FALSE(runs[2].pts.empty());
  EXPECT_GE(runs[2].pts.front(), 5000);
  EXPECT_LE(runs[2].pts.front(), 5000 + kPictureMs);
  EXPECT_EQ(runs[2].pts.back(), 7960);
  for (size_t i = 1; i < runs[2].pts.size(); ++i) EXPECT_EQ(runs[2].pts[i] - runs[2].pts[i - 1], kPictureMs);
  EXPECT_EQ(eventLines(run.output, true),
            (std::vector<std::string>{"1000 0 0", "1017 0 0", "1053 1 1", "1011 0 0", "1012 0 0",
                                      "1054 1 0", "4 0 0", "1018 0 0", "1001 0 0", "1019 0 0"}))
      << run.output;
}

// A main video without pictures cannot pause itself at a picture of the cue: the player's
// cue tick on the real timer thread meets the cue, and the break plays between the two
// segments' sound.
TEST(NplayerMidRoll, AMainVideoWithoutPicturesMeetsItsCue) {
  std::string text = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n";
  text += "#EXTINF:3\n" + testMedia("audio.m4a") + "\n";
  text += "#EXTINF:2,MID_AD\n" + testMedia(kAdLime.file) + "\n";
  text += "#EXTINF:3\n" + testMedia("audio.m4a") + "\n";
  std::string list = writeTextFile("mid_roll_sound_only.txt", text);
  CommandRun run = runNplayer("@" + list + " --mid-rolls --surface 160x120 --porcelain");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(eventLines(run.output, true),
            (std::vector<std::string>{"1000 0 0", "1017 0 0", "1053 1 1", "1011 0 0", "1012 0 0",
                                      "1054 1 0", "1018 0 0", "1001 0 0", "1019 0 0"}))
      << run.output;
}

// The sound gaps at switches from the device's timeline: a player heard again after another
// is a switch back (the main video resumed after its break); a player's segments that
// overlap the next player's, or a pause with nothing else heard, are not.
TEST(NplayerMidRoll, SoundGapsCountTheResumeAfterABreak) {
  // 44.1 kHz segments of 4410 frames: 100 ms each.
  auto seg = [](uint32_t player, int64_t begin_ms) { return NSLPlaySegment{player, begin_ms * 1000, 4410, 44100}; };
  struct Case {
    const char* name;
    std::vector<NSLPlaySegment> timeline;
    std::vector<int64_t> gaps_us;
  } cases[] = {
      {"two items, 1 ms apart", {seg(1, 0), seg(1, 100), seg(2, 201)}, {1000}},
      {"overlapping at the switch", {seg(1, 0), seg(2, 150), seg(1, 100)}, {-50000}},
      {"main, a break, main again", {seg(1, 0), seg(2, 102), seg(2, 202), seg(1, 305)}, {2000, 3000}},
      {"a pause alone is no switch", {seg(1, 0), seg(1, 2000)}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(soundgaps::switchGapsUs(c.timeline), c.gaps_us) << c.name;
}

TEST(NplayerMidRoll, BreakEventsHaveNames) {
  EXPECT_EQ(appEventText(NPLAYER_APP_BREAK_STARTED, NPLAYER_BREAK_MID_ROLL, 2), "mid-roll break started, 2 ads");
  EXPECT_EQ(appEventText(NPLAYER_APP_BREAK_ENDED, NPLAYER_BREAK_PRE_ROLL, 0), "pre-roll break ended");
  EXPECT_EQ(appEventText(NPLAYER_APP_BREAK_ENDED, NPLAYER_BREAK_POST_ROLL, 0), "post-roll break ended");
  Options o;
  std::string error;
  const char* args[] = {"play", "x.mp4", "--mid-rolls"};
  ASSERT_TRUE(parseOptions(3, const_cast<char**>(args), &o, &error)) << error;
  EXPECT_TRUE(o.mid_rolls);
  const char* plain[] = {"play", "x.mp4"};
  o = Options();
  ASSERT_TRUE(parseOptions(2, const_cast<char**>(plain), &o, &error)) << error;
  EXPECT_FALSE(o.mid_rolls);
}

TEST(NplayerMidRoll, WithMidRollsOffThePlaylistPlaysAsBefore) {
  Played p = play(false);
  ASSERT_EQ(p.run.status, 0) << p.run.output;
  ASSERT_EQ(colours(p.runs), "rbry") << p.run.output;  // no lime: the entry is left out
  EXPECT_EQ(p.runs[1].pts, everyPicture(0, 2));
  EXPECT_EQ(p.runs[2].pts, everyPicture(2000, 2));
  EXPECT_EQ(eventLines(p.run.output, true),
            (std::vector<std::string>{"1000 0 0", "1011 0 0", "1012 0 0", "1017 0 0", "1018 0 0",
                                      "1001 0 0", "1011 0 0", "1012 0 0", "1019 0 0"}))
      << p.run.output;
}

}  // namespace
