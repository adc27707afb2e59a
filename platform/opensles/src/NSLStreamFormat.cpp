/*
 * Turns an OpenSL ES data source into an NSLStreamFormat, or says why it cannot. The locator is
 * checked first, then the PCM description, and the first failing test decides the result code. The
 * caller's struct is written only when both pass.
 */
#include "NSLStreamFormat.h"

#include <SLES/OpenSLES_Android.h>

namespace {

// The lowest and highest rates a platform mixer resamples from.
constexpr int kMinRateHz = 8000;
constexpr int kMaxRateHz = 192000;
// The widest channel layout a platform mixer downmixes.
constexpr SLuint32 kMaxChannels = 8;
// Rates are given in milliHertz.
constexpr SLuint32 kMilliHertzPerHertz = 1000;
constexpr int kBytesPerSample = 2;

SLresult checkLocator(const void* locator, uint32_t* buffers) {
  if (locator == nullptr) return SL_RESULT_PARAMETER_INVALID;
  // Both buffer-queue locators have the same two fields.
  const auto* queue = static_cast<const SLDataLocator_AndroidSimpleBufferQueue*>(locator);
  if (queue->locatorType != SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE &&
      queue->locatorType != SL_DATALOCATOR_BUFFERQUEUE)
    return SL_RESULT_PARAMETER_INVALID;
  if (queue->numBuffers == 0) return SL_RESULT_PARAMETER_INVALID;
  *buffers = queue->numBuffers;
  return SL_RESULT_SUCCESS;
}

SLresult checkPcm(const void* format, NSLStreamFormat* out) {
  if (format == nullptr) return SL_RESULT_PARAMETER_INVALID;
  const auto* pcm = static_cast<const SLDataFormat_PCM*>(format);
  if (pcm->formatType != SL_DATAFORMAT_PCM) return SL_RESULT_CONTENT_UNSUPPORTED;
  // Tested before the support checks so that a zero count or rate is reported as an invalid
  // parameter, not as unsupported content.
  if (pcm->numChannels == 0 || pcm->samplesPerSec == 0) return SL_RESULT_PARAMETER_INVALID;
  if (pcm->numChannels > kMaxChannels) return SL_RESULT_CONTENT_UNSUPPORTED;
  // The mask needs exactly one bit per channel: stereo with mask 0x3 passes, while a mask of 0 is
  // refused for any channel count.
  if (static_cast<SLuint32>(__builtin_popcount(pcm->channelMask)) != pcm->numChannels)
    return SL_RESULT_CONTENT_UNSUPPORTED;
  if (pcm->bitsPerSample != SL_PCMSAMPLEFORMAT_FIXED_16 ||
      pcm->containerSize != SL_PCMSAMPLEFORMAT_FIXED_16)
    return SL_RESULT_CONTENT_UNSUPPORTED;
  if (pcm->endianness != SL_BYTEORDER_LITTLEENDIAN) return SL_RESULT_CONTENT_UNSUPPORTED;
  // Only whole hertz are taken: 44100000 gives 44100, while 44100500 is refused, not rounded.
  if (pcm->samplesPerSec % kMilliHertzPerHertz != 0) return SL_RESULT_CONTENT_UNSUPPORTED;
  const SLuint32 rate = pcm->samplesPerSec / kMilliHertzPerHertz;
  if (rate < static_cast<SLuint32>(kMinRateHz) || rate > static_cast<SLuint32>(kMaxRateHz))
    return SL_RESULT_CONTENT_UNSUPPORTED;
  out->rate_hz = static_cast<int>(rate);
  out->channels = static_cast<int>(pcm->numChannels);
  return SL_RESULT_SUCCESS;
}

}  // namespace

SLresult NSLStreamFormat::fromSource(const SLDataSource* source, NSLStreamFormat* out) {
  if (source == nullptr || out == nullptr) return SL_RESULT_PARAMETER_INVALID;
  // Filled in locally, so a PCM failure after a good locator leaves *out untouched.
  NSLStreamFormat format;
  if (const SLresult r = checkLocator(source->pLocator, &format.buffers)) return r;
  if (const SLresult r = checkPcm(source->pFormat, &format)) return r;
  *out = format;
  return SL_RESULT_SUCCESS;
}

int NSLStreamFormat::frameBytes() const { return channels * kBytesPerSample; }
