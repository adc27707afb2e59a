/*
 * Records the bytes that players play into a single WAV file shared by the whole process. start()
 * writes a provisional header, write() appends data in the format of the first buffer, and stop()
 * goes back to fill in the real header.
 */
#include "NSLCapture.h"

#include <SLES/NSLDevice.h>

#include "NSLWav.h"

namespace {

// What an empty capture's header names, since no buffer fixed the format.
constexpr int kEmptyCaptureRateHz = 44100;
constexpr int kEmptyCaptureChannels = 2;

}  // namespace

NSLCapture& NSLCapture::instance() {
  static NSLCapture capture;
  return capture;
}

bool NSLCapture::start(const char* path) {
  std::lock_guard<std::mutex> guard(mutex_);
  // A second start() is refused and leaves the running capture untouched.
  if (file_ != nullptr || path == nullptr) return false;
  file_ = std::fopen(path, "wb");
  if (file_ == nullptr) return false;
  rate_hz_ = 0;
  channels_ = 0;
  data_bytes_ = 0;
  failed_ = !writeHeader();  // a placeholder until stop() knows the sizes
  return true;
}

// Closes the file and ends the capture even after an error, which is remembered in failed_ and
// reported as -1. The pad byte is not counted: 5 data bytes put 6 in the file, while the header
// and the result say 5.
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
  // Bytes in another format are dropped without marking the capture as failed.
  if (rate_hz != rate_hz_ || channels != channels_) return;
  if (std::fwrite(bytes, 1, size, file_) != size) failed_ = true;
  data_bytes_ += static_cast<int64_t>(size);
}

bool NSLCapture::writeHeader() {
  const int rate = rate_hz_ != 0 ? rate_hz_ : kEmptyCaptureRateHz;
  const int channels = rate_hz_ != 0 ? channels_ : kEmptyCaptureChannels;
  return nsl_write_wav_header(file_, rate, channels, static_cast<uint32_t>(data_bytes_));
}

bool nsl_capture_start(const char* path) { return NSLCapture::instance().start(path); }

int64_t nsl_capture_stop() { return NSLCapture::instance().stop(); }
