#include "NDecoderAudio.h"

#include <algorithm>

#include "NPlayer.h"
#include "NTime.h"

namespace {

constexpr int kBytesPerS16Sample = 2;

}  // namespace

void NDecoderAudio::stop() { stopOn(player_->audio_packet_queue_, player_->pcm_pool_); }

void NDecoderAudio::decode() {
  resample_format_ = player_->audio_sample_format_;
  resample_channels_ = player_->audio_codec_context_ ? player_->audio_codec_context_->ch_layout.nb_channels : -1;
  while (!player_->stopped_) {
    node* packet_node = nextPacket(player_->audio_packet_queue_);
    if (!packet_node) continue;
    process(packet_node);
    updateCurrentPosition(packet_node);
    player_->audio_packet_pool_->put(packet_node);
  }
}

void NDecoderAudio::process(node* packet_node) {
  AVCodecContext* codec = player_->audio_codec_context_;
  if (packet_node->flags == NODE_FLAG_FLUSH) {
    avcodec_flush_buffers(codec);
    return;
  }
  NPacket* packet = static_cast<NPacket*>(packet_node->data);
  // An empty packet would put the decoder into draining mode for good.
  if (!packet || packet->size <= 0) return;
  if (avcodec_send_packet(codec, packet) < 0) return;
  AVFrame* frame = player_->audio_frame_;
  while (avcodec_receive_frame(codec, frame) == 0) {
    int ok = convertAndQueue(frame);
    av_frame_unref(frame);
    if (ok != 0) break;
  }
}

// Converts one frame to interleaved S16 in audio_buffer_-sized pieces, so that no frame,
// however large, writes past the decode buffer; each piece becomes its own PCM node.
int NDecoderAudio::convertAndQueue(AVFrame* frame) {
  NPlayer* p = player_;
  if (frame->format != resample_format_ || frame->ch_layout.nb_channels != resample_channels_) {
    // The stream changed its sample format or layout: rebuild the converter for it, still
    // producing the channel count the output was opened with.
    swr_free(&p->resample_context_);
    p->resample_context_ = NPlayer::createResampler(&frame->ch_layout, frame->format, p->audio_sample_rate_,
                                                    p->audio_channels_);
    resample_format_ = frame->format;
    resample_channels_ = frame->ch_layout.nb_channels;
  }
  if (!p->resample_context_) return 0;

  double pts = frame->best_effort_timestamp == AV_NOPTS_VALUE
                   ? 0.0
                   : timestampToMs(frame->best_effort_timestamp, p->time_bases_[p->audio_stream_index_]);
  int frame_bytes = p->audio_channels_ * kBytesPerS16Sample;
  int capacity = p->audio_buffer_size_ / frame_bytes;
  const uint8_t** input = const_cast<const uint8_t**>(frame->extended_data);
  int input_samples = frame->nb_samples;
  for (;;) {
    int n = swr_convert(p->resample_context_, &p->audio_buffer_, capacity, input, input_samples);
    if (n <= 0) return 0;
    if (queuePcm(p->audio_buffer_, n * frame_bytes, pts) != 0) return -1;
    pts += n * static_cast<double>(kMsPerSecond) / p->audio_sample_rate_;
    input = nullptr;
    input_samples = 0;
    if (swr_get_out_samples(p->resample_context_, 0) <= 0) return 0;
  }
}

int NDecoderAudio::queuePcm(uint8_t* data, int size, double pts_ms) {
  node* pcm = player_->pcm_pool_->get(true);
  if (!pcm) return -1;
  pcm->data = data;
  pcm->size = size;
  pcm->pts = pts_ms;
  player_->pcm_queue_->put(pcm);
  return 0;
}

void NDecoderAudio::updateCurrentPosition(node* packet_node) {
  position_toggle_ = !position_toggle_;
  if (position_toggle_) return;
  const NPacket* packet = static_cast<const NPacket*>(packet_node->data);
  double time = 0;
  if (packet && packet->pts != AV_NOPTS_VALUE)
    time = timestampToMs(packetTime(*packet), player_->time_bases_[player_->clock_stream_index_]);
  if (player_->seeking_) return;
  player_->setCurrentPosition(time);
}
