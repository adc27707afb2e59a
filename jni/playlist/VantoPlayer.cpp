#include "VantoPlayer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "AdLoudness.h"
#include "IEGL.h"
#include "MediaLibrary.h"
#include "NEvents.h"
#include "NPlayer.h"
#include "NPlayerEngine.h"
#include "NTimer.h"
#include "NTime.h"
#include "NTimerClock.h"
#include "NVideoLayout.h"
#include "ParsesList.h"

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

// The outcomes that end a synchronous prepare besides 1000: the first item cannot be opened
// or prepared, or did not prepare in time.
bool endsPrepare(int what) {
  return what == NPLAYER_APP_OPEN_FAILED || what == NPLAYER_APP_PREPARE_FAILED ||
         what == NPLAYER_APP_PREPARE_TIMEOUT;
}

bool isNetworkSource(const std::string& url) {
  return url.find("http://") != std::string::npos || url.find("HTTP://") != std::string::npos;
}

void postTick(void* arg, int what) {
  if (arg) static_cast<VantoPlayer*>(arg)->post({PlaylistMessageKind::kTick, 0, what, 0, 0, nullptr});
}

}  // namespace

VantoPlayer::VantoPlayer() : lock_(NLOCK_TYPE_RECURSIVE) {
  own_factory_ = std::make_unique<NPlayerEngineFactory>();
  init(own_factory_.get(), NTimerClock::instance());
}

VantoPlayer::VantoPlayer(IPlaylistEngineFactory* factory, IPlaylistClock* clock)
    : lock_(NLOCK_TYPE_RECURSIVE) {
  init(factory, clock);
}

void VantoPlayer::init(IPlaylistEngineFactory* factory, IPlaylistClock* clock) {
  factory_ = factory;
  clock_ = clock;
  constexpr PlaylistTimerKind kPeriodic = PlaylistTimerKind::kPeriodic;
  constexpr PlaylistTimerKind kOneShot = PlaylistTimerKind::kOneShot;
  cur_pos_update_timer_ =
      clock->makeTimer(&VantoPlayer::curPosUpdateTimer, this, kPositionPeriodUs, kPeriodic);
  preload_check_timer_ =
      clock->makeTimer(&VantoPlayer::preloadCheckTimer, this, kPreloadPeriodUs, kPeriodic);
  player_load_timer_ =
      clock->makeTimer(&VantoPlayer::playerLoadTimer, this, kBufferingPeriodUs, kPeriodic);
  player_prepared_timer_ =
      clock->makeTimer(&VantoPlayer::playerPreparedTimer, this, kMainPrepareTimeoutUs, kOneShot);
  player_prepared_ad_timer_ =
      clock->makeTimer(&VantoPlayer::playerPreparedADTimer, this, kAdPrepareTimeoutUs, kOneShot);
  network_check_timer_ =
      clock->makeTimer(&VantoPlayer::networkCheckTimer, this, kStallPeriodUs, kPeriodic);
  ad_progress_timer_ =
      clock->makeTimer(&VantoPlayer::adProgressTimer, this, kAdProgressPeriodUs, kPeriodic);
  cue_check_timer_ = clock->makeTimer(&VantoPlayer::cueCheckTimer, this, kCueCheckPeriodUs, kPeriodic);
  reaper_ = std::make_unique<EngineReaper>(
      [this](const std::shared_ptr<IPlaylistEngine>& engine) { forget(engine); });
  msg_thread_started_ = pthread_create(&msg_thread_, nullptr, &VantoPlayer::msgThread, this) == 0;
}

VantoPlayer::~VantoPlayer() {
  // Records posted before (the reset of a preceding release()) are handled first.
  endPrepareWaits(-1, true);
  post({PlaylistMessageKind::kExit, 0, 0, 0, 0, nullptr});
  if (msg_thread_started_) pthread_join(msg_thread_, nullptr);
  // Timers go first, so no tick arrives while the rest goes; then engines still in their
  // slots, before the listener and bridge they borrow.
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
  {
    std::lock_guard<std::mutex> hold(snapshot_lock_);
    snapshot_ = Snapshot();
  }
  delete app_listener_.load();
  for (NPlayerListener* old : old_listeners_) delete old;
  delete egl_;
  for (IEGL* old : old_egls_) delete old;
}

