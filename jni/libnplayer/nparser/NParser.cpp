#include "NParser.h"

#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

extern "C" {
#include <libavutil/time.h>
}

#include "MediaLibrary.h"
#include "NErrorCause.h"
#include "NPlayer.h"
#include "NQueue.h"
#include "NTime.h"

namespace {
bool validTimeBase(AVRational tb) { return tb.num > 0 && tb.den > 0; }
}  // namespace

NParser::NParser(const char* name, NPlayer* player)
    : NThread(name), player_(player), packet_buffer_(kRingSlots) {}

NParser::~NParser() {
  packet_buffer_.clear(&NParser::discard);
  key_packets_queue_.clear();
  discardHeld();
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

bool NParser::isMissingFile(int error) {
  return error == AVERROR(ENOENT) || error == AVERROR(ENOTDIR) || error == AVERROR(EACCES);
}

bool NParser::endIsLost(bool read_errors, bool duration_known, bool near_end) {
  return read_errors && duration_known && !near_end;
}

int64_t NParser::shortEndToleranceMs(int64_t duration_ms) {
  return std::max<int64_t>(kShortEndMinToleranceMs, duration_ms / 100 * kShortEndTolerancePercent);
}

NParser::EndVerdict NParser::endVerdict(const EndFacts& f) {
  const bool known = f.duration_ms > 0 && f.duration_trusted;
  const int64_t tolerance = shortEndToleranceMs(f.duration_ms);
  const bool nothing_played = f.played_to_ms < 0;
  if (!nothing_played && !(known && f.played_to_ms + tolerance < f.duration_ms)) return {0, 0};
  if (f.data_missing)
    return {f.network ? NPLAYER_EVENT_NETWORK_LOST : NPLAYER_EVENT_RUN_FAILED, NPLAYER_CAUSE_IO};
  if (nothing_played || f.read_to_ms + tolerance >= f.duration_ms) return {NPLAYER_EVENT_RUN_FAILED, NPLAYER_CAUSE_MALFORMED};
  // Everything the source holds was read and played, and nothing says more was to come: a
  // header that claims more than the data (a fragmented file's, a muxer's guess) is no fault.
  return {0, 0};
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
  endReadAhead();
  // The demultiplexer may be waiting for the read-ahead's next packet (up to
  // kRingEmptyWaitUs), which will not come now.
  packet_buffer_.wake();
  // The read-ahead may be blocked in a read of a stalled network source, and the join
  // below waits for it. This engine never reads again after a stop (only reset or release
  // lead on, and they interrupt too), so its input may give up now.
  player_->interrupt_ = true;
  player_->input_call_.wakeUntilLeft();
  wait();
}

// ---- Demultiplexer thread ----

void NParser::parse() {
  // Without a read-ahead thread nothing reads the source: end as at its end.
  if (startReadAhead()) {
    do {
      while (parseOnce()) {
      }
    } while (seekArrived());
  }
  finish();
}

// The loop has decided to end. A seek that came meanwhile is carried out instead, as long as
// the read-ahead is there for it; otherwise the end stands, and seekTo will find it.
bool NParser::seekArrived() {
  std::lock_guard<std::mutex> hold(wait_lock_);
  const bool go_on = player_->seeking_ && buffer_running_ && !player_->stopped_ && !player_->playback_failed_;
  if (!go_on) ended_ = true;
  return go_on;
}

bool NParser::restartForSeek() {
  bool ended = false;
  {
    std::lock_guard<std::mutex> hold(wait_lock_);
    // A seek the loop carried out before it ended (one past the end) has cleared seeking_.
    ended = ended_ && player_->seeking_;
  }
  if (!ended) return true;  // the running loop carries the seek out, or has
  wait();                    // finish() has run or is about to end
  // Playing again; set before the thread runs, so that an end it reaches stands.
  player_->end_told_ = false;
  player_->setState(NPLAYER_STATE_STARTED);
  return start() == 0;
}

bool NParser::startReadAhead() {
  {
    std::lock_guard<std::mutex> hold(wait_lock_);
    buffer_running_ = true;
    buffer_parked_ = false;
    ended_ = false;
  }
  if (pthread_create(&buffer_thread_, nullptr, &NParser::buffer_thread, this) == 0) {
    buffer_thread_started_ = true;
    return true;
  }
  endReadAhead();
  return false;
}

// One pass of the loop; false ends it.
bool NParser::parseOnce() {
  if (player_->stopped_ || player_->playback_failed_) return false;
  if (player_->seeking_) return carrySeek();
  if (!sendHeld()) return false;  // a stop
  if (packet_buffer_.empty()) {
    if (heldCount() == 0) return onRingEmpty();
    // Held packets wait for room and no other packet is there to route meanwhile.
    packet_buffer_.waitNotEmpty(kHeldPollUs);
    return true;
  }
  if (player_->holding() && !player_->seeking_) {
    // Woken at once by a start, a stop or a seek; the step bounds the wait regardless.
    player_->waitPipeline(kPollUs, [this] {
      return !player_->holding() || player_->stopped_ || player_->seeking_;
    });
    return true;
  }
  NPacket packet = *packet_buffer_.get();
  if (!inPlayedPass(packet)) {
    discardFromRing(packet);
    return true;
  }
  if (isVideo(packet)) --ring_video_packets_;
  route(&packet);
  return queueVideoEndEarly();
}

// The ring is empty: wait for data, or, when nothing more will come, for the decoders to
// drain and the outputs to play what is left. Nothing more comes once the source has been
// read to its end, or once the read-ahead has given up with what it read reaching the end
// margin. (That margin alone is no end: it counts the playback position, so right after a
// seek into the last seconds, or while a slow source catches up there, the ring is empty
// with data to come.)
bool NParser::onRingEmpty() {
  // The end marks are read before the ring is looked at again: once one is seen, every
  // packet read before it is in the ring, so an empty ring then really is the end.
  const bool nothing_more = source_ended_.load() || source_lost_.load() || (!readAheadRunning() && nearEnd());
  if (!nothing_more || !packet_buffer_.empty()) {
    if (!nothing_more) packet_buffer_.waitNotEmpty(kRingEmptyWaitUs);  // woken by the next read
    return true;
  }
  if (player_->stopped_) return false;
  if (!end_marked_) {
    if (!queueEndMarkers()) return false;  // the pools were aborted: a stop
    end_marked_ = true;
    end_outputs_ = {};
    end_moved_us_ = av_gettime_relative();
  }
  const EndState state = endState();
  if (!playbackOver(state)) {
    // Woken at once by a stop, so that a release at the end does not wait out the step, and
    // by the output's last block coming back once it has been heard: a playlist starts its
    // next item on the end report, so the step's rest (up to kEndWaitMinUs, the device's
    // whole milliseconds) would be a hole in the sound and in the pictures at the switch.
    player_->waitPipeline(endWaitUs(), [this, &state] {
      return player_->stopped_.load() || (!state.audio_out && soundOut());
    });
    return true;
  }
  // A seek's flush empties the queues too: the next pass carries the seek out instead.
  if (player_->seeking_) return true;
  if (source_lost_) {
    player_->failPlayback(NPLAYER_EVENT_NETWORK_LOST, lostCause());
  } else {
    const EndVerdict verdict = endOfPlayback();
    if (verdict.event != 0) player_->failPlayback(verdict.event, verdict.cause);
  }
  return false;
}

// The facts of endVerdict for this engine, once what was read has played out.
NParser::EndVerdict NParser::endOfPlayback() const {
  const NPlayer* p = player_;
  const AVFormatContext* context = p->format_context_;
  EndFacts facts{};
  facts.duration_ms = p->durationMs();
  facts.duration_trusted = context && context->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
  const int64_t played = p->played_to_ms_.load();
  facts.played_to_ms = played < 0 ? -1 : std::max<int64_t>(0, p->origin_.toApp(played));
  facts.read_to_ms = readToMs();
  facts.network = networkSource();
  facts.data_missing = read_failures_ > 0 || nmedia_failed_opens(context) > 0 ||
                       indexedToMs() > facts.read_to_ms + shortEndToleranceMs(facts.duration_ms);
  return endVerdict(facts);
}

// How far into the source (ms from its start) the demuxer's index of the stream readToMs()
// follows reaches: the last sample an index (an MP4's sample tables, Matroska's cues, an AVI's
// idx1) says the source holds; 0 without an index.
int64_t NParser::indexedToMs() const {
  const NPlayer* p = player_;
  const int stream = p->video_stream_index_ >= 0 ? p->video_stream_index_ : p->audio_stream_index_;
  if (stream < 0 || !p->format_context_ || !validTimeBase(p->time_bases_[stream])) return 0;
  AVStream* st = p->format_context_->streams[stream];
  const int entries = avformat_index_get_entries_count(st);
  const AVIndexEntry* last = entries > 0 ? avformat_index_get_entry(st, entries - 1) : nullptr;
  if (!last || last->timestamp == AV_NOPTS_VALUE) return 0;
  return p->origin_.toApp(av_rescale_q(last->timestamp, p->time_bases_[stream], AVRational{1, kMsPerSecond}));
}

// A URL of a network protocol, or a playlist text that names one: whatever has "://" in it
// but a file: URL. (Local paths and data: URIs have none.)
bool NParser::networkSource() const {
  const char* source = player_->data_source_;
  return source && strstr(source, "://") != nullptr && strncasecmp(source, "file:", 5) != 0;
}

bool NParser::playbackOver(const EndState& state) {
  if (state.failed) return true;
  if (state.audio_out && state.video_out) return true;
  return !state.paused && state.idle_us > state.stuck_limit_us;
}

// One end marker into the packet queue of each stream that has a decoder.
bool NParser::queueEndMarkers() {
  NPlayer* p = player_;
  const bool video = (p->stream_flags_ & NPLAYER_STREAM_VIDEO) && !video_end_marked_;
  const std::pair<NQueue*, NQueue*> streams[] = {
      {(p->stream_flags_ & NPLAYER_STREAM_AUDIO) ? p->audio_packet_pool_ : nullptr, p->audio_packet_queue_},
      {video ? p->video_packet_pool_ : nullptr, p->video_packet_queue_}};
  for (auto [pool, queue] : streams) {
    if (!pool || !queue) continue;
    node* marker = pool->get(true);
    if (!marker) return false;
    marker->flags = NODE_FLAG_END;
    marker->data = &NPlayer::flush_pkt;
    queue->put(marker);
  }
  return true;
}

// The video decoder's end marker, as soon as the last video packet of the source has left
// the ring, ahead of the sound still to be routed. False when the pool was aborted: a stop.
bool NParser::queueVideoEndEarly() {
  NPlayer* p = player_;
  if (video_end_marked_ || !(p->stream_flags_ & NPLAYER_STREAM_VIDEO)) return true;
  // source_ended_ is set after the last store(), so once it is seen every video packet the
  // source has is counted.
  if (!(source_ended_ || source_lost_) || ring_video_packets_ > 0 || !held_[kHeldVideo].empty()) return true;
  if (!p->video_packet_pool_ || !p->video_packet_queue_) return true;
  node* marker = p->video_packet_pool_->get(true);
  if (!marker) return false;
  marker->flags = NODE_FLAG_END;
  marker->data = &NPlayer::flush_pkt;
  p->video_packet_queue_->put(marker);
  video_end_marked_ = true;
  return true;
}

bool NParser::isVideo(const NPacket& packet) const {
  return packet.stream_index == player_->video_stream_index_ &&
         packet.stream_index != player_->audio_stream_index_;
}

void NParser::discardFromRing(NPacket& packet) {
  if (isVideo(packet)) --ring_video_packets_;
  discard(packet);
}

// Every sound packet decoded, every PCM node played and its last block heard.
bool NParser::soundOut() {
  NPlayer* p = player_;
  auto full = [](NQueue* pool) { return pool && pool->length() == pool->nodeCount(); };
  // The sound is out once its last block has been heard, not merely played: a device with
  // an output latency still has that much on its way to the listener.
  return !(p->stream_flags_ & NPLAYER_STREAM_AUDIO) ||
         (full(p->audio_packet_pool_) && full(p->pcm_pool_) && p->audio_clock_.allHeard());
}

// A node is back in its pool only once it has been used up: a packet decoded, a PCM node
// played by the device, a picture presented. So a stream is out when both its pools are
// full again after its end marker was queued.
NParser::EndState NParser::endState() {
  NPlayer* p = player_;
  auto full = [](NQueue* pool) { return pool && pool->length() == pool->nodeCount(); };
  auto length = [](NQueue* pool) { return static_cast<int64_t>(pool ? pool->length() : 0); };
  EndState state{};
  state.audio_out = soundOut();
  state.video_out = !(p->stream_flags_ & NPLAYER_STREAM_VIDEO) ||
                    (full(p->video_packet_pool_) && full(p->picture_pool_));
  state.failed = p->playback_failed_.load();
  state.paused = p->state() == NPLAYER_STATE_PAUSED;
  const std::array<int64_t, 5> outputs = {length(p->audio_packet_pool_), length(p->video_packet_pool_),
                                          length(p->pcm_pool_), length(p->picture_pool_),
                                          p->current_position_.load()};
  const int64_t now = av_gettime_relative();
  if (outputs != end_outputs_ || state.paused) {
    end_outputs_ = outputs;
    end_moved_us_ = now;
  }
  state.idle_us = now - end_moved_us_;
  state.stuck_limit_us = stuckLimitUs();
  return state;
}

// The end is told as soon as the last sound has been heard, not up to a poll step later: a
// playlist starts its next item on that report, so any delay is a hole in the sound.
int NParser::endWaitUs() {
  NPlayer* p = player_;
  if (!(p->stream_flags_ & NPLAYER_STREAM_AUDIO) || p->state() == NPLAYER_STATE_PAUSED) return kPollUs;
  // Every packet decoded: what is left is the sound in the device and at most a node or two
  // on their way to it, whose hand-overs end the waits below one by one.
  const bool decoded = p->audio_packet_pool_ && p->audio_packet_pool_->length() == p->audio_packet_pool_->nodeCount();
  if (!decoded) return kPollUs;
  const double unheard_us = p->audio_clock_.unheardMs() * kUsPerMs;
  return static_cast<int>(std::clamp(unheard_us, static_cast<double>(kEndWaitMinUs), static_cast<double>(kPollUs)));
}

int64_t NParser::stuckLimitUs() const {
  const NPlayer* p = player_;
  constexpr int kBytesPerS16 = 2;
  constexpr int kFrameIntervals = 2;
  int64_t limit = kStuckOutputMarginUs;
  if (p->pcm_channels_ > 0 && p->pcm_sample_rate_ > 0) {
    const int64_t pcm_bytes_per_second = static_cast<int64_t>(p->pcm_channels_) * kBytesPerS16 * p->pcm_sample_rate_;
    limit += static_cast<int64_t>(NPlayer::kPcmPoolSize) * NPlayer::kAudioBufferSize * kUsPerSecond / pcm_bytes_per_second;
  }
  if (p->frame_rate_ > 0) limit += static_cast<int64_t>(kFrameIntervals * kUsPerSecond / p->frame_rate_);
  return limit;
}

// What was read reaches to within the end margin of a known duration. A source of unknown
// duration never gets there by this test; only the end of its data ends it.
bool NParser::nearEnd() const {
  return player_->durationMs() > 0 && player_->buffer_over2();
}

// Sorts one packet into its stream's queue, behind any packets of that stream held aside;
// the queue's allocator takes the payload over.
void NParser::route(NPacket* packet) {
  const bool video = isVideo(*packet);
  if (video && (packet->flags & AV_PKT_FLAG_KEY) != 0) dropKeyEntry();
  if (packet->stream_index != player_->audio_stream_index_ && !video) {
    discard(*packet);  // another stream's packet
    return;
  }
  const int stream = video ? kHeldVideo : kHeldAudio;
  while (!held_[stream].push_back(*packet)) {
    // The stream's ring is full (at its bound, or it could not grow): its oldest packet has
    // to go to its pool first, as flow control.
    if (!sendOldestHeld(stream)) {
      discard(*packet);  // a stop or a seek: never to be played
      return;
    }
  }
  npacket_blank(packet);  // the held record owns the payload now
  sendHeld(stream);
}

NQueue* NParser::poolOf(int stream) const {
  return stream == kHeldVideo ? player_->video_packet_pool_ : player_->audio_packet_pool_;
}

NQueue* NParser::queueOf(int stream) const {
  return stream == kHeldVideo ? player_->video_packet_queue_ : player_->audio_packet_queue_;
}

bool NParser::sendHeld() { return sendHeld(kHeldAudio) && sendHeld(kHeldVideo); }

// Queues the stream's held packets in order. When its pool has no free node it waits for
// one, unless the other stream starves meanwhile: then the packets stay held and the ring
// is read on. False when the pool was aborted (a stop); what is held then is freed.
bool NParser::sendHeld(int stream) {
  NQueue* pool = poolOf(stream);
  NQueue* queue = queueOf(stream);
  NRing<NPacket>& held = held_[stream];
  while (!held.empty()) {
    node* n = pool && queue ? pool->get(false) : nullptr;
    if (!n) {
      if (!pool || !queue || pool->aborted() || player_->stopped_) {
        discardHeld();
        return false;
      }
      if (player_->seeking_ || player_->state() == NPLAYER_STATE_PAUSED) return true;
      if (starving(1 - stream) && heldCount() < kMaxHeldPackets) return true;
      player_->waitPipeline(kHeldPollUs, [this] {
        return player_->stopped_ || player_->seeking_ || player_->state() == NPLAYER_STATE_PAUSED;
      });
      continue;
    }
    queueOldestHeld(stream, n);
  }
  return true;
}

// Waits for a node of the stream's pool, however the other stream fares, and queues the
// stream's oldest held packet in it. False on a stop or a seek, which end the wait.
bool NParser::sendOldestHeld(int stream) {
  NQueue* pool = poolOf(stream);
  NQueue* queue = queueOf(stream);
  for (;;) {
    if (!pool || !queue || pool->aborted() || player_->stopped_ || player_->seeking_) return false;
    if (node* n = pool->get(false)) {
      queueOldestHeld(stream, n);
      return true;
    }
    player_->waitPipeline(kHeldPollUs, [this] { return player_->stopped_ || player_->seeking_; });
  }
}

// Moves the stream's oldest held packet into the free node n and queues it.
void NParser::queueOldestHeld(int stream, node* n) {
  NQueue* queue = queueOf(stream);
  NRing<NPacket>& held = held_[stream];
  NPacket& packet = held.front();
  n->flags = (packet.flags & AV_PKT_FLAG_KEY) != 0 ? NODE_FLAG_KEY : NODE_FLAG_PACKET;
  n->data = &packet;
  queue->put(n);  // copies the record
  npacket_blank(&packet);
  held.pop_front();
}

// The stream is played and its decoder has no packet queued: it waits for the ring to
// yield one.
bool NParser::starving(int stream) {
  const NPlayer* p = player_;
  if (stream == kHeldVideo)
    return (p->stream_flags_ & NPLAYER_STREAM_VIDEO) && p->video_packet_queue_ &&
           p->video_packet_queue_->length() == 0;
  return p->audioClock() && p->audio_packet_queue_ && p->audio_packet_queue_->length() == 0;
}

void NParser::discardHeld() {
  for (NRing<NPacket>& held : held_) {
    for (size_t i = 0; i < held.size(); ++i) discard(held[i]);
    held.clear();
  }
}

// The packet just taken was the oldest key packet in the ring.
void NParser::dropKeyEntry() {
  std::lock_guard<std::mutex> hold(wait_lock_);
  if (!key_packets_queue_.empty()) key_packets_queue_.pop_front();
}

void NParser::finish() {
  // After an error event playback has failed, not completed; a stop or a reset is no end
  // of the media either.
  if (!player_->playback_failed_) {
    // The end of a start that is still beginning (a seek past the end before it) comes
    // after its 1017, as an app expects of a start.
    player_->waitStartTold();
    if (!player_->resetting_ && !player_->stopped_) {
      // An owner that hears 1001 and starts again at once finds the end, state or not.
      player_->end_told_ = true;
      player_->notify(NPLAYER_EVENT_COMPLETED, 0, 0);
    }
    player_->setState(NPLAYER_STATE_COMPLETED);
  }
  {
    std::lock_guard<std::mutex> hold(wait_lock_);
    buffer_running_ = false;
    wait_cond_.notify_all();
  }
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
  end_marked_ = false;  // the seek sent the queues' nodes, markers included, back
  video_end_marked_ = false;
  releaseReadAhead(result >= 0);
  return result >= 0;
}

// Waits until the read-ahead has parked for this seek round, or has ended. True when the
// seek can go ahead.
bool NParser::waitForPark() {
  std::unique_lock<std::mutex> hold(wait_lock_);
  wait_cond_.notify_all();  // cuts a read-ahead pause short
  wait_cond_.wait(hold, [this] { return !buffer_running_ || (buffer_parked_ && parked_serial_ == seek_serial_); });
  return buffer_running_ && !player_->stopped_;
}

void NParser::releaseReadAhead(bool go_on) {
  {
    std::lock_guard<std::mutex> hold(wait_lock_);
    buffer_running_ = buffer_running_ && go_on;  // a stop() meanwhile stays in force
    ++seek_serial_;
    wait_cond_.notify_all();
  }
}

int NParser::seek() {
  // The request is read before its target: seekTo writes the target first, so a request
  // that comes in between is at worst carried out twice, never lost.
  const int request = player_->seek_request_;
  discardHeld();  // taken before the seek, so never to be played
  const int64_t duration = player_->durationMs();
  const int64_t target = player_->seek_position_;
  if (duration > 0 && player_->origin_.toApp(target) >= duration && player_->state() != NPLAYER_STATE_PAUSED) {
    // The seek has landed at the end: it completes, and then playback does, once, as the
    // loop ends.
    player_->resetSeeking(request);
    player_->seekLanded(request);
    return -1;
  }
  player_->flush();
  int result = 0;
  // Packets of a later pass carry their pass's offset, which the target does not: the ring
  // cannot serve the seek, and the timeline starts over.
  const bool looped = read_pass_ > 0 || routed_pass_ > 0;
  if (looped) restartTimeline();
  if (looped || buffer_seek() != 1) {
    source_ended_ = false;
    source_lost_ = false;
    const int stream = player_->seek_stream_index_;
    AVRational tb = player_->time_bases_[stream];
    if (!validTimeBase(tb)) tb = AVRational{1, kMsPerSecond};
    result = seekSourceToKey(stream, tb, target);
    if (result < 0) player_->notify(NPLAYER_EVENT_SEEK_FAILED, 0, 0);
  }
  player_->resetSeeking(request);
  player_->seekLanded(request);
  return result;
}

// The entry a seek to `target` lands on: of the last entry at or before it and the first
// after it, the nearer, the earlier on a tie. keys.size() when the target lies outside the
// entries, there are fewer than two, or one has no time to compare.
size_t NParser::nearerKeyEntry(const NRing<NPacket*>& keys, int64_t target) {
  const size_t none = keys.size();
  if (keys.size() < 2) return none;
  for (size_t i = 0; i < keys.size(); ++i)
    if (packetTime(*keys[i]) == AV_NOPTS_VALUE) return none;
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
  bool served = false;
  {
    std::lock_guard<std::mutex> hold(wait_lock_);
    size_t chosen = key_packets_queue_.size();
    if (validTimeBase(tb))
      chosen = nearerKeyEntry(key_packets_queue_, msToTimestamp(player_->seek_position_, tb));
    served = chosen < key_packets_queue_.size();
    if (served) {
      // Playback resumes at the key frame; one after the target is where the position goes.
      const double key_ms = timestampToMs(packetTime(*key_packets_queue_[chosen]), tb);
      if (key_ms > static_cast<double>(player_->seek_position_)) {
        player_->seek_position_ = static_cast<int64_t>(key_ms);
        player_->current_position_ = static_cast<int64_t>(key_ms);
      }
      packet_buffer_.buffer_seek(key_packets_queue_[chosen], [this](NPacket& p) { discardFromRing(p); });
      for (size_t i = 0; i < chosen; ++i) key_packets_queue_.pop_front();
    } else {
      key_packets_queue_.clear();
      packet_buffer_.clear([this](NPacket& p) { discardFromRing(p); });
    }
  }
  player_->buffered_pts_ = served ? saved_buffered_pts_ : 0;
  return served ? 1 : 0;
}

// ---- Read-ahead thread ----

void* NParser::buffer_thread(void* parser) {
  NThread::nameCurrent("read-ahead");
  if (parser) static_cast<NParser*>(parser)->readAhead();
  return nullptr;
}

void NParser::readAhead() {
  const int64_t now = av_gettime();
  ReadWindow window{now, now, 0, 0};
  NPacket packet;
  npacket_blank(&packet);
  nmedia_set_segment_gate(player_->format_context_, &NParser::holdSegment, this);
  while (readOnce(&window, &packet)) {
  }
  nmedia_set_segment_gate(player_->format_context_, nullptr, nullptr);
  endReadAhead();
}

void NParser::endReadAhead() {
  {
    std::lock_guard<std::mutex> hold(wait_lock_);
    buffer_parked_ = true;
    buffer_running_ = false;
    wait_cond_.notify_all();
  }
}

// One pass of the read-ahead; false ends the thread.
bool NParser::readOnce(ReadWindow* window, NPacket* packet) {
  if (player_->stopped_ || !readAheadRunning()) return false;
  if (player_->seeking_) {
    if (!parkForSeek()) return false;
    window->last_progress_us = av_gettime();
    return true;
  }
  if (source_ended_ || source_lost_ || packet_buffer_.full()) {
    player_->download_speed_ = 0;
    pauseFor(kReadAheadIdleUs);
    window->last_progress_us = av_gettime();
    return true;
  }
  if (read_pass_ > last_pass_) {  // looping was turned off: the pass read is not played
    source_ended_ = true;
    return true;
  }
  const int result = readPacket(packet);
  if (gate_waited_) {  // the wait before a segment is neither a slow download nor a stalled source
    gate_waited_ = false;
    const int64_t now = av_gettime();
    *window = ReadWindow{now, now, 0, 0};
  }
  if (result == AVERROR_EOF) {
    discard(*packet);
    const LoopStep step = loopBack();
    if (step == kLoopWait) pauseFor(kReadAheadIdleUs);
    if (step == kLoopEnded) sourceEnded();
    return true;
  }
  if (result < 0) {
    discard(*packet);
    last_read_error_ = result;
    if (!isMissingFile(result)) return onReadFailure(window);
    // A playlist entry that is a local file not there (or not readable) will not appear by
    // waiting: the source cannot be opened, said at once.
    player_->failPlayback(NPLAYER_EVENT_OPEN_FAILED, NPLAYER_CAUSE_IO);
    return false;
  }
  const int size = packet->size;
  notePassTimes(packet);
  noteBufferedPts(*packet);
  store(packet);
  countPacket(window, size);
  return true;
}

void NParser::holdSegment(void* parser) {
  auto* self = static_cast<NParser*>(parser);
  while (self->farAhead()) {
    self->gate_waited_ = true;
    self->pauseFor(kReadAheadIdleUs);
  }
}

// Paused or slow, playback leaves the reading ahead; a seek or a stop ends the wait at once
// (the seek's park comes after the read, which this wait is inside of).
// Before the first picture has played (prepared, or a preloaded ad) the position is the
// source's start.
bool NParser::farAhead() {
  if (player_->stopped_ || player_->seeking_ || !readAheadRunning()) return false;
  const int64_t position = player_->current_position_.load() < 0 ? 0 : player_->positionMs();
  return readToMs() - position >= kAdaptiveReadAheadMs;
}

// The two ways into the source's input; a stop wakes a thread blocked in either.
int NParser::readPacket(NPacket* packet) {
  NBlockingCall::Scope inside(player_->input_call_);
  // An adaptive source chooses its next rendition by how far the reading is ahead.
  nmedia_note_playback(player_->format_context_, player_->current_position_, player_->max_video_kbps_);
  return nmedia_read_frame(player_->format_context_, packet);
}

int NParser::seekSource(int stream, int64_t timestamp) {
  NBlockingCall::Scope inside(player_->input_call_);
  return nmedia_seek_frame(player_->format_context_, stream, timestamp, AVSEEK_FLAG_BACKWARD);
}

// Puts the packet into the ring and, for a video key packet, records its entry in the same
// hold of wait_lock_. put() cannot block here: this is the only producer and the ring was
// not full before the read.
void NParser::store(NPacket* packet) {
  const bool video = isVideo(*packet);
  const bool video_key = video && (packet->flags & AV_PKT_FLAG_KEY) != 0;
  if (video) ++ring_video_packets_;
  {
    std::lock_guard<std::mutex> hold(wait_lock_);
    NPacket* slot = packet_buffer_.put(*packet);
    if (video_key) key_packets_queue_.push_back(slot);
  }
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

// The source says it has ended. After failed reads or inputs it could not open, an end
// well short of the duration is a network that went away (a server that died, segments
// that are gone), not the end of the source: what was read still plays, and then 1005
// comes in place of the completion.
void NParser::sourceEnded() {
  player_->download_speed_ = 0;
  const bool read_errors = read_failures_ > 0 || nmedia_failed_opens(player_->format_context_) > 0;
  const int64_t duration = player_->durationMs();
  if (endIsLost(read_errors, duration > 0, readToMs() + kLostEndMarginMs >= duration))
    source_lost_ = true;
  else
    source_ended_ = true;
}

// How far into the source (ms from its start) the packets read reach, by the furthest
// time read ahead. Sources whose times begin above 0 (MPEG-TS, HLS) count from their start.
int64_t NParser::readToMs() const {
  const NPlayer* p = player_;
  const int stream = p->video_stream_index_ >= 0 ? p->video_stream_index_ : p->audio_stream_index_;
  if (stream < 0 || !validTimeBase(p->time_bases_[stream])) return 0;
  return p->origin_.toApp(av_rescale_q(p->buffered_pts_, p->time_bases_[stream], AVRational{1, kMsPerSecond}));
}

// A lost network is an input failure, or a time-out when the last read gave up waiting.
int NParser::lostCause() const {
  const int cause = errorCause(last_read_error_);
  return cause == NPLAYER_CAUSE_TIMED_OUT ? cause : NPLAYER_CAUSE_IO;
}

bool NParser::onReadFailure(ReadWindow* window) {
  ++read_failures_;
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
      player_->failPlayback(NPLAYER_EVENT_NETWORK_LOST, lostCause());
      return false;
    case kEndQuietly:
      break;
  }
  return false;
}

// Parks for the seek under way until the demultiplexer has finished it. False when the
// read-ahead is to end.
bool NParser::parkForSeek() {
  std::unique_lock<std::mutex> hold(wait_lock_);
  buffer_parked_ = true;
  parked_serial_ = seek_serial_;
  wait_cond_.notify_all();
  wait_cond_.wait(hold, [this] { return !buffer_running_ || seek_serial_ != parked_serial_; });
  const bool go_on = buffer_running_;
  if (go_on) buffer_parked_ = false;
  return go_on;
}

// Sleeps up to `us` without holding a lock in the meantime; a stop or a seek cuts it short.
void NParser::pauseFor(int us) {
  // Against the steady clock: a change of the wall clock neither stretches nor cuts it.
  std::unique_lock<std::mutex> hold(wait_lock_);
  wait_cond_.wait_for(hold, std::chrono::microseconds(us),
                      [this] { return !buffer_running_ || player_->stopped_ || player_->seeking_; });
}

bool NParser::readAheadRunning() {
  std::lock_guard<std::mutex> hold(wait_lock_);
  return buffer_running_;
}

// ---- Looping ----

int NParser::loopStream() const {
  return player_->video_stream_index_ >= 0 ? player_->video_stream_index_ : player_->audio_stream_index_;
}

// The source has been read to its end. With looping on, the read goes back to the start,
// unless it is already a pass ahead of playback (it waits) or the span is unknown.
NParser::LoopStep NParser::loopBack() {
  NPlayer* p = player_;
  if (!p->looping_.on() || read_pass_ >= last_pass_) return kLoopEnded;
  if (loop_start_us_ == AV_NOPTS_VALUE || loop_end_us_ == AV_NOPTS_VALUE || loop_end_us_ <= loop_start_us_)
    return kLoopEnded;
  const int64_t span_us = loop_end_us_ - loop_start_us_;
  // Playback (the position, which the pipeline moves as it plays) is in the pass read, or
  // the one before: at most one pass is read ahead, whatever the queues hold.
  const int64_t played_us = p->current_position_.load() * kUsPerMs - loop_start_us_;
  if (read_pass_ > 0 && played_us < read_pass_ * span_us) return kLoopWait;
  const int64_t start = p->format_context_->start_time != AV_NOPTS_VALUE ? p->format_context_->start_time : 0;
  if (seekSource(-1, start) < 0) return kLoopEnded;
  ++read_pass_;
  pass_offset_us_ = read_pass_ * span_us;
  p->looping_.setSpan(loop_start_us_ / kUsPerMs, span_us / kUsPerMs);
  return kLooped;
}

// Pass 0 measures the loop stream's span; later passes are moved on by their offset.
void NParser::notePassTimes(NPacket* packet) {
  // Only the played streams' packets are kept, and only their time bases are known for sure:
  // a stream the source added after the prepare has none.
  if (packet->stream_index != player_->audio_stream_index_ && !isVideo(*packet)) return;
  const AVRational tb = player_->time_bases_[packet->stream_index];
  if (!validTimeBase(tb)) return;
  const int64_t time = packetTime(*packet);
  if (read_pass_ == 0 && packet->stream_index == loopStream() && time != AV_NOPTS_VALUE) {
    const int64_t begin = av_rescale_q(time, tb, AV_TIME_BASE_Q);
    const int64_t end = av_rescale_q(time + std::max<int64_t>(packet->duration, 0), tb, AV_TIME_BASE_Q);
    if (loop_start_us_ == AV_NOPTS_VALUE || begin < loop_start_us_) loop_start_us_ = begin;
    if (loop_end_us_ == AV_NOPTS_VALUE || end > loop_end_us_) loop_end_us_ = end;
  }
  if (read_pass_ == 0) return;
  packet->opaque = reinterpret_cast<void*>(static_cast<intptr_t>(read_pass_));
  const int64_t offset = av_rescale_q(pass_offset_us_, AV_TIME_BASE_Q, tb);
  for (int64_t* t : {&packet->pts, &packet->dts, &packet->alt_pts})
    if (*t != AV_NOPTS_VALUE) *t += offset;
}

bool NParser::inPlayedPass(const NPacket& packet) {
  const int pass = static_cast<int>(reinterpret_cast<intptr_t>(packet.opaque));
  if (pass <= routed_pass_) return true;
  // The first packet of a new pass: it plays only while looping is still on.
  if (last_pass_ == kNoLastPass && !player_->looping_.on()) last_pass_ = routed_pass_.load();
  if (pass > last_pass_) return false;
  routed_pass_ = pass;
  return true;
}

void NParser::restartTimeline() {
  read_pass_ = 0;
  pass_offset_us_ = 0;
  routed_pass_ = 0;
  last_pass_ = kNoLastPass;
  source_ended_ = false;
}
