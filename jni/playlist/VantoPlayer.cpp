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
#include "NTime.h"
#include "NTimerClock.h"
#include "NVideoLayout.h"
#include "ParsesList.h"

namespace {

bool isNetworkSource(const std::string& url) {
  return url.find("http://") != std::string::npos || url.find("HTTP://") != std::string::npos;
}

}  // namespace

VantoPlayer::VantoPlayer()
    : own_factory_(std::make_unique<NPlayerEngineFactory>()),
      shared_(std::make_unique<PlaylistShared>()),
      loop_(std::make_unique<PlaylistLoop>(shared_.get(), own_factory_.get(), NTimerClock::instance())) {}

VantoPlayer::VantoPlayer(IPlaylistEngineFactory* factory, IPlaylistClock* clock)
    : shared_(std::make_unique<PlaylistShared>()),
      loop_(std::make_unique<PlaylistLoop>(shared_.get(), factory, clock)) {}

VantoPlayer::~VantoPlayer() {
  shared_->endPrepareWaits(-1, true);
  // The loop handles what was posted before (the reset of a preceding release()), ends its
  // thread and releases its engines, before the listener and bridges they borrow go with
  // the shared state. It stands meanwhile: the app's listener may call the player from the
  // event thread until then.
  loop_->shutDown();
}

void VantoPlayer::waitIdle() { loop_->waitIdle(); }

void VantoPlayer::notify(int what, int arg1, int arg2) { shared_->tell(what, arg1, arg2); }

void VantoPlayer::postControl(PlaylistControl what, int arg1,
                              std::shared_ptr<const PlaylistPayload> payload, int arg2) {
  loop_->post({PlaylistMessageKind::kControl, shared_->asked_source_.load(std::memory_order_acquire),
        static_cast<int>(what), arg1, arg2, std::move(payload)});
}

void VantoPlayer::postSettings() {
  PlaylistEngineSettings settings;
  {
    NAutoLock guard(shared_->lock_);
    settings = shared_->settings_;
  }
  postControl(PlaylistControl::kSettings, 0, std::make_shared<const PlaylistPayload>(settings));
}

int VantoPlayer::setListener(NPlayerListener* listener) {
  NAutoLock guard(shared_->lock_);
  NPlayerListener* old = shared_->app_listener_.exchange(listener, std::memory_order_acq_rel);
  // The event thread may be inside the old one's notify().
  if (old && old != listener) shared_->old_listeners_.push_back(old);
  return 0;
}

int VantoPlayer::setEGL(IEGL* egl) {
  {
    NAutoLock guard(shared_->lock_);
    if (shared_->egl_ && shared_->egl_ != egl) shared_->old_egls_.push_back(shared_->egl_);
    shared_->egl_ = egl;
  }
  shared_->retireUnusedEGLs();
  return 0;
}

