#include "Session.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "NEvents.h"
#include "PlaybackRun.h"
#include "PrepareWait.h"

int Session::run(const std::string& source) {
  log_ = new EventLog(t0_, options_.porcelain, traits_.listener);
  if (!road_.open(source, log_) ||
      !waitForPrepared(*log_, &seen_, traits_.prepared, traits_.listener, &prepared_ms_)) {
    road_.release();
    return 1;
  }
  road_.prepared();
  ActionSchedule::Controls controls{[this](int to_ms) { road_.seekTo(to_ms); }, [this] { road_.pause(); },
                                    [this] { road_.start(); }, [this](bool given) { road_.setSurface(given); },
                                    [this] { return road_.mainPlaying(); }};
  schedule_ = std::make_unique<ActionSchedule>(options_, *log_, controls, road_.surface(), traits_.no_surface,
                                               traits_.plain_snapshot_lines);
  PlaybackRun playback(options_, *log_);
  // The players report the end once the last sample has played and the last picture has
  // been presented, so nothing is cut off by stopping right away.
  playback.play([this] { road_.start(); }, [this] { playLoop(); }, [this] { road_.stop(); });
  start_us_ = playback.startUs();
  summary();
  road_.release();
  playback.writeFrames(road_.frames());
  return succeeded() ? 0 : 1;
}

void Session::playLoop() {
  while (!ended_ && (!failed_ || awaiting_end_)) {
    takeEvents();
    // An error ends the run here, unless it is one the player still reports its end after.
    if (failed_ && !ended_ && !awaiting_end_) break;
    if (options_.loop_ms > 0 && log_->sinceStartMs() >= options_.loop_ms) road_.setLooping(false);
    int position = road_.position();
    road_.step(position);
    schedule_->step(position);
    progress(position);
  }
  if (log_->tty()) log_->print("\n");
}

void Session::takeEvents() {
  for (const LoggedEvent& e : log_->since(seen_, schedule_->loopStep())) {
    ++seen_;
    const NEVENT_RUN run = nplayerEventRun(e.what, traits_.listener);
    if (run == NEVENT_RUN_ENDS) ended_ = true;
    if (nplayerRunFails(run)) failed_ = true;
    if (run == NEVENT_RUN_FAILS_AT_END) awaiting_end_ = true;
    road_.heard(e);
  }
}

// The progress line, on a terminal only.
void Session::progress(int position) {
  int64_t now = log_->sinceStartMs();
  if (!log_->tty() || now - last_progress_ms_ < kProgressEveryMs) return;
  // Before the first decoded sound a position is -1: show it as the start.
  log_->print("%s%7.2f / %.2f s%s  pictures %d", log_->lineStart(), std::max(position, 0) / 1000.0,
              road_.duration() / 1000.0, road_.progressDetail().c_str(), road_.stats().pictures());
  last_progress_ms_ = now;
}

// With --surface-gone: the longest wall time from a new surface to the first picture
// presented on it (-1 when one never showed a picture).
std::string Session::surfaceKeys() {
  if (options_.surface_gones.empty()) return "";
  double worst_ms = -1;
  for (int64_t given_us : schedule_->surfaceGivenUs()) {
    const int64_t first_us = road_.frames().firstPresentedFromUs(given_us);
    if (first_us < 0) return " surface_first_picture_ms=-1";
    worst_ms = std::max(worst_ms, static_cast<double>(first_us - given_us) / 1000.0);
  }
  std::ostringstream key;
  key.precision(1);
  key << std::fixed << " surface_first_picture_ms=" << worst_ms;
  return key.str();
}

void Session::summary() {
  std::vector<PresentedPicture> pictures = road_.stats().presented();
  int64_t first = road_.stats().firstPictureUs();
  std::string measures = road_.measureKeys(pictures, *schedule_);
  double wall_s = std::chrono::duration<double>(Clock::now() - t0_).count();
  std::ostringstream line;
  line << "completed=" << (succeeded() ? 1 : 0) << road_.countKeys() << " pictures=" << pictures.size()
       << " prepared_ms=" << prepared_ms_ << " first_picture_ms=" << (first < 0 ? -1 : (first - start_us_) / 1000)
       << measures << surfaceKeys() << " renditions=" << log_->count(NPLAYER_EVENT_RENDITION_CHANGED)
       << " stall_ms=" << PlaybackStats::stallUs(pictures) / 1000 << " wall_s=" << wall_s;
  log_->printSummary(line.str());
}
