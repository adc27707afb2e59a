/*
 * Plays a queue of caller-owned buffers against the clock: beginLocked() starts the head buffer,
 * run() sleeps until its computed end, completeLocked() retires it and starts the next, and
 * callBackLocked() then tells the client. A pause, stop, clear or shutdown goes through
 * cutLocked() instead, which works out from the clock how much was played. Both paths pass the
 * bytes that were played to the captures. The methods ending in Locked need mutex_ held, and
 * playing_ is true only while the queue has a head buffer.
 */
#include "NSLPlayerDevice.h"

#include <SLES/NSLDevice.h>
#include <SLES/NSLPacing.h>

#include <pthread.h>

#include <chrono>
#include <system_error>

#include "NTime.h"

#include "NSLCapture.h"
#include "NSLHeard.h"
#include "NSLTimeline.h"

NSLPlayerDevice::NSLPlayerDevice(uint32_t serial, const NSLStreamFormat& format, int64_t latency_us)
    : serial_(serial), format_(format), latency_us_(latency_us) {}

NSLPlayerDevice::~NSLPlayerDevice() {
  // Reached through shutdown() only; a thread still joinable here would be a missed stop.
  if (thread_.joinable()) thread_.detach();
}

bool NSLPlayerDevice::start() {
  try {
    // The thread's own shared_ptr keeps the device alive until run() returns. shared_from_this()
    // needs the device to be owned by a shared_ptr already.
    thread_ = std::thread([self = shared_from_this()] {
      pthread_setname_np(pthread_self(), "audio device");  // as a device's own thread shows
      self->run();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void NSLPlayerDevice::shutdown() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (shutdown_) return;
    shutdown_ = true;
    cutLocked(nsl_now_us());
    dropAllLocked();
    // With this cleared under the lock, no further callback starts; one that has already been
    // copied out may still be running. The lock is released before the join below, because run()
    // must take it again to see shutdown_ and leave.
    callback_ = nullptr;
  }
  wake_.notify_all();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();  // inside our own callback: run() ends when it returns
  else
    thread_.join();    // waits for a callback in progress
}

SLresult NSLPlayerDevice::setPlayState(SLuint32 state) {
  if (state != SL_PLAYSTATE_STOPPED && state != SL_PLAYSTATE_PAUSED &&
      state != SL_PLAYSTATE_PLAYING)
    return SL_RESULT_PARAMETER_INVALID;
  std::lock_guard<std::mutex> guard(mutex_);
  if (state == state_) return SL_RESULT_SUCCESS;
  const int64_t now_us = nsl_now_us();
  if (state != SL_PLAYSTATE_PLAYING) {
    // The cut keeps head_played_bytes_, so play after a pause resumes inside the head buffer.
    // Clearing after_completion_ makes the next stretch begin as a fresh start, not as the
    // continuation of an earlier completion.
    cutLocked(now_us);
    after_completion_ = false;
  }
  if (state == SL_PLAYSTATE_STOPPED) {
    dropAllLocked();
    heard_.clear();
    heard_frames_ = 0;
  }
  state_ = state;
  if (state == SL_PLAYSTATE_PLAYING && !queue_.empty()) beginLocked(now_us);
  return SL_RESULT_SUCCESS;
}

SLuint32 NSLPlayerDevice::playState() {
  std::lock_guard<std::mutex> guard(mutex_);
  return state_;
}

SLresult NSLPlayerDevice::enqueue(const void* buffer, SLuint32 size) {
  if (buffer == nullptr || size == 0) return SL_RESULT_PARAMETER_INVALID;
  std::lock_guard<std::mutex> guard(mutex_);
  if (shutdown_) return SL_RESULT_PRECONDITIONS_VIOLATED;
  if (queue_.size() >= format_.buffers) return SL_RESULT_BUFFER_INSUFFICIENT;
  // Only the pointer is queued, so the caller must keep the bytes valid and unchanged until the
  // buffer completes or is dropped: the captures read them when the stretch ends.
  queue_.push_back({static_cast<const uint8_t*>(buffer), size});
  if (state_ == SL_PLAYSTATE_PLAYING && !playing_) beginLocked(nsl_now_us());
  return SL_RESULT_SUCCESS;
}

SLresult NSLPlayerDevice::clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  cutLocked(nsl_now_us());
  dropAllLocked();
  after_completion_ = false;
  return SL_RESULT_SUCCESS;
}

void NSLPlayerDevice::queueState(SLAndroidSimpleBufferQueueState* out) {
  std::lock_guard<std::mutex> guard(mutex_);
  out->count = static_cast<SLuint32>(queue_.size());
  out->index = completed_;
}

SLmillisecond NSLPlayerDevice::positionMs() {
  std::lock_guard<std::mutex> guard(mutex_);
  const int64_t frames = heardFramesLocked(nsl_now_us());
  return static_cast<SLmillisecond>(frames * kMsPerSecond / format_.rate_hz);
}

// Stretches whose end has passed are folded into heard_frames_ and removed; the rest add the part
// heard by now_us. With latency, several may be pending at once, since a stretch can finish
// playing before it is heard.
int64_t NSLPlayerDevice::heardFramesLocked(int64_t now_us) {
  while (!heard_.empty() &&
         heard_.front().begin_us + nsl_duration_us(heard_.front().frames, format_.rate_hz) <= now_us) {
    heard_frames_ += heard_.front().frames;
    heard_.pop_front();
  }
  int64_t frames = heard_frames_;
  for (const Heard& h : heard_) frames += nsl_frames_played(h.begin_us, h.frames, format_.rate_hz, now_us);
  return frames;
}

SLresult NSLPlayerDevice::registerCallback(SLAndroidSimpleBufferQueueItf caller,
                                           slAndroidSimpleBufferQueueCallback callback,
                                           void* context) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (state_ != SL_PLAYSTATE_STOPPED) return SL_RESULT_PRECONDITIONS_VIOLATED;
  callback_ = callback;
  context_ = context;
  caller_ = caller;
  return SL_RESULT_SUCCESS;
}

