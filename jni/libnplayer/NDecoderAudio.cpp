#include "NDecoderAudio.h"

#include <algorithm>
#include <cmath>

#include "NErrorCause.h"
#include "NPlayer.h"
#include "NTime.h"

namespace {

constexpr int kBytesPerS16Sample = 2;
// The first sound of a start or seek waits at most this long for the first picture: a
// video stream that never decodes must not keep the sound back for good.
constexpr int64_t kFirstPictureWaitUs = 3000000;
// A gap between the first picture and the first sound shorter than this is left alone (it
// is below what the pacing resolves), and one longer than this is a broken timestamp, not
// a late sound.
constexpr double kMinLeadingSilenceMs = 5;
constexpr double kMaxLeadingSilenceMs = 10000;
// Silence goes to the device in blocks of at most this length.
constexpr int kSilenceBlockMs = 100;

}  // namespace

void NDecoderAudio::stop() { stopOn(player_->audio_packet_queue_, player_->pcm_pool_); }

void NDecoderAudio::decode() {
  resample_format_ = player_->audio_sample_format_;
  resample_channels_ = player_->audio_codec_context_ ? player_->audio_codec_context_->ch_layout.nb_channels : -1;
  resample_rate_ = player_->audio_sample_rate_;
  while (!player_->stopped_) {
    node* packet_node = nextPacket(player_->audio_packet_queue_);
    if (!packet_node) continue;
    if (!player_->audio_dropped_) {
      process(packet_node);
      noteUndecoded(packet_node);
      updateCurrentPosition(packet_node);
    }
    player_->audio_packet_pool_->put(packet_node);
  }
}

void NDecoderAudio::process(node* packet_node) {
  AVCodecContext* codec = player_->audio_codec_context_;
  if (packet_node->flags == NODE_FLAG_FLUSH) {
    avcodec_flush_buffers(codec);
    tempo_.close();  // what it holds is from before the flush
    reachedFlush(packet_node);
    return;
  }
  if (packet_node->flags == NODE_FLAG_END) {
    drain();
    return;
  }
  NPacket* packet = static_cast<NPacket*>(packet_node->data);
  // An empty packet would put the decoder into draining mode for good.
  if (!packet || packet->size <= 0) return;
  sent_pass_ = static_cast<int>(reinterpret_cast<intptr_t>(packet->opaque));
  framed_ = false;
  const int sent = avcodec_send_packet(codec, packet);
  if (sent < 0) {
    decode_error_ = sent;
    return;
  }
  receiveFrames();
}

// Queues every frame the codec has ready; false when the pool was aborted.
bool NDecoderAudio::receiveFrames() {
  return NDecoder::receiveAll(
      player_->audio_codec_context_, player_->audio_frame_,
      [this](AVFrame* frame) { return convertAndQueue(frame) == 0; }, &decode_error_);
}

// The source has been read to its end: the codec's delayed frames and the converter's
// held-back samples are the end of the sound. Both are left ready for more, since a seek
// may still follow.
void NDecoderAudio::drain() {
  AVCodecContext* codec = player_->audio_codec_context_;
  if (avcodec_send_packet(codec, nullptr) == 0 && receiveFrames() && flushResampler() == 0 &&
      tempo_.drain(emit_) == 0 && current() && decoded_)
    player_->sound_end_ms_ = next_pts_;
  tempo_.close();
  avcodec_flush_buffers(codec);
  if (player_->resample_context_) swr_init(player_->resample_context_);
}

// Queues what the converter still holds; -1 when the pool was aborted.
int NDecoderAudio::flushResampler() {
  NPlayer* p = player_;
  if (!p->resample_context_) return 0;
  const int frame_bytes = p->pcm_channels_ * kBytesPerS16Sample;
  const int capacity = p->audio_buffer_size_ / frame_bytes;
  for (;;) {
    int n = swr_convert(p->resample_context_, &p->audio_buffer_, capacity, nullptr, 0);
    if (n <= 0) return 0;
    if (queuePiece(n, next_pts_) != 0) return -1;
    next_pts_ += n * static_cast<double>(kMsPerSecond) / p->pcm_sample_rate_;
  }
}

