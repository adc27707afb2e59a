// NDecoderAudio: thread "audio decoder". Takes audio packets from the engine's
// audio_packet_queue_, decodes them (one packet may give several frames), converts to
// signed 16-bit interleaved PCM at the output's rate and channel count (pcm_sample_rate_,
// pcm_channels_), and puts PCM nodes into pcm_queue_. At the end marker it drains the codec
// and the converter, so that the last of the sound is queued too. It also keeps the
// engine's playback position from every other packet, once the stream has given sound. A
// stream that gives none for its first kUndecodablePackets packets never decodes: the
// engine is told to drop it (dropAudio), and from then on its packets go back to their
// pool undecoded. Packets the container marks to be discarded do not count.
// After a start or a seek with video, the first sound waits until the first picture is
// ready, and a silence fills the time from that picture to the first sound, so that the
// sound starts where the picture does.
// At a playback speed other than 1 (the engine's playback_speed_) the PCM goes through a
// tempo filter (NAudioTempo) before it is queued, each node marked with its speed; a change
// of speed lets the filter give out what it holds first, a flush discards it.
//
// Threads: decode()/process()/updateCurrentPosition() on the decoder thread; stop() on the
// engine's stopping thread.
// Reads from the engine: stopped_, seeking_, stream_flags_, audio_dropped_, the audio stream's
// index, time base, codec and formats, clock_stream_index_, pcm_channels_, pcm_sample_rate_,
// the audio packet and PCM queues and pools, picture_ready_serial_, first_picture_pts_,
// playback_speed_ and video_dropped_ (a picture stream that never decodes keeps no sound
// waiting).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "NAudioTempo.h"
#include "NDecoder.h"
#include "node.h"

class NDecoderAudio final : public NDecoder {
 public:
  // A frame stamped further than this from where the samples before it end: a broken
  // stamp (a frame of the coarsest codecs lasts ~100 ms; a muxer's rounding is far less).
  static constexpr double kStampDiscontinuityMs = 100;
  // Packets without any sound after which a stream that has never given sound counts as
  // one that never decodes. Decoders need at most a few packets before their first sound.
  static constexpr int kUndecodablePackets = 32;

  NDecoderAudio(const char* name, NPlayer* player) : NDecoder(name, player) {}
  void stop() override;
  void decode() override;
  void process(node* packet_node);
  void updateCurrentPosition(node* packet_node);

  // Frames whose stamp lay more than kStampDiscontinuityMs off their samples' time, for
  // the engine's owner to read after playback (decoder thread's count).
  int stampDiscontinuities() const { return stamp_discontinuities_; }

 private:
  void noteUndecoded(const node* packet_node);
  double frameTime(double stamp_ms);  // NaN: the frame has no stamp
  int queuePcm(uint8_t* data, int size, double pts_ms);  // -1 when the pool was aborted
  // One node of `speed` into the PCM queue; -1 when the pool was aborted.
  int queueNode(const uint8_t* data, int size, double pts_ms, float speed);
  // Follows the engine's speed: drains the filter of the old one, opens one for the new.
  int retune(float speed, double pts_ms);
  int convertAndQueue(struct AVFrame* frame);            // -1 when the pool was aborted
  // Queues what is left of one converted piece once the seek target is reached.
  int queuePiece(int frames, double pts_ms);             // -1 when the pool was aborted
  // Before the first sound of a start or seek: waits for the first picture, then queues
  // the silence up to first_pts_ms. -1 when the pool was aborted.
  int startSound(double first_pts_ms);
  bool receiveFrames();
  void drain();
  int flushResampler();                                  // -1 when the pool was aborted

  // What the engine's converter was built for; a frame that differs rebuilds it.
  int resample_format_ = -1;
  int resample_channels_ = -1;
  int resample_rate_ = -1;
  // Time (ms) of the sample after the last one queued: for frames without a time and for
  // what the converter gives back at the end.
  double next_pts_ = 0;
  // The flush count and loop pass the samples' time was last taken from a stamp in; the
  // pass of the packet last sent; the time of the last frame it gave, if any.
  int anchor_serial_ = -1;
  int anchor_pass_ = -1;
  int sent_pass_ = 0;
  bool framed_ = false;
  double frame_ms_ = 0;
  std::atomic<int> stamp_discontinuities_{0};

  // Flipped on every packet; the position is taken when it turns false. Kept per decoder so
  // that two engines decoding at once each move their own position.
  bool position_toggle_ = true;
  // The flush count whose first sound has been queued (-1: none yet).
  int sound_started_serial_ = -1;
  std::vector<uint8_t> silence_;  // zeros, made on first need
  NAudioTempo tempo_;
  NAudioTempo::Emit emit_ = [this](const uint8_t* data, int bytes, double pts_ms) {
    return queueNode(data, bytes, pts_ms, tempo_.tempo());
  };
  float refused_speed_ = 0;  // a speed the filter could not be built for: played at 1
  // The flush count whose sound has begun to be queued (-1: none yet): a filter opened
  // before that begins the sound, and is led in (NAudioTempo::open).
  int queued_serial_ = -1;

  // Sound has come out of this stream; until then packets are counted.
  bool decoded_ = false;
  int undecoded_packets_ = 0;
  int decode_error_ = 0;  // the codec's last refusal (AVERROR), for the cause of a drop
};
