#include "PlaylistSession.h"

#include <SLES/NSLDevice.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "EventLog.h"
#include "NEvents.h"
#include "NHeadlessEGL.h"
#include "ParsesList.h"
#include "PlaybackStats.h"
#include "PngWriter.h"
#include "VantoPlayer.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the first item may take to prepare before nplayer gives up on it.
constexpr auto kPrepareTimeout = std::chrono::seconds(60);
constexpr auto kLoopStep = std::chrono::milliseconds(10);
constexpr int64_t kProgressEveryMs = 250;
// Stereo S16: the bytes of one frame, for the stats' audio records (not used for offsets).
constexpr int kBytesPerFrame = 4;

bool isAppError(int what) {
  switch (what) {
    case NPLAYER_APP_RUN_FAILED:
    case NPLAYER_APP_NETWORK_LOST:
    case NPLAYER_APP_OPEN_FAILED:
    case NPLAYER_APP_PREPARE_FAILED:
    case NPLAYER_APP_PREPARE_TIMEOUT:
    case NPLAYER_APP_AD_PREPARE_TIMEOUT:
      return true;
    default:
      return false;
  }
}

class PlaylistSession {
 public:
  PlaylistSession(const Options& options, Clock::time_point t0) : options_(options), t0_(t0) {}
  int run(const std::string& source);

 private:
  bool prepare(const std::string& source);
  void playLoop();
  void fireActions(int position);
  void writeSnapshots(int position);
  void summary();

  const Options& options_;
  const Clock::time_point t0_;
  PlaybackStats stats_{kBytesPerFrame};  // outlives the player's engines
  VantoPlayer player_;
  EventLog* log_ = nullptr;  // owned by player_
  size_t seen_ = 0;
  bool all_played_ = false;
  bool failed_ = false;
  int items_ = 0;
  int64_t prepared_ms_ = -1;
  int64_t start_us_ = 0;
  std::vector<bool> seek_done_, pause_done_, snapshot_armed_;
  std::vector<int64_t> seek_times_us_;
  int64_t resume_at_ms_ = -1;
  NHeadlessEGL* egl_ = nullptr;  // owned by player_
  struct Snapshot {
    std::mutex mutex;
    bool ready = false;
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
  };
  std::vector<std::unique_ptr<Snapshot>> snapshots_;
};

bool PlaylistSession::prepare(const std::string& source) {
  log_ = new EventLog(t0_, options_.porcelain, EventLog::kApplicationEvents);
  player_.setListener(log_);
  player_.setObserver(&stats_);
  player_.setVideoOrientation(options_.orientation);
  player_.changeVideoSize(options_.surface_width, options_.surface_height);
  for (const std::string& url : options_.post_ads)
    if (player_.addPostADUrl(url.c_str()) != 0) log_->print("nplayer: post-roll ad %s left out\n", url.c_str());
  if (player_.setDataSource(source.c_str()) != 0) return false;
  if (options_.video_output) {
    egl_ = new NHeadlessEGL(options_.surface_width, options_.surface_height);
    player_.setEGL(egl_);
  }
  player_.prepareAsync();
  auto deadline = Clock::now() + kPrepareTimeout;
  while (Clock::now() < deadline) {
    for (const LoggedEvent& e : log_->since(seen_, std::chrono::milliseconds(100))) {
      ++seen_;
      if (e.what == NPLAYER_APP_PREPARED) {
        prepared_ms_ = e.at_ms;
        return true;
      }
      if (isAppError(e.what)) return false;
    }
  }
  return false;
}

int PlaylistSession::run(const std::string& source) {
  if (!prepare(source)) {
    player_.release();
    return 1;
  }
  if (!options_.wav.empty() && !nsl_capture_start(options_.wav.c_str()))
    log_->print("nplayer: cannot write %s\n", options_.wav.c_str());
  seek_done_.assign(options_.seeks.size(), false);
  pause_done_.assign(options_.pauses.size(), false);
  snapshot_armed_.assign(options_.snapshots.size(), false);
  for (size_t i = 0; i < options_.snapshots.size(); ++i) snapshots_.push_back(std::make_unique<Snapshot>());
  nsl_timeline_clear();
  start_us_ = nsl_now_us();
  std::thread starter([this] { player_.start(); });
  playLoop();
  starter.join();
  if (!options_.wav.empty()) nsl_capture_stop();
  summary();
  player_.release();
  return all_played_ && !failed_ ? 0 : 1;
}