void VantoPlayer::post(const PlaylistMessage& message) { queue_.send(message); }

void VantoPlayer::waitIdle() {
  queue_.waitIdle();
  reaper_->drain();
  queue_.waitIdle();  // what the released engines sent on their way out
}

void VantoPlayer::postControl(PlaylistControl what, int arg1,
                              std::shared_ptr<const PlaylistPayload> payload, int arg2) {
  post({PlaylistMessageKind::kControl, asked_source_.load(std::memory_order_acquire),
        static_cast<int>(what), arg1, arg2, std::move(payload)});
}

void VantoPlayer::postSettings() {
  PlaylistEngineSettings settings;
  {
    NAutoLock guard(lock_);
    settings = settings_;
  }
  postControl(PlaylistControl::kSettings, 0, std::make_shared<const PlaylistPayload>(settings));
}

void VantoPlayer::curPosUpdateTimer(void* arg) { postTick(arg, NPLAYER_TICK_POSITION); }
void VantoPlayer::preloadCheckTimer(void* arg) { postTick(arg, NPLAYER_TICK_PRELOAD); }
void VantoPlayer::playerLoadTimer(void* arg) { postTick(arg, NPLAYER_TICK_BUFFERING); }
void VantoPlayer::playerPreparedTimer(void* arg) {
  postTick(arg, NPLAYER_TICK_MAIN_PREPARE_TIMEOUT);
}
void VantoPlayer::playerPreparedADTimer(void* arg) {
  postTick(arg, NPLAYER_TICK_AD_PREPARE_TIMEOUT);
}
void VantoPlayer::networkCheckTimer(void* arg) { postTick(arg, NPLAYER_TICK_STALL); }
void VantoPlayer::adProgressTimer(void* arg) { postTick(arg, NPLAYER_TICK_AD_PROGRESS); }

bool VantoPlayer::current() const {
  return handled_source_.load(std::memory_order_acquire) ==
         asked_source_.load(std::memory_order_acquire);
}

void VantoPlayer::notify(int what, int arg1, int arg2) {
  // A record the event thread was handling when the app reset the player (or gave it a new
  // source) may still be in hand; what it would report belongs to the source that is gone.
  bool event_thread = msg_thread_started_ && pthread_equal(pthread_self(), msg_thread_);
  if (event_thread && !current()) return;
  // An app that reads the player as it hears an event (the duration at 1000) reads what the
  // event tells of.
  if (event_thread) publish();
  if (event_thread && ad_tracking_) {
    // What the advertisers hear of the ad told of is its break's.
    if (what == NPLAYER_APP_BREAK_STARTED || what == NPLAYER_APP_AD_STARTED || what == NPLAYER_APP_AD_SKIPPED)
      trackAdBreak();
    AdProgress::Events before;
    ad_tracking_->event(what, arg1, arg2, &before);
    for (const AdProgress::Event& e : before) tell(e.what, e.arg1, e.arg2);
  }
  tell(what, arg1, arg2);
  // After the telling, so that the app's listener has the outcome in hand when a
  // synchronous prepare returns.
  if (what == NPLAYER_APP_PREPARED)
    endPrepareWaits(0);
  else if (endsPrepare(what))
    endPrepareWaits(-1);
}

void VantoPlayer::endPrepareWaits(int result, bool all) {
  std::vector<std::shared_ptr<PlaylistWait>> ended;
  {
    NAutoLock guard(lock_);
    for (size_t i = 0; i < prepare_waits_.size();) {
      // Counts wrap: a wait is later than the prepare taken up when its count is ahead.
      const unsigned ahead = prepare_waits_[i].first - prepare_taken_;
      if (!all && ahead != 0 && ahead < (1u << 31)) {
        ++i;  // asked after the prepare this outcome is of
        continue;
      }
      ended.push_back(prepare_waits_[i].second);
      prepare_waits_.erase(prepare_waits_.begin() + static_cast<long>(i));
    }
  }
  for (const std::shared_ptr<PlaylistWait>& wait : ended) wait->finish(result);
}

