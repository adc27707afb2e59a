#include "NSLCapture.h"

#include <SLES/NSLDevice.h>

#include <cstring>

namespace {

// A canonical RIFF/WAVE header: RIFF chunk, 16-byte "fmt " chunk, "data" chunk header.
constexpr size_t kWavHeaderBytes = 44;
constexpr uint32_t kWavFmtChunkBytes = 16;
constexpr uint16_t kWavFormatPcm = 1;
constexpr uint16_t kBitsPerSample = 16;
constexpr int kBytesPerSample = kBitsPerSample / 8;
// What an empty capture's header names, since no buffer fixed the format.
constexpr int kEmptyCaptureRateHz = 44100;
constexpr int kEmptyCaptureChannels = 2;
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

NSLCapture& NSLCapture::instance() {
  static NSLCapture capture;
  return capture;
}

bool NSLCapture::start(const char* path) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (file_ != nullptr || path == nullptr) return false;
  file_ = std::fopen(path, "wb");
  if (file_ == nullptr) return false;
  rate_hz_ = 0;
  channels_ = 0;
  data_bytes_ = 0;
  failed_ = !writeHeader();  // a placeholder until stop() knows the sizes
  return true;
}

int64_t NSLCapture::stop() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (file_ == nullptr) return -1;
  // RIFF chunks are padded to an even length.
  if (data_bytes_ % 2 != 0 && std::fputc(0, file_) == EOF) failed_ = true;
  if (std::fseek(file_, 0, SEEK_SET) != 0 || !writeHeader()) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return failed_ ? -1 : data_bytes_;
}

void NSLCapture::write(int rate_hz, int channels, const void* bytes, size_t size) {
  if (size == 0) return;
  std::lock_guard<std::mutex> guard(mutex_);
  if (file_ == nullptr) return;
  if (rate_hz_ == 0) {
    rate_hz_ = rate_hz;
    channels_ = channels;
  }
  if (rate_hz != rate_hz_ || channels != channels_) return;
  if (std::fwrite(bytes, 1, size, file_) != size) failed_ = true;
  data_bytes_ += static_cast<int64_t>(size);
}

bool NSLCapture::writeHeader() {
  const int rate = rate_hz_ != 0 ? rate_hz_ : kEmptyCaptureRateHz;
  const int channels = rate_hz_ != 0 ? channels_ : kEmptyCaptureChannels;
  const uint32_t data = static_cast<uint32_t>(data_bytes_);
  const uint32_t padded = data + (data % 2);
  uint8_t h[kWavHeaderBytes];
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, static_cast<uint32_t>(kWavHeaderBytes) - kRiffChunkHeaderBytes + padded);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  put32(h + 16, kWavFmtChunkBytes);
  put16(h + 20, kWavFormatPcm);
  put16(h + 22, static_cast<uint16_t>(channels));
  put32(h + 24, static_cast<uint32_t>(rate));
  put32(h + 28, static_cast<uint32_t>(rate * channels * kBytesPerSample));
  put16(h + 32, static_cast<uint16_t>(channels * kBytesPerSample));
  put16(h + 34, kBitsPerSample);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data);
  return std::fwrite(h, 1, sizeof h, file_) == sizeof h;
}

bool nsl_capture_start(const char* path) { return NSLCapture::instance().start(path); }

int64_t nsl_capture_stop() { return NSLCapture::instance().stop(); }
