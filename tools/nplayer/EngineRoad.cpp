/*
 * Runs a session on the engine's own player and measures how far pictures and sound lie apart.
 * open() configures the player and starts its preparation; prepared() must follow before
 * measureKeys(), because it creates the statistics that are read there. measureKeys() sets each
 * presented picture against the audio heard at the same instant and returns the figures as
 * key=value text.
 */
#include "EngineRoad.h"

#include <SLES/NSLDevice.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

constexpr int kBytesPerS16 = 2;
// The pictures whose offsets the summary gives one by one: those of the start.
constexpr size_t kFirstOffsets = 5;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // User and system time of the whole process, all threads together.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

const SessionRoad::Traits& EngineRoad::traits() const {
  static const Traits kTraits{NEVENT_LISTENER_ENGINE,
                              NPLAYER_EVENT_PREPARED,
                              ActionSchedule::kSayOnce,
                              true};
  return kTraits;
}

bool EngineRoad::open(const std::string& source, EventLog* log) {
  player_.setListener(log, nullptr);
  if (options_.video_output) {
    // Without video output egl_ stays null, which prepared() checks before it asks for centre
    // readings.
    egl_ = std::make_unique<NHeadlessEGL>(options_.surface_width, options_.surface_height);
    player_.setEGL(egl_.get());
  }
  player_.setVideoOrientation(options_.orientation);
  player_.setVideoScalingMode(options_.scaling);
  player_.setTrustedCertificates(options_.ca_file.c_str());
  player_.setMaxVideoBitrate(options_.max_bitrate_kbps);
  if (player_.setDataSource(source.c_str()) != 0) return false;
  // Only whether loop_ms is above zero matters here; its length is not passed on.
  player_.setLooping(options_.loop_ms > 0);
  player_.setPlaybackSpeed(static_cast<float>(options_.speed));
  // True means that preparation has started, not that it has finished.
  return player_.prepareAsync() == 0;
}

void EngineRoad::prepared() {
  // The size of one audio frame in bytes: stereo gives 2 * 2 = 4.
  stats_ = std::make_unique<PlaybackStats>(player_.pcm_channels_ * kBytesPerS16);
  frames_ = std::make_unique<FrameLog>(stats_.get());
  player_.setObserver(frames_.get());
  if (egl_ && !options_.frames.empty()) egl_->setCentreReader(frames_->centreReader());
}

int EngineRoad::position() { return player_.currentPosition(); }

int EngineRoad::duration() { return player_.duration(); }

void EngineRoad::release() {
  // Detached first, so the player no longer holds frames_ as its observer while it is released.
  player_.setObserver(nullptr);
  player_.release();
}

std::string EngineRoad::progressDetail() {
  char text[48];
  snprintf(text, sizeof text, "  buffered %.2f s", player_.bufferedPositionMs() / 1000.0);
  return text;
}

// The A/V offset of each picture: its time minus the media time heard at that instant.
std::string EngineRoad::measureKeys(const std::vector<PresentedPicture>& pictures,
                                    const ActionSchedule& /*schedule*/) {
  std::vector<EnqueuedAudio> blocks = stats_->enqueued();
  int rate = player_.pcm_sample_rate_;
  std::vector<double> offsets;
  if (rate > 0 && !blocks.empty()) {
    for (const PresentedPicture& p : pictures) {
      double heard = PlaybackStats::heardAt(blocks, nsl_frames_played_at(p.at_us), rate, options_.speed);
      // A negative heard time is no usable match, so that picture is left out. A picture of 1000
      // ms shown while 980 is heard gives 20: it is ahead of its sound.
      if (heard >= 0) offsets.push_back(p.pts_ms - heard);
    }
  }
  OffsetSummary offset = PlaybackStats::summarize(offsets);
  // The first pictures heard with their sound, as the start shows them.
  std::ostringstream first;
  for (size_t i = 0; i < std::min(offsets.size(), kFirstOffsets); ++i) first << (i ? "," : "") << offsets[i];
  // Frames played become milliseconds: 88200 at a rate of 44100 give 2000. Without a rate the
  // figure is 0.
  double audio_ms = rate > 0 ? static_cast<double>(nsl_frames_played_at(nsl_now_us())) * 1000.0 / rate : 0;
  std::ostringstream keys;
  keys << " av_offset_mean_ms=" << offset.mean_ms << " av_offset_p95_ms=" << offset.p95_ms
       << " av_offset_first_ms=" << (offsets.empty() ? "-" : first.str())
       << " audio_ms=" << static_cast<int64_t>(audio_ms) << " cpu_s=" << cpuSeconds();
  return keys.str();
}
