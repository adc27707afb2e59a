/*
 * Plays one source through a playlist player and turns the events it reports into an exit status
 * and a summary line. Preparing sets up the player and waits for it, then the action schedule is
 * built, the play loop runs, and the summary is printed before the player is released. The loop
 * reads new events from the log, updates the ad and completion state, and then uses the current
 * position for ad skips, scheduled actions and progress. One running count of events read is
 * shared by the prepare wait and the loop, so each picks up where the last read stopped.
 */
#include "PlaylistSession.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <vector>

#include "ActionSchedule.h"
#include "EventLog.h"
#include "FrameLog.h"
#include "NEvents.h"
#include "NHeadlessEGL.h"
#include "ParsesList.h"
#include "PlaybackRun.h"
#include "PlaybackStats.h"
#include "PrepareWait.h"
#include "VantoPlayer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Progress line refresh on a terminal.
constexpr int64_t kProgressEveryMs = 250;
// Stereo S16: the bytes of one frame, for the stats' audio records (not used for offsets).
constexpr int kBytesPerFrame = 4;

// Decides what counts as failure: in playLoop() one of these sets failed_, which ends the loop and
// makes the exit status 1. Other events fall to the default and let playback go on.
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
  void progress(int position);
  void summary();
  void skipAds(int position);

  const Options& options_;
  const Clock::time_point t0_;
  // Declaration order matters from here: members are destroyed in reverse, so player_ goes before
  // the frames_ and stats_ it reports to, and frames_ before the stats_ it points at.
  PlaybackStats stats_{kBytesPerFrame};  // outlives the player's engines
  FrameLog frames_{&stats_};              // --frames, in front of stats_; so does it
  VantoPlayer player_;
  EventLog* log_ = nullptr;  // owned by player_
  // Events consumed from the log so far, which is also the index of the next one to read. It
  // carries over from prepare() to playLoop(), so events logged in between are still handled.
  size_t seen_ = 0;
  bool all_played_ = false;
  bool failed_ = false;
  int items_ = 0;
  int pre_ad_ = -1;  // the pre-roll ad playing; -1: none
  bool main_started_ = false;
  std::vector<bool> skip_done_ = std::vector<bool>(options_.ad_skips.size(), false);
  int64_t prepared_ms_ = -1;
  int64_t start_us_ = 0;
  // Starts one interval in the past so the first progress line is not held back: at 0 ms, 0 -
  // (-250) is 250, which is not below the interval.
  int64_t last_progress_ms_ = -kProgressEveryMs;
  NHeadlessEGL* egl_ = nullptr;  // owned by player_
  std::unique_ptr<ActionSchedule> schedule_;
};

bool PlaylistSession::prepare(const std::string& source) {
  // The log goes to the player before any step that can fail, so after an early false return the
  // release in run() still finds the player holding it.
  log_ = new EventLog(t0_, options_.porcelain, EventLog::kApplicationEvents);
  player_.setListener(log_);
  player_.setObserver(&frames_);
  player_.setTrustedCertificates(options_.ca_file.c_str());
  player_.setVideoOrientation(options_.orientation);
  player_.setVideoScalingMode(options_.scaling);
  player_.changeVideoSize(options_.surface_width, options_.surface_height);
  player_.setAdSkipOffset(static_cast<int>(options_.ad_skip_offset_ms));
  player_.setMidRollsEnabled(options_.mid_rolls);
  player_.setLooping(options_.loop_ms > 0);
  player_.setPlaybackSpeed(static_cast<float>(options_.speed));
  for (const std::string& url : options_.post_ads)
    if (player_.addPostADUrl(url.c_str()) != 0) log_->print("nplayer: post-roll ad %s left out\n", url.c_str());
  if (player_.setDataSource(source.c_str()) != 0) return false;
  if (options_.video_output) {
    egl_ = new NHeadlessEGL(options_.surface_width, options_.surface_height);
    if (!options_.frames.empty()) egl_->setCentreReader(frames_.centreReader());
    player_.setEGL(egl_);
  }
  player_.prepareAsync();
  return waitForPrepared(*log_, &seen_, NPLAYER_APP_PREPARED, isAppError, &prepared_ms_);
}

int PlaylistSession::run(const std::string& source) {
  if (!prepare(source)) {
    player_.release();
    return 1;
  }
  ActionSchedule::Controls controls{[this](int to_ms) { player_.seekTo(to_ms); }, [this] { player_.pause(); },
                                    [this] { player_.start(); }};
  // Snapshots wait for a surface here, and are said only in porcelain output.
  schedule_ = std::make_unique<ActionSchedule>(options_, *log_, controls, egl_, ActionSchedule::kSkipQuietly,
                                               false);
  PlaybackRun playback(options_, *log_);
  playback.play([this] { player_.start(); }, [this] { playLoop(); });
  start_us_ = playback.startUs();
  // The summary needs the live log, which the player owns, so it comes before release(). The frame
  // log is a member of this session and can still be written afterwards.
  summary();
  player_.release();
  playback.writeFrames(frames_);
  return all_played_ && !failed_ ? 0 : 1;
}