void VantoPlayer::tell(int what, int arg1, int arg2) {
  NPlayerListener* listener = app_listener_.load(std::memory_order_acquire);
  if (listener) listener->notify(what, arg1, arg2);
}

int VantoPlayer::setListener(NPlayerListener* listener) {
  NAutoLock guard(lock_);
  NPlayerListener* old = app_listener_.exchange(listener, std::memory_order_acq_rel);
  // The event thread may be inside the old one's notify().
  if (old && old != listener) old_listeners_.push_back(old);
  return 0;
}

int VantoPlayer::setEGL(IEGL* egl) {
  {
    NAutoLock guard(lock_);
    if (egl_ && egl_ != egl) old_egls_.push_back(egl_);
    egl_ = egl;
  }
  retireUnusedEGLs();
  return 0;
}

void VantoPlayer::retireUnusedEGLs() {
  std::vector<IEGL*> in_use;
  {
    std::lock_guard<std::mutex> guard(live_engines_lock_);
    for (const LiveEngine& live : live_engines_) in_use.push_back(live.egl);
  }
  std::vector<IEGL*> unused;
  {
    NAutoLock guard(lock_);
    for (size_t i = 0; i < old_egls_.size();) {
      if (std::find(in_use.begin(), in_use.end(), old_egls_[i]) != in_use.end()) {
        ++i;
        continue;
      }
      unused.push_back(old_egls_[i]);
      old_egls_.erase(old_egls_.begin() + static_cast<long>(i));
    }
  }
  for (IEGL* old : unused) delete old;
}

void VantoPlayer::setObserver(NPlaybackObserver* observer) {
  {
    NAutoLock guard(lock_);
    settings_.observer = observer;
  }
  postSettings();
}

int VantoPlayer::setHttpUserAgent(const char* user_agent) {
  if (!user_agent) return 0;
  size_t length = strlen(user_agent);
  // The media library takes the copy over and frees the one it replaces.
  char* copy = static_cast<char*>(malloc(length + 1));
  if (!copy) return -1;
  memcpy(copy, user_agent, length + 1);
  return set_user_agent(copy) == 0 ? 0 : -1;  // a refused copy is freed by the library
}

int VantoPlayer::setTrustedCertificates(const char* pem_path) {
  {
    NAutoLock guard(lock_);
    settings_.trusted_certificates = pem_path ? pem_path : "";
  }
  postSettings();
  return 0;
}

// ---- Data source ----

bool VantoPlayer::parseSource(const char* url, PlaylistSource* out) {
  if (!url || url[0] == '\0') return false;
  ParsesList parser{std::string(url)};
  if (parser.parses()) {
    if (parser.text_.empty()) return false;
    out->main_url = parser.text_;
    size_t n = std::min({parser.pre_ad_urls_.size(), parser.pre_ad_durations_.size(),
                         PlaylistTimeline::kMaxAds});
    for (size_t i = 0; i < n; ++i) {
      TimelineAd ad;
      // Each ad entry opens as a one-entry playlist text, under the entries' own whitelist.
      ad.url = ParsesList::entrySource(parser.pre_ad_urls_[i]);
      ad.duration_s = parser.pre_ad_durations_[i];
      if (i < parser.pre_ad_skip_ms_.size()) ad.skip_ms = parser.pre_ad_skip_ms_[i];
      out->pre_ads.push_back(ad);
    }
    out->mid_breaks = PlaylistTimeline::midRolls(parser);
    for (TimelineBreak& b : out->mid_breaks)
      for (TimelineAd& ad : b.ads) ad.url = ParsesList::entrySource(ad.url);
  } else {
    out->main_url = url;
  }
  out->network = isNetworkSource(out->main_url);
  return true;
}

unsigned VantoPlayer::beginSource(const Snapshot& shown) {
  unsigned serial = asked_source_.fetch_add(1, std::memory_order_acq_rel) + 1;
  std::lock_guard<std::mutex> hold(snapshot_lock_);
  snapshot_ = shown;
  return serial;
}

