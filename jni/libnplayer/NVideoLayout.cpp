#include "NVideoLayout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kRightAngle = kDegreesPerQuarterTurn;
// How far from a right angle a display matrix may turn and still count as that right angle:
// FFmpeg's autorotate takes the same slack, so both show such a file alike.
constexpr double kRotationSlackDegrees = 1.0;
// No real pixel is this many times wider than high, or higher than wide: a sample aspect
// ratio beyond it is a broken header, and the picture is shown with square pixels.
constexpr double kMaxSampleAspect = 16.0;
// Decimal digits of the rotate tag, whose values are whole degrees.
constexpr int kTagBase = 10;

int wrapTurns(long turns) {
  return static_cast<int>(((turns % kQuarterTurns) + kQuarterTurns) % kQuarterTurns);
}

// A bar or an overflow never leaves the picture a fraction of a pixel: its edges fall on
// whole pixels (or half pixels when the bars differ by one), as other players lay it out.
float snappedExtent(double fraction, int surface_extent) {
  const double pixels = std::round(fraction * surface_extent);
  return static_cast<float>(std::max(pixels, 1.0) / surface_extent);
}

}  // namespace

int displayMatrixTurns(double counter_clockwise_degrees) {
  if (std::isnan(counter_clockwise_degrees)) return 0;
  const double clockwise = -counter_clockwise_degrees;
  const double quarters = std::round(clockwise / kRightAngle);
  if (std::fabs(clockwise - quarters * kRightAngle) > kRotationSlackDegrees) return 0;
  return wrapTurns(static_cast<long>(quarters));
}

int rotateTagTurns(const char* tag) {
  if (tag == nullptr || *tag == '\0') return 0;
  char* end = nullptr;
  const long degrees = strtol(tag, &end, kTagBase);
  if (*end != '\0' || degrees % static_cast<long>(kRightAngle) != 0) return 0;
  return wrapTurns(degrees / static_cast<long>(kRightAngle));
}

int orientationTurns(int orientation) {
  // Upright, counter-clockwise, clockwise, upside down.
  static constexpr int kTurns[kQuarterTurns] = {0, 3, 1, 2};
  return orientation >= 0 && orientation < kQuarterTurns ? kTurns[orientation] : 0;
}

int turnsOrientation(int turns) {
  static constexpr int kOrientation[kQuarterTurns] = {0, 2, 3, 1};
  return kOrientation[wrapTurns(turns)];
}

double sampleAspect(int sar_num, int sar_den) {
  if (sar_num <= 0 || sar_den <= 0) return 1.0;
  const double aspect = static_cast<double>(sar_num) / sar_den;
  return aspect > kMaxSampleAspect || aspect < 1.0 / kMaxSampleAspect ? 1.0 : aspect;
}

void shownSize(int width, int height, int sar_num, int sar_den, int turns, int* shown_width,
               int* shown_height) {
  const double widened = std::round(width * sampleAspect(sar_num, sar_den));
  const int w = static_cast<int>(std::clamp(widened, 1.0, static_cast<double>(INT_MAX)));
  const bool sideways = wrapTurns(turns) % 2 == 1;
  *shown_width = sideways ? height : w;
  *shown_height = sideways ? w : height;
}

NQuadExtent quadExtent(int scaling_mode, double aspect, int surface_width, int surface_height) {
  const NQuadExtent fill{1.0f, 1.0f};
  if (!(aspect > 0) || !std::isfinite(aspect) || surface_width <= 0 || surface_height <= 0) return fill;
  const double surface_aspect = static_cast<double>(surface_width) / surface_height;
  // The picture is wider than the surface: letterboxing narrows its height, cropping widens
  // its width; a narrower picture the other way round.
  const bool wider = aspect > surface_aspect;
  if (scaling_mode == NPLAYER_SCALING_MODE_LETTERBOX) {
    if (wider) return {1.0f, snappedExtent(surface_aspect / aspect, surface_height)};
    return {snappedExtent(aspect / surface_aspect, surface_width), 1.0f};
  }
  if (scaling_mode == NPLAYER_SCALING_MODE_SCALE_TO_FIT_WITH_CROPPING) {
    if (wider) return {static_cast<float>(aspect / surface_aspect), 1.0f};
    return {1.0f, static_cast<float>(surface_aspect / aspect)};
  }
  return fill;
}
