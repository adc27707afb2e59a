// NSLCapture: the WAV file that nsl_capture_start() opens; every player writes the bytes it
// plays into it. The format is fixed by the first bytes written; the header's sizes are
// completed when the capture stops.
// Threads: any (device threads and control callers); mutex_ guards every member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>

class NSLCapture {
 public:
  static NSLCapture& instance();

  bool start(const char* path);
  int64_t stop();
  // Appends bytes played at rate_hz with `channels`, if a capture runs and the format fits.
  void write(int rate_hz, int channels, const void* bytes, size_t size);

 private:
  bool writeHeader();

  std::mutex mutex_;
  FILE* file_ = nullptr;
  int rate_hz_ = 0;  // 0 until the first bytes fix the format
  int channels_ = 0;
  int64_t data_bytes_ = 0;
  bool failed_ = false;
};
