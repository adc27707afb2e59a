// NSLPlayerDevice: the real-time device behind one audio player. It owns the player's buffer
// queue, its play state and the device thread that plays the head buffer in real time and
// then runs the completion callback (the pacing and callback rules are in NSLDevice.h). What
// it plays is heard latency_us_ later: the timeline, the heard capture and positionMs() say
// when.
//
// Threads: control calls (setPlayState, enqueue, clear, registerCallback, shutdown) from any
// thread, the callback included; run() on the device thread. mutex_ guards every member
// below it; the callback runs with mutex_ released, so it may call back into the device.
// The device thread holds a shared reference, so a device shut down from its own callback
// lives until that callback has returned.
#pragma once

#include <SLES/OpenSLES.h>
#include <SLES/OpenSLES_Android.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "NSLStreamFormat.h"
#include "NSLVolume.h"

class NSLPlayerDevice : public std::enable_shared_from_this<NSLPlayerDevice> {
 public:
  NSLPlayerDevice(uint32_t serial, const NSLStreamFormat& format, int64_t latency_us);
  ~NSLPlayerDevice();
  NSLPlayerDevice(const NSLPlayerDevice&) = delete;
  NSLPlayerDevice& operator=(const NSLPlayerDevice&) = delete;

  bool start();  // starts the device thread; false if it cannot be made
  // Stops, drops the queue and waits for the device thread, unless called on it.
  void shutdown();

  SLresult setPlayState(SLuint32 state);
  SLuint32 playState();
  SLresult enqueue(const void* buffer, SLuint32 size);
  SLresult clear();
  void queueState(SLAndroidSimpleBufferQueueState* out);
  // Milliseconds of sound heard since the player last left SL_PLAYSTATE_STOPPED.
  SLmillisecond positionMs();
  SLresult registerCallback(SLAndroidSimpleBufferQueueItf caller,
                            slAndroidSimpleBufferQueueCallback callback, void* context);
  // The volume interface's settings; a change applies to every buffer that finishes playing
  // after it (a platform mixer applies it within a period).
  NSLVolume volume();
  void setVolume(const NSLVolume& volume);

 private:
  struct Buffer {
    const uint8_t* bytes;
    uint32_t size;
  };
  // A stretch as the listener hears it.
  struct Heard {
    int64_t begin_us;
    int64_t frames;
  };

  void run();
  void beginLocked(int64_t now_us);  // the head buffer (or its rest) starts to play
  void cutLocked(int64_t now_us);    // the playing stretch stops early
  void completeLocked(int64_t end_us);
  void dropAllLocked();
  void writeHeardLocked(const uint8_t* bytes, uint32_t size);
  int64_t heardFramesLocked(int64_t now_us);  // since the last stop; forgets what is heard
  void callBackLocked(std::unique_lock<std::mutex>& lock);
  // What plays goes out at the player's volume.
  void captureLocked(const uint8_t* bytes, uint32_t size);

  const uint32_t serial_;
  const NSLStreamFormat format_;
  const int64_t latency_us_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool shutdown_ = false;
  SLuint32 state_ = SL_PLAYSTATE_STOPPED;
  std::deque<Buffer> queue_;
  uint32_t head_played_bytes_ = 0;  // of the head buffer, in stretches that ended early
  SLuint32 completed_ = 0;
  // The stretch now playing.
  bool playing_ = false;
  uint64_t epoch_ = 0;  // changes whenever a stretch begins or ends early
  int64_t begin_us_ = 0;
  int64_t frames_ = 0;
  uint64_t segment_id_ = 0;
  // Set when the queue ran dry at a completion, for a seamless refill.
  bool after_completion_ = false;
  int64_t previous_end_us_ = 0;
  int64_t completion_seen_us_ = 0;
  // What the position counts: stretches not yet heard to their end, and the frames of those
  // that were, since the last stop.
  std::deque<Heard> heard_;
  int64_t heard_frames_ = 0;
  slAndroidSimpleBufferQueueCallback callback_ = nullptr;
  void* context_ = nullptr;
  SLAndroidSimpleBufferQueueItf caller_ = nullptr;
  NSLVolume volume_;
  std::vector<uint8_t> scaled_;  // captureLocked's scratch
};
