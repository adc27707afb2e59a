// `nplayer play` through the playlist player: the command on a playlist with ads and a
// post-roll, its exit statuses, and its pure parts (event texts, the switch gap).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <set>
#include <string>

#include "AvMarks.h"
#include "CommandRun.h"
#include "RecordedRun.h"
#include "EventLog.h"
#include "HttpServer.h"
#include "NEvents.h"
#include "Options.h"
#include "PlaybackStats.h"
#include "PlayingPlaylist.h"

namespace {

// The same with the text's lines ended by CRLF, as texts written on or served by some
// systems are.
TEST(NplayerPlaylist, PlaysPreRollsMainAndPostRollInOrderAndExitsZero) {
  for (const std::string line_end : {"\n", "\r\n"}) {
    SCOPED_TRACE(line_end == "\n" ? "LF" : "CRLF");
    std::string text = playlistText({kAdRed, kAdLime}, testMedia(kMainMagenta.file), 6);
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + line_end.size()))
      text.replace(at, 1, line_end);
    std::string list = writeTextFile("ads.txt", text);
    const std::string frames = testing::TempDir() + "/playlist_frames_" + std::to_string(getpid()) + ".txt";
    CommandRun run = runNplayer("@" + list + " --post-ad " + testMedia(kPostYellow.file) + " --frames " + frames +
                                " --porcelain");
    ASSERT_EQ(run.status, 0) << run.output;
    // --frames numbers the items in play order, each showing its own colour.
    std::vector<avmarks::FrameLine> lines;
    ASSERT_TRUE(avmarks::readFrames(frames, &lines));
    std::remove(frames.c_str());
    const std::string colours = "rgmy";
    std::string seen;
    int item = -1;
    for (const avmarks::FrameLine& l : lines) {
      ASSERT_GE(l.item, item) << l.t_ms;
      const uint8_t rgba[4] = {static_cast<uint8_t>(l.rgb[0]), static_cast<uint8_t>(l.rgb[1]),
                               static_cast<uint8_t>(l.rgb[2]), 255};
      if (l.item != item) seen += colourOf(rgba, 1, 1);
      item = l.item;
      ASSERT_LT(static_cast<size_t>(item), colours.size());
      EXPECT_EQ(colourOf(rgba, 1, 1), colours[static_cast<size_t>(item)]) << l.t_ms << " item " << item;
    }
    EXPECT_EQ(seen, colours);
    EXPECT_EQ(eventLines(run.output, false),
              (std::vector<std::string>{"1000 0", "1011 0", "1012 0", "1011 1", "1012 1", "1017 0",
                                        "1018 0", "1001 0", "1011 0", "1012 0", "1019 0"}))
        << run.output;
    EXPECT_NE(run.output.find("summary completed=1 items=4 "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("switch_gap_max_ms=-1"), std::string::npos) << run.output;
  }
}

// An ad entry of another protocol (here async: over HTTP) is refused unopened: the server
// never sees its path. A refused ad is an ad that cannot be opened: passed over with 1055
// when the player skips such ads (the main video then plays to 1019, exit 0), reported
// with 1006 (exit 1) where it does not.
TEST(NplayerPlaylist, AnAdEntryOfAnotherProtocolIsNeverFetched) {
  HttpServer server(testMedia(""));
  ASSERT_TRUE(server.running());
  std::string list = writeTextFile("refused_ad.txt", playlistText({kAdRed}, testMedia(kMainMagenta.file), 6,
                                                               {"async:" + server.url(kAdRed.file)}));
  CommandRun run = runNplayer("@" + list + " --no-video-output --porcelain");
  const std::vector<std::string> lines = eventLines(run.output, false);
  ASSERT_FALSE(lines.empty()) << run.output;
  // The refused ad is passed over and the main video plays.
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(lines.back(), "1019 0") << run.output;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "1055 0"), lines.end()) << run.output;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "1018 0"), lines.end()) << run.output;
  for (const HttpServer::Request& r : server.requests()) EXPECT_EQ(r.path.find(kAdRed.file), std::string::npos) << r.path;
}

TEST(NplayerPlaylist, ExitStatuses) {
  // A main video that cannot be opened is an error event.
  std::string list = writeTextFile("missing_main.txt", playlistText({kAdRed}, "/nonexistent.mp4", 6));
  CommandRun missing = runNplayer("@" + list + " --no-video-output --porcelain");
  EXPECT_EQ(missing.status, 1) << missing.output;
  EXPECT_NE(missing.output.find(" 1006 0 -1004"), std::string::npos) << missing.output;  // with its cause
  EXPECT_EQ(runNplayer("--post-ad").status, 2);
  EXPECT_EQ(runNplayer("--post-ad ''").status, 2);
}

