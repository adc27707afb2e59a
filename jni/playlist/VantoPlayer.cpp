#include "VantoPlayer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "IEGL.h"
#include "MediaLibrary.h"
#include "NEvents.h"
#include "NMsgQueue.h"
#include "NPlayer.h"
#include "NTimer.h"
#include "ParsesList.h"
#include "PlaylistDecisions.h"

namespace {

// Timer periods.
constexpr unsigned int kPositionPeriodUs = 200000;
constexpr unsigned int kPreloadPeriodUs = 1000000;
constexpr unsigned int kBufferingPeriodUs = 200000;
constexpr unsigned int kMainPrepareTimeoutUs = 10000000;
constexpr unsigned int kAdPrepareTimeoutUs = 5000000;
constexpr unsigned int kStallPeriodUs = PlaylistDecisions::kStallTickUs;

char* copyText(const char* text) {
  size_t length = strlen(text);
  char* copy = static_cast<char*>(malloc(length + 1));
  if (copy) memcpy(copy, text, length + 1);
  return copy;
}

bool isNetworkSource(const char* url) {
  return strstr(url, "http://") != nullptr || strstr(url, "HTTP://") != nullptr;
}

void postTick(void* arg, int msg) {
  if (arg) static_cast<VantoPlayer*>(arg)->post(msg);
}

}  // namespace


VantoPlayer::VantoPlayer() : lock_(NLOCK_TYPE_RECURSIVE) {
  msg_queue_ = new NMsgQueue();
  msg_thread_started_ = pthread_create(&msg_thread_, nullptr, &VantoPlayer::msgThread, this) == 0;
  cur_pos_update_timer_ = new NTimer(&VantoPlayer::curPosUpdateTimer, this, kPositionPeriodUs);
  preload_check_timer_ = new NTimer(&VantoPlayer::preloadCheckTimer, this, kPreloadPeriodUs);
  player_load_timer_ = new NTimer(&VantoPlayer::playerLoadTimer, this, kBufferingPeriodUs);
  player_prepared_timer_ =
      new NTimer(&VantoPlayer::playerPreparedTimer, this, kMainPrepareTimeoutUs);
  player_prepared_ad_timer_ =
      new NTimer(&VantoPlayer::playerPreparedADTimer, this, kAdPrepareTimeoutUs);
  network_check_timer_ = new NTimer(&VantoPlayer::networkCheckTimer, this, kStallPeriodUs);
}

VantoPlayer::~VantoPlayer() {
  // Messages posted before (the reset of a preceding release()) are handled first.
  post(NPLAYER_MSG_EXIT);
  if (msg_thread_started_) pthread_join(msg_thread_, nullptr);
  delete preload_check_timer_;
  delete player_load_timer_;
  delete player_prepared_timer_;
  delete network_check_timer_;
  delete cur_pos_update_timer_;
  delete player_prepared_ad_timer_;
  // Engines still in their slots go before the queue they post to and the listener and
  // bridge they borrow.
  releaseSlot(&main_player_);
  releaseSlot(&ad_player_);
  releaseSlot(&next_player_);
  delete msg_queue_;
  msg_queue_ = nullptr;
  delete app_listener_.load();
  for (NPlayerListener* old : old_listeners_) delete old;
  delete egl_;
  for (IEGL* old : old_egls_) delete old;
  phase_ = -1;
  ad_index_ = 0;
  clearPreAds();
  for (std::string& url : post_ad_urls_) url.clear();
  free(main_url_);
  main_url_ = nullptr;
}

void VantoPlayer::post(int msg) {
  if (msg_queue_) msg_queue_->send(msg);
}

void VantoPlayer::noteCause(NPLAYER_AD_TYPE kind, int cause) {
  if (kind >= NPLAYER_AD_TYPE_MAIN && kind <= NPLAYER_AD_TYPE_OTHER)
    causes_[kind].store(cause, std::memory_order_release);
}

