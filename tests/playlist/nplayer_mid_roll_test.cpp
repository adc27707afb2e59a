// `nplayer play --mid-rolls` end to end on clips made by the ffmpeg command: a pre-roll ad,
// a main video of two segments with a mid-roll ad between them, and a post-roll ad. Each
// clip is one solid colour at 25 pictures a second, so the --frames log tells which clip
// every presented picture came from and its media time tells which picture it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "AvMarks.h"
#include "CommandRun.h"
#include "EventLog.h"
#include "NEvents.h"
#include "Options.h"
#include "PlayingPlaylist.h"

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

struct Played {
  CommandRun run;
  std::vector<ColourRun> runs;
};

Played play(bool mid_rolls) {
  // Segment one is the blue clip, segment two the red one (the pre-roll ad's clip again,
  // told apart by where it plays); the break is the lime ad. Every clip lasts 2 s.
  std::string text = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n";
  text += "#EXTINF:2,PRE_AD\n" + testMedia(kAdRed.file) + "\n";
  text += "#EXTINF:2\n" + testMedia(kAdBlue.file) + "\n";
  text += "#EXTINF:2,MID_AD\n" + testMedia(kAdLime.file) + "\n";
  text += "#EXTINF:2\n" + testMedia(kAdRed.file) + "\n";
  std::string list = writeTextFile("mid_roll.txt", text);
  const std::string frames =
      testing::TempDir() + "/mid_roll_frames_" + std::to_string(getpid()) + ".txt";
  Played out;
  out.run = runNplayer("@" + list + (mid_rolls ? " --mid-rolls" : "") + " --post-ad " +
                       testMedia(kPostYellow.file) + " --surface 160x120 --frames " + frames +
                       " --porcelain");
  std::vector<avmarks::FrameLine> lines;
  EXPECT_TRUE(avmarks::readFrames(frames, &lines));
  std::remove(frames.c_str());
  out.runs = runsOf(lines);
  return out;
}

std::string colours(const std::vector<ColourRun>& runs) {
  std::string out;
  for (const ColourRun& r : runs) out += r.colour;
  return out;
}

TEST(NplayerMidRoll, BreakBetweenTwoSegmentsPlaysEveryPictureOnceInOrder) {
  Played p = play(true);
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
}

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