void NSLPlayerDevice::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!shutdown_) {
    if (!playing_) {
      wake_.wait(lock);
      continue;
    }
    // Remembered because a pause and resume may both happen before this thread gets the lock back:
    // playing_ would be true again, but for another stretch with another end. The changed epoch
    // sends the loop round to compute the new deadline.
    const uint64_t epoch = epoch_;
    const int64_t end_us = begin_us_ + nsl_duration_us(frames_, format_.rate_hz);
    const std::chrono::steady_clock::time_point deadline{std::chrono::microseconds(end_us)};
    if (wake_.wait_until(lock, deadline, [&] { return shutdown_ || epoch_ != epoch; }))
      continue;  // interrupted: paused, stopped, cleared or shut down
    // Uses the planned end, not the time of waking, so late wake-ups need not add up over a run of
    // buffers.
    completeLocked(end_us);
    callBackLocked(lock);
  }
}

void NSLPlayerDevice::beginLocked(int64_t now_us) {
  const Buffer& head = queue_.front();
  // Whole frames still to play: a 4096-byte buffer of 16-bit stereo with 1024 bytes already played
  // leaves 3072 / 4 = 768 frames.
  frames_ = (head.size - head_played_bytes_) / format_.frameBytes();
  begin_us_ = nsl_begin_us(after_completion_, previous_end_us_, completion_seen_us_, now_us);
  after_completion_ = false;
  playing_ = true;
  ++epoch_;
  const int64_t heard_us = begin_us_ + latency_us_;
  segment_id_ = NSLTimeline::instance().open({serial_, heard_us, frames_, format_.rate_hz});
  heardFramesLocked(now_us);  // keeps heard_ to the stretches still on their way
  heard_.push_back({heard_us, frames_});
  wake_.notify_all();
}

void NSLPlayerDevice::cutLocked(int64_t now_us) {
  if (!playing_) return;
  const int64_t played = nsl_frames_played(begin_us_, frames_, format_.rate_hz, now_us);
  const uint32_t bytes = static_cast<uint32_t>(played * format_.frameBytes());
  const Buffer& head = queue_.front();
  // Must come before head_played_bytes_ moves on: the capture starts at the old offset and is
  // stamped with this stretch's begin_us_.
  captureLocked(head.bytes + head_played_bytes_, bytes);
  NSLTimeline::instance().cut(segment_id_, played);
  // The playing stretch was the last one pushed, so it is at the back; it is shortened so the
  // position never counts sound that was cut off.
  if (!heard_.empty()) heard_.back().frames = played;
  head_played_bytes_ += bytes;
  playing_ = false;
  ++epoch_;
  wake_.notify_all();
}

void NSLPlayerDevice::completeLocked(int64_t end_us) {
  const Buffer& head = queue_.front();
  captureLocked(head.bytes + head_played_bytes_, head.size - head_played_bytes_);
  queue_.pop_front();
  head_played_bytes_ = 0;
  ++completed_;
  playing_ = false;
  // Set before beginLocked(), which reads and clears it. If the queue is empty it stays set, and
  // the next enqueue() can use the recorded times to join on.
  after_completion_ = true;
  previous_end_us_ = end_us;
  completion_seen_us_ = nsl_now_us();
  // The next buffer starts before the callback runs, so a slow callback does not delay it.
  if (!queue_.empty()) beginLocked(completion_seen_us_);
}

void NSLPlayerDevice::writeHeardLocked(const uint8_t* bytes, uint32_t size) {
  NSLHeard::instance().write(serial_, begin_us_ + latency_us_, format_.rate_hz, format_.channels, bytes, size);
}

void NSLPlayerDevice::dropAllLocked() {
  queue_.clear();
  head_played_bytes_ = 0;
}

void NSLPlayerDevice::callBackLocked(std::unique_lock<std::mutex>& lock) {
  if (callback_ == nullptr) return;
  // Copied while locked, since another thread may change the members once the lock is released.
  // The release lets the callback call enqueue() or clear() without deadlock.
  const slAndroidSimpleBufferQueueCallback callback = callback_;
  void* const context = context_;
  const SLAndroidSimpleBufferQueueItf caller = caller_;
  lock.unlock();
  callback(caller, context);
  lock.lock();
}

NSLVolume NSLPlayerDevice::volume() {
  std::lock_guard<std::mutex> guard(mutex_);
  return volume_;
}

void NSLPlayerDevice::setVolume(const NSLVolume& volume) {
  std::lock_guard<std::mutex> guard(mutex_);
  volume_ = volume;
}

// Both captures get what goes out, at the player's volume: the heard one as the listener
// hears it, a latency later.
void NSLPlayerDevice::captureLocked(const uint8_t* bytes, uint32_t size) {
  if (volume_.unity(format_.channels)) {
    NSLCapture::instance().write(format_.rate_hz, format_.channels, bytes, size);
    writeHeardLocked(bytes, size);
    return;
  }
  // Scales into a scratch buffer, because the queued bytes belong to the caller and must stay as
  // they are.
  volume_.apply(bytes, size, format_.channels, &scaled_);
  NSLCapture::instance().write(format_.rate_hz, format_.channels, scaled_.data(), scaled_.size());
  writeHeardLocked(scaled_.data(), static_cast<uint32_t>(scaled_.size()));
}
