// The event loop's life: construction with its timers and reaper, the event thread, and
// the timers' callbacks, which only post.
#include "PlaylistLoop.h"

#include "NEvents.h"
#include "NThread.h"
#include "NTimer.h"

namespace {

// Timer periods.
constexpr unsigned int kPositionPeriodUs = 200000;
constexpr unsigned int kPreloadPeriodUs = 1000000;
constexpr unsigned int kBufferingPeriodUs = 200000;
constexpr unsigned int kMainPrepareTimeoutUs = 10000000;
constexpr unsigned int kAdPrepareTimeoutUs = 5000000;
constexpr unsigned int kStallPeriodUs = PlaylistDecisions::kStallTickUs;
// How often an ad's heard position is read for its milestones and skip offset: each lands
// within this of being heard, well inside the quarter second ad trackers report to.
constexpr unsigned int kAdProgressPeriodUs = 100000;
// How often a cue ahead is looked at: the shortest period the timer thread keeps (two of
// its ticks), so a mid-roll ad is built in time and a main video without pictures meets its
// cue late by no more.
constexpr unsigned int kCueCheckPeriodUs = NTimer::kMinPeriodUs + NTimer::kTickUs;

// A period the timer thread refuses would leave its timer silent.
static_assert(NTimer::isUsablePeriod(kPositionPeriodUs) && NTimer::isUsablePeriod(kPreloadPeriodUs) &&
                  NTimer::isUsablePeriod(kBufferingPeriodUs) &&
                  NTimer::isUsablePeriod(kMainPrepareTimeoutUs) &&
                  NTimer::isUsablePeriod(kAdPrepareTimeoutUs) && NTimer::isUsablePeriod(kStallPeriodUs) &&
                  NTimer::isUsablePeriod(kAdProgressPeriodUs) && NTimer::isUsablePeriod(kCueCheckPeriodUs),
              "every timer period must be one NTimer keeps");

void postTick(void* arg, int what) {
  if (arg) static_cast<PlaylistLoop*>(arg)->post({PlaylistMessageKind::kTick, 0, what, 0, 0, nullptr});
}

}  // namespace

PlaylistLoop::PlaylistLoop(PlaylistShared* shared, IPlaylistEngineFactory* factory, IPlaylistClock* clock)
    : shared_(shared), factory_(factory), clock_(clock) {
  constexpr PlaylistTimerKind kPeriodic = PlaylistTimerKind::kPeriodic;
  constexpr PlaylistTimerKind kOneShot = PlaylistTimerKind::kOneShot;
  cur_pos_update_timer_ =
      clock->makeTimer(&PlaylistLoop::curPosUpdateTimer, this, kPositionPeriodUs, kPeriodic);
  preload_check_timer_ =
      clock->makeTimer(&PlaylistLoop::preloadCheckTimer, this, kPreloadPeriodUs, kPeriodic);
  player_load_timer_ =
      clock->makeTimer(&PlaylistLoop::playerLoadTimer, this, kBufferingPeriodUs, kPeriodic);
  player_prepared_timer_ =
      clock->makeTimer(&PlaylistLoop::playerPreparedTimer, this, kMainPrepareTimeoutUs, kOneShot);
  player_prepared_ad_timer_ =
      clock->makeTimer(&PlaylistLoop::playerPreparedADTimer, this, kAdPrepareTimeoutUs, kOneShot);
  network_check_timer_ =
      clock->makeTimer(&PlaylistLoop::networkCheckTimer, this, kStallPeriodUs, kPeriodic);
  ad_progress_timer_ =
      clock->makeTimer(&PlaylistLoop::adProgressTimer, this, kAdProgressPeriodUs, kPeriodic);
  cue_check_timer_ = clock->makeTimer(&PlaylistLoop::cueCheckTimer, this, kCueCheckPeriodUs, kPeriodic);
  reaper_ = std::make_unique<EngineReaper>(
      [this](const std::shared_ptr<IPlaylistEngine>& engine) { forget(engine); });
  msg_thread_started_ = pthread_create(&msg_thread_, nullptr, &PlaylistLoop::msgThread, this) == 0;
}

PlaylistLoop::~PlaylistLoop() { shutDown(); }

void PlaylistLoop::shutDown() {
  if (!reaper_) return;  // stopped already
  // Records posted before (the reset of a preceding release()) are handled first; the app's
  // listener may still call the player meanwhile, whose loop stands until this returns.
  post({PlaylistMessageKind::kExit, 0, 0, 0, 0, nullptr});
  if (msg_thread_started_) pthread_join(msg_thread_, nullptr);
  msg_thread_started_ = false;
  // Timers go first, so no tick arrives while the rest goes; then engines still in their
  // slots, before the listener and bridge they borrow (the shared state's, which outlives
  // the loop).
  preload_check_timer_.reset();
  player_load_timer_.reset();
  player_prepared_timer_.reset();
  network_check_timer_.reset();
  cur_pos_update_timer_.reset();
  player_prepared_ad_timer_.reset();
  ad_progress_timer_.reset();
  cue_check_timer_.reset();
  releaseAll();
  reaper_.reset();  // engines of the last switches, before the bridges they borrow go
}

void* PlaylistLoop::msgThread(void* arg) {
  NThread::nameCurrent("playlist events");
  PlaylistLoop* loop = static_cast<PlaylistLoop*>(arg);
  for (;;) {
    PlaylistMessage m = loop->queue_.recv();
    if (m.kind == PlaylistMessageKind::kExit) break;
    loop->handle(m);
    loop->publish();
  }
  return nullptr;
}

void PlaylistLoop::curPosUpdateTimer(void* arg) { postTick(arg, NPLAYER_TICK_POSITION); }

void PlaylistLoop::preloadCheckTimer(void* arg) { postTick(arg, NPLAYER_TICK_PRELOAD); }

void PlaylistLoop::playerLoadTimer(void* arg) { postTick(arg, NPLAYER_TICK_BUFFERING); }

void PlaylistLoop::playerPreparedTimer(void* arg) {
  postTick(arg, NPLAYER_TICK_MAIN_PREPARE_TIMEOUT);
}

void PlaylistLoop::playerPreparedADTimer(void* arg) {
  postTick(arg, NPLAYER_TICK_AD_PREPARE_TIMEOUT);
}

void PlaylistLoop::networkCheckTimer(void* arg) { postTick(arg, NPLAYER_TICK_STALL); }

void PlaylistLoop::adProgressTimer(void* arg) { postTick(arg, NPLAYER_TICK_AD_PROGRESS); }

void PlaylistLoop::cueCheckTimer(void* arg) {
  if (arg) static_cast<PlaylistLoop*>(arg)->post({PlaylistMessageKind::kTick, 0, NPLAYER_TICK_CUE, 0, 0, nullptr});
}

void PlaylistLoop::AnswerSink::answer(const AdBreakAnswer& answer) {
  PlaylistMessage m{PlaylistMessageKind::kControl, 0, static_cast<int>(PlaylistControl::kAdsAnswered), 0, 0, nullptr};
  m.payload = std::make_shared<const PlaylistPayload>(answer);
  owner_->post(m);
}
