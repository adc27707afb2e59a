// Phone videos and scaling modes through the whole engine: clips made by the ffmpeg command
// with a rotate tag or non-square samples are played onto a real GL surface, and what is
// presented is compared with FFmpeg's own upright picture (its autorotate) brought to the
// surface by its own filters. The snapshot of the nplayer command is checked the same way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "CommandRun.h"
#include "FfmpegCli.h"
#include "NHeadlessEGL.h"
#include "PlayingEngine.h"
#include "TestMedia.h"

namespace {

// Lossless clips of solid quadrants: the shader's rounded BT.601 constants and the edge
// blending of 4:2:0 chroma stay within this of FFmpeg's RGB.
constexpr int kColourTolerance = 12;
// Probes per side, at the centres of a grid's cells: none falls on a quadrant's edge or a
// bar's edge in the cases below, whose edges lie at quarters and eighths of the surface.
constexpr int kGrid = 8;

RgbPicture presented(NHeadlessEGL& egl, const std::function<void()>& start) {
  std::promise<RgbPicture> shown;
  egl.readNextFrame([&shown](const uint8_t* rgba, int w, int h) {
    RgbPicture p;
    p.width = w;
    p.height = h;
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) p.rgb.insert(p.rgb.end(), rgba + i * 4, rgba + i * 4 + 3);
    shown.set_value(std::move(p));
  });
  start();
  std::future<RgbPicture> frame = shown.get_future();
  if (frame.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return {};
  return frame.get();
}

// Every probe of the grid within the tolerance of the reference.
void expectSamePicture(const RgbPicture& got, const RgbPicture& want) {
  ASSERT_GT(want.width, 0) << "no reference picture";
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  int wrong = 0;
  for (int gy = 0; gy < kGrid; ++gy) {
    for (int gx = 0; gx < kGrid; ++gx) {
      const double fx = (gx + 0.5) / kGrid, fy = (gy + 0.5) / kGrid;
      const std::array<int, 3> a = got.at(fx, fy), b = want.at(fx, fy);
      bool close = true;
      for (int k = 0; k < 3; ++k) close = close && std::abs(a[k] - b[k]) <= kColourTolerance;
      if (!close && ++wrong <= 4)
        ADD_FAILURE() << "at " << fx << ", " << fy << ": got (" << a[0] << "," << a[1] << "," << a[2]
                      << ") want (" << b[0] << "," << b[1] << "," << b[2] << ")";
    }
  }
  EXPECT_EQ(wrong, 0) << "probes off the reference";
}

struct Case {
  const char* clip;
  int orientation;
  int scaling;
  int surface_w, surface_h;
  // FFmpeg's filters from its upright, square-sampled picture to the surface.
  const char* filters;
};

// Its name in test listings (GoogleTest prints parameters as raw bytes otherwise).
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.clip << ", orientation " << c.orientation << ", scaling " << c.scaling << ", " << c.surface_w << "x"
       << c.surface_h;
}

// Scale to the shown size, then whatever the case adds.
std::string referenceFilters(const Case& c) {
  std::string filters = "scale=iw*sar:ih,setsar=1";
  if (c.filters[0] != '\0') filters += std::string(",") + c.filters;
  return filters;
}

class UprightPlayback : public testing::TestWithParam<Case> {};

TEST_P(UprightPlayback, ShowsWhatFFmpegShowsAndReportsTheShownSize) {
  const Case& c = GetParam();
  const std::string clip = testMedia(c.clip);
  const RgbPicture upright = ffmpegFirstPicture(clip, "scale=iw*sar:ih,setsar=1");
  ASSERT_GT(upright.width, 0);

  PlayingEngine e(false);
  e.egl = std::make_unique<NHeadlessEGL>(c.surface_w, c.surface_h);
  e.player.setEGL(e.egl.get());
  e.player.setVideoOrientation(c.orientation);
  ASSERT_EQ(e.player.setVideoScalingMode(c.scaling), 0);
  ASSERT_TRUE(e.prepare(clip));
  int width = 0, height = 0;
  e.player.getVideoWidth(&width);
  e.player.getVideoHeight(&height);
  EXPECT_EQ(width, upright.width);
  EXPECT_EQ(height, upright.height);

  const RgbPicture shown = presented(*e.egl, [&] { e.player.start(); });
  bool size_event = false;
  for (const RecordedEvent& ev : e.events->events()) {
    if (ev.what != NPLAYER_EVENT_VIDEO_SIZE) continue;
    size_event = true;
    EXPECT_EQ(ev.arg1, upright.width);
    EXPECT_EQ(ev.arg2, upright.height);
  }
  EXPECT_TRUE(size_event);
  expectSamePicture(shown, ffmpegFirstPicture(clip, referenceFilters(c)));
}