void PlaylistSession::playLoop() {
  int64_t last_progress = -kProgressEveryMs;
  bool tty = log_->tty();
  while (!all_played_ && !failed_) {
    for (const LoggedEvent& e : log_->since(seen_, kLoopStep)) {
      ++seen_;
      if (e.what == NPLAYER_APP_ALL_COMPLETED) all_played_ = true;
      if (e.what == NPLAYER_APP_AD_COMPLETED || e.what == NPLAYER_APP_MAIN_COMPLETED) ++items_;
      if (isAppError(e.what)) failed_ = true;
    }
    int position = 0;
    player_.getCurrentPosition(&position);
    fireActions(position);
    writeSnapshots(position);
    int64_t now = log_->sinceStartMs();
    if (tty && now - last_progress >= kProgressEveryMs) {
      int duration = 0;
      player_.getDuration(&duration);
      log_->print("%s%7.2f / %.2f s  items %d  pictures %d", log_->lineStart(),
                  std::max(position, 0) / 1000.0, duration / 1000.0, items_, stats_.pictures());
      last_progress = now;
    }
  }
  if (tty) log_->print("\n");
}

void PlaylistSession::fireActions(int position) {
  int64_t now = log_->sinceStartMs();
  for (size_t i = 0; i < options_.seeks.size(); ++i) {
    if (seek_done_[i] || position < options_.seeks[i].at_ms) continue;
    seek_done_[i] = true;
    seek_times_us_.push_back(nsl_now_us());
    player_.seekTo(static_cast<int>(options_.seeks[i].to_ms));
  }
  if (resume_at_ms_ >= 0 && now >= resume_at_ms_) {
    resume_at_ms_ = -1;
    player_.start();
  }
  for (size_t i = 0; i < options_.pauses.size(); ++i) {
    if (pause_done_[i] || resume_at_ms_ >= 0 || position < options_.pauses[i].at_ms) continue;
    pause_done_[i] = true;
    player_.pause();
    resume_at_ms_ = now + options_.pauses[i].for_ms;
  }
  for (size_t i = 0; i < options_.snapshots.size(); ++i) {
    if (snapshot_armed_[i] || position < options_.snapshots[i].at_ms || !egl_) continue;
    snapshot_armed_[i] = true;
    Snapshot* slot = snapshots_[i].get();
    egl_->readNextFrame([slot](const uint8_t* rgba, int width, int height) {
      std::lock_guard<std::mutex> guard(slot->mutex);
      slot->rgba.assign(rgba, rgba + static_cast<size_t>(width) * height * 4);
      slot->width = width;
      slot->height = height;
      slot->ready = true;
    });
  }
}

void PlaylistSession::writeSnapshots(int position) {
  for (size_t i = 0; i < snapshots_.size(); ++i) {
    Snapshot* slot = snapshots_[i].get();
    std::lock_guard<std::mutex> guard(slot->mutex);
    if (!slot->ready) continue;
    slot->ready = false;
    const std::string& file = options_.snapshots[i].file;
    if (!writePng(file, slot->rgba.data(), slot->width, slot->height))
      log_->print("nplayer: cannot write %s\n", file.c_str());
    else if (options_.porcelain)
      log_->print("snapshot %lld %d %s\n", static_cast<long long>(log_->sinceStartMs()), position,
                  file.c_str());
  }
}

void PlaylistSession::summary() {
  std::vector<PresentedPicture> pictures = stats_.presented();
  int64_t first = stats_.firstPictureUs();
  int64_t gap_us = PlaybackStats::maxSwitchGapUs(pictures, seek_times_us_);
  double wall_s = std::chrono::duration<double>(Clock::now() - t0_).count();
  std::ostringstream line;
  line << "completed=" << (all_played_ && !failed_ ? 1 : 0) << " items=" << items_
       << " pictures=" << pictures.size() << " prepared_ms=" << prepared_ms_
       << " first_picture_ms=" << (first < 0 ? -1 : (first - start_us_) / 1000)
       << " switch_gap_max_ms=" << (gap_us < 0 ? -1 : gap_us / 1000)
       << " wall_s=" << wall_s;
  if (options_.porcelain)
    log_->print("summary %s\n", line.str().c_str());
  else
    log_->print("%ssummary: %s\n", log_->lineStart(), line.str().c_str());
}

}  // namespace

bool wantsPlaylistPlayer(const std::string& source, const Options& options) {
  if (!options.post_ads.empty()) return true;
  ParsesList list(source);
  return list.parses() && !list.pre_ad_urls_.empty();
}

int runPlaylistSession(const Options& options, const std::string& source, Clock::time_point t0) {
  PlaylistSession session(options, t0);
  return session.run(source);
}
