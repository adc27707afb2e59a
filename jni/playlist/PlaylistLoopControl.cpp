// The application's requests as the event thread carries them out, and a source's ad tag,
// which is its ad source.
#include <algorithm>

#include "AdHttpFetcher.h"
#include "AdLoudness.h"
#include "MediaFileChoice.h"
#include "NEvents.h"
#include "NPlayer.h"
#include "NTime.h"
#include "ParsesList.h"
#include "PlaylistLoop.h"

void PlaylistLoop::stopAllTimers() {
  for (auto* timer : {&cur_pos_update_timer_, &preload_check_timer_, &player_load_timer_,
                      &player_prepared_timer_, &player_prepared_ad_timer_, &network_check_timer_,
                      &ad_progress_timer_, &cue_check_timer_})
    if (*timer) (*timer)->stop();
}

void PlaylistLoop::releaseAll() {
  releaseSlot(&ad_);
  releaseSlot(&next_);
  releaseSlot(&main_);
}

void PlaylistLoop::doReset(unsigned serial) {
  // The advertiser hears that the ad playing was closed, before its engine goes.
  if (shared_->ad_tracking_ && isAdPhase(phaseNow()) && ad_) shared_->ad_tracking_->closed();
  if (shared_->ad_tracking_) shared_->ad_tracking_->reset();
  // A player that plays nothing reports nothing: no ticks, no stale ads or index.
  stopAllTimers();
  releaseAll();
  retired_measures_.clear();  // a reset may wait for their reads to give up, as for the engines'
  if (source_ads_) source_ads_->cancel(timeline_.generation());
  source_ads_ = nullptr;
  ad_breaks_.reset();
  entry_ads_.reset();
  served_.clear();
  unplaced_.clear();
  position_ = PlaylistPosition::none();
  timeline_ = PlaylistTimeline();
  resume_seek_ms_ = -1;
  overplus_ad_times_ = 0;
  ad_progress_.end();
  told_prepared_ = false;
  app_started_ = false;
  watch_ = Watch();
  video_width_ = 0;
  video_height_ = 0;
  // The released engines' threads have ended, but what they sent may still wait in the
  // queue, and so may the stopped timers' last ticks.
  queue_.discard(&PlaylistDecisions::staleAfterReset);
  {
    std::lock_guard<std::mutex> hold(shared_->handled_lock_);
    shared_->handled_source_.store(serial, std::memory_order_release);
  }
  shared_->handled_changed_.notify_all();
}

void PlaylistLoop::doSource(const PlaylistSource& source) {
  doReset(source.serial);
  ad_resolving_ = adResolving(source);
  if (!source.ad_tag.empty()) return startAdTag(source);
  beginSource(source);
}

void PlaylistLoop::beginSource(const PlaylistSource& source) {
  timeline_ = PlaylistTimeline(source);
  {
    NAutoLock guard(shared_->lock_);
    source_ads_ = shared_->ad_source_;
  }
  if (ad_breaks_) source_ads_ = ad_breaks_.get();
  if (source_ads_) placeBreaks(source_ads_->schedule(source.main_url));
  int pre = timeline_.preRoll();
  if (pre >= 0 && !timeline_.at(static_cast<size_t>(pre)).resolved) {
    // Its ads are asked for as the source is prepared, and the main video prepares beside
    // them (a slow ad source holds neither the prepare nor the main video).
    moveTo(PlaylistPosition::adAt(pre, -1));
    makeSlot(&main_, PlaylistPosition::main());
  } else if (pre >= 0 && !timeline_.at(static_cast<size_t>(pre)).ads.empty()) {
    moveTo(PlaylistPosition::adAt(pre, 0));
    makeSlot(&ad_, position_);
  } else {
    moveTo(PlaylistPosition::main());
    makeSlot(&main_, position_);
  }
  updateCountdown();
}

void PlaylistLoop::doPrepare() {
  if (phaseNow() == PlaylistPhase::kMain && main_ && main_.engine->state() != NPLAYER_STATE_INITIALIZED) {
    // Asked to stop (the binding lets a second prepare through only then): the main video
    // starts over in an engine of its own, and is told prepared again.
    const PlaylistPosition item = main_.item;
    releaseSlot(&main_);
    makeSlot(&main_, item);
    told_prepared_ = false;
    app_started_ = false;
  }
  if (phaseNow() == PlaylistPhase::kMain && main_) {
    giveEGL(&main_);
    player_prepared_timer_->start();
    main_.engine->prepareAsync();
  } else if (isAdPhase(phaseNow()) && ad_) {
    giveEGL(&ad_);
    ad_.engine->prepareAsync();
    player_prepared_ad_timer_->start();
  } else if (preRollAwaited()) {
    requestAds(position_.break_index);  // the pre-roll's ads, resolved later
    if (main_ && main_.engine->state() == NPLAYER_STATE_INITIALIZED) {
      giveEGL(&main_);
      player_prepared_timer_->start();
      main_.engine->prepareAsync();
    }
  }
  shared_->retireUnusedEGLs();
}

