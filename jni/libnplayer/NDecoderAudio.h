// NDecoderAudio: thread "audio decoder". Takes audio packets from the engine's
// audio_packet_queue_, decodes them (one packet may give several frames), converts to
// signed 16-bit interleaved PCM at the stream's rate and channel count, and puts PCM nodes
// into pcm_queue_. It also keeps the engine's playback position from every other packet,
// once the stream has given sound. A stream that gives none for its first
// kUndecodablePackets packets never decodes: the engine is told to drop it (dropAudio), and
// from then on its packets go back to their pool undecoded.
//
// Threads: decode()/process()/updateCurrentPosition() on the decoder thread; stop() on the
// engine's stopping thread.
#pragma once

#include <cstdint>

#include "NDecoder.h"
#include "node.h"

class NDecoderAudio final : public NDecoder {
 public:
  // Packets without any sound after which a stream that has never given sound counts as
  // one that never decodes. Decoders need at most a few packets before their first sound.
  static constexpr int kUndecodablePackets = 32;

  NDecoderAudio(const char* name, NPlayer* player) : NDecoder(name, player) {}
  void stop() override;
  void decode() override;
  void process(node* packet_node);
  void updateCurrentPosition(node* packet_node);

 private:
  void noteUndecoded(const node* packet_node);
  int queuePcm(uint8_t* data, int size, double pts_ms);  // -1 when the pool was aborted
  int convertAndQueue(struct AVFrame* frame);            // -1 when the pool was aborted

  // What the engine's converter was built for; a frame that differs rebuilds it.
  int resample_format_ = -1;
  int resample_channels_ = -1;

  // Flipped on every packet; the position is taken when it turns false. Kept per decoder so
  // that two engines decoding at once each move their own position.
  bool position_toggle_ = true;

  // Sound has come out of this stream; until then packets are counted.
  bool decoded_ = false;
  int undecoded_packets_ = 0;
};