int VantoPlayer::setDataSource(const char* url) {
  clean_cache();
  PlaylistSource source;
  bool ok = parseSource(url, &source);
  Snapshot shown;
  if (ok) {
    shown.phase = source.pre_ads.empty() ? PlaylistPhase::kMain : PlaylistPhase::kPreRoll;
    for (const TimelineAd& ad : source.pre_ads) shown.ad_seconds += ad.duration_s;
  }
  {
    NAutoLock guard(lock_);
    // Like a reset: the earlier source's post-roll ads do not follow this one.
    if (source_set_) post_ad_urls_.clear();
    source_set_ = ok;
    source.post_urls = post_ad_urls_;
    source.mid_rolls = mid_rolls_enabled_;
    if (!mid_rolls_enabled_) source.mid_breaks.clear();
    source.ad_tag = ad_tag_;
    source.ad_max_kbps = ad_max_kbps_;
    source.serial = beginSource(shown);
  }
  endPrepareWaits(-1, true);  // a prepare of the source this one replaces has no outcome now
  if (!ok) {
    postControl(PlaylistControl::kReset);
    tell(NPLAYER_APP_OPEN_FAILED, 0, 0);  // this call's own answer, whichever thread makes it
    return -1;
  }
  postControl(PlaylistControl::kSource, 0, std::make_shared<const PlaylistPayload>(std::move(source)));
  return 0;
}

int VantoPlayer::addPostADUrl(const char* url) {
  if (!url || url[0] == '\0') return -1;
  {
    NAutoLock guard(lock_);
    if (post_ad_urls_.size() >= PlaylistTimeline::kMaxAds) return -1;
    post_ad_urls_.push_back(url);
  }
  postControl(PlaylistControl::kPostAdAdded, 0, std::make_shared<const PlaylistPayload>(std::string(url)));
  return 0;
}

int VantoPlayer::setAdLoudness(float lufs) {
  if (!AdLoudness::validTarget(lufs)) return -1;
  NAutoLock guard(lock_);
  ad_loudness_lufs_ = lufs;
  return 0;
}

int VantoPlayer::setAdSkipOffset(int ms) {
  NAutoLock guard(lock_);
  ad_skip_offset_ms_ = ms > 0 ? ms : 0;
  return 0;
}

bool VantoPlayer::skipAd() {
  unsigned serial = 0;
  {
    std::lock_guard<std::mutex> hold(snapshot_lock_);
    serial = snapshot_.skippable_ad;
    // Taken: a second call before the event thread has skipped finds nothing to skip.
    snapshot_.skippable_ad = 0;
  }
  if (serial == 0) return false;
  postControl(PlaylistControl::kSkipAd, static_cast<int>(serial));
  return true;
}

// ---- Control operations: posted ----

int VantoPlayer::prepareAsync() {
  unsigned count = 0;
  {
    NAutoLock guard(lock_);
    count = ++prepares_asked_;
  }
  postControl(PlaylistControl::kPrepare, 0, nullptr, static_cast<int>(count));
  return 0;
}

std::shared_ptr<PlaylistWait> VantoPlayer::beginPrepare() {
  auto wait = std::make_shared<PlaylistWait>();
  unsigned count = 0;
  {
    NAutoLock guard(lock_);
    count = ++prepares_asked_;
    prepare_waits_.emplace_back(count, wait);
  }
  postControl(PlaylistControl::kPrepare, 0, nullptr, static_cast<int>(count));
  return wait;
}

int VantoPlayer::prepare() {
  // The event thread tells the outcome: it cannot wait for itself.
  if (msg_thread_started_ && pthread_equal(pthread_self(), msg_thread_)) return prepareAsync();
  int result = -1;
  if (!beginPrepare()->waitFor(std::chrono::milliseconds(kPrepareWaitMs), &result)) return -1;
  return result;
}

// Whether a start (from prepared, paused or the end) or a resume of the main video is what
// the call finds; anything else is refused or plays an ad, and isPlaying() stays false.
unsigned VantoPlayer::askPlay(bool playing) {
  std::lock_guard<std::mutex> hold(snapshot_lock_);
  Pending& pending = snapshot_.pending;
  if (playing) {
    const int state = snapshot_.main ? snapshot_.state : NPLAYER_STATE_IDLE;
    playing = isPrepared(state) && state != NPLAYER_STATE_STOPPED;
  }
  pending.playing = playing;
  return ++pending.play_asked;
}

