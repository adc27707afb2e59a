// NAudioClock: the media time being heard, which the video renderer keeps pictures in step
// with. Each block handed to the device is recorded with its media time and where it lies
// in the device's sound (the blocks' lengths added up since the device started).
//
// With the device's position (what it says has been heard, its output latency included:
// SLPlayItf::GetPosition) the heard time is that of the point of the recorded blocks the
// position has reached, so pictures follow the listener however long the device takes from
// hand-over to loudspeaker. Nothing counts as heard before the position passes the first
// recorded block (the start, or sound from before a seek still on its way); past the last
// block it holds there (the device ran dry), and a position that stands still for longer
// than kStallUs makes the clock invalid (nothing is being heard).
//
// Without a position (before the output has a device, or one that cannot tell) the hand-
// over is taken as the moment the block begins to be heard: the newest block is the anchor,
// interpolated on the monotonic clock, never past its end, invalid once that end is
// kStallUs past.
//
// At a playback speed other than 1 a block plays its media time `speed` times as fast: this
// is the one place where device time becomes media time (a block's length and the device's
// position are device time).
//
// Threads: anchor() on the audio output's thread, heardMs() on the video renderer's, reset()
// on whichever thread flushes the engine, setDevicePosition() on the output's control
// thread. mutex_ guards every member; the position is read under it (the device's own lock
// comes after it, and the device never calls in here).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "NRing.h"

class NAudioClock {
 public:
  // A block handed over this soon after the previous one ended follows it without a gap: a
  // platform mixer keeps about that much sound in hand.
  static constexpr int64_t kSeamlessRefillUs = 10000;
  // A device that has had nothing to play for this long is not being heard any more (an
  // underrun, a pause, the end of the sound), so pictures follow their own pace instead.
  static constexpr int64_t kStallUs = 100000;
  // Blocks kept for the position to find: far more than a device's latency holds (200 ms
  // of Bluetooth is about ten 1024-frame blocks). They are kept in a ring of this many
  // slots made with the clock, so recording a block allocates nothing.
  static constexpr size_t kMaxBlocks = 256;
  // The device counts whole milliseconds: a position this close to the end is the end.
  static constexpr double kPositionStepMs = 1;

  // What the device says has been heard, in ms of its sound since it started; false when it
  // cannot tell.
  using DevicePosition = std::function<bool(int64_t* heard_ms)>;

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
  // True once the device says all it was handed has been heard, or when it cannot say: the
  // sound ends where a listener hears it end, a latency after the last hand-over.
  bool allHeard();
  // Milliseconds of what the device was handed that are still to be heard (0 when it cannot
  // say), so that a wait for allHeard() can end when it turns true instead of polling.
  double unheardMs();
  // Forgets the anchor and the recorded blocks (a seek makes them stale); the device's
  // sound goes on, so where the next block lies in it does not change.
  void reset();
  // The device of the blocks from now on (empty: none); its sound starts at 0.
  void setDevicePosition(DevicePosition position);

  // The heard time when the device's position is at position_ms, from blocks in order,
  // each beginning at device_ms of the device's sound; false when the position has not
  // passed the first block. Pure.
  struct Block {
    double device_ms;  // where it begins in the device's sound
    double length_ms;  // device time
    double pts_ms;
    double speed = 1.0;  // media time per device time
  };
  using Blocks = NRing<Block>;
  static bool heardAtPosition(const Blocks& blocks, double position_ms, double* out);

 private:
  bool heardFromPositionLocked(int64_t position_ms, int64_t now_us, double* out);

  std::mutex mutex_;
  DevicePosition position_;
  Blocks blocks_{kMaxBlocks, kMaxBlocks};
  double handed_ms_ = 0;            // the device's sound handed over so far
  int64_t last_position_ms_ = -1;   // the position last read, and when it was first read
  int64_t position_seen_us_ = 0;
  bool anchored_ = false;
  double end_ms_ = 0;      // media time at the end of the anchored block
  double block_ms_ = 0;    // its length, in device time
  double speed_ = 1.0;     // media time per device time of the anchored block
  int64_t begin_us_ = 0;   // when it began to play
  int64_t end_us_ = 0;     // when it will have played (0 before the first block)
};