int VantoPlayer::causeOf(int msg) const {
  NPLAYER_AD_TYPE kind = NPLAYER_AD_TYPE_MAIN;
  if (msg >= NPLAYER_MSG_OTHER_AD_OFFSET) kind = NPLAYER_AD_TYPE_OTHER;
  else if (msg >= NPLAYER_MSG_POST_AD_OFFSET) kind = NPLAYER_AD_TYPE_POST;
  else if (msg >= NPLAYER_MSG_PRE_AD_OFFSET) kind = NPLAYER_AD_TYPE_PRE;
  return causes_[kind].load(std::memory_order_acquire);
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

int VantoPlayer::lock() { return lock_.lock(); }
int VantoPlayer::unlock() { return lock_.unlock(); }

void VantoPlayer::notify(int what, int arg1, int arg2) {
  // A message the event thread took before a reset (or a new source) may still be in
  // hand when the reset returns; what it would report belongs to the source that is gone.
  if (msg_thread_started_ && pthread_equal(pthread_self(), msg_thread_) &&
      handled_source_.load(std::memory_order_relaxed) !=
          source_generation_.load(std::memory_order_acquire))
    return;
  tell(what, arg1, arg2);
}

void VantoPlayer::tell(int what, int arg1, int arg2) {
  NPlayerListener* listener = app_listener_.load(std::memory_order_acquire);
  if (listener) listener->notify(what, arg1, arg2);
}

int VantoPlayer::setListener(NPlayerListener* listener) {
  NAutoLock guard(lock_);
  NPlayerListener* old = app_listener_.exchange(listener, std::memory_order_acq_rel);
  // Ad engines may still hold the old one as their second listener.
  if (old && old != listener) old_listeners_.push_back(old);
  return 0;
}

int VantoPlayer::setEGL(IEGL* egl) {
  NAutoLock guard(lock_);
  if (egl_ && egl_ != egl) old_egls_.push_back(egl_);
  egl_ = egl;
  retireUnusedEGLs();
  return 0;
}

void VantoPlayer::retireUnusedEGLs() {
  for (size_t i = 0; i < old_egls_.size();) {
    IEGL* old = old_egls_[i];
    bool in_use = false;
    for (NPlayer* engine : {main_player_, ad_player_, next_player_})
      in_use = in_use || (engine && engine->egl_ == old);
    if (in_use) {
      ++i;
      continue;
    }
    delete old;
    old_egls_.erase(old_egls_.begin() + static_cast<long>(i));
  }
}

void VantoPlayer::setObserver(NPlaybackObserver* observer) {
  NAutoLock guard(lock_);
  observer_ = observer;
}

int VantoPlayer::setHttpUserAgent(const char* user_agent) {
  if (!user_agent) return 0;
  NAutoLock guard(lock_);
  // The media library takes the copy over and frees the one it replaces.
  char* copy = copyText(user_agent);
  return copy && set_user_agent(copy) == 0 ? 0 : -1;  // a refused copy is freed by the library
}

int VantoPlayer::setTrustedCertificates(const char* pem_path) {
  NAutoLock guard(lock_);
  trusted_certificates_ = pem_path ? pem_path : "";
  return 0;
}

// ---- Data source ----

void VantoPlayer::clearPreAds() {
  for (char*& url : pre_ad_urls_) {
    free(url);
    url = nullptr;
  }
  pre_ad_durations_.clear();
}

int VantoPlayer::setDataSource(const char* url) {
  clean_cache();
  NAutoLock guard(lock_);
  // Engines of an earlier source would be overwritten in their slots and play on unowned.
  if (main_player_ || ad_player_ || next_player_) reset();
  source_generation_.fetch_add(1, std::memory_order_acq_rel);
  if (!url || parseUrl(url) == 0) {
    phase_ = -1;
    tell(NPLAYER_APP_OPEN_FAILED, 0, 0);  // this call's own answer, whichever thread makes it
    return -1;
  }
  if (preAdFilled(ad_index_)) {
    ad_player_ = makeEngine(NPLAYER_AD_TYPE_PRE, pre_ad_urls_[ad_index_]);
    phase_ = 1;
  } else if (main_url_) {
    main_player_ = makeEngine(NPLAYER_AD_TYPE_MAIN, main_url_);
    phase_ = 0;
  }
  return 0;
}

int VantoPlayer::parseUrl(const char* url) {
  ParsesList parser{std::string(url)};
  overplus_ad_times_ = 0;
  // The previous data source's ads never take part in this one.
  clearPreAds();
  if (parser.parses()) {
    if (parser.text_.empty()) return 0;
    char* main = copyText(parser.text_.c_str());
    if (!main) return 0;
    free(main_url_);
    main_url_ = main;
    size_t n = parser.pre_ad_urls_.size();
    if (n > static_cast<size_t>(kMaxAds)) n = kMaxAds;
    if (parser.pre_ad_durations_.size() < n) n = parser.pre_ad_durations_.size();
    pre_ad_durations_.assign(parser.pre_ad_durations_.begin(),
                             parser.pre_ad_durations_.begin() + static_cast<long>(n));
    int total = 0;
    for (size_t i = 0; i < n; ++i) {
      pre_ad_urls_[i] = copyText(ParsesList::entrySource(parser.pre_ad_urls_[i]).c_str());
      if (!pre_ad_urls_[i]) {
        clearPreAds();
        return 0;
      }
      total += pre_ad_durations_[i];
    }
    overplus_ad_times_ = total;
  } else {
    if (url[0] == '\0') return 0;
    char* main = copyText(url);
    if (!main) return 0;
    free(main_url_);
    main_url_ = main;
  }
  is_network_ = isNetworkSource(main_url_);
  return 1;
}

bool VantoPlayer::preAdFilled(int index) const {
  return index >= 0 && index < kMaxAds && pre_ad_urls_[index] != nullptr;
}

bool VantoPlayer::postAdFilled(int index) const {
  return index >= 0 && index < kMaxAds && !post_ad_urls_[index].empty();
}

unsigned VantoPlayer::preMask() const {
  unsigned mask = 0;
  for (int i = 0; i < kMaxAds; ++i)
    if (preAdFilled(i)) mask |= 1u << i;
  return mask;
}

unsigned VantoPlayer::postMask() const {
  unsigned mask = 0;
  for (int i = 0; i < kMaxAds; ++i)
    if (postAdFilled(i)) mask |= 1u << i;
  return mask;
}

int VantoPlayer::addPostADUrl(const char* url) {
  if (!url || url[0] == '\0') return -1;
  NAutoLock guard(lock_);
  for (std::string& slot : post_ad_urls_) {
    if (!slot.empty()) continue;
    slot = url;
    preload_check_timer_->start();
    return 0;
  }
  return -1;
}

// ---- Engines ----

NPlayer* VantoPlayer::makeEngine(NPLAYER_AD_TYPE kind, const char* url) {
  NPlayer* engine = new NPlayer();
  {
    std::lock_guard<std::mutex> guard(live_engines_lock_);
    live_engines_.push_back(engine);
  }
  engine->setListener(new VantoPlayerListener(this, kind),
                      kind == NPLAYER_AD_TYPE_MAIN ? nullptr : app_listener_.load());
  engine->setAdTimes(&overplus_ad_times_);
  engine->setObserver(observer_);
  engine->setTrustedCertificates(trusted_certificates_.c_str());
  if (kind == NPLAYER_AD_TYPE_MAIN) {
    engine->setLooping(looping_);
    engine->setPlaybackSpeed(speed_);
  }
  adopt(engine);
  engine->setDataSource(url);
  return engine;
}

void VantoPlayer::buildSlot(NPlayer** slot, NPLAYER_AD_TYPE kind, const char* url,
                            NTimer* timeout) {
  *slot = makeEngine(kind, url);
  (*slot)->setEGL(egl_);
  if (timeout) timeout->start();
  (*slot)->prepareAsync();
}

void VantoPlayer::releaseSlot(NPlayer** slot) {
  if (!*slot) return;
  NPlayer* engine = *slot;
  *slot = nullptr;
  {
    std::lock_guard<std::mutex> guard(live_engines_lock_);
    live_engines_.erase(std::find(live_engines_.begin(), live_engines_.end(), engine));
  }
  engine->release();
  delete engine;
  retireUnusedEGLs();
}

void VantoPlayer::adopt(NPlayer* engine) {
  engine->setVolume(volume_left_, volume_right_);
  if (video_orientation_ >= 0) engine->setVideoOrientation(video_orientation_);
  engine->setVideoScalingMode(video_scaling_mode_);
  if (surface_width_ > 0 && surface_height_ > 0)
    engine->changeVideoSize(surface_width_, surface_height_);
}

NPlayer* VantoPlayer::addressed() {
  int phase = phase_;
  if (phase == 0) return main_player_;
  if (phase >= 1 && phase <= 3) return ad_player_;
  return nullptr;
}

// ---- Control operations ----

int VantoPlayer::prepareAsync() {
  post(NPLAYER_MSG_PREPARE);
  return 0;
}

int VantoPlayer::prepare() {
  NAutoLock guard(lock_);
  int phase = phase_;
  if (phase == 0 && main_player_) {
    main_player_->setEGL(egl_);
    player_prepared_timer_->start();
    main_player_->prepareAsync();
  } else if (phase >= 1 && phase <= 3 && ad_player_) {
    ad_player_->setEGL(egl_);
    ad_player_->prepareAsync();
    player_prepared_ad_timer_->start();
  }
  retireUnusedEGLs();
  return 0;
}

int VantoPlayer::start() {
  NAutoLock guard(lock_);
  int phase = phase_;
  if (phase == 0 && main_player_) {
    if (main_player_->start() == NPLAYER_STATE_PREPARED) cur_pos_update_timer_->start();
    if (is_network_) player_load_timer_->start();
  } else if (phase == 1 && ad_player_) {
    // The ad's own seconds leave the count before its engine starts: its decoder sends
    // the first countdown while start() is still priming the sound.
    if (ad_player_->state_ == NPLAYER_STATE_PREPARED &&
        ad_index_ < static_cast<int>(pre_ad_durations_.size()))
      overplus_ad_times_ -= pre_ad_durations_[ad_index_];
    ad_player_->start();
    preload_check_timer_->start();
  }
  if (phase >= 0) network_check_timer_->start();
  return 0;
}

int VantoPlayer::pause() {
  NAutoLock guard(lock_);
  if (NPlayer* engine = addressed()) engine->pause();
  return 0;
}

int VantoPlayer::stop() {
  NAutoLock guard(lock_);
  if (phase_ == 0 && main_player_) main_player_->stop();
  return 0;
}

void VantoPlayer::seekTo(int ms) {
  NAutoLock guard(lock_);
  if (NPlayer* engine = addressed()) engine->seekTo(ms);
}

void VantoPlayer::stopAllTimers() {
  for (NTimer* timer : {cur_pos_update_timer_, preload_check_timer_, player_load_timer_,
                        player_prepared_timer_, player_prepared_ad_timer_, network_check_timer_})
    timer->stop();
}

int VantoPlayer::reset() {
  NAutoLock guard(lock_);
  // A player that plays nothing reports nothing: no ticks, no stale ads or index.
  stopAllTimers();
  releaseSlot(&ad_player_);
  releaseSlot(&next_player_);
  releaseSlot(&main_player_);
  phase_ = -1;
  ad_index_ = 0;
  overplus_ad_times_ = 0;
  clearPreAds();
  for (std::string& url : post_ad_urls_) url.clear();
  // The released engines' threads have ended, but what they sent may still wait in the
  // queue; handled now, a completion would reach the app after its reset, or be taken
  // for the next source's.
  if (msg_queue_) msg_queue_->discard(&PlaylistDecisions::staleAfterReset);
  source_generation_.fetch_add(1, std::memory_order_acq_rel);
  return 0;
}

int VantoPlayer::release() {
  // Blocking network reads of this player's engines give up at once, so that the reset
  // behind this request is not held up by them. Other players' engines read on.
  interruptEngines();
  post(NPLAYER_MSG_RESET);
  return 0;
}

void VantoPlayer::interruptEngines() {
  // Takes no lock_: the event thread may hold it for a while (an engine's start()).
  std::lock_guard<std::mutex> guard(live_engines_lock_);
  for (NPlayer* engine : live_engines_) engine->abort();
}

bool VantoPlayer::isPlaying() {
  NAutoLock guard(lock_);
  return phase_ == 0 && main_player_ && main_player_->state_ == NPLAYER_STATE_STARTED;
}

bool VantoPlayer::isPause() {
  NAutoLock guard(lock_);
  NPlayer* engine = addressed();
  return engine && engine->state_ == NPLAYER_STATE_PAUSED;
}

bool VantoPlayer::isSeeking() {
  NAutoLock guard(lock_);
  return phase_ == 0 && main_player_ && main_player_->seeking_;
}

int VantoPlayer::getDuration(int* ms) {
  NAutoLock guard(lock_);
  if (NPlayer* engine = addressed())
    engine->getDuration(ms);
  else
    *ms = 0;
  return 0;
}

int VantoPlayer::getBufferredPosition(int* ms) {
  NAutoLock guard(lock_);
  if (NPlayer* engine = addressed())
    engine->getBufferredPosition(ms);
  else
    *ms = 0;
  return 0;
}

int VantoPlayer::getCurrentPosition(int* ms) {
  NAutoLock guard(lock_);
  if (NPlayer* engine = addressed())
    engine->getCurrentPosition(ms);
  else
    *ms = -1;
  return 0;
}

int VantoPlayer::getVideoWidth(int* width) {
  NAutoLock guard(lock_);
  if (NPlayer* engine = addressed()) engine->getVideoWidth(width);
  return 0;
}

int VantoPlayer::getVideoHeight(int* height) {
  NAutoLock guard(lock_);
  if (NPlayer* engine = addressed()) engine->getVideoHeight(height);
  return 0;
}

int VantoPlayer::changeVideoSize(int width, int height) {
  NAutoLock guard(lock_);
  surface_width_ = width;
  surface_height_ = height;
  for (NPlayer* engine : {main_player_, ad_player_, next_player_})
    if (engine) engine->changeVideoSize(width, height);
  return 0;
}

int VantoPlayer::setVideoOrientation(int orientation) {
  NAutoLock guard(lock_);
  video_orientation_ = orientation;
  for (NPlayer* engine : {main_player_, ad_player_, next_player_})
    if (engine) engine->setVideoOrientation(orientation);
  return 0;
}

int VantoPlayer::setVolume(float left, float right) {
  NAutoLock guard(lock_);
  volume_left_ = left;
  volume_right_ = right;
  for (NPlayer* engine : {main_player_, ad_player_, next_player_})
    if (engine) engine->setVolume(left, right);
  return 0;
}

int VantoPlayer::setLooping(bool looping) {
  NAutoLock guard(lock_);
  looping_ = looping;
  if (main_player_) main_player_->setLooping(looping);
  return 0;
}

int VantoPlayer::setPlaybackSpeed(float speed) {
  NAutoLock guard(lock_);
  if (!NPlayer::isPlayableSpeed(speed)) return -1;
  speed_ = speed;
  if (main_player_) main_player_->setPlaybackSpeed(speed);
  return 0;
}

float VantoPlayer::getPlaybackSpeed() {
  NAutoLock guard(lock_);
  return speed_;
}

bool VantoPlayer::isLooping() {
  NAutoLock guard(lock_);
  return looping_;
}

int VantoPlayer::setVideoScalingMode(int mode) {
  if (!isScalingMode(mode)) return -1;
  NAutoLock guard(lock_);
  video_scaling_mode_ = mode;
  for (NPlayer* engine : {main_player_, ad_player_, next_player_})
    if (engine) engine->setVideoScalingMode(mode);
  return 0;
}

int VantoPlayer::setVideoSurface(void*, void*) { return 0; }
int VantoPlayer::resume() { return 0; }
int VantoPlayer::suspend() { return 0; }