// Ads that cannot be opened are passed over: a missing first pre-roll and a missing
// post-roll each give 1055 with the cause, the rest plays, and the run ends with 1019 and
// exit status 0.
TEST(NplayerPlaylist, MissingAdsArePassedOverAndTheRunSucceeds) {
  std::string list = writeTextFile(
      "missing_ads.txt", playlistText({kAdRed, kAdLime}, testMedia(kMainMagenta.file), 6,
                                      {testing::TempDir() + "/no_such_ad.mp4"}));
  CommandRun run = runNplayer("@" + list + " --post-ad " + testing::TempDir() +
                              "/no_such_post.mp4 --no-video-output --porcelain");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(eventLines(run.output, false),
            (std::vector<std::string>{"1055 0", "1000 0", "1011 1", "1012 1", "1017 0", "1018 0",
                                      "1001 0", "1055 0", "1019 0"}))
      << run.output;
  EXPECT_NE(run.output.find(" 1055 0 -1004"), std::string::npos) << run.output;
}

// A main video of two local entries whose second is missing: the missing file is reported
// at once, as a source that cannot be opened for want of its input, not as a network lost
// after half a minute of a frozen picture.
TEST(NplayerPlaylist, MissingLocalSegmentOfTheMainVideoIsReportedAtOnce) {
  std::string text = playlistText({kAdRed}, testMedia(kMainMagenta.file), 6) + "#EXTINF:6\n" +
                     testing::TempDir() + "/no_such_segment.mp4\n";
  std::string list = writeTextFile("missing_segment.txt", text);
  auto t0 = std::chrono::steady_clock::now();
  CommandRun run = runNplayer("@" + list + " --no-video-output --porcelain");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find(" 1006 0 -1004"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(" 1005 0 "), std::string::npos) << run.output;
  // The ad and the first segment play; no 28 s of waiting on a file that is not there.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(25));
}

