/*
 * Serves bytes held in memory to FFmpeg through a read-only, seekable AVIOContext. create() passes
 * the object itself as the opaque pointer, through which FFmpeg's calls reach read() and seek().
 * Those two share one position and keep it between 0 and the size.
 */
#include "NMemoryInput.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace {
// The script is read once, line by line; one page of buffer is plenty.
constexpr int kBufferBytes = 4096;
}  // namespace

NMemoryInput::NMemoryInput(std::string bytes) : bytes_(std::move(bytes)) {}

NMemoryInput* NMemoryInput::create(std::string bytes) {
  NMemoryInput* input = new (std::nothrow) NMemoryInput(std::move(bytes));
  if (!input) return nullptr;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  if (buffer) {
    input->context_ = avio_alloc_context(buffer, kBufferBytes, 0, input, &NMemoryInput::read,
                                         nullptr, &NMemoryInput::seek);
  }
  if (!input->context_) {
    // No context took the buffer over, so it is freed here; av_free accepts the null left by a
    // failed av_malloc.
    av_free(buffer);
    delete input;
    return nullptr;
  }
  return input;
}

NMemoryInput::~NMemoryInput() {
  if (context_) av_freep(&context_->buffer);  // FFmpeg may have replaced the buffer
  avio_context_free(&context_);
}

int NMemoryInput::read(void* opaque, uint8_t* buffer, int size) {
  auto* input = static_cast<NMemoryInput*>(opaque);
  // Cannot wrap, since the position never passes the size.
  size_t left = input->bytes_.size() - input->position_;
  if (left == 0) return AVERROR_EOF;
  size_t count = std::min(left, static_cast<size_t>(size));
  memcpy(buffer, input->bytes_.data() + input->position_, count);
  input->position_ += count;
  return static_cast<int>(count);
}

int64_t NMemoryInput::seek(void* opaque, int64_t offset, int whence) {
  auto* input = static_cast<NMemoryInput*>(opaque);
  int64_t size = static_cast<int64_t>(input->bytes_.size());
  // FFmpeg may OR this flag into whence, which would defeat the comparisons below.
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return size;
  int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(input->position_)
                 : whence == SEEK_END ? size : 0;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
  if (offset < -size || offset > size) return AVERROR(EINVAL);  // also keeps the sum in range
  int64_t target = base + offset;
  // With 100 bytes, SEEK_END and -10 give 90, while SEEK_CUR from 40 by 70 gives 110 and is
  // refused. Landing exactly on 100 is allowed; the next read then reports the end.
  if (target < 0 || target > size) return AVERROR(EINVAL);
  input->position_ = static_cast<size_t>(target);
  return target;
}
