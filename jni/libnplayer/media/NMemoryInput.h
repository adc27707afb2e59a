// NMemoryInput: an FFmpeg input (AVIOContext) that reads a text held in memory, used to
// hand the concat demuxer its script without a file. Owns the text, the AVIOContext and
// its buffer; they live until the object is deleted, which must be after the format
// context that reads them has been closed. Used only by the thread that reads the context.
#pragma once

extern "C" {
#include <libavformat/avio.h>
}

#include <cstddef>
#include <cstdint>
#include <string>

class NMemoryInput {
 public:
  // Null when FFmpeg cannot allocate the context.
  static NMemoryInput* create(std::string bytes);
  ~NMemoryInput();

  NMemoryInput(const NMemoryInput&) = delete;
  NMemoryInput& operator=(const NMemoryInput&) = delete;

  AVIOContext* context() const { return context_; }

 private:
  explicit NMemoryInput(std::string bytes);

  static int read(void* opaque, uint8_t* buffer, int size);
  static int64_t seek(void* opaque, int64_t offset, int whence);

  std::string bytes_;
  size_t position_ = 0;
  AVIOContext* context_ = nullptr;
};
