// The nplayer command on every real-world file and on the demo path: each plays to its
// end or fails with an error event, and never hangs or crashes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CommandRun.h"
#include "DataUri.h"
#include "FfmpegCli.h"
#include "HttpServer.h"
#include "TestMedia.h"

namespace {

// The command with machine-readable output, which the assertions read.
CommandRun nplayer(const std::string& args) { return runNplayer(args + " --porcelain"); }

bool hasLine(const std::string& output, const std::string& prefix) {
  return output.rfind(prefix, 0) == 0 || output.find("\n" + prefix) != std::string::npos;
}

class SharedMedia : public testing::TestWithParam<const char*> {};

TEST_P(SharedMedia, PlaysToItsEndOrFailsWithAnErrorEvent) {
  CommandRun run = nplayer("'" + realMedia(GetParam()) + "'");
  ASSERT_TRUE(run.status == 0 || run.status == 1) << run.output;
  if (run.status == 0) {
    EXPECT_TRUE(hasLine(run.output, "event ")) << run.output;
    EXPECT_NE(run.output.find(" 1001 0 0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("summary completed=1"), std::string::npos) << run.output;
  } else {
    bool error_event = false;
    for (const char* code : {" 1002 ", " 1005 ", " 1006 ", " 1007 ", " 1009 "})
      error_event = error_event || run.output.find(code) != std::string::npos;
    EXPECT_TRUE(error_event) << run.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SharedMedia,
    testing::Values("sample.mp4", "sample_audio_only.mp4", "bear-vbr-xing-header.mp3", "play-trimmed.mp3",
                    "sd-hls0000000000.ts", "bbb_960x540_60fps_vp8.webm", "sample_with_vorbis_audio.mkv",
                    "bear-vp9-odd-dimensions.webm", "invalid-bitstream.webm", "sample.flv",
                    "bbb_176x144_128kbps_15fps_h263.3gp", "sample_ac3_aac.mp4", "sample_video_only.mp4",
                    "broken.mp4"),
    [](const testing::TestParamInfo<const char*>& info) {
      std::string name = info.param;
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(NplayerCommand, SnapshotSeekAndPauseOnATestClip) {
  // Named per process: other test runs on the machine share the temporary folder.
  std::string png = testing::TempDir() + "/nplayer_snapshot_" + std::to_string(getpid()) + ".png";
  std::remove(png.c_str());
  CommandRun run = nplayer("'" + testMedia("long.mp4") + "' --seek 7000@500 --pause 7500:300 --snapshot 8000:" + png);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(hasLine(run.output, "snapshot ")) << run.output;
  EXPECT_NE(run.output.find(" 4 0 0"), std::string::npos) << run.output;  // the seek completed
  FILE* file = fopen(png.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  unsigned char magic[8] = {};
  EXPECT_EQ(fread(magic, 1, 8, file), 8u);
  fclose(file);
  EXPECT_EQ(magic[1], 'P');
  EXPECT_EQ(magic[2], 'N');
  EXPECT_EQ(magic[3], 'G');
}

TEST(NplayerCommand, AtFileGivesThePlaylistTextAsTheSource) {
  std::string list = testing::TempDir() + "/nplayer_playlist_" + std::to_string(getpid()) + ".m3u";
  FILE* file = fopen(list.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fprintf(file, "#PLSEXTM3U\n#EXT-X-TARGETDURATION:3\n#EXT-X-VERSION:2\n#EXTINF:3\n%s\n#EXTINF:3\n%s\n",
          testMedia("av.mp4").c_str(), testMedia("av.mp4").c_str());
  fclose(file);
  CommandRun run = nplayer("@" + list + " --no-video-output");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("summary completed=1"), std::string::npos) << run.output;
  EXPECT_EQ(nplayer("@/nonexistent/list.m3u").status, 1);
}

// Wide layouts, clips shorter than the picture pool and B-frame clips play whole: every
// picture FFmpeg decodes is presented, and the WAV capture is FFmpeg's stereo decode to
// the sample.
struct WholeClip {
  const char* name;
  const char* args;  // ffmpeg arguments that make it (inputs and codecs)
};

void PrintTo(const WholeClip& c, std::ostream* out) { *out << c.name; }

class NplayerWhole : public testing::TestWithParam<WholeClip> {};

TEST_P(NplayerWhole, PlaysEveryPictureAndSampleWithAFrameExactCapture) {
  const WholeClip& c = GetParam();
  const std::string clip = tempMediaPath(std::string(c.name) + ".mkv");
  ASSERT_TRUE(ffmpegRun(std::string(c.args) + " '" + clip + "'"));
  const std::string wav = tempMediaPath(std::string(c.name) + ".wav");
  // Without a surface: setting one up takes long enough on a loaded machine (or under a
  // sanitizer) for the first pictures to count as late and be skipped by the A/V sync.
  CommandRun run = nplayer("'" + clip + "' --no-video-output --wav '" + wav + "'");
  ASSERT_EQ(run.status, 0) << run.output;
  const int pictures = ffprobeVideoFrames(clip);
  EXPECT_NE(run.output.find("pictures=" + std::to_string(std::max(pictures, 0)) + " "), std::string::npos)
      << pictures << "\n" << run.output;
  const CapturedWav played = readCapturedWav(wav);
  const std::vector<int16_t> reference = ffmpegDecodeS16(clip, 2, played.rate);
  EXPECT_EQ(played.channels, 2);
  EXPECT_EQ(played.frames(), static_cast<int64_t>(reference.size()) / 2);
  EXPECT_TRUE(played.samples == reference);
  std::remove(clip.c_str());
  std::remove(wav.c_str());
}

#define NPLAYER_PICTURE "-f lavfi -i testsrc2=size=160x120:rate=25 "
#define NPLAYER_X264 "-c:v libx264 -preset veryfast -pix_fmt yuv420p "
const WholeClip kWholeClips[] = {
    {"surround_5_1", NPLAYER_PICTURE "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 "
                     "-af aformat=channel_layouts=5.1 " NPLAYER_X264 "-c:a aac"},
    {"surround_7_1", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 "
                     "-af aformat=channel_layouts=7.1 -c:a libopus"},
    {"three_pictures", NPLAYER_PICTURE "-f lavfi -i sine=frequency=440:sample_rate=44100 -frames:v 3 -t 0.12 "
                       NPLAYER_X264 "-c:a aac -ac 2"},
    {"b_frames", NPLAYER_PICTURE "-f lavfi -i sine=frequency=440:sample_rate=44100 -frames:v 50 -t 2 "
                 NPLAYER_X264 "-bf 3 -c:a aac -ac 2"},
};
#undef NPLAYER_PICTURE
#undef NPLAYER_X264

INSTANTIATE_TEST_SUITE_P(Clips, NplayerWhole, testing::ValuesIn(kWholeClips),
                         [](const testing::TestParamInfo<WholeClip>& info) { return std::string(info.param.name); });

// The last event line of a run's output, "WHAT ARG1 ARG2", without the periodic positions.
std::string finalEvent(const std::string& output) {
  std::string last;
  for (const EventLine& e : eventsOf(output)) {
    if (e.what == NPLAYER_APP_POSITION) continue;
    last = std::to_string(e.what) + " " + std::to_string(e.arg1) + " " + std::to_string(e.arg2);
  }
  return last;
}

// Sources that end short of their duration end in an error event with its cause and exit 1;
// the same clip served whole, and a data: URI of a clip whose index comes last, complete
// and exit 0.
TEST(NplayerCommand, ShortEndingsExitOneWithTheirCause) {
  struct stat file {};
  ASSERT_EQ(stat(testMedia("stream.mp4").c_str(), &file), 0);
  HttpServer server(testMedia(""));
  ASSERT_TRUE(server.running());
  // A data: URI is longer than one command argument may be: @FILE gives it.
  const std::string stream = fileBytes(testMedia("stream.mp4"));
  const std::string data_file = testing::TempDir() + "/nplayer_data_uri_" + std::to_string(getpid());
  std::ofstream(data_file + "_cut.txt") << dataUriOf(stream.substr(0, stream.size() / 2));
  std::ofstream(data_file + "_whole.txt") << dataUriOf(fileBytes(testMedia("video.mp4")));  // index last
  struct Case { std::string source; int status; const char* final_event; } cases[] = {
      {server.url("stream.mp4"), 0, "1001 0 0"},
      {server.url("halfsize/stream.mp4"), 1, "1005 0 -1004"},
      {server.url("garbage/" + std::to_string(file.st_size / 2) + "/stream.mp4"), 1, "1002 0 -1007"},
      {"@" + data_file + "_whole.txt", 0, "1001 0 0"},
      {"@" + data_file + "_cut.txt", 1, "1002 0 -1004"},
  };
  for (const Case& c : cases) {
    CommandRun run = nplayer("'" + c.source + "' --no-video-output");
    EXPECT_EQ(run.status, c.status) << c.source << "\n" << run.output;
    EXPECT_EQ(finalEvent(run.output), c.final_event) << c.source << "\n" << run.output;
  }
  for (const char* end : {"_cut.txt", "_whole.txt"}) std::remove((data_file + end).c_str());
}

TEST(NplayerCommand, BadUsageExitsWithTwo) {
  EXPECT_EQ(nplayer("--surface 0x0").status, 2);
  EXPECT_EQ(nplayer("--bogus").status, 2);
}

}  // namespace
