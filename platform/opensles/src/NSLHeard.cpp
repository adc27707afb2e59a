/*
 * Mixes what all players sound like together into one 16-bit WAV file, placing each stretch by the
 * time it is heard. write() turns that time into a frame number and adds the samples to mix_,
 * flushBeforeLocked() moves the older part to the file, and stop() writes the rest and completes
 * the header. Throughout, the front of mix_ corresponds to frame flushed_frames_.
 */
#include "NSLHeard.h"

#include <SLES/NSLDevice.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "NSLWav.h"
#include "NTime.h"

namespace {
// What an empty capture's header names, since nothing heard fixed the format.
constexpr int kEmptyRateHz = 44100;
constexpr int kEmptyChannels = 2;

// Clips a sum to the 16-bit range: 40000 becomes 32767 instead of wrapping to a negative sample.
int16_t saturate(int32_t v) {
  return static_cast<int16_t>(std::min<int32_t>(std::max<int32_t>(v, std::numeric_limits<int16_t>::min()),
                                                std::numeric_limits<int16_t>::max()));
}
}  // namespace

NSLHeard& NSLHeard::instance() {
  static NSLHeard heard;
  return heard;
}

bool NSLHeard::start(const char* path) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (file_ != nullptr || path == nullptr) return false;
  file_ = std::fopen(path, "wb");
  if (file_ == nullptr) return false;
  rate_hz_ = 0;
  channels_ = 0;
  origin_us_ = 0;
  flushed_frames_ = 0;
  mix_.clear();
  player_end_.clear();
  data_bytes_ = 0;
  failed_ = !nsl_write_wav_header(file_, kEmptyRateHz, kEmptyChannels, 0);  // sizes come at stop()
  return true;
}

// The half second added takes the sign of the offset because integer division truncates toward
// zero. At 44100 Hz, 35 us is 1.54 frames and gives 2; -35 us gives -2.
int64_t NSLHeard::frameAt(int64_t t_us) const {
  const int64_t since = t_us - origin_us_;
  // Rounded to the nearest frame, so that a stretch lands where its first frame is heard.
  return (since * rate_hz_ + (since >= 0 ? kUsPerSecond / 2 : -kUsPerSecond / 2)) / kUsPerSecond;
}

void NSLHeard::write(uint32_t player, int64_t heard_begin_us, int rate_hz, int channels, const void* bytes,
                     size_t size) {
  if (size == 0 || channels <= 0) return;
  std::lock_guard<std::mutex> guard(mutex_);
  if (file_ == nullptr) return;
  if (rate_hz_ == 0) {
    rate_hz_ = rate_hz;
    channels_ = channels;
    // Starting at the first heard time, if it is known and not later, keeps the silence before
    // this stretch in the file.
    const int64_t first = nsl_first_heard_us();
    origin_us_ = first >= 0 && first <= heard_begin_us ? first : heard_begin_us;
  }
  if (rate_hz != rate_hz_ || channels != channels_) return;
  int64_t frame = frameAt(heard_begin_us);
  auto end = player_end_.find(player);
  // A stretch that begins within kJoinFrames of the same player's last end is joined to it
  // exactly, so small timing differences leave no gap or overlap.
  if (end != player_end_.end() && std::llabs(frame - end->second) <= kJoinFrames) frame = end->second;
  const int64_t frames = static_cast<int64_t>(size) / (2 * channels);
  player_end_[player] = frame + frames;
  const int16_t* samples = static_cast<const int16_t*>(bytes);
  // With 1000 frames flushed, a stretch of 300 at frame 900 loses its first 100, and the other 200
  // go to the front of mix_.
  int64_t skip = std::max<int64_t>(flushed_frames_ - frame, 0);  // too late for the file
  if (skip >= frames) return;
  const size_t at = static_cast<size_t>((frame + skip - flushed_frames_) * channels_);
  const size_t count = static_cast<size_t>((frames - skip) * channels_);
  if (mix_.size() < at + count) mix_.resize(at + count, 0);
  for (size_t i = 0; i < count; ++i) {
    int16_t s;
    std::memcpy(&s, samples + static_cast<size_t>(skip * channels_) + i, sizeof s);
    mix_[at + i] += s;
  }
  // Holds back the last kHoldSeconds before this stretch, so that other players can still be mixed
  // into them.
  flushBeforeLocked(frame - static_cast<int64_t>(kHoldSeconds) * rate_hz_);
}

// Needs mutex_ held and the format fixed, since it divides by channels_. It writes no more than
// mix_ holds, and advances flushed_frames_ by exactly what it erases.
void NSLHeard::flushBeforeLocked(int64_t frame) {
  if (frame <= flushed_frames_) return;
  const size_t held = mix_.size() / static_cast<size_t>(channels_);
  const size_t frames = std::min(static_cast<size_t>(frame - flushed_frames_), held);
  std::vector<int16_t> out(frames * static_cast<size_t>(channels_));
  for (size_t i = 0; i < out.size(); ++i) out[i] = saturate(mix_[i]);
  if (std::fwrite(out.data(), sizeof(int16_t), out.size(), file_) != out.size()) failed_ = true;
  data_bytes_ += static_cast<int64_t>(out.size() * sizeof(int16_t));
  mix_.erase(mix_.begin(), mix_.begin() + static_cast<std::ptrdiff_t>(out.size()));
  flushed_frames_ += static_cast<int64_t>(frames);
}

int64_t NSLHeard::stop(int64_t now_us) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (file_ == nullptr) return -1;
  if (rate_hz_ != 0) {
    // Silence up to now, then everything held, the sound still on its way included.
    const int64_t now_frame = frameAt(now_us);
    const int64_t held_end = flushed_frames_ + static_cast<int64_t>(mix_.size()) / channels_;
    if (now_frame > held_end) mix_.resize(static_cast<size_t>((now_frame - flushed_frames_) * channels_), 0);
    // The later of the two ends is used, so sound due after now_us is written too.
    flushBeforeLocked(std::max(now_frame, held_end));
  }
  const int rate = rate_hz_ != 0 ? rate_hz_ : kEmptyRateHz;
  const int channels = rate_hz_ != 0 ? channels_ : kEmptyChannels;
  if (std::fseek(file_, 0, SEEK_SET) != 0 ||
      !nsl_write_wav_header(file_, rate, channels, static_cast<uint32_t>(data_bytes_)))
    failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  mix_.clear();
  return failed_ ? -1 : data_bytes_;
}

bool nsl_heard_start(const char* path) { return NSLHeard::instance().start(path); }

int64_t nsl_heard_stop() { return NSLHeard::instance().stop(nsl_now_us()); }
