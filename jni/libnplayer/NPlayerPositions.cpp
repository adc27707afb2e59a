// The engine's positions, seeking, flushing and interrupt callbacks. The getters read
// without the engine lock; the pipeline values they read are atomics.
#include <algorithm>

extern "C" {
#include <libavutil/time.h>
}

#include "MediaLibrary.h"
#include "NParser.h"
#include "NPlayer.h"
#include "NTime.h"

namespace {

// How close to the duration the read-ahead must reach for the buffer tests.
constexpr int kBufferOverMarginMs = 500;
constexpr int kBufferOver2MarginMs = 2000;

}  // namespace

double NPlayer::soundEndMs() const {
  if (!sound_ends_with_pictures_.load(std::memory_order_acquire) || looping_.on()) return -1;
  if (!format_context_ || video_stream_index_ < 0 || video_dropped_) return -1;
  const AVStream* video = format_context_->streams[video_stream_index_];
  const int64_t start = video->start_time == AV_NOPTS_VALUE ? 0 : video->start_time;
  const double start_ms = static_cast<double>(start) * av_q2d(video->time_base) * kMsPerSecond;
  if (video->duration != AV_NOPTS_VALUE && video->duration > 0)
    return start_ms + static_cast<double>(video->duration) * av_q2d(video->time_base) * kMsPerSecond;
  // A playlist of segments states no stream's end, only its own: the sum of its entries'
  // durations from its pictures' start. Its own start is the earliest stream's (the sound's
  // priming), which is no picture's. A duration guessed from the bit rate is no end at all.
  const int64_t duration = format_context_->duration;
  if (duration == AV_NOPTS_VALUE || duration <= 0 ||
      format_context_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
    return -1;
  return start_ms + static_cast<double>(duration) / kUsPerMs;
}

int NPlayer::duration() const { return isPrepared(state()) ? static_cast<int>(durationMs()) : 0; }

int NPlayer::currentPosition() const {
  if (!isPrepared(state())) return 0;
  int64_t position = origin_.toApp(looping_.position(current_position_));
  // Before the first sound or picture has moved it the clock reads -1, and a seek past
  // the end sets it past the end: the app reads 0 and the duration there.
  const int64_t duration = durationMs();
  if (duration > 0) position = std::min(position, duration);
  return static_cast<int>(std::max<int64_t>(position, 0));
}

// The timestamp is always converted with its time base; one finer than a millisecond
// reports whole seconds, a millisecond or coarser one (1/25 in AVI) its exact milliseconds.
// Taking a timestamp as milliseconds whenever it lies near its whole seconds' value read
// every coarse timestamp as a few milliseconds.
int64_t NPlayer::bufferedPosition(int64_t buffered_pts, AVRational time_base, int64_t position) {
  if (time_base.num <= 0 || time_base.den <= 0) return position;
  const double ms = timestampToMs(buffered_pts, time_base);
  const bool finer_than_ms = time_base.den / time_base.num > kMsPerSecond;
  const int64_t candidate = finer_than_ms ? static_cast<int64_t>(ms / kMsPerSecond) * kMsPerSecond
                                          : static_cast<int64_t>(ms);
  return std::max(position, candidate);
}

int NPlayer::heardPositionMs() {
  if (!isPrepared(state())) return -1;
  if (!audioClock()) return current_position_ < 0 ? -1 : static_cast<int>(std::max<int64_t>(positionMs(), 0));
  double heard = 0;
  // The audio output anchors the clock on this same monotonic clock.
  if (!audio_clock_.heardMs(av_gettime_relative(), &heard)) return -1;
  return static_cast<int>(std::max(origin_.toApp(heard), 0.0));
}

void NPlayer::presented() {
  if (presented_event_ && !presented_.exchange(true)) notify(NPLAYER_EVENT_FIRST_PRESENTED, 0, 0);
}

int NPlayer::bufferedPositionMs() const {
  if (!isPrepared(state()) || !time_bases_) return 0;
  int stream = video_stream_index_ >= 0 ? video_stream_index_ : audio_stream_index_;
  if (stream < 0) return 0;
  // Whole seconds from the source's start, as the position counts.
  const AVRational tb = time_bases_[stream];
  const int64_t origin_pts = tb.num > 0 && tb.den > 0 ? msToTimestamp(origin_.originMs(), tb) : 0;
  const int64_t buffered = bufferedPosition(buffered_pts_ - origin_pts, tb, positionMs());
  return static_cast<int>(std::max<int64_t>(buffered, 0));
}

void NPlayer::setCurrentPosition(double ms) {
  if (ms > 0) current_position_ = static_cast<int64_t>(ms);
}

void NPlayer::seekTo(int ms, bool told) {
  // Before the start is the start, as Android's player takes it.
  const int64_t app_ms = std::max(ms, 0);
  // Prepared and never started: the demultiplexer carries the seek out at the start, but it
  // is told complete now, with the position at the target, as Android's player tells it.
  const bool told_now = told && state() == NPLAYER_STATE_PREPARED && stopped_;
  // Target and position go first: the demultiplexer may carry the seek out as soon as it
  // sees seeking_, and a seek that lands on a key frame after the target moves both there.
  {
    NAutoLock guard(lock_);
    // Until the prepare has found the source's start (under this lock) the target stays in
    // the app's time; the prepare converts it then.
    seek_in_app_time_ = !origin_.known();
    const int64_t target = seek_in_app_time_ ? app_ms : origin_.toMedia(app_ms);
    seek_position_ = target;
    current_position_ = target;
  }
  {
    // The demultiplexer flushes for the seek under flush_lock_ as well, so its flush comes
    // after this one: the markers reach the decoders in the order of their counts, and the
    // packets the seek lands on are queued after both.
    std::lock_guard<std::mutex> hold(flush_lock_);
    ++seek_request_;
    if (!told || told_now) quiet_seek_request_ = seek_request_.load();
    seeking_ = true;
    flushQueues();
  }
  signalPipeline();  // a paused demultiplexer carries the seek out at once
  bool restart_failed = false;
  {
    NAutoLock guard(lock_);
    // Again, now that the audio decoder leaves it alone; a seek already carried out may
    // have moved the target to its key frame.
    current_position_ = seek_position_.load();
    // After the source has played to its end the demultiplexer has ended; the seek starts
    // it again, and playback goes on from the target.
    if (parser_ && !stopped_ && !playback_failed_) restart_failed = !parser_->restartForSeek();
  }
  if (restart_failed) failPlayback(NPLAYER_EVENT_RUN_FAILED);  // without the engine lock
  if (told_now) notify(NPLAYER_EVENT_SEEK_COMPLETE, 0, 0);  // without the engine lock
}

void NPlayer::convertPendingSeek() {
  if (!seek_in_app_time_) return;
  seek_in_app_time_ = false;
  seek_position_ = origin_.toMedia(seek_position_.load());
  current_position_ = seek_position_.load();
}

void NPlayer::seekLanded(int request) {
  if (request != quiet_seek_request_) notify(NPLAYER_EVENT_SEEK_COMPLETE, 0, 0);
}

void NPlayer::flush() {
  std::lock_guard<std::mutex> hold(flush_lock_);
  flushQueues();
}

void NPlayer::flushQueues() {
  if (stopped_) return;
  // Counted first: whatever a decoder finishes from now on belongs to the old count until it
  // reaches this flush's marker, and is dropped.
  const int serial = ++flush_serial_;
  audio_clock_.reset();
  sound_end_ms_ = -1;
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
    marker->pts = serial;
    queue->put(marker);
  }
}

void NPlayer::resetSeeking(int request) {
  {
    std::lock_guard<std::mutex> hold(flush_lock_);
    if (seek_request_ != request) return;
    last_picture_time_ = 0;
    seeking_ = false;
  }
  signalPipeline();
}

int NPlayer::getFileDuration(const char* url) {
  if (!url || url[0] == '\0') return 0;
  AVFormatContext* context = nullptr;
  if (nmedia_open_input(&context, url, nullptr) != 0) return 0;
  int duration = 0;
  if (avformat_find_stream_info(context, nullptr) >= 0) {
    NTimeOrigin origin;
    origin.take(context, av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0),
                av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0));
    duration = static_cast<int>(origin.durationMs());
  }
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
  return positionMs() >= buffered;
}

int NPlayer::interrupt_cb() { return 1; }
int NPlayer::default_interrupt_cb() { return 0; }

int NPlayer::check_interrupt(void* opaque) {
  if (!opaque) return 1;
  return static_cast<NPlayer*>(opaque)->interrupt_ ? 1 : 0;
}