// Converts one frame to interleaved S16 in audio_buffer_-sized pieces, so that no frame,
// however large, writes past the decode buffer; each piece becomes its own PCM node.
int NDecoderAudio::convertAndQueue(AVFrame* frame) {
  NPlayer* p = player_;
  if (frame->format != resample_format_ || frame->ch_layout.nb_channels != resample_channels_ ||
      (frame->sample_rate > 0 && frame->sample_rate != resample_rate_)) {
    // The stream changed its sample format, layout or rate: what the old converter holds
    // is played first, then a new one is built for it, still producing what the output
    // was opened with.
    if (flushResampler() != 0) return -1;
    swr_free(&p->resample_context_);
    if (frame->sample_rate > 0) resample_rate_ = frame->sample_rate;
    p->resample_context_ = NPlayer::createResampler(&frame->ch_layout, frame->format, resample_rate_,
                                                    p->pcm_sample_rate_, p->pcm_channels_);
    resample_format_ = frame->format;
    resample_channels_ = frame->ch_layout.nb_channels;
  }
  if (!p->resample_context_) return 0;

  double pts = frameTime(frame->best_effort_timestamp == AV_NOPTS_VALUE
                             ? std::nan("")
                             : timestampToMs(frame->best_effort_timestamp, p->time_bases_[p->audio_stream_index_]));
  framed_ = true;
  frame_ms_ = pts;
  int frame_bytes = p->pcm_channels_ * kBytesPerS16Sample;
  int capacity = p->audio_buffer_size_ / frame_bytes;
  const uint8_t** input = const_cast<const uint8_t**>(frame->extended_data);
  int input_samples = frame->nb_samples;
  for (;;) {
    int n = swr_convert(p->resample_context_, &p->audio_buffer_, capacity, input, input_samples);
    if (n <= 0) break;
    if (queuePiece(n, pts) != 0) return -1;
    pts += n * static_cast<double>(kMsPerSecond) / p->pcm_sample_rate_;
    // A full buffer may leave input behind in the converter. It is taken out with an empty
    // input rather than none, since no input at all would flush the resampler mid-stream.
    if (n < capacity) break;
    input_samples = 0;
  }
  next_pts_ = pts;
  return 0;
}

// The time of a frame's first sample is where the samples before it end, counted from the
// first stamp of a start, a seek or a loop pass, as the heard clock must follow the sound
// itself: a muxer's broken stamps (an AVI whose sound packets are stamped across 20 ms for
// two seconds) would otherwise hold the pictures back to their pace. A stamp that far off
// the samples' time is counted as a discontinuity, not followed.
double NDecoderAudio::frameTime(double stamp_ms) {
  const bool anchor = anchor_serial_ != serial_ || anchor_pass_ != sent_pass_;
  if (anchor && !std::isnan(stamp_ms)) {
    anchor_serial_ = serial_;
    anchor_pass_ = sent_pass_;
    return stamp_ms;
  }
  if (!anchor && !std::isnan(stamp_ms) && std::abs(stamp_ms - next_pts_) > kStampDiscontinuityMs)
    ++stamp_discontinuities_;
  return next_pts_;
}

int NDecoderAudio::queuePiece(int frames, double pts_ms) {
  NPlayer* p = player_;
  if (!current()) return 0;  // decoded before the newest flush
  const double ms_per_frame = static_cast<double>(kMsPerSecond) / p->pcm_sample_rate_;
  const double end_ms = p->soundEndMs();
  if (end_ms >= 0) {  // the sound ends with the pictures: the codec's tail past them is cut
    if (pts_ms >= end_ms) return 0;
    frames = std::min(frames, static_cast<int>(std::lround((end_ms - pts_ms) / ms_per_frame)));
    if (frames <= 0) return 0;
  }
  const bool holding = !reached_target_;
  if (beforeTarget(pts_ms + frames * ms_per_frame)) return 0;
  int skip = 0;
  const double target_ms = static_cast<double>(p->seek_position_);
  if (holding && pts_ms < target_ms)
    skip = std::min(frames, static_cast<int>((target_ms - pts_ms) / ms_per_frame));
  if (skip >= frames) return 0;
  pts_ms += skip * ms_per_frame;
  if (sound_started_serial_ != serial_ && startSound(pts_ms) != 0) return -1;
  const int frame_bytes = p->pcm_channels_ * kBytesPerS16Sample;
  return queuePcm(p->audio_buffer_ + skip * frame_bytes, (frames - skip) * frame_bytes, pts_ms);
}

