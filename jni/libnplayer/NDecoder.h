// NDecoder: base of the two decoder threads; holds the engine it works for, and the parts
// both loops share: how a decoder is stopped, how it takes its next packet, how it receives
// what the codec has decoded, and which of its output belongs to the present (not to
// before a flush, not to before a seek's target).
// Threads: stopOn() on the engine's stopping thread; everything else on the decoder thread.
// Reads from the engine: stopped_, state_, seek_position_, flush_serial_.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "NThread.h"
#include "node.h"

class NPlayer;
class NQueue;

class NDecoder : public NThread {
 public:
  NDecoder(const char* name, NPlayer* player) : NThread(name), player_(player) {}
  void handleRun() override { decode(); }
  virtual void decode() = 0;

 protected:
  // Wakes the thread wherever it may wait (its input queue, its output pool) and joins it.
  void stopOn(NQueue* input, NQueue* output_pool);
  // The next packet node, or null when the engine is paused (after one poll step) or the
  // input was aborted; the loop then goes back to its stop test.
  node* nextPacket(NQueue* input);

  // Hands each frame the codec has ready to take(frame), unreferencing it afterwards; stops
  // and returns false when take() returns false (its output pool was aborted). When the codec
  // ends the loop with a refusal rather than "nothing more yet", that error goes to *refusal
  // (when given), for the cause of a stream that never decodes.
  template <class Take>
  static bool receiveAll(AVCodecContext* codec, AVFrame* frame, Take take, int* refusal = nullptr) {
    int received = 0;
    while ((received = avcodec_receive_frame(codec, frame)) == 0) {
      bool taken = take(frame);
      av_frame_unref(frame);
      if (!taken) return false;
    }
    if (refusal && received != AVERROR(EAGAIN) && received != AVERROR_EOF) *refusal = received;
    return true;
  }

  // A flush marker was reached: output from here on belongs to its flush count, and, after a
  // seek, is held back until it reaches the seek's target.
  void reachedFlush(const node* marker);
  // False for output decoded before the newest flush (its marker is still ahead).
  bool current() const;
  // True while output ending at end_ms lies wholly before the seek target; the first output
  // that reaches the target ends the holding back.
  bool beforeTarget(double end_ms);

  NPlayer* player_;
  int serial_ = 0;             // the flush count of the output being made
  bool reached_target_ = true;
};
