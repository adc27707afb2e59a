#include "NAudioClock.h"

#include <algorithm>

#include "NTime.h"

namespace {
constexpr int kBytesPerS16Sample = 2;
}  // namespace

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
  begin_us_ = blockBeginUs(anchored_ ? end_us_ : 0, now_us);
  block_ms_ = block_ms;
  speed_ = speed > 0 ? speed : 1.0;
  end_ms_ = pts_ms + block_ms * speed_;
  end_us_ = begin_us_ + static_cast<int64_t>(block_ms * kUsPerMs);
  anchored_ = true;
  return began;
}

bool NAudioClock::heardMs(int64_t now_us, double* out) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!anchored_ || now_us - end_us_ > kStallUs) return false;
  *out = heardPositionMs(end_ms_, block_ms_, now_us - begin_us_, speed_);
  return true;
}

double NAudioClock::speed() {
  std::lock_guard<std::mutex> guard(mutex_);
  return anchored_ ? speed_ : 1.0;
}

void NAudioClock::reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  anchored_ = false;
  end_us_ = 0;
}