void VantoPlayer::donePending(unsigned Pending::*done, unsigned count) {
  std::lock_guard<std::mutex> hold(snapshot_lock_);
  if (current()) snapshot_.pending.*done = count;
}

int VantoPlayer::start() {
  postControl(PlaylistControl::kStart, 0, nullptr, static_cast<int>(askPlay(true)));
  return 0;
}

int VantoPlayer::pause() {
  postControl(PlaylistControl::kPause, 0, nullptr, static_cast<int>(askPlay(false)));
  return 0;
}

int VantoPlayer::stop() {
  bool stops = false;
  {
    std::lock_guard<std::mutex> hold(snapshot_lock_);
    stops = snapshot_.main && isPrepared(snapshot_.state);
  }
  postControl(PlaylistControl::kStop, 0, nullptr, static_cast<int>(askPlay(false)));
  return stops ? 1 : 0;
}

void VantoPlayer::seekTo(int ms) {
  unsigned count = 0;
  {
    std::lock_guard<std::mutex> hold(snapshot_lock_);
    // As the engine takes it: before the start is the start, and the position never
    // reads past the end.
    int target = std::max(ms, 0);
    const int duration = snapshot_.addressed ? snapshot_.duration_ms : 0;
    if (duration > 0) target = std::min(target, duration);
    snapshot_.pending.seek_ms = target;
    count = ++snapshot_.pending.seek_asked;
  }
  postControl(PlaylistControl::kSeek, ms, nullptr, static_cast<int>(count));
}

int VantoPlayer::reset() {
  unsigned serial = 0;
  {
    NAutoLock guard(lock_);
    post_ad_urls_.clear();
    source_set_ = false;
    serial = beginSource(Snapshot());
    // As Android's player: the playback settings go with the source. How the player is
    // set up (display, certificates, ads) stays, as the app's surface does.
    settings_.looping = false;
    settings_.speed = 1.0f;
    settings_.volume_left = settings_.volume_right = 1.0f;
  }
  endPrepareWaits(-1, true);
  postControl(PlaylistControl::kReset);
  postSettings();
  // The engines go on the event thread; the old source is heard and shown until then.
  if (msg_thread_started_ && !pthread_equal(pthread_self(), msg_thread_)) {
    std::unique_lock<std::mutex> hold(handled_lock_);
    handled_changed_.wait_for(hold, std::chrono::milliseconds(kResetWaitMs), [&] {
      return handled_source_.load(std::memory_order_acquire) - serial < (1u << 31);
    });
  }
  return 0;
}

int VantoPlayer::release() {
  // Blocking network reads of this player's engines give up at once, so that the reset
  // behind this request is not held up by them. Other players' engines read on.
  interruptEngines();
  return reset();
}

void VantoPlayer::interruptEngines() {
  std::lock_guard<std::mutex> guard(live_engines_lock_);
  for (const LiveEngine& live : live_engines_) live.engine->abort();
}

int VantoPlayer::changeVideoSize(int width, int height) {
  {
    NAutoLock guard(lock_);
    settings_.surface_width = width;
    settings_.surface_height = height;
  }
  postSettings();
  return 0;
}

int VantoPlayer::setVideoOrientation(int orientation) {
  {
    NAutoLock guard(lock_);
    settings_.video_orientation = orientation;
  }
  postSettings();
  return 0;
}

int VantoPlayer::setVolume(float left, float right) {
  {
    NAutoLock guard(lock_);
    settings_.volume_left = left;
    settings_.volume_right = right;
  }
  postSettings();
  return 0;
}

int VantoPlayer::setMaxVideoBitrate(int kbps) {
  {
    NAutoLock guard(lock_);
    settings_.max_video_kbps = kbps > 0 ? kbps : 0;
  }
  postSettings();
  return 0;
}

int VantoPlayer::setLooping(bool looping) {
  {
    NAutoLock guard(lock_);
    settings_.looping = looping;
  }
  postSettings();
  return 0;
}

bool VantoPlayer::isLooping() {
  NAutoLock guard(lock_);
  return settings_.looping;
}

int VantoPlayer::setPlaybackSpeed(float speed) {
  if (!NPlayer::isPlayableSpeed(speed)) return -1;
  {
    NAutoLock guard(lock_);
    settings_.speed = speed;
  }
  postSettings();
  return 0;
}

