// The engine's positions, seeking, flushing and interrupt callbacks. The getters read
// without the engine lock; the pipeline values they read are atomics.
#include <algorithm>

#include "MediaLibrary.h"
#include "NParser.h"
#include "NPlayer.h"
#include "NTime.h"

namespace {

// How close to the duration the read-ahead must reach for the buffer tests.
constexpr int kBufferOverMarginMs = 500;
constexpr int kBufferOver2MarginMs = 2000;

}  // namespace

int64_t NPlayer::durationMs() const {
  if (!format_context_ || format_context_->duration < 0) return 0;
  return format_context_->duration / kUsPerMs;
}

void NPlayer::getDuration(int* out) {
  *out = isPrepared(state_) ? static_cast<int>(durationMs()) : 0;
}

void NPlayer::getCurrentPosition(int* out) {
  *out = isPrepared(state_) ? static_cast<int>(current_position_.load()) : 0;
}

int64_t NPlayer::bufferedPosition(int64_t buffered_pts, AVRational time_base, int64_t position) {
  if (time_base.den == 0) return position;
  double seconds = static_cast<double>(time_base.num) / time_base.den * static_cast<double>(buffered_pts);
  int64_t whole_ms = static_cast<int64_t>(seconds) * kMsPerSecond;
  int64_t candidate = buffered_pts - whole_ms >= kMsPerSecond ? whole_ms : buffered_pts;
  return std::max(position, candidate);
}

void NPlayer::getBufferredPosition(int* out) {
  *out = 0;
  if (!isPrepared(state_) || !time_bases_) return;
  int stream = video_stream_index_ >= 0 ? video_stream_index_ : audio_stream_index_;
  if (stream < 0) return;
  *out = static_cast<int>(bufferedPosition(buffered_pts_, time_bases_[stream], current_position_));
}

void NPlayer::setCurrentPosition(double ms) {
  if (ms > 0) current_position_ = static_cast<int64_t>(ms);
}

void NPlayer::seekTo(int ms) {
  if (ms < 0) return;
  // The target goes first: the demultiplexer may carry the seek out as soon as it sees
  // seeking_, before the assignments below.
  seek_position_ = ms;
  seeking_ = true;
  flush();
  NAutoLock guard(lock_);
  seek_position_ = ms;
  current_position_ = ms;
}

void NPlayer::flush() {
  if (stopped_) return;
  NQueue::flush(pcm_queue_, pcm_pool_);
  NQueue::flush(picture_queue_, picture_pool_);
  NQueue::flush(video_packet_queue_, video_packet_pool_);
  NQueue::flush(audio_packet_queue_, audio_packet_pool_);
  for (auto [pool, queue] : {std::pair{video_packet_pool_, video_packet_queue_},
                             std::pair{audio_packet_pool_, audio_packet_queue_}}) {
    if (!pool || !queue) return;
    node* marker = pool->get(true);
    if (!marker) return;
    marker->flags = NODE_FLAG_FLUSH;
    marker->data = &flush_pkt;
    queue->put(marker);
  }
}

void NPlayer::resetSeeking() {
  last_picture_time_ = 0;
  seeking_ = false;
}

int NPlayer::getFileDuration(const char* url) {
  if (!url || url[0] == '\0') return 0;
  AVFormatContext* context = nullptr;
  if (nmedia_open_input(&context, url, nullptr) != 0) return 0;
  int duration = 0;
  if (avformat_find_stream_info(context, nullptr) >= 0 && context->duration > 0)
    duration = static_cast<int>(context->duration / kUsPerMs);
  nmedia_close_input(&context);
  return duration;
}

bool NPlayer::buffer_over() {
  int buffered = 0;
  getBufferredPosition(&buffered);
  return static_cast<int64_t>(buffered + kBufferOverMarginMs) >= durationMs();
}

bool NPlayer::buffer_over2() {
  int buffered = 0;
  getBufferredPosition(&buffered);
  return static_cast<int64_t>(buffered + kBufferOver2MarginMs) >= durationMs();
}

bool NPlayer::player_buffer_over() {
  int buffered = 0;
  getBufferredPosition(&buffered);
  return current_position_ >= buffered;
}

int NPlayer::interrupt_cb() { return 1; }
int NPlayer::default_interrupt_cb() { return 0; }

int NPlayer::check_interrupt(void* opaque) {
  if (!opaque) return 1;
  return static_cast<NPlayer*>(opaque)->interrupt_ ? 1 : 0;
}
