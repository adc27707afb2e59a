#include "NParser.h"

#include <time.h>
#include <unistd.h>

#include <climits>

extern "C" {
#include <libavutil/time.h>
}

#include "MediaLibrary.h"
#include "NPlayer.h"
#include "NQueue.h"
#include "NTime.h"

namespace {
bool validTimeBase(AVRational tb) { return tb.num > 0 && tb.den > 0; }
}  // namespace

NParser::NParser(const char* name, NPlayer* player)
    : NThread(name), player_(player), packet_buffer_(kRingSlots) {
  pthread_mutex_init(&wait_lock_, nullptr);
  // Timed pauses of the read-ahead measure against the monotonic clock.
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&wait_cond_, &attr);
  pthread_condattr_destroy(&attr);
}

NParser::~NParser() {
  pthread_cond_destroy(&wait_cond_);
  pthread_mutex_destroy(&wait_lock_);
  packet_buffer_.clear(&NParser::discard);
  key_packets_queue_.clear();
}

void NParser::discard(NPacket& packet) {
  av_packet_unref(&packet);
  npacket_blank(&packet);
}

// ---- Pure decisions ----

NParser::ReadFailureAction NParser::readFailureAction(int64_t since_progress_us,
                                                      bool caught_up, bool near_end) {
  if (since_progress_us <= kNoProgressLimitUs) return kRetryLater;
  if (!caught_up) return kWaitForPlayback;
  return near_end ? kEndQuietly : kEndLost;
}