TEST(NplayerPlaylist, HumanOutputNamesTheAppEvents) {
  struct Case { int what, arg1, arg2; const char* text; } cases[] = {
      {NPLAYER_APP_AD_STARTED, 0, 0, "ad 0 started"},
      {NPLAYER_APP_AD_COMPLETED, 3, 0, "ad 3 completed"},
      {NPLAYER_APP_AD_SKIPPED, 1, NPLAYER_CAUSE_IO, "ad 1 skipped (cause -1004)"},
      {NPLAYER_APP_AD_COUNTDOWN, 12, 0, "countdown 12 s"},
      {NPLAYER_APP_BUFFERED_PERCENT, 37, 0, "buffering 37 %"},
      {NPLAYER_APP_ALL_COMPLETED, 0, 0, "all played"},
      {NPLAYER_APP_VIDEO_SIZE, 160, 120, "video size 160x120"},
      {NPLAYER_APP_STALLED, 0, 0, "stalled for 21 s"},
      {NPLAYER_APP_AD_PROGRESS, 1, NPLAYER_AD_MILESTONE_IMPRESSION, "ad 1 impression"},
      {NPLAYER_APP_AD_PROGRESS, 0, NPLAYER_AD_MILESTONE_MIDPOINT, "ad 0 midpoint"},
      {NPLAYER_APP_AD_PROGRESS, 0, NPLAYER_AD_MILESTONE_COMPLETE, "ad 0 complete"},
      {NPLAYER_APP_AD_SKIPPABLE, 2, 5000, "ad 2 skippable after 5000 ms"},
      {NPLAYER_APP_AD_VIEWER_SKIPPED, 2, 0, "ad 2 skipped by the viewer"},
      {4242, 1, 2, "event 4242 1 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(appEventText(c.what, c.arg1, c.arg2), c.text) << c.what;
}

// --ad-skip-offset makes the ads skippable and --skip-ad skips the first once its own
// position is past the offset: it ends without its 1012 or its later milestones, and the
// second plays out with all of them.
TEST(NplayerPlaylist, SkipsAPreRollAdOnceItIsSkippable) {
  std::string list =
      writeTextFile("skip_ads.txt", playlistText({kAdRed, kAdLime}, testMedia(kMainMagenta.file), 6));
  CommandRun run = runNplayer("@" + list + " --ad-skip-offset 500 --skip-ad 0:800 --no-video-output --porcelain");
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<std::string> ad0, ad1;
  for (const EventLine& e : eventsOf(run.output)) {
    bool ad_event = e.what == NPLAYER_APP_AD_STARTED || e.what == NPLAYER_APP_AD_COMPLETED ||
                    (e.what >= NPLAYER_APP_AD_PROGRESS && e.what <= NPLAYER_APP_AD_VIEWER_SKIPPED);
    if (!ad_event) continue;
    std::string text = std::to_string(e.what) + " " + std::to_string(e.arg2);
    if (e.arg1 == 0) ad0.push_back(text);
    if (e.arg1 == 1 && e.what != NPLAYER_APP_AD_SKIPPABLE) ad1.push_back(text);
  }
  // The first ad's first quartile lies at 500 ms too, and may come just before the offset.
  ad0.erase(std::remove(ad0.begin(), ad0.end(), "1050 1"), ad0.end());
  EXPECT_EQ(ad0, (std::vector<std::string>{"1011 0", "1050 0", "1051 500", "1052 0"})) << run.output;
  EXPECT_EQ(ad1, (std::vector<std::string>{"1011 0", "1050 0", "1050 1", "1050 2", "1050 3", "1050 4",
                                           "1012 0"}))
      << run.output;
}

TEST(NplayerPlaylist, SwitchGapIsFromTheLastPictureToTheFirstOfTheNextItem) {
  // (at_us, pts_ms) pictures.
  std::vector<PresentedPicture> two_items{{0, 0}, {40000, 40}, {80000, 1960}, {100000, 0},
                                          {140000, 40}};
  std::vector<PresentedPicture> three_items{{0, 1900}, {30000, 0}, {60000, 1960},
                                            {150000, 0}};
  struct Case { std::vector<PresentedPicture> pictures; std::vector<int64_t> seeks; int64_t gap; } cases[] = {
      {{}, {}, -1},
      {{{0, 0}, {40000, 40}}, {}, -1},    // one item
      {two_items, {}, 20000},
      {three_items, {}, 90000},           // the longest of two switches
      {two_items, {90000}, -1},           // a seek back is no switch
      {{{0, 1000}, {40000, 600}}, {}, -1},  // a fall of less than 500 ms is jitter
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlaybackStats::maxSwitchGapUs(c.pictures, c.seeks), c.gap) << c.pictures.size();
}

TEST(NplayerPlaylist, PostAdOptionIsRepeatableInOrder) {
  const char* argv[] = {"play", "@ads.txt", "--post-ad", "a.mp4", "--post-ad", "b.mp4"};
  Options options;
  std::string error;
  ASSERT_TRUE(parseOptions(6, const_cast<char**>(argv), &options, &error)) << error;
  EXPECT_EQ(options.post_ads, (std::vector<std::string>{"a.mp4", "b.mp4"}));
  EXPECT_EQ(options.source, "@ads.txt");
}

TEST(NplayerPlaylist, AdSkipOptions) {
  const char* argv[] = {"play", "@ads.txt", "--ad-skip-offset", "1000", "--skip-ad", "1:1500"};
  Options options;
  std::string error;
  ASSERT_TRUE(parseOptions(6, const_cast<char**>(argv), &options, &error)) << error;
  EXPECT_EQ(options.ad_skip_offset_ms, 1000);
  ASSERT_EQ(options.ad_skips.size(), 1u);
  EXPECT_EQ(options.ad_skips[0].index, 1);
  EXPECT_EQ(options.ad_skips[0].at_ms, 1500);
  for (const char* bad : {"--ad-skip-offset -1", "--ad-skip-offset x", "--skip-ad 1", "--skip-ad -1:5"})
    EXPECT_EQ(runNplayer(std::string("@x ") + bad).status, 2) << bad;
}

// The longest stretch (ms) of quiet samples between the first and the last loud one of what
// was heard: a hole in the sound.
double longestQuietMs(const avmarks::Heard& heard) {
  constexpr int kQuiet = 300;  // of 32767: a tone of the clips is far louder, a zero crossing brief
  const size_t channels = static_cast<size_t>(heard.channels);
  size_t run = 0, longest = 0;
  bool loud_seen = false;
  for (size_t frame = 0; frame * channels < heard.samples.size(); ++frame) {
    bool loud = false;
    for (size_t c = 0; c < channels; ++c) loud = loud || std::abs(heard.samples[frame * channels + c]) > kQuiet;
    if (loud) {
      if (loud_seen) longest = std::max(longest, run);
      loud_seen = true;
      run = 0;
    } else {
      ++run;
    }
  }
  return static_cast<double>(longest) * 1000.0 / heard.rate;
}

// Five one-colour, one-tone items (two 1 s pre-rolls, a 2 s one, the main video, a post-roll)
// through the command, judged from what was seen and heard: every picture of every item is
// shown, each item's own colour and in play order, none other in between (a cleared or
// black frame at a switch would show as no item's colour); and the sound runs on from item
// to item, with no quiet stretch longer than the codec's own padding at an item's end.
TEST(NplayerPlaylist, SwitchesShowEveryPictureAndLeaveNoHoleInTheSound) {
  const std::vector<Clip> pre = {kAdRed1s, kAdBlue1s, kAdLime};
  const std::vector<Clip> order = {kAdRed1s, kAdBlue1s, kAdLime, kMainMagenta, kPostYellow};
  constexpr int kFps = 25;
  // AAC's last frame fills up to 1024 samples (23 ms at 44.1 kHz), which FFmpeg decodes as
  // quiet sound; the bound leaves a few milliseconds more for the device's hand-over.
  constexpr double kMaxQuietMs = 1024 * 1000.0 / 44100 + 10;
  std::string list = writeTextFile("switch_list.txt", playlistText(pre, testMedia(kMainMagenta.file), 6));
  const RecordedRun r = runNplayerRecorded("@" + list + " --post-ad " + testMedia(kPostYellow.file), "switch");
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  ASSERT_TRUE(r.logs_read);
  const std::vector<avmarks::FrameLine>& lines = r.frames;
  const avmarks::Heard& heard = r.heard;

  std::vector<std::set<int>> shown(order.size());
  int item = 0;
  for (const avmarks::FrameLine& l : lines) {
    ASSERT_GE(l.item, item) << l.t_ms;
    item = l.item;
    ASSERT_LT(static_cast<size_t>(item), order.size()) << l.t_ms;
    const uint8_t rgba[4] = {static_cast<uint8_t>(l.rgb[0]), static_cast<uint8_t>(l.rgb[1]),
                             static_cast<uint8_t>(l.rgb[2]), 255};
    EXPECT_EQ(colourOf(rgba, 1, 1), order[static_cast<size_t>(item)].colour) << l.t_ms << " item " << item;
    shown[static_cast<size_t>(item)].insert(static_cast<int>(std::lround(l.pts_ms)));
  }
  for (size_t i = 0; i < order.size(); ++i) {
    std::set<int> all;
    for (int k = 0; k < order[i].seconds * kFps; ++k) all.insert(k * 1000 / kFps);
    EXPECT_EQ(shown[i], all) << order[i].file;
  }
  EXPECT_LE(longestQuietMs(heard), kMaxQuietMs);
  // The summary's own figure of it is there, with four switches behind it.
  EXPECT_NE(r.run.output.find(" sound_gap_max_ms="), std::string::npos) << r.run.output;
  EXPECT_EQ(r.run.output.find(" sound_gap_max_ms=-1"), std::string::npos) << r.run.output;
}

// The keys of the summary line, in their order.
std::vector<std::string> summaryKeys(const std::string& output) {
  std::vector<std::string> keys;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("summary ", 0) != 0) continue;
    std::istringstream fields(line.substr(8));
    for (std::string field; fields >> field;) keys.push_back(field.substr(0, field.find('=')));
  }
  return keys;
}

// Both roads of the command, one engine for a plain source and the playlist player once a
// post-roll is given, close with the summary keys the README lists for each, in that order.
TEST(NplayerPlaylist, EachRoadClosesWithItsOwnSummaryKeys) {
  const std::string clip = testMedia(kAdRed.file);
  const struct {
    const char* road;
    std::string args;
    std::vector<std::string> keys;
  } kCases[] = {
      {"engine", clip,
       {"completed", "pictures", "prepared_ms", "first_picture_ms", "av_offset_mean_ms", "av_offset_p95_ms", "av_offset_first_ms",
        "audio_ms", "cpu_s", "renditions", "stall_ms", "wall_s"}},
      {"playlist player", clip + " --post-ad " + clip,
       {"completed", "items", "pictures", "prepared_ms", "first_picture_ms", "switch_gap_max_ms",
        "sound_gap_max_ms", "renditions", "stall_ms", "wall_s"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.road);
    CommandRun run = runNplayer(c.args + " --no-video-output --porcelain");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(summaryKeys(run.output), c.keys) << run.output;
    EXPECT_NE(run.output.find("summary completed=1 "), std::string::npos) << run.output;
  }
}

}  // namespace
