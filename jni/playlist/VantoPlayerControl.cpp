// The application's requests as the event thread carries them out.
#include "NEvents.h"
#include "NPlayer.h"
#include "VantoPlayer.h"

void VantoPlayer::stopAllTimers() {
  for (auto* timer : {&cur_pos_update_timer_, &preload_check_timer_, &player_load_timer_,
                      &player_prepared_timer_, &player_prepared_ad_timer_, &network_check_timer_,
                      &ad_progress_timer_, &cue_check_timer_})
    if (*timer) (*timer)->stop();
}

void VantoPlayer::releaseAll() {
  releaseSlot(&ad_);
  releaseSlot(&next_);
  releaseSlot(&main_);
}

void VantoPlayer::doReset(unsigned serial) {
  // A player that plays nothing reports nothing: no ticks, no stale ads or index.
  stopAllTimers();
  releaseAll();
  setPhase(PlaylistPhase::kNone);
  ad_index_ = 0;
  pre_passed_ = 0;
  overplus_ad_times_ = 0;
  main_url_.clear();
  pre_ad_urls_.clear();
  pre_ad_durations_.clear();
  pre_ad_skip_ms_.clear();
  ad_progress_.end();
  is_network_ = false;
  told_prepared_ = false;
  app_started_ = false;
  watch_ = Watch();
  mid_rolls_ = false;
  breaks_.clear();
  cues_.clear();
  breaks_passed_ = 0;
  break_ = -1;
  next_break_ = -1;
  pending_seek_ms_ = -1;
  open_break_kind_ = -1;
  // The released engines' threads have ended, but what they sent may still wait in the
  // queue, and so may the stopped timers' last ticks.
  queue_.discard(&PlaylistDecisions::staleAfterReset);
  {
    std::lock_guard<std::mutex> hold(handled_lock_);
    handled_source_.store(serial, std::memory_order_release);
  }
  handled_changed_.notify_all();
}

void VantoPlayer::doSource() {
  Source source;
  {
    NAutoLock guard(lock_);
    if (sources_.empty()) return;
    source = std::move(sources_.front());
    sources_.pop_front();
  }
  doReset(source.serial);
  main_url_ = source.main_url;
  pre_ad_urls_ = source.pre_urls;
  pre_ad_durations_ = source.pre_durations;
  pre_ad_skip_ms_ = source.pre_skip_ms;
  is_network_ = source.network;
  mid_rolls_ = source.mid_rolls;
  breaks_ = source.mid_breaks;
  cues_ = MidRolls::cues(breaks_);
  passPreAds(0);
  if (!pre_ad_urls_.empty()) {
    setPhase(PlaylistPhase::kPreRoll);
    makeSlot(&ad_, PlaylistItemKind::kPreRoll, pre_ad_urls_[0]);
  } else {
    setPhase(PlaylistPhase::kMain);
    makeSlot(&main_, PlaylistItemKind::kMain, main_url_);
  }
}

void VantoPlayer::doPrepare() {
  if (phase_ == PlaylistPhase::kMain && main_ && main_.engine->state() != NPLAYER_STATE_INITIALIZED) {
    // Asked to stop (the binding lets a second prepare through only then): the main video
    // starts over in an engine of its own, and is told prepared again.
    releaseSlot(&main_);
    makeSlot(&main_, PlaylistItemKind::kMain, main_url_);
    told_prepared_ = false;
    app_started_ = false;
  }
  if (phase_ == PlaylistPhase::kMain && main_) {
    giveEGL(&main_);
    player_prepared_timer_->start();
    main_.engine->prepareAsync();
  } else if (isAdPhase(phase_) && ad_) {
    giveEGL(&ad_);
    ad_.engine->prepareAsync();
    player_prepared_ad_timer_->start();
  }
  retireUnusedEGLs();
}

void VantoPlayer::doStart() {
  if (phase_ == PlaylistPhase::kNone) {
    notify(NPLAYER_APP_RUN_FAILED, 0, 0);  // nothing to start: idle, as Android's player says
    return;
  }
  app_started_ = true;
  if (phase_ == PlaylistPhase::kMain && main_) {
    // From the end it plays again from the start, its position reported again.
    const int started = main_.engine->start();
    if (started == NPLAYER_STATE_PREPARED || started == NPLAYER_STATE_COMPLETED)
      cur_pos_update_timer_->start();
    if (is_network_) player_load_timer_->start();
    if (!postAdUrl(0).empty()) preload_check_timer_->start();  // as advance()
    armCues();
  } else if ((phase_ == PlaylistPhase::kMidRoll || phase_ == PlaylistPhase::kPostRoll) && ad_) {
    ad_.engine->start();  // an ad the app paused plays on
  } else if (phase_ == PlaylistPhase::kPreRoll && ad_) {
    // The ad's own seconds leave the count before its engine starts: its decoder sends
    // the first countdown while start() is still priming the sound.
    if (ad_.engine->state() == NPLAYER_STATE_PREPARED) {
      passPreAds(ad_index_ + 1);
      trackAd();
    }
    ad_.engine->start();
    preload_check_timer_->start();
  }
  if (phase_ != PlaylistPhase::kNone) network_check_timer_->start();
}

// The viewer's skip, as skipAd() accepted it for the ad engine `serial`: void when that ad
// has ended meanwhile. The skipped ad goes as a completed one would, without its 1012.
void VantoPlayer::doSkipAd(unsigned serial) {
  if (!isAdPhase(phase_) || !ad_ || ad_.serial != serial) return;
  AdProgress::Events events;
  if (!ad_progress_.skip(&events)) return;
  untrackAd();
  tellAll(events);
  // Its rest leaves the countdown at once: what is left is the ads after it in its break.
  notify(NPLAYER_APP_AD_COUNTDOWN,
         phase_ == PlaylistPhase::kPreRoll || phase_ == PlaylistPhase::kMidRoll
             ? overplus_ad_times_.load()
             : 0,
         0);
  preload_check_timer_->stop();
  changeVideo();
}

// Apart from doDisplay, which every display setting runs: each message here is one surface
// change, which an engine follows by taking the surface anew.
void VantoPlayer::doSurface() {
  bool given = true;
  {
    NAutoLock guard(lock_);
    given = settings_.surface_given;
  }
  for (Slot* slot : {&main_, &ad_, &next_}) {
    if (*slot) slot->engine->setVideoSurface(given);
  }
}

void VantoPlayer::doDisplay() {
  PlaylistEngineSettings settings;
  {
    NAutoLock guard(lock_);
    settings = settings_;
  }
  for (Slot* slot : {&main_, &ad_, &next_}) {
    if (!*slot) continue;
    if (settings.video_orientation >= 0)
      slot->engine->setVideoOrientation(settings.video_orientation);
    slot->engine->setVideoScalingMode(settings.video_scaling_mode);
    slot->engine->setVolume(settings.volume_left, settings.volume_right);
    if (slot->kind == PlaylistItemKind::kMain) {
      slot->engine->setLooping(settings.looping);
      slot->engine->setPlaybackSpeed(settings.speed);
    }
    if (settings.surface_width > 0 && settings.surface_height > 0)
      slot->engine->changeVideoSize(settings.surface_width, settings.surface_height);
  }
}
