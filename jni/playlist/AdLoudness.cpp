/*
 * Turns a loudness measurement into one gain for the ad and integer figures for the app: gainDb
 * decides in doubles, then level converts its result and the measured figures to hundredths
 * through centi.
 */
#include "AdLoudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace AdLoudness {

namespace {
constexpr double kCentiPerUnit = 100.0;

int centi(double value) {
  if (!std::isfinite(value)) return INT32_MIN;
  // The clamp comes before rounding so that the value always fits an int.
  return static_cast<int>(std::lround(std::clamp(value * kCentiPerUnit, -1e9, 1e9)));
}
}  // namespace

bool validTarget(float lufs) {
  return std::isnan(lufs) || (lufs >= kMinTargetLufs && lufs <= kMaxTargetLufs);
}

double gainDb(double target_lufs, double measured_lufs, double true_peak_dbtp) {
  if (!std::isfinite(target_lufs) || !std::isfinite(measured_lufs)) return 0.0;
  // Target -16 and measured -23 ask for 7 dB; a true peak of -5 then allows only -1 - (-5) = 4 dB.
  double gain = std::min(target_lufs - measured_lufs, kMaxLiftDb);
  // -inf (digital silence) sets no bound; NaN counts as none either.
  if (std::isfinite(true_peak_dbtp)) gain = std::min(gain, kPeakCeilingDbtp - true_peak_dbtp);
  return gain;
}

Level level(double target_lufs, const NLoudnessScan::Figures& figures) {
  Level out;
  out.gain_mb = centi(gainDb(target_lufs, figures.integrated_lufs, figures.true_peak_dbtp));
  if (out.gain_mb == INT32_MIN) out.gain_mb = 0;
  out.loudness_centi_lufs = centi(figures.integrated_lufs);
  out.true_peak_centi_dbtp = centi(figures.true_peak_dbtp);
  out.partial = !figures.complete;
  out.measured_ms = static_cast<int>(std::clamp<int64_t>(figures.measured_ms, 0, INT32_MAX));
  return out;
}

}  // namespace AdLoudness