int NDecoderAudio::startSound(double first_pts_ms) {
  NPlayer* p = player_;
  sound_started_serial_ = serial_;
  if (!(p->stream_flags_ & NPLAYER_STREAM_VIDEO)) return 0;
  const int serial = serial_;
  p->sound_waits_for_picture_ = true;
  p->signalPipeline();
  bool ready = p->waitPipeline(kFirstPictureWaitUs, [p, serial] {
    return p->picture_ready_serial_ == serial || p->stopped_ || p->flush_serial_ != serial || p->video_dropped_;
  });
  if (!ready || p->picture_ready_serial_ != serial) return 0;
  const double gap_ms = first_pts_ms - p->first_picture_pts_;
  if (gap_ms < kMinLeadingSilenceMs || gap_ms > kMaxLeadingSilenceMs) return 0;

  const int frame_bytes = p->pcm_channels_ * kBytesPerS16Sample;
  const int block_frames = p->pcm_sample_rate_ * kSilenceBlockMs / kMsPerSecond;
  if (silence_.empty()) silence_.assign(static_cast<size_t>(block_frames) * frame_bytes, 0);
  int64_t frames_left = static_cast<int64_t>(gap_ms * p->pcm_sample_rate_ / kMsPerSecond);
  double pts = p->first_picture_pts_;
  while (frames_left > 0 && current()) {
    const int frames = static_cast<int>(std::min<int64_t>(frames_left, block_frames));
    if (queuePcm(silence_.data(), frames * frame_bytes, pts) != 0) return -1;
    frames_left -= frames;
    pts += frames * static_cast<double>(kMsPerSecond) / p->pcm_sample_rate_;
  }
  return 0;
}

// A packet the container marks to be discarded (the pre-roll before an edit list's start,
// as encoders write Opus pre-skip) is decoded for the packets after it, and the decoder
// drops what it gives by its time: no sound from it is no failure to decode.
void NDecoderAudio::noteUndecoded(const node* packet_node) {
  const NPacket* packet = static_cast<const NPacket*>(packet_node->data);
  if (decoded_ || packet_node->flags == NODE_FLAG_FLUSH || !packet || packet->size <= 0) return;
  if (packet->flags & AV_PKT_FLAG_DISCARD) return;
  if (++undecoded_packets_ < kUndecodablePackets) return;
  const int cause = errorCause(decode_error_);
  player_->dropAudio(cause == NPLAYER_CAUSE_UNKNOWN ? NPLAYER_CAUSE_MALFORMED : cause);
}

int NDecoderAudio::queuePcm(uint8_t* data, int size, double pts_ms) {
  decoded_ = true;
  const float speed = player_->playback_speed_;
  if (speed != tempo_.tempo() && speed != refused_speed_ && retune(speed, pts_ms) != 0) return -1;
  if (tempo_.isOpen()) return tempo_.push(data, size, emit_);
  return queueNode(data, size, pts_ms, 1.0f);
}

int NDecoderAudio::retune(float speed, double pts_ms) {
  if (tempo_.isOpen() && tempo_.drain(emit_) != 0) return -1;
  refused_speed_ = 0;
  const bool begins_sound = queued_serial_ != serial_;
  if (speed != 1.0f && !tempo_.open(player_->pcm_sample_rate_, player_->pcm_channels_, speed, pts_ms, begins_sound))
    refused_speed_ = speed;
  return 0;
}

int NDecoderAudio::queueNode(const uint8_t* data, int size, double pts_ms, float speed) {
  node* pcm = player_->pcm_pool_->get(true);
  if (!pcm) return -1;
  pcm->data = const_cast<uint8_t*>(data);  // the queue copies it into the node's own buffer
  pcm->size = size;
  pcm->pts = pts_ms;
  pcm->speed = speed;
  pcm->flags = serial_;
  queued_serial_ = serial_;
  player_->pcm_queue_->put(pcm);
  player_->notePlayed(pts_ms);
  if (player_->priming_) player_->notePrimed();
  return 0;
}

void NDecoderAudio::updateCurrentPosition(node* packet_node) {
  position_toggle_ = !position_toggle_;
  if (position_toggle_) return;
  const NPacket* packet = static_cast<const NPacket*>(packet_node->data);
  // The time of the sound the packet gave (its stamp for a stream whose stamps are sound).
  double time = framed_ ? frame_ms_ : 0;
  if (!framed_ && packet && packet->pts != AV_NOPTS_VALUE)
    time = timestampToMs(packetTime(*packet), player_->time_bases_[player_->clock_stream_index_]);
  // Until the sound of a seek reaches its target, the position stays at the target; a
  // stream that has given no sound yet is no clock: its packets may all be failing.
  if (player_->seeking_ || !decoded_ || !reached_target_ || !current()) return;
  player_->setCurrentPosition(time);
}
