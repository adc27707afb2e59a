// The turns read from a stream's display matrix or rotate tag, and the size reported for
// what is shown: the edges a real file can reach that the played clips do not.
#include <gtest/gtest.h>

#include <cmath>

#include "NVideoLayout.h"

namespace {

// FFmpeg's autorotate turns by the right angle nearest the matrix's within a degree, and
// leaves anything else (or a singular matrix) alone.
TEST(VideoLayout, DisplayMatrixAnglesTurnAsFFmpegTurnsThem) {
  struct Case {
    double counter_clockwise;
    int turns;
  };
  const Case cases[] = {{0, 0},     {-90, 1},  {90, 3},    {180, 2},   {-180, 2},  {-89.2, 1},
                        {90.9, 3},  {45, 0},   {-91.5, 0}, {NAN, 0},   {-0.4, 0},  {270, 1}};
  for (const Case& c : cases) EXPECT_EQ(displayMatrixTurns(c.counter_clockwise), c.turns) << c.counter_clockwise;
}

TEST(VideoLayout, RotateTagsTurnByWholeRightAnglesOnly) {
  struct Case {
    const char* tag;
    int turns;
  };
  const Case cases[] = {{"90", 1}, {"180", 2}, {"270", 3}, {"-90", 3}, {"450", 1}, {"0", 0},
                        {"45", 0}, {"90x", 0}, {"", 0},    {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(rotateTagTurns(c.tag), c.turns) << (c.tag ? c.tag : "null");
}

TEST(VideoLayout, ShownSizeWidensBySampleAspectThenTurns) {
  struct Case {
    int w, h, sar_num, sar_den, turns;
    int shown_w, shown_h;
  };
  const Case cases[] = {
      {320, 240, 3, 2, 0, 480, 240},    {720, 480, 8, 9, 0, 640, 480},  // DV NTSC, 4:3
      {720, 576, 64, 45, 0, 1024, 576},                                 // PAL, 16:9
      {320, 240, 0, 1, 0, 320, 240},    {320, 240, 1, 0, 0, 320, 240},  // unknown
      {320, 240, 100, 1, 0, 320, 240},                                  // a broken header
      {320, 240, 3, 2, 1, 240, 480},    {320, 240, 1, 1, 2, 320, 240}, {320, 240, 1, 1, 3, 240, 320},
      {1, 1, 1, 3, 0, 1, 1},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    shownSize(c.w, c.h, c.sar_num, c.sar_den, c.turns, &w, &h);
    EXPECT_EQ(w, c.shown_w) << c.w << "x" << c.h << " " << c.sar_num << ":" << c.sar_den << " turns " << c.turns;
    EXPECT_EQ(h, c.shown_h);
  }
}

}  // namespace
