// steps.mp4, made by tools/make_test_media.sh with the ffmpeg command: grey in steps of
// 200 ms at 25 fps (frame N has luma 20 + 6 * floor(N / 5)), with key frames only at 0 and
// 4 s. The shade read back from a surface tells which picture is shown, so a picture held
// back for a key frame, a black frame or a stale one shows.
#pragma once

#include <cmath>

namespace steps {

constexpr double kStepMs = 200;
constexpr double kFirstLuma = 20;
constexpr double kLumaPerStep = 6;
constexpr int kKeyFrameStep = 20;  // the only key frame after the first, at 4 s
constexpr double kKeyFrameMs = kKeyFrameStep * kStepMs;
// Limited-range luma to full-range grey, as the drawing's shader (and FFmpeg's own decode
// of this clip) converts it.
constexpr double kLumaScale = 255.0 / 219.0;
constexpr double kLumaBlack = 16;
// A grey read back lies this close to its step's (8-bit rounding in the shader).
constexpr int kGreySlack = 3;

// The step whose shade `grey` is, or -1 when it is none (black, or no shade of the clip).
inline int stepOf(int grey) {
  const double luma = grey / kLumaScale + kLumaBlack;
  const int step = static_cast<int>(std::lround((luma - kFirstLuma) / kLumaPerStep));
  const double expected = (kFirstLuma + kLumaPerStep * step - kLumaBlack) * kLumaScale;
  return step >= 0 && std::fabs(grey - expected) <= kGreySlack ? step : -1;
}

// The step shown at media time `ms`.
inline int stepAt(double ms) { return static_cast<int>(std::floor(ms / kStepMs)); }

}  // namespace steps