int NParser::downloadSpeed(int64_t bytes, int64_t elapsed_us) {
  if (elapsed_us < 1) elapsed_us = 1;
  const double speed = static_cast<double>(bytes) / static_cast<double>(elapsed_us) * kSpeedFactor;
  if (speed >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (speed <= 0) return 0;
  return static_cast<int>(speed);
}

// ---- Stopping ----

void NParser::stop() {
  if (!running()) return;
  if (player_->audio_packet_pool_) player_->audio_packet_pool_->abort();
  if (player_->video_packet_pool_) player_->video_packet_pool_->abort();
  pthread_mutex_lock(&wait_lock_);
  buffer_parked_ = true;
  buffer_running_ = false;
  pthread_cond_broadcast(&wait_cond_);
  pthread_mutex_unlock(&wait_lock_);
  // The read-ahead may be blocked in a read of a stalled network source, and the join
  // below waits for it. This engine never reads again after a stop (only reset or release
  // lead on, and they interrupt too), so its input may give up now.
  player_->interrupt_ = true;
  wait();
}

// ---- Demultiplexer thread ----

void NParser::parse() {
  // Without a read-ahead thread nothing reads the source: end as at its end.
  if (startReadAhead()) {
    while (parseOnce()) {
    }
  }
  finish();
}

bool NParser::startReadAhead() {
  pthread_mutex_lock(&wait_lock_);
  buffer_running_ = true;
  buffer_parked_ = false;
  pthread_mutex_unlock(&wait_lock_);
  if (pthread_create(&buffer_thread_, nullptr, &NParser::buffer_thread, this) == 0) {
    buffer_thread_started_ = true;
    return true;
  }
  pthread_mutex_lock(&wait_lock_);
  buffer_running_ = false;
  buffer_parked_ = true;
  pthread_mutex_unlock(&wait_lock_);
  return false;
}

// One pass of the loop; false ends it.
bool NParser::parseOnce() {
  if (player_->stopped_) return false;
  if (player_->seeking_) return carrySeek();
  if (packet_buffer_.empty()) return onRingEmpty();
  if (player_->state_ == NPLAYER_STATE_PAUSED && !player_->seeking_) {
    usleep(kPollUs);
    return true;
  }
  NPacket packet = *packet_buffer_.get();
  route(&packet);
  return true;
}

// The ring is empty: wait for data, or, when nothing more will come, for the decoders to
// drain the last packets. Nothing more comes once the source has been read to its end, or
// once the read-ahead has given up with what it read reaching the end margin. (That margin
// alone is no end: it counts the playback position, so right after a seek into the last
// seconds, or while a slow source catches up there, the ring is empty with data to come.)
bool NParser::onRingEmpty() {
  // The end marks are read before the ring is looked at again: once one is seen, every
  // packet read before it is in the ring, so an empty ring then really is the end.
  const bool nothing_more = source_ended_.load() || (!readAheadRunning() && nearEnd());
  if (!nothing_more || !packet_buffer_.empty()) {
    if (!nothing_more) usleep(kRingEmptyWaitUs);
    return true;
  }
  if (player_->stopped_) return false;
  if (queueLength(player_->video_packet_queue_) > kDrainedQueueLength ||
      queueLength(player_->audio_packet_queue_) > kDrainedQueueLength) {
    usleep(kPollUs);
    return true;
  }
  return false;
}

// What was read reaches to within the end margin of a known duration. A source of unknown
// duration never gets there by this test; only the end of its data ends it.
bool NParser::nearEnd() const {
  return player_->durationMs() > 0 && player_->buffer_over2();
}

int NParser::queueLength(NQueue* queue) { return queue ? queue->length() : 0; }

// Sorts one packet into its queue; the queue's allocator takes the payload over.
void NParser::route(NPacket* packet) {
  const bool video = packet->stream_index == player_->video_stream_index_ &&
                     packet->stream_index != player_->audio_stream_index_;
  const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  if (video && key) dropKeyEntry();
  NQueue* pool = nullptr;
  NQueue* queue = nullptr;
  if (packet->stream_index == player_->audio_stream_index_) {
    pool = player_->audio_packet_pool_;
    queue = player_->audio_packet_queue_;
  } else if (video) {
    pool = player_->video_packet_pool_;
    queue = player_->video_packet_queue_;
  }
  node* n = (pool && queue) ? pool->get(true) : nullptr;
  if (!n) {  // another stream's packet, or the pool was aborted by stop()
    discard(*packet);
    return;
  }
  n->flags = key ? NODE_FLAG_KEY : NODE_FLAG_PACKET;
  n->data = packet;
  queue->put(n);
  npacket_blank(packet);  // the node's heap record owns the payload now
}

// The packet just taken was the oldest key packet in the ring.
void NParser::dropKeyEntry() {
  pthread_mutex_lock(&wait_lock_);
  if (!key_packets_queue_.empty()) key_packets_queue_.pop_front();
  pthread_mutex_unlock(&wait_lock_);
}

void NParser::finish() {
  if (!player_->resetting_) player_->notify(NPLAYER_EVENT_COMPLETED, 0, 0);
  player_->setState(NPLAYER_STATE_COMPLETED);
  pthread_mutex_lock(&wait_lock_);
  buffer_running_ = false;
  pthread_cond_broadcast(&wait_cond_);
  pthread_mutex_unlock(&wait_lock_);
  if (buffer_thread_started_) {
    pthread_join(buffer_thread_, nullptr);
    buffer_thread_started_ = false;
  }
}

// ---- Seeking (demultiplexer thread) ----

// Parks the read-ahead, seeks, and lets it go on. False ends the loop.
bool NParser::carrySeek() {
  saved_buffered_pts_ = player_->buffered_pts_.exchange(0);
  if (!waitForPark()) return false;
  // A packet read while the park was on its way moved the buffered position on.
  const int64_t late = player_->buffered_pts_.exchange(0);
  if (late != 0) saved_buffered_pts_ = late;
  const int result = seek();
  releaseReadAhead(result >= 0);
  return result >= 0;
}

// Waits until the read-ahead has parked for this seek round, or has ended. True when the
// seek can go ahead.
bool NParser::waitForPark() {
  pthread_mutex_lock(&wait_lock_);
  pthread_cond_broadcast(&wait_cond_);  // cuts a read-ahead pause short
  while (buffer_running_ && !(buffer_parked_ && parked_serial_ == seek_serial_))
    pthread_cond_wait(&wait_cond_, &wait_lock_);
  const bool go = buffer_running_ && !player_->stopped_;
  pthread_mutex_unlock(&wait_lock_);
  return go;
}

void NParser::releaseReadAhead(bool go_on) {
  pthread_mutex_lock(&wait_lock_);
  buffer_running_ = buffer_running_ && go_on;  // a stop() meanwhile stays in force
  ++seek_serial_;
  pthread_cond_broadcast(&wait_cond_);
  pthread_mutex_unlock(&wait_lock_);
}

int NParser::seek() {
  const int64_t duration = player_->durationMs();
  const int64_t target = player_->seek_position_;
  if (duration > 0 && target >= duration && player_->state_ != NPLAYER_STATE_PAUSED) {
    player_->notify(NPLAYER_EVENT_COMPLETED, 0, 0);
    player_->resetSeeking();
    return -1;
  }
  player_->flush();
  int result = 0;
  if (buffer_seek() != 1) {
    source_ended_ = false;
    const int stream = player_->seek_stream_index_;
    AVRational tb = player_->time_bases_[stream];
    if (!validTimeBase(tb)) tb = AVRational{1, kMsPerSecond};
    const int64_t timestamp = msToTimestamp(target, tb);
    result = av_seek_frame(player_->format_context_, stream, timestamp, AVSEEK_FLAG_BACKWARD);
    if (result < 0) player_->notify(NPLAYER_EVENT_SEEK_FAILED, 0, 0);
  }
  player_->resetSeeking();
  player_->notify(NPLAYER_EVENT_SEEK_COMPLETE, 0, 0);
  return result;
}

// The entry a seek to `target` lands on: of the last entry at or before it and the first
// after it, the nearer, the earlier on a tie. keys.size() when the target lies outside the
// entries, there are fewer than two, or one has no time to compare.
size_t NParser::nearerKeyEntry(const std::deque<NPacket*>& keys, int64_t target) {
  const size_t none = keys.size();
  if (keys.size() < 2) return none;
  for (const NPacket* key : keys)
    if (packetTime(*key) == AV_NOPTS_VALUE) return none;
  if (target < packetTime(*keys.front()) || target > packetTime(*keys.back())) return none;
  size_t earlier = 0;
  while (earlier + 1 < keys.size() && packetTime(*keys[earlier + 1]) <= target) ++earlier;
  if (earlier + 1 == keys.size()) return earlier;
  const int64_t above = packetTime(*keys[earlier + 1]) - target;
  const int64_t below = target - packetTime(*keys[earlier]);
  return above < below ? earlier + 1 : earlier;
}

// Serves the seek from the ring when the target lies between two buffered video key
// packets: the ring is advanced to the nearer one. Otherwise the ring is emptied. Runs
// while the read-ahead is parked.
int NParser::buffer_seek() {
  const int video = player_->video_stream_index_;
  const AVRational tb = video >= 0 ? player_->time_bases_[video] : AVRational{0, 0};
  pthread_mutex_lock(&wait_lock_);
  size_t chosen = key_packets_queue_.size();
  if (validTimeBase(tb))
    chosen = nearerKeyEntry(key_packets_queue_, msToTimestamp(player_->seek_position_, tb));
  if (chosen < key_packets_queue_.size()) {
    packet_buffer_.buffer_seek(key_packets_queue_[chosen], &NParser::discard);
    key_packets_queue_.erase(key_packets_queue_.begin(), key_packets_queue_.begin() + chosen);
    pthread_mutex_unlock(&wait_lock_);
    player_->buffered_pts_ = saved_buffered_pts_;
    return 1;
  }
  key_packets_queue_.clear();
  packet_buffer_.clear(&NParser::discard);
  pthread_mutex_unlock(&wait_lock_);
  player_->buffered_pts_ = 0;
  return 0;
}

// ---- Read-ahead thread ----

void* NParser::buffer_thread(void* parser) {
  if (parser) static_cast<NParser*>(parser)->readAhead();
  return nullptr;
}

void NParser::readAhead() {
  const int64_t now = av_gettime();
  ReadWindow window{now, now, 0, 0};
  NPacket packet;
  npacket_blank(&packet);
  while (readOnce(&window, &packet)) {
  }
  pthread_mutex_lock(&wait_lock_);
  buffer_parked_ = true;
  buffer_running_ = false;
  pthread_cond_broadcast(&wait_cond_);
  pthread_mutex_unlock(&wait_lock_);
}

// One pass of the read-ahead; false ends the thread.
bool NParser::readOnce(ReadWindow* window, NPacket* packet) {
  if (player_->stopped_ || !readAheadRunning()) return false;
  if (player_->seeking_) {
    if (!parkForSeek()) return false;
    window->last_progress_us = av_gettime();
    return true;
  }
  if (source_ended_ || packet_buffer_.full()) {
    player_->download_speed_ = 0;
    pauseFor(kReadAheadIdleUs);
    window->last_progress_us = av_gettime();
    return true;
  }
  const int result = nmedia_read_frame(player_->format_context_, packet);
  if (result == AVERROR_EOF) {
    discard(*packet);
    source_ended_ = true;
    player_->download_speed_ = 0;
    return true;
  }
  if (result < 0) {
    discard(*packet);
    return onReadFailure(window);
  }
  const int size = packet->size;
  noteBufferedPts(*packet);
  store(packet);
  countPacket(window, size);
  return true;
}

// Puts the packet into the ring and, for a video key packet, records its entry in the same
// hold of wait_lock_. put() cannot block here: this is the only producer and the ring was
// not full before the read.
void NParser::store(NPacket* packet) {
  const bool video_key = packet->stream_index == player_->video_stream_index_ &&
                         packet->stream_index != player_->audio_stream_index_ &&
                         (packet->flags & AV_PKT_FLAG_KEY) != 0;
  pthread_mutex_lock(&wait_lock_);
  NPacket* slot = packet_buffer_.put(*packet);
  if (video_key) key_packets_queue_.push_back(slot);
  pthread_mutex_unlock(&wait_lock_);
  npacket_blank(packet);  // the ring's record owns the payload now
}

void NParser::countPacket(ReadWindow* window, int size) {
  ++window->packets;
  window->bytes += size;
  if (window->packets < kSpeedWindowPackets) return;
  const int64_t now = av_gettime();
  window->last_progress_us = now;
  player_->download_speed_ = downloadSpeed(window->bytes, now - window->start_us);
  window->start_us = now;
  window->packets = 0;
  window->bytes = 0;
}

// The buffered position follows the video packets, or every packet without video. A packet
// without any time leaves it where it was.
void NParser::noteBufferedPts(const NPacket& packet) {
  const int video = player_->video_stream_index_;
  if (video >= 0 && packet.stream_index != video) return;
  const int64_t time = packetTime(packet);
  if (time != AV_NOPTS_VALUE) player_->buffered_pts_ = time;
}

bool NParser::onReadFailure(ReadWindow* window) {
  player_->download_speed_ = 0;
  const int64_t since = av_gettime() - window->last_progress_us;
  switch (readFailureAction(since, player_->player_buffer_over(), nearEnd())) {
    case kRetryLater:
      pauseFor(kReadRetryUs);
      return true;
    case kWaitForPlayback:
      pauseFor(kPollUs);
      return true;
    case kEndLost:
      player_->notify(NPLAYER_EVENT_NETWORK_LOST, 0, 0);
      return false;
    case kEndQuietly:
      break;
  }
  return false;
}

// Parks for the seek under way until the demultiplexer has finished it. False when the
// read-ahead is to end.
bool NParser::parkForSeek() {
  pthread_mutex_lock(&wait_lock_);
  buffer_parked_ = true;
  parked_serial_ = seek_serial_;
  pthread_cond_broadcast(&wait_cond_);
  while (buffer_running_ && seek_serial_ == parked_serial_)
    pthread_cond_wait(&wait_cond_, &wait_lock_);
  const bool go_on = buffer_running_;
  if (go_on) buffer_parked_ = false;
  pthread_mutex_unlock(&wait_lock_);
  return go_on;
}

// Sleeps up to `us` without holding a lock in the meantime; a stop or a seek cuts it short.
void NParser::pauseFor(int us) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const int64_t ns = deadline.tv_nsec + static_cast<int64_t>(us) * kNsPerUs;
  deadline.tv_sec += static_cast<time_t>(ns / kNsPerSecond);
  deadline.tv_nsec = static_cast<long>(ns % kNsPerSecond);
  pthread_mutex_lock(&wait_lock_);
  while (buffer_running_ && !player_->stopped_ && !player_->seeking_) {
    if (pthread_cond_timedwait(&wait_cond_, &wait_lock_, &deadline) != 0) break;
  }
  pthread_mutex_unlock(&wait_lock_);
}

bool NParser::readAheadRunning() {
  pthread_mutex_lock(&wait_lock_);
  const bool result = buffer_running_;
  pthread_mutex_unlock(&wait_lock_);
  return result;
}
