// NDecoderVideo: thread "video decoder". Takes video packets from video_packet_queue_,
// obeys the renderer's discard marks, decodes (one packet may give several pictures) and
// puts picture nodes into picture_queue_: planar YUV 4:2:0, the codec's own frame when it
// has the announced size and format, else converted into the node's buffer.
// It ends the engine's initial picture prebuffering (when the queue is full, or at the end
// marker, where it also drains the codec of its held-back pictures) and, with an ad
// listener, sends the countdown event 1040. A stream that gives no picture for its first
// kUndecodablePackets packets from its first key packet (kUndecodableUnkeyedPackets when
// none is flagged), or up to its end, never decodes:
// the engine is told (dropVideo) and the packets go back to their pool undecoded.
//
// Threads: decode()/process() on the decoder thread; stop() on the engine's stopping thread.
// Reads from the engine: stopped_, the video stream's index, time base, size and codec,
// skip_frame_request_, the video packet and picture queues and pools, and for the countdown
// positionMs(), durationMs(), ad_listener_ and adTimes().
#pragma once

#include <cstdint>

#include "NDecoder.h"
#include "node.h"

struct AVFrame;
struct AVCodecContext;

class NDecoderVideo final : public NDecoder {
 public:
  // Packets without a picture after which a stream that has never given one counts as one
  // that never decodes: beyond a decoder's delay (its frame threads and reordering).
  static constexpr int kUndecodablePackets = 32;
  // The same when no key packet has come: a stream joined between key frames gives no
  // picture until its next one, up to a few seconds of packets.
  static constexpr int kUndecodableUnkeyedPackets = 4 * kUndecodablePackets;

  NDecoderVideo(const char* name, NPlayer* player) : NDecoder(name, player) {}
  void stop() override;
  void decode() override;
  void process(node* packet_node);
  double getPacketPts(AVFrame* frame);

  // Countdown arithmetic of one test, without side effects: returns true and sets *arg1
  // when an event is due for `position` ms of a `duration_ms` source with `ad_seconds` to
  // come; updates *mark when the test ran.
  static bool countdown(int64_t position, int64_t duration_ms, int ad_seconds, int32_t* mark,
                        int* arg1);
  // The mark a countdown starts from: the first test runs at position 0.
  static constexpr int32_t kCountdownStart = -1000;
  // Writes a skip setting (NPLAYER_SKIP_FRAME) into the codec's three discard fields.
  static void applySkip(AVCodecContext* codec, int value);

 private:
  bool queuePicture(AVFrame* frame);  // false when the pool was aborted
  // The first picture of another rendition of an adaptive source: 1064, then 1030 with
  // the size it is shown at.
  void noteRendition(const AVFrame* frame);
  bool holdFrame(node* picture, AVFrame* frame);
  bool convert(node* picture, AVFrame* frame);
  bool receivePictures();             // false when the pool was aborted
  void drain();
  void countdownStep();
  void noteUndecoded(const node* packet_node);
  void drop();

  int32_t countdown_mark_ = kCountdownStart;
  bool pictured_ = false;   // a picture has come out of this stream
  bool counting_ = false;   // a key packet has been decoded
  bool dropped_ = false;    // dropVideo: packets go back undecoded
  int undecoded_packets_ = 0;
  int undecoded_from_key_ = 0;
  int decode_error_ = 0;    // the codec's last refusal (AVERROR), for the cause
  // The time of the last picture timed since the start or the last flush (timed_).
  bool timed_ = false;
  double last_pts_ = 0;
};
