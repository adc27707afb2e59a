#include "NDecoderVideo.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/time.h>
}

#include "MediaLibrary.h"
#include "NErrorCause.h"
#include "NPicturePlanes.h"
#include "NPlayer.h"
#include "NRendererVideo.h"
#include "NTime.h"

namespace {

// The countdown is tested at most once per this much position (ms).
constexpr int32_t kCountdownStepMs = 900;
// Below this many ms (advertising seconds added as they stand) nothing is counted down.
constexpr int64_t kCountdownMinimum = 1000;
constexpr int kPictureScaleFlags = SWS_POINT;

}  // namespace

void NDecoderVideo::stop() { stopOn(player_->video_packet_queue_, player_->picture_pool_); }

void NDecoderVideo::decode() {
  countdown_mark_ = kCountdownStart;
  while (!player_->stopped_) {
    node* packet_node = nextPacket(player_->video_packet_queue_);
    if (!packet_node) continue;
    process(packet_node);
    player_->video_packet_pool_->put(packet_node);
    if (player_->ad_listener_) countdownStep();
  }
}

void NDecoderVideo::applySkip(AVCodecContext* codec, int value) {
  AVDiscard loop_filter = AVDISCARD_DEFAULT, idct = AVDISCARD_DEFAULT, frame = AVDISCARD_DEFAULT;
  if (value == NPLAYER_SKIP_FRAME_FAST) {
    idct = AVDISCARD_ALL;
    frame = AVDISCARD_NONREF;
  } else if (value >= 2 && value <= 5) {
    frame = AVDISCARD_NONREF;
  }
  codec->skip_loop_filter = loop_filter;
  codec->skip_idct = idct;
  codec->skip_frame = frame;
}

void NDecoderVideo::process(node* packet_node) {
  AVCodecContext* codec = player_->video_codec_context_;
  NPacket* packet = static_cast<NPacket*>(packet_node->data);
  if (packet) packet->pts = packetTime(*packet);
  if (packet_node->flags & NODE_FLAG_FLUSH) {
    avcodec_flush_buffers(codec);
    reachedFlush(packet_node);
    timed_ = false;
    return;
  }
  if (packet_node->flags & NODE_FLAG_DISCARD) {
    if (packet_node->flags & NODE_FLAG_BEFORE_KEY) avcodec_flush_buffers(codec);
    return;
  }
  if (packet_node->flags == NODE_FLAG_END) {
    if (dropped_) return;
    drain();
    // The stream ended before it gave a single picture.
    if (!pictured_ && undecoded_packets_ > 0) drop();
    return;
  }
  // An empty packet would put the decoder into draining mode for good.
  if (!packet || packet->size <= 0 || dropped_) return;
  int skip = player_->skip_frame_request_.exchange(-1);
  if (skip >= 0) applySkip(codec, skip);
  const int sent = avcodec_send_packet(codec, packet);
  if (sent < 0)
    decode_error_ = sent;
  else
    receivePictures();
  noteUndecoded(packet_node);
}

// Counts the packets that gave no picture, until one does: from the first key packet on,
// or all of them in a stream that flags no key packet.
void NDecoderVideo::noteUndecoded(const node* packet_node) {
  if (pictured_ || dropped_) return;
  if (packet_node->flags == NODE_FLAG_KEY) counting_ = true;
  ++undecoded_packets_;
  if (counting_) ++undecoded_from_key_;
  if (undecoded_from_key_ >= kUndecodablePackets || undecoded_packets_ >= kUndecodableUnkeyedPackets) drop();
}

// The stream gave no picture: it never decodes. From now on its packets go back undecoded.
void NDecoderVideo::drop() {
  dropped_ = true;
  const int cause = errorCause(decode_error_);
  player_->dropVideo(cause == NPLAYER_CAUSE_UNKNOWN ? NPLAYER_CAUSE_MALFORMED : cause);
}

// Queues every picture the codec has ready; false when the pool was aborted.
bool NDecoderVideo::receivePictures() {
  return NDecoder::receiveAll(
      player_->video_codec_context_, player_->decoded_frame_,
      [this](AVFrame* frame) {
        pictured_ = true;
        return queuePicture(frame);
      },
      &decode_error_);
}

// The source has been read to its end: the pictures the codec holds back for reordering
// are the last ones. The renderer starts now whatever the picture queue holds, since a
// short source never fills it. The codec is left ready for more, since a seek may follow.
void NDecoderVideo::drain() {
  AVCodecContext* codec = player_->video_codec_context_;
  if (avcodec_send_packet(codec, nullptr) == 0) receivePictures();
  avcodec_flush_buffers(codec);
  player_->picture_prebuffering_ = false;
}