void PlaylistSession::playLoop() {
  // Flags are tested only between passes, so a batch is read to its end even after a failure. If
  // it holds both an error and the final completion, both flags are set and the run counts as
  // failed.
  while (!all_played_ && !failed_) {
    for (const LoggedEvent& e : log_->since(seen_, schedule_->loopStep())) {
      ++seen_;
      if (e.what == NPLAYER_APP_ALL_COMPLETED) all_played_ = true;
      if (e.what == NPLAYER_APP_AD_COMPLETED || e.what == NPLAYER_APP_MAIN_COMPLETED) ++items_;
      if (isAppError(e.what)) failed_ = true;
      // Ads started before the main video are the pre-roll ones.
      if (e.what == NPLAYER_APP_STARTED) main_started_ = true;
      // The order of these tests matters: once the main video has started, pre_ad_ stays -1, so a
      // mid-roll ad with the same index cannot trigger a --skip-ad meant for a pre-roll.
      if (e.what == NPLAYER_APP_AD_STARTED && !main_started_) pre_ad_ = e.arg1;
      if (e.what == NPLAYER_APP_AD_COMPLETED || e.what == NPLAYER_APP_AD_VIEWER_SKIPPED ||
          e.what == NPLAYER_APP_STARTED)
        pre_ad_ = -1;
    }
    // Past the limit this only turns looping off. The loop itself still runs until the completion
    // or an error event arrives.
    if (options_.loop_ms > 0 && log_->sinceStartMs() >= options_.loop_ms) player_.setLooping(false);
    int position = 0;
    player_.getCurrentPosition(&position);
    skipAds(position);
    schedule_->step(position);
    progress(position);
  }
  if (log_->tty()) log_->print("\n");
}

// --skip-ad: one try each, once the pre-roll ad's own position has reached its mark.
void PlaylistSession::skipAds(int position) {
  for (size_t i = 0; i < options_.ad_skips.size(); ++i) {
    const SkipAdAction& skip = options_.ad_skips[i];
    // With a mark of 5000 ms for ad 1, nothing happens while ad 0 plays or at 4990 ms. The first
    // step at 5000 ms or later during ad 1 makes the try, and a refusal uses it up too.
    if (skip_done_[i] || skip.index != pre_ad_ || position < skip.at_ms) continue;
    skip_done_[i] = true;
    if (!player_.skipAd()) log_->print("nplayer: ad %d not skippable at %d ms\n", skip.index, position);
  }
}

// The progress line, on a terminal only.
void PlaylistSession::progress(int position) {
  int64_t now = log_->sinceStartMs();
  if (!log_->tty() || now - last_progress_ms_ < kProgressEveryMs) return;
  int duration = 0;
  player_.getDuration(&duration);
  log_->print("%s%7.2f / %.2f s  items %d  pictures %d", log_->lineStart(), std::max(position, 0) / 1000.0,
              duration / 1000.0, items_, stats_.pictures());
  last_progress_ms_ = now;
}

void PlaylistSession::summary() {
  std::vector<PresentedPicture> pictures = stats_.presented();
  int64_t first = stats_.firstPictureUs();
  int64_t gap_us = PlaybackStats::maxSwitchGapUs(pictures, schedule_->seekTimesUs());
  double wall_s = std::chrono::duration<double>(Clock::now() - t0_).count();
  std::ostringstream line;
  // Microseconds become whole milliseconds, rounded down, and -1 means no value. A start at
  // 1000000 and a first picture at 1250900 give first_picture_ms=250.
  line << "completed=" << (all_played_ && !failed_ ? 1 : 0) << " items=" << items_
       << " pictures=" << pictures.size() << " prepared_ms=" << prepared_ms_
       << " first_picture_ms=" << (first < 0 ? -1 : (first - start_us_) / 1000)
       << " switch_gap_max_ms=" << (gap_us < 0 ? -1 : gap_us / 1000)
       << " wall_s=" << wall_s;
  log_->printSummary(line.str());
}

}  // namespace

// Post-roll ads settle the answer before the source is parsed, so even a source that is no
// playlist text gets this player then.
bool wantsPlaylistPlayer(const std::string& source, const Options& options) {
  if (!options.post_ads.empty()) return true;
  ParsesList list(source);
  return list.parses() && !list.pre_ad_urls_.empty();
}

int runPlaylistSession(const Options& options, const std::string& source, Clock::time_point t0) {
  PlaylistSession session(options, t0);
  return session.run(source);
}
