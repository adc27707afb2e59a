// NLoudnessMeter: the integrated loudness (ITU-R BS.1770-4, gated, in LUFS) and the true
// peak (dBTP) of a stream of interleaved signed 16-bit PCM, as fed so far, through
// libebur128. It measures what the audio output plays: the engine's own PCM layout (mono or
// stereo at the output rate). Mono is counted as dual mono, since a phone plays one channel
// on both sides.
//
// Threads: one at a time (the owner's); a plain value with its meter state.
#pragma once

#include <ebur128.h>

#include <cstddef>
#include <cstdint>

class NLoudnessMeter {
 public:
  // Below this much sound the gated loudness is no figure at all: one gating block.
  static constexpr int64_t kMinMeasuredMs = 400;

  // A meter for `channels` channels at `rate` Hz; valid() is false when libebur128 refuses
  // them (or channels is outside 1..2).
  NLoudnessMeter(int channels, int rate);
  ~NLoudnessMeter();
  NLoudnessMeter(const NLoudnessMeter&) = delete;
  NLoudnessMeter& operator=(const NLoudnessMeter&) = delete;

  bool valid() const { return state_ != nullptr; }
  // `frames` frames of interleaved samples; false when the meter refused them.
  bool add(const int16_t* samples, size_t frames);

  // So far: the gated loudness (-inf when everything was below the absolute gate, NaN
  // before kMinMeasuredMs), the highest true peak of any channel in dBTP (-inf for digital
  // silence), and the sound's length in ms.
  double integratedLufs() const;
  double truePeakDbtp() const;
  int64_t measuredMs() const;

 private:
  ebur128_state* state_ = nullptr;
  int channels_ = 0;
  int rate_ = 0;
  int64_t frames_ = 0;
};