float VantoPlayer::getPlaybackSpeed() {
  NAutoLock guard(lock_);
  return settings_.speed;
}

int VantoPlayer::setVideoScalingMode(int mode) {
  if (!isScalingMode(mode)) return -1;
  {
    NAutoLock guard(lock_);
    settings_.video_scaling_mode = mode;
  }
  postSettings();
  return 0;
}

int VantoPlayer::setVideoSurface(void*, void* surface) {
  postControl(PlaylistControl::kSurface, surface != nullptr ? 1 : 0);
  return 0;
}
int VantoPlayer::resume() { return 0; }
int VantoPlayer::suspend() { return 0; }

// ---- Getters: the published snapshot only, with the calls posted and not yet carried out
// masked; no engine is called on the app's threads. ----

namespace {

template <class Snapshot, class Mutex>
Snapshot copyOf(Mutex& mutex, const Snapshot& snapshot) {
  std::lock_guard<Mutex> hold(mutex);
  return snapshot;
}

// Longest run of the published position past its reading (ms): the event thread reads it
// anew at least every position tick (200 ms) while the main video plays, every ad progress
// tick (100 ms) while an ad does; a stalled engine's position is not run on much beyond it.
constexpr int64_t kMaxPositionRunMs = 250;

}  // namespace

int VantoPlayer::positionNow(const Snapshot& s, int64_t now_us) {
  if (!s.addressed) return 0;  // idle: 0, as Android's player
  const bool runs = s.state == NPLAYER_STATE_STARTED && !s.seeking && s.pending.play_asked == s.pending.play_done;
  if (!runs || now_us <= s.position_at_us) return s.position_ms;
  const int64_t run_ms = std::min((now_us - s.position_at_us) / kUsPerMs, kMaxPositionRunMs);
  int64_t position = s.position_ms + static_cast<int64_t>(static_cast<double>(run_ms) * s.speed);
  if (s.duration_ms > 0) position = std::min<int64_t>(position, s.duration_ms);
  return static_cast<int>(position);
}

bool VantoPlayer::isPlaying() {
  Snapshot s = copyOf(snapshot_lock_, snapshot_);
  if (s.pending.play_asked != s.pending.play_done) return s.main && s.pending.playing;
  return s.main && s.state == NPLAYER_STATE_STARTED;
}

bool VantoPlayer::isPause() {
  Snapshot s = copyOf(snapshot_lock_, snapshot_);
  return s.addressed && s.state == NPLAYER_STATE_PAUSED;
}

bool VantoPlayer::isSeeking() {
  Snapshot s = copyOf(snapshot_lock_, snapshot_);
  return s.main && (s.seeking || s.pending.seek_asked != s.pending.seek_done);
}

int VantoPlayer::duration() { return copyOf(snapshot_lock_, snapshot_).duration_ms; }

int VantoPlayer::getDuration(int* ms) {
  *ms = duration();
  return 0;
}

int VantoPlayer::getBufferredPosition(int* ms) {
  *ms = copyOf(snapshot_lock_, snapshot_).buffered_ms;
  return 0;
}

int VantoPlayer::currentPosition() {
  Snapshot s = copyOf(snapshot_lock_, snapshot_);
  if (s.pending.seek_asked != s.pending.seek_done) return s.pending.seek_ms;
  return positionNow(s, clock_->nowUs());
}

int VantoPlayer::getCurrentPosition(int* ms) {
  *ms = currentPosition();
  return 0;
}

int VantoPlayer::getVideoWidth(int* width) {
  Snapshot s = copyOf(snapshot_lock_, snapshot_);
  if (s.addressed) *width = s.width;
  return 0;
}

int VantoPlayer::getVideoHeight(int* height) {
  Snapshot s = copyOf(snapshot_lock_, snapshot_);
  if (s.addressed) *height = s.height;
  return 0;
}

int VantoPlayer::overplusAdTimes() { return copyOf(snapshot_lock_, snapshot_).ad_seconds; }

int VantoPlayer::phase() { return static_cast<int>(copyOf(snapshot_lock_, snapshot_).phase); }
