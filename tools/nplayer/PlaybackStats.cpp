/*
 * The hooks append raw records under the lock while playback runs, and the getters hand out copies
 * of them. The static functions work out offsets, gaps and stalls from such copies, so they need
 * no lock and hold up no playing thread.
 */
#include "PlaybackStats.h"

#include <SLES/NSLDevice.h>

#include <algorithm>
#include <cmath>

namespace {
// Share of the sorted absolute offsets below the reported percentile.
constexpr double kPercentile = 0.95;
// A seek asked for this long before a picture may still show up after it.
constexpr int64_t kSeekLeadUs = 1000000;
}  // namespace

void PlaybackStats::onPicturePresented(double pts_ms) {
  // Read before the lock, so that waiting for it does not shift the picture's time.
  int64_t now = nsl_now_us();
  std::lock_guard<std::mutex> guard(mutex_);
  presented_.push_back({now, pts_ms});
}

void PlaybackStats::onAudioEnqueued(double pts_ms, int bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  // With 4 bytes a frame, 4096 bytes are 1024 frames. An unknown frame size counts as none instead
  // of dividing by zero.
  int64_t frames = bytes_per_frame_ > 0 ? bytes / bytes_per_frame_ : 0;
  enqueued_.push_back({pts_ms, frames_enqueued_, frames});
  frames_enqueued_ += frames;
}

int PlaybackStats::pictures() {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(presented_.size());
}

int64_t PlaybackStats::firstPictureUs() {
  std::lock_guard<std::mutex> guard(mutex_);
  return presented_.empty() ? -1 : presented_.front().at_us;
}

std::vector<PresentedPicture> PlaybackStats::presented() {
  std::lock_guard<std::mutex> guard(mutex_);
  return presented_;
}

std::vector<EnqueuedAudio> PlaybackStats::enqueued() {
  std::lock_guard<std::mutex> guard(mutex_);
  return enqueued_;
}

double PlaybackStats::heardAt(const std::vector<EnqueuedAudio>& blocks, int64_t frames_played, int rate,
                              double speed) {
  if (blocks.empty() || frames_played <= 0 || rate <= 0) return -1;
  // Once everything enqueued has played the sound has ended (or run dry): no sound is
  // heard to be in step with.
  if (frames_played >= blocks.back().first_frame + blocks.back().frames) return -1;
  // The block being heard is the last one that began at or before frames_played.
  auto it = std::upper_bound(blocks.begin(), blocks.end(), frames_played,
                             [](int64_t f, const EnqueuedAudio& b) { return f < b.first_frame; });
  // The first recorded block begins at frame 0 and frames_played is above 0 here, so `it` is past
  // begin() and the step back is valid.
  const EnqueuedAudio& block = *(it - 1);
  int64_t into = std::min(frames_played - block.first_frame, block.frames);
  // At 48000 Hz, 480 frames into a block stamped 1000 ms give 1010 ms, or 1020 ms at speed 2.
  return block.pts_ms + static_cast<double>(into) * 1000.0 / rate * speed;
}

OffsetSummary PlaybackStats::summarize(const std::vector<double>& offsets_ms) {
  OffsetSummary s;
  s.count = static_cast<int>(offsets_ms.size());
  if (offsets_ms.empty()) return s;
  std::vector<double> magnitudes;
  double sum = 0;
  for (double o : offsets_ms) {
    sum += o;
    magnitudes.push_back(std::fabs(o));
  }
  std::sort(magnitudes.begin(), magnitudes.end());
  s.mean_ms = sum / s.count;
  // Nearest rank, counted from 0: for 10 offsets, 9.5 rounds up to 10 and gives index 9, the
  // largest.
  size_t index = static_cast<size_t>(std::ceil(kPercentile * s.count)) - 1;
  s.p95_ms = magnitudes[std::min(index, magnitudes.size() - 1)];
  return s;
}

int64_t PlaybackStats::maxSwitchGapUs(const std::vector<PresentedPicture>& pictures,
                                      const std::vector<int64_t>& seeks_us) {
  int64_t longest = -1;
  for (size_t i = 1; i < pictures.size(); ++i) {
    const PresentedPicture& last = pictures[i - 1];
    const PresentedPicture& first = pictures[i];
    // A fall from 9000 to 0 ms is a candidate; one from 9000 to 8600 is within the tolerance and
    // is skipped.
    if (first.pts_ms + kNewItemDropMs >= last.pts_ms) continue;
    // The seek may precede the last old picture by up to kSeekLeadUs, as pictures from before it
    // can still be presented after it was asked for.
    bool seek_between = std::any_of(seeks_us.begin(), seeks_us.end(), [&](int64_t t) {
      return t <= first.at_us && t >= last.at_us - kSeekLeadUs;
    });
    if (!seek_between) longest = std::max(longest, first.at_us - last.at_us);
  }
  return longest;
}

int64_t PlaybackStats::stallUs(const std::vector<PresentedPicture>& pictures) {
  int64_t stalled = 0;
  for (size_t i = 1; i < pictures.size(); ++i) {
    const double media_ms = pictures[i].pts_ms - pictures[i - 1].pts_ms;
    if (media_ms < 0) continue;
    const double wall_ms = static_cast<double>(pictures[i].at_us - pictures[i - 1].at_us) / 1000.0;
    // Pictures 40 ms apart in media but 140 ms apart on the wall add the full 100 ms excess; at 80
    // ms the excess of 40 is under the slack and adds nothing.
    if (wall_ms - media_ms > kStallSlackMs) stalled += static_cast<int64_t>((wall_ms - media_ms) * 1000.0);
  }
  return stalled;
}