void PlaylistLoop::doStart() {
  PlaylistPhase phase = phaseNow();
  if (phase == PlaylistPhase::kNone) {
    notify(NPLAYER_APP_RUN_FAILED, 0, 0);  // nothing to start: idle, as Android's player says
    return;
  }
  app_started_ = true;
  if (shared_->ad_tracking_ && isAdPhase(phase)) shared_->ad_tracking_->resumed();
  if (phase == PlaylistPhase::kMain && main_) {
    // From the end it plays again from the start, its position reported again.
    const int started = main_.engine->start();
    if (started == NPLAYER_STATE_PREPARED || started == NPLAYER_STATE_COMPLETED)
      cur_pos_update_timer_->start();
    if (timeline_.network()) player_load_timer_->start();
    if (successor().item == PlaylistPosition::Item::kAd) preload_check_timer_->start();  // as advance()
    armCues();
  } else if ((phase == PlaylistPhase::kMidRoll || phase == PlaylistPhase::kPostRoll) && ad_) {
    ad_.engine->start();  // an ad the app paused plays on
  } else if (phase == PlaylistPhase::kPreRoll && !ad_ && preRollAwaited()) {
    // Told prepared before its pre-roll's ads were known: once they are (now, or as they
    // are answered), the first of them, or the main video, plays.
    if (timeline_.at(static_cast<size_t>(position_.break_index)).resolved) advance();
  } else if (phase == PlaylistPhase::kPreRoll && ad_) {
    // The ad's own seconds leave the count before its engine starts: its decoder sends
    // the first countdown while start() is still priming the sound.
    if (ad_.engine->state() == NPLAYER_STATE_PREPARED) {
      // No item plays before the first one for its measure to run under.
      levelAd(AdLoudness::kFirstAdWaitMs);
      trackAd();
    }
    ad_.engine->start();
    preload_check_timer_->start();
  }
  if (phase != PlaylistPhase::kNone) network_check_timer_->start();
}

// The viewer's skip, as skipAd() accepted it for the ad engine `serial`: void when that ad
// has ended meanwhile. The skipped ad goes as a completed one would, without its 1012.
void PlaylistLoop::doSkipAd(unsigned serial) {
  if (!isAdPhase(phaseNow()) || !ad_ || ad_.serial != serial) return;
  AdProgress::Events events;
  if (!ad_progress_.skip(&events)) return;
  untrackAd();
  setAdState(position_, AdState::kSkipped);
  tellAll(events);
  // Its rest leaves the countdown at once: what is left is the ads after it in its break.
  notify(NPLAYER_APP_AD_COUNTDOWN, overplus_ad_times_.load(), 0);
  preload_check_timer_->stop();
  changeVideo();
}

// Apart from the settings, which every engine takes as a record: each message here is one
// surface change, which an engine follows by taking the surface anew.
void PlaylistLoop::doSurface(bool given) {
  engine_settings_.surface_given = given;
  for (Slot* slot : {&main_, &ad_, &next_}) {
    if (*slot) slot->engine->setVideoSurface(given);
  }
}

AdResolver::Settings PlaylistLoop::adResolving(const PlaylistSource& source) {
  AdResolver::Settings resolving;
  {
    NAutoLock guard(shared_->lock_);
    resolving.surface_width = shared_->settings_.surface_width;
    resolving.surface_height = shared_->settings_.surface_height;
  }
  resolving.max_kbps = source.ad_max_kbps > 0 ? source.ad_max_kbps : MediaFileChoice::kDefaultMaxKbps;
  return resolving;
}

// The source's ad tag is its ad source: a pre-roll break, asked for as the source is
// prepared, and for a VMAP schedule the breaks its answer names.
void PlaylistLoop::startAdTag(const PlaylistSource& source) {
  ad_breaks_ = std::make_unique<AdServerBreaks>(adFetcher(), ad_resolving_, source.ad_tag);
  PlaylistSource with_tag = source;
  // Every break is told with an ad tag: the advertisers' breakStart and breakEnd go with
  // 1053 and 1054.
  with_tag.mid_rolls = true;
  beginSource(with_tag);
}
