// nplayer: plays one source through the engine on this machine, with the real-time audio
// device and, unless --no-video-output, a headless drawing surface. A playlist with ads,
// or any source with --post-ad, plays through the playlist player instead.
//   nplayer play [SOURCE] [options]      (see usageText())
// Exit status: 0 played to its end, 1 an error event ended playback, 2 bad usage.
#include <SLES/NSLDevice.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DemoClip.h"
#include "EventLog.h"
#include "NHeadlessEGL.h"
#include "NPlayer.h"
#include "Options.h"
#include "PlaybackStats.h"
#include "PlaylistSession.h"
#include "PngWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a prepare may take before nplayer gives up on it.
constexpr auto kPrepareTimeout = std::chrono::seconds(60);
// Step of the main loop that fires seeks, pauses and snapshots.
constexpr auto kLoopStep = std::chrono::milliseconds(10);
// Progress line refresh on a terminal.
constexpr int64_t kProgressEveryMs = 250;
constexpr int kBytesPerS16 = 2;

bool isErrorEvent(int what) {
  return what == NPLAYER_EVENT_RUN_FAILED || what == NPLAYER_EVENT_NETWORK_LOST ||
         what == NPLAYER_EVENT_OPEN_FAILED || what == NPLAYER_EVENT_PREPARE_FAILED ||
         what == NPLAYER_EVENT_SEEK_FAILED;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A picture read back from the surface, waiting to be written by the main loop.
struct PendingSnapshot {
  std::mutex mutex;
  bool ready = false;
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
};

class Session {
 public:
  Session(const Options& options, Clock::time_point t0) : options_(options), t0_(t0) {}
  int run(const std::string& source);

 private:
  bool prepare(const std::string& source);
  void playLoop();
  void fireActions(int position);
  void writeSnapshots(int position);
  void summary();

  const Options& options_;
  const Clock::time_point t0_;
  NPlayer player_;
  EventLog* log_ = nullptr;  // owned by player_
  std::unique_ptr<NHeadlessEGL> egl_;
  std::unique_ptr<PlaybackStats> stats_;
  size_t seen_ = 0;
  bool completed_ = false;
  bool failed_ = false;
  int64_t prepared_ms_ = -1;
  int64_t start_us_ = 0;
  std::vector<bool> seek_done_, pause_done_, snapshot_armed_;
  std::vector<std::unique_ptr<PendingSnapshot>> snapshots_;
  int64_t resume_at_ms_ = -1;
};

bool Session::prepare(const std::string& source) {
  log_ = new EventLog(t0_, options_.porcelain);
  player_.setListener(log_, nullptr);
  if (options_.video_output) {
    egl_ = std::make_unique<NHeadlessEGL>(options_.surface_width, options_.surface_height);
    player_.setEGL(egl_.get());
  }
  player_.setVideoOrientation(options_.orientation);
  if (player_.setDataSource(source.c_str()) != 0) return false;
  if (player_.prepareAsync() != 0) return false;
  auto deadline = Clock::now() + kPrepareTimeout;
  while (Clock::now() < deadline) {
    for (const LoggedEvent& e : log_->since(seen_, std::chrono::milliseconds(100))) {
      ++seen_;
      if (e.what == NPLAYER_EVENT_PREPARED) {
        prepared_ms_ = e.at_ms;
        return true;
      }
      if (isErrorEvent(e.what)) return false;
    }
  }
  return false;
}

int Session::run(const std::string& source) {
  if (!prepare(source)) {
    player_.release();
    return 1;
  }
  int channels = player_.pcm_channels_;
  stats_ = std::make_unique<PlaybackStats>(channels * kBytesPerS16);
  player_.setObserver(stats_.get());
  if (!options_.wav.empty() && !nsl_capture_start(options_.wav.c_str()))
    log_->print("nplayer: cannot write %s\n", options_.wav.c_str());
  seek_done_.assign(options_.seeks.size(), false);
  pause_done_.assign(options_.pauses.size(), false);
  snapshot_armed_.assign(options_.snapshots.size(), false);
  for (size_t i = 0; i < options_.snapshots.size(); ++i) snapshots_.push_back(std::make_unique<PendingSnapshot>());

  nsl_timeline_clear();
  start_us_ = nsl_now_us();
  // start() returns once the first sound is in the device, or after a bounded wait when
  // it is late; the loop watches the events meanwhile.
  std::thread starter([this] { player_.start(); });
  // The engine reports the end once the last sample has played and the last picture has
  // been presented, so nothing is cut off by stopping it right away.
  playLoop();
  player_.stop();
  starter.join();
  if (!options_.wav.empty()) nsl_capture_stop();
  summary();
  player_.setObserver(nullptr);
  player_.release();
  return completed_ && !failed_ ? 0 : 1;
}

void Session::playLoop() {
  int64_t last_progress = -kProgressEveryMs;
  bool tty = log_->tty();
  while (!completed_) {
    for (const LoggedEvent& e : log_->since(seen_, kLoopStep)) {
      ++seen_;
      if (e.what == NPLAYER_EVENT_COMPLETED) completed_ = true;
      if (isErrorEvent(e.what)) failed_ = true;
    }
    // A failed seek is followed by the end of playback; other failures end it here.
    if (failed_ && !completed_) {
      bool seek_failure = false;
      for (const LoggedEvent& e : log_->since(0, std::chrono::milliseconds(0)))
        seek_failure = seek_failure || e.what == NPLAYER_EVENT_SEEK_FAILED;
      if (!seek_failure) break;
    }
    int position = 0;
    player_.getCurrentPosition(&position);
    fireActions(position);
    writeSnapshots(position);
    int64_t now = log_->sinceStartMs();
    if (tty && now - last_progress >= kProgressEveryMs) {
      int duration = 0, buffered = 0;
      player_.getDuration(&duration);
      player_.getBufferredPosition(&buffered);
      // Before the first decoded sound the engine's position is -1: show it as the start.
      log_->print("%s%7.2f / %.2f s  buffered %.2f s  pictures %d", log_->lineStart(), std::max(position, 0) / 1000.0,
                  duration / 1000.0, buffered / 1000.0, stats_->pictures());
      last_progress = now;
    }
  }
  if (tty) log_->print("\n");
}

void Session::fireActions(int position) {
  int64_t now = log_->sinceStartMs();
  for (size_t i = 0; i < options_.seeks.size(); ++i) {
    if (!seek_done_[i] && position >= options_.seeks[i].at_ms) {
      seek_done_[i] = true;
      player_.seekTo(static_cast<int>(options_.seeks[i].to_ms));
    }
  }
  if (resume_at_ms_ >= 0 && now >= resume_at_ms_) {
    resume_at_ms_ = -1;
    player_.start();
  }
  for (size_t i = 0; i < options_.pauses.size(); ++i) {
    if (!pause_done_[i] && resume_at_ms_ < 0 && position >= options_.pauses[i].at_ms) {
      pause_done_[i] = true;
      player_.pause();
      resume_at_ms_ = now + options_.pauses[i].for_ms;
    }
  }
  for (size_t i = 0; i < options_.snapshots.size(); ++i) {
    if (snapshot_armed_[i] || position < options_.snapshots[i].at_ms) continue;
    snapshot_armed_[i] = true;
    if (!egl_) {
      log_->print("nplayer: no surface for the snapshot at %lld ms (--no-video-output)\n",
                  static_cast<long long>(options_.snapshots[i].at_ms));
      continue;
    }
    PendingSnapshot* slot = snapshots_[i].get();
    egl_->readNextFrame([slot](const uint8_t* rgba, int width, int height) {
      std::lock_guard<std::mutex> guard(slot->mutex);
      slot->rgba.assign(rgba, rgba + static_cast<size_t>(width) * height * 4);
      slot->width = width;
      slot->height = height;
      slot->ready = true;
    });
  }
}

void Session::writeSnapshots(int position) {
  for (size_t i = 0; i < snapshots_.size(); ++i) {
    PendingSnapshot* slot = snapshots_[i].get();
    std::lock_guard<std::mutex> guard(slot->mutex);
    if (!slot->ready) continue;
    slot->ready = false;
    const std::string& file = options_.snapshots[i].file;
    if (!writePng(file, slot->rgba.data(), slot->width, slot->height)) {
      log_->print("nplayer: cannot write %s\n", file.c_str());
      continue;
    }
    if (options_.porcelain)
      log_->print("snapshot %lld %d %s\n", static_cast<long long>(log_->sinceStartMs()), position, file.c_str());
    else
      log_->print("%ssnapshot at %.3f s: %s\n", log_->lineStart(), position / 1000.0, file.c_str());
  }
}

void Session::summary() {
  std::vector<PresentedPicture> pictures = stats_->presented();
  std::vector<EnqueuedAudio> blocks = stats_->enqueued();
  int rate = player_.pcm_sample_rate_;
  std::vector<double> offsets;
  if (rate > 0 && !blocks.empty()) {
    for (const PresentedPicture& p : pictures) {
      double heard = PlaybackStats::heardAt(blocks, nsl_frames_played_at(p.at_us), rate);
      if (heard >= 0) offsets.push_back(p.pts_ms - heard);
    }
  }
  OffsetSummary offset = PlaybackStats::summarize(offsets);
  int64_t first = stats_->firstPictureUs();
  double audio_ms =
      rate > 0 ? static_cast<double>(nsl_frames_played_at(nsl_now_us())) * 1000.0 / rate : 0;
  double wall_s = std::chrono::duration<double>(Clock::now() - t0_).count();
  std::ostringstream line;
  line << "completed=" << (completed_ && !failed_ ? 1 : 0) << " pictures=" << pictures.size()
       << " prepared_ms=" << prepared_ms_ << " first_picture_ms=" << (first < 0 ? -1 : (first - start_us_) / 1000)
       << " av_offset_mean_ms=" << offset.mean_ms << " av_offset_p95_ms=" << offset.p95_ms
       << " audio_ms=" << static_cast<int64_t>(audio_ms) << " cpu_s=" << cpuSeconds() << " wall_s=" << wall_s;
  if (options_.porcelain)
    log_->print("summary %s\n", line.str().c_str());
  else
    log_->print("%ssummary: %s\n", log_->lineStart(), line.str().c_str());
}

// The data source: a path or URL as it stands, or the text of FILE for @FILE.
bool resolveSource(const Options& options, std::string* source, std::string* error) {
  if (options.source.empty()) {
    *source = demoClip(error);
    return !source->empty();
  }
  if (options.source[0] != '@') {
    *source = options.source;
    return true;
  }
  // The demo playlist is made on its first use, like the demo clip.
  if (options.source.substr(1) == demoFolder() + "/ads.txt" && demoPlaylist(error).empty()) return false;
  std::ifstream file(options.source.substr(1), std::ios::binary);
  if (!file) {
    *error = "cannot read " + options.source.substr(1);
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  *source = text.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Clock::time_point t0 = Clock::now();
  Options options;
  std::string error;
  if (!parseOptions(argc - 1, argv + 1, &options, &error)) {
    fprintf(stderr, "nplayer: %s\n%s", error.c_str(), usageText());
    return 2;
  }
  std::string source;
  if (!resolveSource(options, &source, &error)) {
    fprintf(stderr, "nplayer: %s\n", error.c_str());
    return 1;
  }
  if (wantsPlaylistPlayer(source, options)) return runPlaylistSession(options, source, t0);
  Session session(options, t0);
  return session.run(source);
}
