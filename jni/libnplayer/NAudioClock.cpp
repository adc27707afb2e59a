/*
 * Turns the blocks handed to an audio device into the media time a listener hears at a given
 * moment. anchor() records each block twice: as the newest anchor on the monotonic clock and as an
 * entry in a ring laid along the device's own sound. heardMs() looks the device's position up in
 * that ring, and interpolates from the anchor when no position can be read.
 */
#include "NAudioClock.h"

#include <algorithm>

#include "NTime.h"

namespace {
constexpr int kBytesPerS16Sample = 2;
}  // namespace

// With an end of 1000 ms, 40 ms downstream, 10000 us elapsed and speed 2, 30 ms are still
// unplayed, so the result is 1000 - 30 * 2 = 940.
double NAudioClock::heardPositionMs(double decoded_end_ms, double downstream_ms, int64_t elapsed_us,
                                    double speed) {
  const double played_ms = static_cast<double>(std::max<int64_t>(elapsed_us, 0)) / kUsPerMs;
  return decoded_end_ms - std::max(downstream_ms - played_ms, 0.0) * speed;
}

int64_t NAudioClock::blockBeginUs(int64_t previous_end_us, int64_t now_us) {
  if (previous_end_us > 0 && previous_end_us <= now_us && now_us - previous_end_us <= kSeamlessRefillUs)
    return previous_end_us;
  return now_us;
}

double NAudioClock::pcmDurationMs(int64_t bytes, int channels, int rate) {
  if (bytes <= 0 || channels <= 0 || rate <= 0) return 0;
  return static_cast<double>(bytes) / (static_cast<double>(channels) * kBytesPerS16Sample * rate) * kMsPerSecond;
}

bool NAudioClock::anchor(double pts_ms, double block_ms, int64_t now_us, double speed) {
  std::lock_guard<std::mutex> guard(mutex_);
  const bool began = !anchored_;
  // Must come before end_us_ is overwritten below, since it needs the previous block's end.
  begin_us_ = blockBeginUs(anchored_ ? end_us_ : 0, now_us);
  block_ms_ = block_ms;
  speed_ = speed > 0 ? speed : 1.0;
  end_ms_ = pts_ms + block_ms * speed_;
  end_us_ = begin_us_ + static_cast<int64_t>(block_ms * kUsPerMs);
  anchored_ = true;
  if (blocks_.full()) blocks_.pop_front();
  blocks_.push_back({handed_ms_, block_ms, pts_ms, speed_});
  handed_ms_ += block_ms;
  return began;
}

bool NAudioClock::heardAtPosition(const Blocks& blocks, double position_ms, double* out) {
  if (blocks.empty() || !(position_ms > blocks.front().device_ms)) return false;
  // The block being heard is the last one that begins before the position: a binary search
  // for the first block that begins at or after it. Block 0 begins before it.
  size_t low = 1;
  size_t high = blocks.size();
  // Blocks below low begin before the position, those from high on do not. For starts 0, 20, 40
  // and position 30, low ends at 2, so block 1 is heard, 10 ms in.
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (position_ms <= blocks[mid].device_ms) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  const Block& block = blocks[low - 1];
  *out = block.pts_ms + std::min(position_ms - block.device_ms, block.length_ms) * block.speed;
  return true;
}

bool NAudioClock::heardFromPositionLocked(int64_t position_ms, int64_t now_us, double* out) {
  // Only a changed position restarts the stall timer, so repeated reads of one value add up to a
  // stall.
  if (position_ms != last_position_ms_) {
    last_position_ms_ = position_ms;
    position_seen_us_ = now_us;
  } else if (now_us - position_seen_us_ > kStallUs) {
    return false;
  }
  const double position = static_cast<double>(position_ms);
  // What has been heard to its end is not needed any more; the block being heard is kept.
  while (blocks_.size() > 1 && blocks_[1].device_ms < position) blocks_.pop_front();
  return heardAtPosition(blocks_, position, out);
}

bool NAudioClock::heardMs(int64_t now_us, double* out) {
  std::lock_guard<std::mutex> guard(mutex_);
  int64_t position_ms = 0;
  // Once a position is read its verdict is final: a false here does not fall back to the anchor.
  if (position_ && position_(&position_ms)) return heardFromPositionLocked(position_ms, now_us, out);
  if (!anchored_ || now_us - end_us_ > kStallUs) return false;
  *out = heardPositionMs(end_ms_, block_ms_, now_us - begin_us_, speed_);
  return true;
}

bool NAudioClock::allHeard() {
  std::lock_guard<std::mutex> guard(mutex_);
  int64_t position_ms = 0;
  if (!position_ || !position_(&position_ms)) return true;
  return static_cast<double>(position_ms) + kPositionStepMs >= handed_ms_;
}

double NAudioClock::unheardMs() {
  std::lock_guard<std::mutex> guard(mutex_);
  int64_t position_ms = 0;
  if (!position_ || !position_(&position_ms)) return 0;
  // Takes off the same step allHeard() allows, so this reaches 0 exactly when that turns true.
  return std::max(0.0, handed_ms_ - static_cast<double>(position_ms) - kPositionStepMs);
}

double NAudioClock::speed() {
  std::lock_guard<std::mutex> guard(mutex_);
  return anchored_ ? speed_ : 1.0;
}

void NAudioClock::reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  anchored_ = false;
  end_us_ = 0;
  blocks_.clear();
}

void NAudioClock::setDevicePosition(DevicePosition position) {
  std::lock_guard<std::mutex> guard(mutex_);
  position_ = std::move(position);
  blocks_.clear();
  handed_ms_ = 0;
  // No device position equals -1 in normal counting, so the first read, even of 0, starts the
  // stall timer afresh.
  last_position_ms_ = -1;
}
