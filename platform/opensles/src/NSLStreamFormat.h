// NSLStreamFormat: what an audio player's data source says, once checked the way a platform
// checks it: a simple buffer queue of at least one buffer carrying 16-bit little-endian PCM
// with one channel-mask bit per channel and a rate the mixer takes.
#pragma once

#include <SLES/OpenSLES.h>

#include <cstdint>

struct NSLStreamFormat {
  int rate_hz = 0;
  int channels = 0;
  uint32_t buffers = 0;

  // SL_RESULT_PARAMETER_INVALID for a malformed source (missing parts, no buffers, a zero
  // rate or channel count), SL_RESULT_CONTENT_UNSUPPORTED for PCM the mixer cannot play.
  static SLresult fromSource(const SLDataSource* source, NSLStreamFormat* out);

  int frameBytes() const;
};
