#include "NSLVolume.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
// Millibels per decade of amplitude: 20 dB is ten times the amplitude.
constexpr double kMillibelsPerDecade = 2000.0;
constexpr int kStereoChannels = 2;
constexpr int kBytesPerSample = 2;
}  // namespace

double NSLVolume::gain(int channel, int channels) const {
  if (mute || level <= SL_MILLIBEL_MIN) return 0.0;
  double g = std::pow(10.0, static_cast<double>(std::min<SLmillibel>(level, kMaxLevel)) / kMillibelsPerDecade);
  if (!stereo_enabled || channels != kStereoChannels) return g;
  const int p = std::max(-kPermilleRange, std::min<int>(position, kPermilleRange));
  // A balance: the side the position leans to keeps its level, the other fades linearly.
  if (channel == 0 && p > 0) g *= static_cast<double>(kPermilleRange - p) / kPermilleRange;
  if (channel == 1 && p < 0) g *= static_cast<double>(kPermilleRange + p) / kPermilleRange;
  return g;
}

bool NSLVolume::unity(int channels) const {
  for (int c = 0; c < channels; ++c)
    if (gain(c, channels) != 1.0) return false;
  return true;
}

void NSLVolume::apply(const uint8_t* bytes, size_t size, int channels, std::vector<uint8_t>* out) const {
  out->resize(size);
  if (channels <= 0) return;
  const double gains[kStereoChannels] = {gain(0, channels), gain(std::min(1, channels - 1), channels)};
  const size_t samples = size / kBytesPerSample;
  for (size_t i = 0; i < samples; ++i) {
    int16_t s;
    std::memcpy(&s, bytes + i * kBytesPerSample, kBytesPerSample);
    const double g = gains[std::min<size_t>(i % static_cast<size_t>(channels), 1)];
    const double scaled = std::round(s * g);
    const double clipped = std::max<double>(std::numeric_limits<int16_t>::min(),
                                            std::min<double>(std::numeric_limits<int16_t>::max(), scaled));
    const int16_t v = static_cast<int16_t>(clipped);
    std::memcpy(out->data() + i * kBytesPerSample, &v, kBytesPerSample);
  }
  // An odd trailing byte (never a whole sample) goes out as it came.
  if (size % kBytesPerSample != 0) (*out)[size - 1] = bytes[size - 1];
}
