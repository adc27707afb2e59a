// NAudioClock: the media time being heard, which the video renderer keeps pictures in step
// with. What is heard is what was decoded minus what still waits downstream; with one device
// buffer, the block just handed to the device is the newest sound downstream, so each hand-
// over anchors the clock (the block's time, its length and when it began to play) and the
// clock is interpolated from that anchor on the monotonic clock until the next one. It
// never runs past the end of the block in the device: a device that ran dry holds it there,
// and one that stays dry for longer than kStallUs makes it invalid (nothing is being heard).
// At a playback speed other than 1 a block plays its media time `speed` times as fast: this
// is the one place where device time becomes media time.
//
// Threads: anchor() on the audio output's thread, heardMs() on the video renderer's, reset()
// on whichever thread flushes the engine. mutex_ guards the anchor.
#pragma once

#include <cstdint>
#include <mutex>

class NAudioClock {
 public:
  // A block handed over this soon after the previous one ended follows it without a gap: a
  // platform mixer keeps about that much sound in hand.
  static constexpr int64_t kSeamlessRefillUs = 10000;
  // A device that has had nothing to play for this long is not being heard any more (an
  // underrun, a pause, the end of the sound), so pictures follow their own pace instead.
  static constexpr int64_t kStallUs = 100000;

  // The heard position (ms): decoded_end_ms, the end of the newest sound downstream, minus
  // what of the downstream_ms still waits to be played elapsed_us after it began. Pure.
  // At `speed`, downstream_ms of device time hold speed times as much media time.
  static double heardPositionMs(double decoded_end_ms, double downstream_ms, int64_t elapsed_us,
                                double speed = 1.0);
  // When a block handed to an idle device at now_us begins to play, given when the previous
  // block ended (0: none). Pure.
  static int64_t blockBeginUs(int64_t previous_end_us, int64_t now_us);
  // Milliseconds of `bytes` of interleaved 16-bit PCM; 0 for an impossible format. Pure.
  static double pcmDurationMs(int64_t bytes, int channels, int rate);

  // A block that plays block_ms (device time) of media from pts_ms on, at `speed`, went to
  // the device at now_us. True when the clock had no anchor before: the sound has begun.
  bool anchor(double pts_ms, double block_ms, int64_t now_us, double speed = 1.0);
  // The speed of the block being heard: device microseconds per media microsecond are its
  // inverse (1 before any anchor).
  double speed();
  // The heard position at now_us; false when nothing anchored or the device ran dry.
  bool heardMs(int64_t now_us, double* out);
  // Forgets the anchor (a seek makes it stale).
  void reset();

 private:
  std::mutex mutex_;
  bool anchored_ = false;
  double end_ms_ = 0;      // media time at the end of the anchored block
  double block_ms_ = 0;    // its length, in device time
  double speed_ = 1.0;     // media time per device time of the anchored block
  int64_t begin_us_ = 0;   // when it began to play
  int64_t end_us_ = 0;     // when it will have played (0 before the first block)
};
