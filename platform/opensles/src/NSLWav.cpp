/*
 * Fills a stack buffer at fixed offsets and writes it in one call; the put helpers store integers
 * low byte first, as RIFF needs, whatever the host's byte order.
 */
#include "NSLWav.h"

#include <cstring>

namespace {

constexpr uint32_t kWavFmtChunkBytes = 16;
constexpr uint16_t kWavFormatPcm = 1;
constexpr uint16_t kBitsPerSample = 16;
constexpr int kBytesPerSample = kBitsPerSample / 8;
// The RIFF chunk size counts everything after its own 8-byte chunk header.
constexpr uint32_t kRiffChunkHeaderBytes = 8;

void put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool nsl_write_wav_header(FILE* file, int rate_hz, int channels, uint32_t data_bytes) {
  // The pad byte counts in the RIFF size but not in the data size: 5 data bytes give 36 + 6 = 42
  // there and 5 at offset 40.
  const uint32_t padded = data_bytes + (data_bytes % 2);
  uint8_t h[kNslWavHeaderBytes];
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, static_cast<uint32_t>(kNslWavHeaderBytes) - kRiffChunkHeaderBytes + padded);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  put32(h + 16, kWavFmtChunkBytes);
  put16(h + 20, kWavFormatPcm);
  put16(h + 22, static_cast<uint16_t>(channels));
  put32(h + 24, static_cast<uint32_t>(rate_hz));
  // Bytes per second: 44100 Hz stereo gives 44100 * 2 * 2 = 176400.
  put32(h + 28, static_cast<uint32_t>(rate_hz * channels * kBytesPerSample));
  put16(h + 32, static_cast<uint16_t>(channels * kBytesPerSample));
  put16(h + 34, kBitsPerSample);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data_bytes);
  // A short write returns false and may leave part of the header in the file.
  return std::fwrite(h, 1, sizeof h, file) == sizeof h;
}
