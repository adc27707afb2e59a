// AdLoudness: the rule that brings an ad to the programme's loudness, as pure functions.
// An ad is measured ahead (NLoudnessScan); as it starts, one gain is fixed for it from what
// the measure has by then: the difference between the programme's loudness (the app's
// target) and the ad's integrated loudness, lowered so that the ad's true peak stays at or
// below kPeakCeilingDbtp. The main video is never changed.
#pragma once

#include <cstdint>

#include "NLoudnessScan.h"

namespace AdLoudness {

// Where the ad's true peak may reach once the gain is applied: EBU R128's ceiling, with
// room for what a lossy encoder or a resampler downstream adds between the samples.
constexpr double kPeakCeilingDbtp = -1.0;
// The most an ad is lifted: quieter than the programme by more than this is a faulty
// master (or near silence), and lifting it further mostly lifts its noise.
constexpr double kMaxLiftDb = 20.0;
// The targets an app may ask for (LUFS): from far quieter than any broadcast rule to
// louder than any streaming service; outside them it is a mistake in the app.
constexpr float kMinTargetLufs = -60.0f;
constexpr float kMaxTargetLufs = -5.0f;
// How long the first ad of a source waits at its start for its measure to end: no item
// plays before it for the measure to run under, and a local or fast source is measured
// in tens of milliseconds. (Every later ad takes what its measure has at the switch.)
constexpr int64_t kFirstAdWaitMs = 1000;

// A target is NaN (the rule is off) or within [kMinTargetLufs, kMaxTargetLufs].
bool validTarget(float lufs);

// The gain (dB) for an ad of integrated loudness measured_lufs and true peak
// true_peak_dbtp to be heard at target_lufs. 0 when the target is NaN (off) or the measure
// gave no figure (NaN, or -inf: all of it below the absolute gate).
double gainDb(double target_lufs, double measured_lufs, double true_peak_dbtp);

// What the app is told of one ad: the gain in hundredths of a dB (millibels, as the
// engine's volume path takes it), the figures in hundredths of their units, INT32_MIN where
// there is no figure.
struct Level {
  int gain_mb = 0;
  int loudness_centi_lufs = INT32_MIN;
  int true_peak_centi_dbtp = INT32_MIN;
  bool partial = false;  // measured over less than the whole ad
  int measured_ms = 0;
};
Level level(double target_lufs, const NLoudnessScan::Figures& figures);

}  // namespace AdLoudness
