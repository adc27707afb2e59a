/*
 * Feeds PCM to one libebur128 state that accumulates over the object's life, and counts the
 * accepted frames so that loudness is given only after enough sound. Without a state, add()
 * refuses samples and the figures fall back to NaN and -inf.
 */
#include "NLoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "NTime.h"

namespace {
constexpr int kMaxChannels = 2;
}  // namespace

NLoudnessMeter::NLoudnessMeter(int channels, int rate) : channels_(channels), rate_(rate) {
  if (channels < 1 || channels > kMaxChannels || rate <= 0) return;
  state_ = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                        EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
  // ebur128_destroy also nulls the pointer, so a mono meter that cannot be set to dual mono ends
  // up invalid.
  if (state_ != nullptr && channels == 1 && ebur128_set_channel(state_, 0, EBUR128_DUAL_MONO) != EBUR128_SUCCESS)
    ebur128_destroy(&state_);
}

NLoudnessMeter::~NLoudnessMeter() {
  if (state_ != nullptr) ebur128_destroy(&state_);
}

bool NLoudnessMeter::add(const int16_t* samples, size_t frames) {
  if (state_ == nullptr) return false;
  if (frames == 0) return true;
  if (ebur128_add_frames_short(state_, samples, frames) != EBUR128_SUCCESS) return false;
  frames_ += static_cast<int64_t>(frames);
  return true;
}

double NLoudnessMeter::integratedLufs() const {
  double lufs = std::numeric_limits<double>::quiet_NaN();
  if (state_ == nullptr || measuredMs() < kMinMeasuredMs) return lufs;
  if (ebur128_loudness_global(state_, &lufs) != EBUR128_SUCCESS) return std::numeric_limits<double>::quiet_NaN();
  return lufs;
}

double NLoudnessMeter::truePeakDbtp() const {
  double highest = 0;
  for (int c = 0; state_ != nullptr && c < channels_; ++c) {
    double peak = 0;
    if (ebur128_true_peak(state_, static_cast<unsigned>(c), &peak) == EBUR128_SUCCESS) highest = std::max(highest, peak);
  }
  // A linear peak of 0.5 gives about -6.02 dBTP; zero never reaches the logarithm.
  return highest > 0 ? 20.0 * std::log10(highest) : -std::numeric_limits<double>::infinity();
}

// Multiplying before dividing keeps the milliseconds: 19200 frames at 48000 Hz make 400.
int64_t NLoudnessMeter::measuredMs() const { return rate_ > 0 ? frames_ * kMsPerSecond / rate_ : 0; }