constexpr int kFit = NPLAYER_SCALING_MODE_SCALE_TO_FIT;
constexpr int kCrop = NPLAYER_SCALING_MODE_SCALE_TO_FIT_WITH_CROPPING;
constexpr int kBox = NPLAYER_SCALING_MODE_LETTERBOX;

INSTANTIATE_TEST_SUITE_P(
    Clips, UprightPlayback,
    testing::Values(
        Case{"quad.mp4", 0, kFit, 320, 240, ""},
        Case{"quad_rotate90.mp4", 0, kFit, 240, 320, ""},
        Case{"quad_rotate180.mp4", 0, kFit, 320, 240, ""},
        Case{"quad_rotate270.mp4", 0, kFit, 240, 320, ""},
        // The app's turn on top of the stream's: clockwise, then counter-clockwise.
        Case{"quad_rotate90.mp4", 2, kFit, 320, 240, "transpose=clock"},
        Case{"quad_rotate270.mp4", 1, kFit, 320, 240, "transpose=cclock"},
        // A tall picture in a wide surface: 180 x 240 between bars of 70.
        Case{"quad_rotate90.mp4", 0, kBox, 320, 240, "scale=180:240,pad=320:240:70:0:black"},
        // Samples 3:2: 480 x 240 shown; stretched, boxed, or cut to its middle half.
        Case{"quad_sar.mp4", 0, kFit, 480, 240, ""},
        Case{"quad_sar.mp4", 0, kBox, 480, 480, "pad=480:480:0:120:black"},
        Case{"quad_sar.mp4", 0, kCrop, 240, 240, "crop=240:240"},
        Case{"quad_sar.mp4", 0, kFit, 240, 240, "scale=240:240"},
        // The aspect of an MPEG-2 sequence header: 512 x 288 shown, boxed above and below.
        Case{"quad_wide.mpg", 0, kBox, 512, 512, "pad=512:512:0:112:black"}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name = info.param.clip;
      name = name.substr(0, name.find('.')) + "_o" + std::to_string(info.param.orientation) + "_s" +
             std::to_string(info.param.scaling) + "_" + std::to_string(info.param.surface_w) + "x" +
             std::to_string(info.param.surface_h);
      return name;
    });

// The command's snapshot is the picture as shown: upright, scaled as asked.
TEST(UprightSnapshot, TheCommandSavesTheTurnedAndBoxedPicture) {
  const std::string png = tempMediaPath("upright.png");
  std::remove(png.c_str());
  const std::string clip = testMedia("quad_rotate90.mp4");
  CommandRun run = runNplayer("'" + clip + "' --surface 320x240 --scaling 3 --snapshot 0:" + png + " --porcelain");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(" 1030 240 320"), std::string::npos) << run.output;
  expectSamePicture(ffmpegFirstPicture(png, ""),
                    ffmpegFirstPicture(clip, "scale=180:240,pad=320:240:70:0:black"));
  std::remove(png.c_str());
}

TEST(UprightSnapshot, AnUnknownScalingModeIsRefused) {
  for (const char* mode : {"0", "4", "x", "-1"}) {
    CommandRun run = runNplayer("--scaling " + std::string(mode));
    EXPECT_EQ(run.status, 2) << mode << ": " << run.output;
    EXPECT_NE(run.output.find("--scaling"), std::string::npos) << run.output;
  }
}

}  // namespace