void VantoPlayer::setObserver(NPlaybackObserver* observer) {
  {
    NAutoLock guard(shared_->lock_);
    shared_->settings_.observer = observer;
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
    NAutoLock guard(shared_->lock_);
    shared_->settings_.trusted_certificates = pem_path ? pem_path : "";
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

unsigned VantoPlayer::beginSource(const PlaylistSnapshot& shown) {
  unsigned serial = shared_->asked_source_.fetch_add(1, std::memory_order_acq_rel) + 1;
  std::lock_guard<std::mutex> hold(shared_->snapshot_lock_);
  shared_->snapshot_ = shown;
  return serial;
}

int VantoPlayer::setDataSource(const char* url) {
  clean_cache();
  PlaylistSource source;
  bool ok = parseSource(url, &source);
  PlaylistSnapshot shown;
  if (ok) {
    shown.phase = source.pre_ads.empty() ? PlaylistPhase::kMain : PlaylistPhase::kPreRoll;
    for (const TimelineAd& ad : source.pre_ads) shown.ad_seconds += ad.duration_s;
  }
  {
    NAutoLock guard(shared_->lock_);
    // Like a reset: the earlier source's post-roll ads do not follow this one.
    if (shared_->source_set_) shared_->post_ad_urls_.clear();
    shared_->source_set_ = ok;
    source.post_urls = shared_->post_ad_urls_;
    source.mid_rolls = shared_->mid_rolls_enabled_;
    if (!shared_->mid_rolls_enabled_) source.mid_breaks.clear();
    source.ad_tag = shared_->ad_tag_;
    source.ad_max_kbps = shared_->ad_max_kbps_;
    source.serial = beginSource(shown);
  }
  shared_->endPrepareWaits(-1, true);  // a prepare of the source this one replaces has no outcome now
  if (!ok) {
    postControl(PlaylistControl::kReset);
    shared_->tell(NPLAYER_APP_OPEN_FAILED, 0, 0);  // this call's own answer, whichever thread makes it
    return -1;
  }
  postControl(PlaylistControl::kSource, 0, std::make_shared<const PlaylistPayload>(std::move(source)));
  return 0;
}

int VantoPlayer::addPostADUrl(const char* url) {
  if (!url || url[0] == '\0') return -1;
  {
    NAutoLock guard(shared_->lock_);
    if (shared_->post_ad_urls_.size() >= PlaylistTimeline::kMaxAds) return -1;
    shared_->post_ad_urls_.push_back(url);
  }
  postControl(PlaylistControl::kPostAdAdded, 0, std::make_shared<const PlaylistPayload>(std::string(url)));
  return 0;
}

int VantoPlayer::setAdLoudness(float lufs) {
  if (!AdLoudness::validTarget(lufs)) return -1;
  NAutoLock guard(shared_->lock_);
  shared_->ad_loudness_lufs_ = lufs;
  return 0;
}

int VantoPlayer::setAdSkipOffset(int ms) {
  NAutoLock guard(shared_->lock_);
  shared_->ad_skip_offset_ms_ = ms > 0 ? ms : 0;
  return 0;
}

bool VantoPlayer::skipAd() {
  unsigned serial = 0;
  {
    std::lock_guard<std::mutex> hold(shared_->snapshot_lock_);
    serial = shared_->snapshot_.skippable_ad;
    // Taken: a second call before the event thread has skipped finds nothing to skip.
    shared_->snapshot_.skippable_ad = 0;
  }
  if (serial == 0) return false;
  postControl(PlaylistControl::kSkipAd, static_cast<int>(serial));
  return true;
}

// ---- Control operations: posted ----

int VantoPlayer::prepareAsync() {
  unsigned count = 0;
  {
    NAutoLock guard(shared_->lock_);
    count = ++shared_->prepares_asked_;
  }
  postControl(PlaylistControl::kPrepare, 0, nullptr, static_cast<int>(count));
  return 0;
}

std::shared_ptr<PlaylistWait> VantoPlayer::beginPrepare() {
  auto wait = std::make_shared<PlaylistWait>();
  unsigned count = 0;
  {
    NAutoLock guard(shared_->lock_);
    count = ++shared_->prepares_asked_;
    shared_->prepare_waits_.emplace_back(count, wait);
  }
  postControl(PlaylistControl::kPrepare, 0, nullptr, static_cast<int>(count));
  return wait;
}

int VantoPlayer::prepare() {
  // The event thread tells the outcome: it cannot wait for itself.
  if (loop_->onEventThread()) return prepareAsync();
  int result = -1;
  if (!beginPrepare()->waitFor(std::chrono::milliseconds(kPrepareWaitMs), &result)) return -1;
  return result;
}

// Whether a start (from prepared, paused or the end) or a resume of the main video is what
// the call finds; anything else is refused or plays an ad, and isPlaying() stays false.
unsigned VantoPlayer::askPlay(bool playing) {
  std::lock_guard<std::mutex> hold(shared_->snapshot_lock_);
  PlaylistPending& pending = shared_->snapshot_.pending;
  if (playing) {
    const int state = shared_->snapshot_.main ? shared_->snapshot_.state : NPLAYER_STATE_IDLE;
    playing = isPrepared(state) && state != NPLAYER_STATE_STOPPED;
  }
  pending.playing = playing;
  return ++pending.play_asked;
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
    std::lock_guard<std::mutex> hold(shared_->snapshot_lock_);
    stops = shared_->snapshot_.main && isPrepared(shared_->snapshot_.state);
  }
  postControl(PlaylistControl::kStop, 0, nullptr, static_cast<int>(askPlay(false)));
  return stops ? 1 : 0;
}

void VantoPlayer::seekTo(int ms) {
  unsigned count = 0;
  {
    std::lock_guard<std::mutex> hold(shared_->snapshot_lock_);
    // As the engine takes it: before the start is the start, and the position never
    // reads past the end.
    int target = std::max(ms, 0);
    const int duration = shared_->snapshot_.addressed ? shared_->snapshot_.duration_ms : 0;
    if (duration > 0) target = std::min(target, duration);
    shared_->snapshot_.pending.seek_ms = target;
    count = ++shared_->snapshot_.pending.seek_asked;
  }
  postControl(PlaylistControl::kSeek, ms, nullptr, static_cast<int>(count));
}

int VantoPlayer::reset() {
  unsigned serial = 0;
  {
    NAutoLock guard(shared_->lock_);
    shared_->post_ad_urls_.clear();
    shared_->source_set_ = false;
    serial = beginSource(PlaylistSnapshot());
    // As Android's player: the playback settings go with the source. How the player is
    // set up (display, certificates, ads) stays, as the app's surface does.
    shared_->settings_.looping = false;
    shared_->settings_.speed = 1.0f;
    shared_->settings_.volume_left = shared_->settings_.volume_right = 1.0f;
  }
  shared_->endPrepareWaits(-1, true);
  postControl(PlaylistControl::kReset);
  postSettings();
  // The engines go on the event thread; the old source is heard and shown until then.
  if (loop_->running() && !loop_->onEventThread()) {
    std::unique_lock<std::mutex> hold(shared_->handled_lock_);
    shared_->handled_changed_.wait_for(hold, std::chrono::milliseconds(kResetWaitMs), [&] {
      return shared_->handled_source_.load(std::memory_order_acquire) - serial < (1u << 31);
    });
  }
  return 0;
}

int VantoPlayer::release() {
  // Blocking network reads of this player's engines give up at once, so that the reset
  // behind this request is not held up by them. Other players' engines read on.
  shared_->interruptEngines();
  return reset();
}

int VantoPlayer::changeVideoSize(int width, int height) {
  {
    NAutoLock guard(shared_->lock_);
    shared_->settings_.surface_width = width;
    shared_->settings_.surface_height = height;
  }
  postSettings();
  return 0;
}

int VantoPlayer::setVideoOrientation(int orientation) {
  {
    NAutoLock guard(shared_->lock_);
    shared_->settings_.video_orientation = orientation;
  }
  postSettings();
  return 0;
}

int VantoPlayer::setVolume(float left, float right) {
  {
    NAutoLock guard(shared_->lock_);
    shared_->settings_.volume_left = left;
    shared_->settings_.volume_right = right;
  }
  postSettings();
  return 0;
}

int VantoPlayer::setMaxVideoBitrate(int kbps) {
  {
    NAutoLock guard(shared_->lock_);
    shared_->settings_.max_video_kbps = kbps > 0 ? kbps : 0;
  }
  postSettings();
  return 0;
}

int VantoPlayer::setLooping(bool looping) {
  {
    NAutoLock guard(shared_->lock_);
    shared_->settings_.looping = looping;
  }
  postSettings();
  return 0;
}

bool VantoPlayer::isLooping() {
  NAutoLock guard(shared_->lock_);
  return shared_->settings_.looping;
}

int VantoPlayer::setPlaybackSpeed(float speed) {
  if (!NPlayer::isPlayableSpeed(speed)) return -1;
  {
    NAutoLock guard(shared_->lock_);
    shared_->settings_.speed = speed;
  }
  postSettings();
  return 0;
}

float VantoPlayer::getPlaybackSpeed() {
  NAutoLock guard(shared_->lock_);
  return shared_->settings_.speed;
}

int VantoPlayer::setVideoScalingMode(int mode) {
  if (!isScalingMode(mode)) return -1;
  {
    NAutoLock guard(shared_->lock_);
    shared_->settings_.video_scaling_mode = mode;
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

template <class Value, class Mutex>
Value copyOf(Mutex& mutex, const Value& value) {
  std::lock_guard<Mutex> hold(mutex);
  return value;
}

// Longest run of the published position past its reading (ms): the event thread reads it
// anew at least every position tick (200 ms) while the main video plays, every ad progress
// tick (100 ms) while an ad does; a stalled engine's position is not run on much beyond it.
constexpr int64_t kMaxPositionRunMs = 250;

}  // namespace

int VantoPlayer::positionNow(const PlaylistSnapshot& s, int64_t now_us) {
  if (!s.addressed) return 0;  // idle: 0, as Android's player
  // A started engine still at 0 may be waiting for its first sound: running on from there
  // would show a time that then steps back to 0.
  const bool runs = s.state == NPLAYER_STATE_STARTED && !s.seeking && s.position_ms > 0 &&
                    s.pending.play_asked == s.pending.play_done;
  if (!runs || now_us <= s.position_at_us) return s.position_ms;
  const int64_t run_ms = std::min((now_us - s.position_at_us) / kUsPerMs, kMaxPositionRunMs);
  int64_t position = s.position_ms + static_cast<int64_t>(static_cast<double>(run_ms) * s.speed);
  if (s.duration_ms > 0) position = std::min<int64_t>(position, s.duration_ms);
  return static_cast<int>(position);
}

bool VantoPlayer::isPlaying() {
  PlaylistSnapshot s = copyOf(shared_->snapshot_lock_, shared_->snapshot_);
  if (s.pending.play_asked != s.pending.play_done) return s.main && s.pending.playing;
  return s.main && s.state == NPLAYER_STATE_STARTED;
}

bool VantoPlayer::isPause() {
  PlaylistSnapshot s = copyOf(shared_->snapshot_lock_, shared_->snapshot_);
  return s.addressed && s.state == NPLAYER_STATE_PAUSED;
}

bool VantoPlayer::isSeeking() {
  PlaylistSnapshot s = copyOf(shared_->snapshot_lock_, shared_->snapshot_);
  return s.main && (s.seeking || s.pending.seek_asked != s.pending.seek_done);
}

int VantoPlayer::duration() { return copyOf(shared_->snapshot_lock_, shared_->snapshot_).duration_ms; }

int VantoPlayer::getDuration(int* ms) {
  *ms = duration();
  return 0;
}

int VantoPlayer::getBufferredPosition(int* ms) {
  *ms = copyOf(shared_->snapshot_lock_, shared_->snapshot_).buffered_ms;
  return 0;
}

int VantoPlayer::currentPosition() {
  PlaylistSnapshot s = copyOf(shared_->snapshot_lock_, shared_->snapshot_);
  if (s.pending.seek_asked != s.pending.seek_done) return s.pending.seek_ms;
  return positionNow(s, loop_->clock()->nowUs());
}

int VantoPlayer::getCurrentPosition(int* ms) {
  *ms = currentPosition();
  return 0;
}

int VantoPlayer::getVideoWidth(int* width) {
  PlaylistSnapshot s = copyOf(shared_->snapshot_lock_, shared_->snapshot_);
  if (s.addressed) *width = s.width;
  return 0;
}

int VantoPlayer::getVideoHeight(int* height) {
  PlaylistSnapshot s = copyOf(shared_->snapshot_lock_, shared_->snapshot_);
  if (s.addressed) *height = s.height;
  return 0;
}

int VantoPlayer::overplusAdTimes() { return copyOf(shared_->snapshot_lock_, shared_->snapshot_).ad_seconds; }

int VantoPlayer::phase() { return static_cast<int>(copyOf(shared_->snapshot_lock_, shared_->snapshot_).phase); }

int VantoPlayer::setAdTagUrl(const char* url) {
  NAutoLock guard(shared_->lock_);
  shared_->ad_tag_ = url ? url : "";
  return 0;
}

int VantoPlayer::setAdMaxBitrate(int kbps) {
  NAutoLock guard(shared_->lock_);
  shared_->ad_max_kbps_ = kbps > 0 ? kbps : 0;
  return 0;
}

std::string VantoPlayer::onAdClicked() {
  AdTracking* tracking;
  {
    NAutoLock guard(shared_->lock_);
    tracking = shared_->ad_tracking_.get();
  }
  // Made once and kept until the player goes, so it outlives this call.
  return tracking ? tracking->click() : std::string();
}

std::shared_ptr<TrackingPinger> VantoPlayer::adPinger() {
  NAutoLock guard(shared_->lock_);
  return shared_->pinger_;
}

void VantoPlayer::adPings(int* sent, int* lost, int64_t wait_us) {
  std::shared_ptr<TrackingPinger> pinger = adPinger();
  if (pinger && wait_us > 0) pinger->waitIdle(wait_us);
  *sent = pinger ? pinger->sent() : 0;
  *lost = pinger ? pinger->lost() : 0;
}

int VantoPlayer::setMidRollsEnabled(bool enabled) {
  NAutoLock guard(shared_->lock_);
  shared_->mid_rolls_enabled_ = enabled;
  return 0;
}

int VantoPlayer::setAdSource(IPlaylistAdSource* source) {
  NAutoLock guard(shared_->lock_);
  shared_->ad_source_ = source;
  return 0;
}