bool NDecoderVideo::queuePicture(AVFrame* frame) {
  NPlayer* p = player_;
  // Pictures from before the newest flush, and those between a seek's key frame and its
  // target, are decoded (later pictures depend on them) but never shown.
  const double pts = getPacketPts(frame);
  if (!current() || beforeTarget(pts)) return true;
  noteRendition(frame);
  // A picture as the stream announced it is shown from the decoder's own frame, without a
  // copy. One of another size or format is scaled to the announced one, so that the
  // converter never reads past the decoded planes.
  const bool as_announced = frame->format == AV_PIX_FMT_YUV420P && frame->width == p->video_width_ &&
                            frame->height == p->video_height_;
  if (!as_announced) {
    p->sws_context_ = sws_getCachedContext(p->sws_context_, frame->width, frame->height,
                                           static_cast<AVPixelFormat>(frame->format), p->video_width_,
                                           p->video_height_, AV_PIX_FMT_YUV420P, kPictureScaleFlags,
                                           nullptr, nullptr, nullptr);
    if (!p->sws_context_) return true;
  }

  node* picture = p->picture_pool_->get(true);
  if (!picture) return false;
  releasePictureFrame(picture);  // what a flush sent back unshown still held it
  const bool filled = as_announced ? holdFrame(picture, frame) : convert(picture, frame);
  if (!filled) {
    p->picture_pool_->put(picture);
    return true;
  }
  picture->size = p->picture_size_;
  picture->pts = pts;
  picture->flags = serial_;
  p->picture_queue_->put(picture);
  p->notePlayed(pts);
  p->last_picture_time_ = av_gettime();
  if (p->picture_prebuffering_) {
    if (p->picture_queue_->length() >= p->picture_pool_->nodeCount()) p->picture_prebuffering_ = false;
    // The renderer may start before the pool is full (see NRendererVideo::render).
    p->signalPipeline();
  }
  return true;
}

void NDecoderVideo::noteRendition(const AVFrame* frame) {
  const AVDictionaryEntry* mark = av_dict_get(frame->metadata, nmedia_rendition_kbps_key(), nullptr, 0);
  if (!mark) return;
  NPlayer* p = player_;
  const int kbps = static_cast<int>(strtol(mark->value, nullptr, 10));
  p->notify(NPLAYER_EVENT_RENDITION_CHANGED, kbps, frame->height);
  int width = 0, height = 0;
  shownSize(frame->width, frame->height, frame->sample_aspect_ratio.num, frame->sample_aspect_ratio.den,
            p->video_rotation_ / kDegreesPerQuarterTurn, &width, &height);
  // The getters answer the new size by the time the app hears it.
  p->shown_width_ = width;
  p->shown_height_ = height;
  p->notify(NPLAYER_EVENT_VIDEO_SIZE, width, height);
}

// The node takes the decoder's frame over (the caller's record is left blank).
bool NDecoderVideo::holdFrame(node* picture, AVFrame* frame) {
  AVFrame* held = static_cast<AVFrame*>(picture->frame);
  if (held == nullptr) {
    held = av_frame_alloc();
    if (held == nullptr) return false;
    picture->frame = held;
  }
  av_frame_move_ref(held, frame);
  picture->data = held->data[0];
  return picture->data != nullptr;
}

// A node that already has room gets the picture converted straight into its own buffer,
// which the queue then takes as it is: one copy of the picture instead of two. A node's
// first use goes through picture_buffer_, and the queue's allocator gives it its buffer.
bool NDecoderVideo::convert(node* picture, AVFrame* frame) {
  NPlayer* p = player_;
  const bool in_place = picture->buffer != nullptr && picture->capacity >= p->picture_size_;
  uint8_t* target = in_place ? static_cast<uint8_t*>(picture->buffer) : p->picture_buffer_;
  uint8_t* planes[4] = {};
  int linesizes[4] = {};
  av_image_fill_arrays(planes, linesizes, target, AV_PIX_FMT_YUV420P, p->video_width_, p->video_height_, 1);
  sws_scale(p->sws_context_, frame->data, frame->linesize, 0, frame->height, planes, linesizes);
  picture->data = target;
  return true;
}

// A picture without any time (an MPEG program stream's last reference picture, drained
// from the codec, carries none) follows the previous one by a frame interval; only a
// stream's very first picture without one is put at 0.
double NDecoderVideo::getPacketPts(AVFrame* frame) {
  double pts = 0;
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    int64_t ts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
    pts = timestampToMs(ts, player_->time_bases_[player_->video_stream_index_]);
  } else if (timed_ && player_->frame_rate_ > 0) {
    pts = last_pts_ + kMsPerSecond / static_cast<double>(player_->frame_rate_);
  }
  timed_ = true;
  last_pts_ = pts;
  return pts;
}

bool NDecoderVideo::countdown(int64_t position, int64_t duration_ms, int ad_seconds, int32_t* mark,
                              int* arg1) {
  if (position < static_cast<int64_t>(static_cast<int32_t>(*mark + kCountdownStepMs))) return false;
  *mark = static_cast<int32_t>(position);
  int64_t remaining = duration_ms - *mark;
  if (remaining + ad_seconds < kCountdownMinimum) return false;
  *arg1 = static_cast<int32_t>(ad_seconds + remaining / kMsPerSecond);
  return true;
}

void NDecoderVideo::countdownStep() {
  int arg1 = 0;
  if (countdown(player_->positionMs(), player_->durationMs(), player_->adTimes(), &countdown_mark_, &arg1))
    player_->ad_listener_->notify(NPLAYER_EVENT_AD_COUNTDOWN, arg1, 0);
}
