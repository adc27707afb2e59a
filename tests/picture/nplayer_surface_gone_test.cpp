// `nplayer play --surface-gone AT_MS:FOR_MS` as a viewer and a listener meet it, from the
// command's --frames (pixels read back from the surface) and --heard (what a microphone would
// have recorded) on a clip of grey steps, 200 ms each, with key frames only at 0 and 4 s: the
// frames show the gap and then the picture due, never a black frame or the next key frame,
// and the sound goes on through the gap.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "AvMarks.h"
#include "CommandRun.h"
#include "RecordedRun.h"
#include "StepsClip.h"
#include "TestMedia.h"

namespace {

using steps::kKeyFrameStep;
using steps::kStepMs;
using steps::stepAt;
using steps::stepOf;

constexpr int kGoneAtMs = 1500;
constexpr int kGoneForMs = 800;
// A frame interval and scheduling noise on a shared machine either side of the gap.
constexpr double kGapSlackMs = 300;
// The first picture after the gap shows the step due at its time on the heard clock, give
// or take one (a picture lasts 40 ms, lip sync is within a few ms).
constexpr int kDueSlackSteps = 1;
// The clip's tone (lavfi's sine, amplitude 1/8) is far above this RMS; silence is 0.
constexpr double kSoundRms = 500;
constexpr double kSoundWindowMs = 20;

double rms(const avmarks::Heard& h, double from_ms, double to_ms) {
  const size_t frames = h.samples.size() / h.channels;
  const size_t a = std::min(frames, static_cast<size_t>(from_ms * h.rate / 1000));
  const size_t b = std::min(frames, static_cast<size_t>(to_ms * h.rate / 1000));
  if (b <= a) return 0;
  double sum = 0;
  for (size_t i = a * h.channels; i < b * h.channels; ++i) sum += static_cast<double>(h.samples[i]) * h.samples[i];
  return std::sqrt(sum / static_cast<double>((b - a) * h.channels));
}

TEST(NplayerSurfaceGone, FramesShowTheGapThenThePictureDueAndTheSoundGoesOnThroughIt) {
  const RecordedRun r = runNplayerRecorded("'" + testMedia("steps.mp4") + "' --surface-gone " +
                                               std::to_string(kGoneAtMs) + ":" + std::to_string(kGoneForMs),
                                           "surface_gone");
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  ASSERT_TRUE(r.logs_read);
  const std::vector<avmarks::FrameLine>& lines = r.frames;
  const avmarks::Heard& sound = r.heard;
  ASSERT_GT(lines.size(), 2u);

  // Every picture presented is its own shade: nothing black, stale or cleared.
  int wrong = 0;
  for (const avmarks::FrameLine& l : lines) wrong += stepOf(l.rgb[0]) == stepAt(l.pts_ms) ? 0 : 1;
  EXPECT_EQ(wrong, 0) << "pictures whose shade is not their own time's";

  // The gap: the longest time between two presented pictures.
  size_t gap = 0;
  for (size_t i = 1; i + 1 < lines.size(); ++i)
    if (lines[i + 1].t_ms - lines[i].t_ms > lines[gap + 1].t_ms - lines[gap].t_ms) gap = i;
  const avmarks::FrameLine& before = lines[gap];
  const avmarks::FrameLine& after = lines[gap + 1];
  EXPECT_NEAR(after.t_ms - before.t_ms, kGoneForMs, kGapSlackMs) << "the gap in --frames";
  EXPECT_NEAR(before.pts_ms, kGoneAtMs, kGapSlackMs) << "the surface goes when the position reaches it";
  // The first picture on the new surface is the one due, by the heard clock.
  EXPECT_NEAR(stepOf(after.rgb[0]), stepAt(after.t_ms), kDueSlackSteps)
      << "grey " << after.rgb[0] << " presented at " << after.t_ms << " ms";
  EXPECT_LT(stepOf(after.rgb[0]), kKeyFrameStep) << "not the next key frame";
  // The pictures kept their times while gone: the one after the gap is as far on in media
  // time as the gap was long.
  EXPECT_NEAR(after.pts_ms - before.pts_ms, after.t_ms - before.t_ms, kStepMs);

  // The sound goes on through the gap, window by window.
  int silent = 0;
  for (double t = before.t_ms; t + kSoundWindowMs <= after.t_ms; t += kSoundWindowMs)
    silent += rms(sound, t, t + kSoundWindowMs) > kSoundRms ? 0 : 1;
  EXPECT_EQ(silent, 0) << "windows of " << kSoundWindowMs << " ms without the tone during the gap";
}

}  // namespace
