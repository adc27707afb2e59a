// The event loop's dispatch: engine events, timer ticks and control requests in, each to
// what carries it out.
#include "NEvents.h"
#include "NPlayer.h"
#include "PlaylistLoop.h"

void PlaylistLoop::handle(const PlaylistMessage& m) {
  switch (m.kind) {
    case PlaylistMessageKind::kControl: onControl(m); return;
    case PlaylistMessageKind::kTick:
      if (shared_->current()) onTick(m.what);
      return;
    case PlaylistMessageKind::kEngine:
      if (shared_->current()) onEngineEvent(m);
      return;
    case PlaylistMessageKind::kExit: return;
  }
}

void PlaylistLoop::onControl(const PlaylistMessage& m) {
  auto what = static_cast<PlaylistControl>(m.what);
  if (what == PlaylistControl::kReset) return doReset(m.serial);
  if (what == PlaylistControl::kSource) return doSource(std::get<PlaylistSource>(*m.payload));
  // Settings hold for every source to come, whichever the request was made for.
  if (what == PlaylistControl::kSettings) {
    const PlaylistEngineSettings& settings = std::get<PlaylistEngineSettings>(*m.payload);
    // Each call's settings travel by value, so a quick mute and unmute are both heard.
    if (shared_->ad_tracking_) shared_->ad_tracking_->volume(settings.volume_left == 0.0f && settings.volume_right == 0.0f);
    return applySettings(settings);
  }
  if (what == PlaylistControl::kSurface) return doSurface(m.arg1 != 0);
  if (what == PlaylistControl::kAdsAnswered) return onAdsAnswered(std::get<AdBreakAnswer>(*m.payload));
  // A request made for a source the app has since reset or replaced is void.
  if (m.serial != shared_->asked_source_.load(std::memory_order_acquire) || !shared_->current()) return;
  Slot* addressed = addressedSlot();
  const auto count = static_cast<unsigned>(m.arg2);
  switch (what) {
    case PlaylistControl::kPrepare: {
      {
        NAutoLock guard(shared_->lock_);
        shared_->prepare_taken_ = count;
      }
      doPrepare();
      return;
    }
    case PlaylistControl::kStart:
      doStart();
      donePending(&PlaylistPending::play_done, count);
      return;
    case PlaylistControl::kPause:
      if (addressed) addressed->engine->pause();
      if (shared_->ad_tracking_ && isAdPhase(phaseNow())) shared_->ad_tracking_->paused();
      donePending(&PlaylistPending::play_done, count);
      return;
    case PlaylistControl::kStop:
      if (phaseNow() == PlaylistPhase::kMain && main_) main_.engine->stop();
      donePending(&PlaylistPending::play_done, count);
      return;
    case PlaylistControl::kSeek:
      if (!seekIntoBreak(m.arg1) && addressed) addressed->engine->seekTo(m.arg1);
      donePending(&PlaylistPending::seek_done, count);
      return;
    case PlaylistControl::kPostAdAdded:
      timeline_.addPostRoll(std::get<std::string>(*m.payload));
      preload_check_timer_->start();
      return;
    case PlaylistControl::kSkipAd: doSkipAd(static_cast<unsigned>(m.arg1)); return;
    case PlaylistControl::kSync:
    case PlaylistControl::kReset:
    case PlaylistControl::kSource:
    case PlaylistControl::kSettings:
    case PlaylistControl::kSurface:
    case PlaylistControl::kAdsAnswered: return;
  }
}

void PlaylistLoop::onTick(int what) {
  switch (what) {
    case NPLAYER_TICK_POSITION: positionUpdate(); return;
    case NPLAYER_TICK_PRELOAD: preloadCheck(); return;
    case NPLAYER_TICK_BUFFERING: bufferingCheck(); return;
    case NPLAYER_TICK_MAIN_PREPARE_TIMEOUT: onMainPrepareTimeout(); return;
    case NPLAYER_TICK_STALL: stallCheck(); return;
    case NPLAYER_TICK_AD_PREPARE_TIMEOUT: onAdPrepareTimeout(); return;
    case NPLAYER_TICK_AD_PROGRESS: adProgressCheck(); return;
    case NPLAYER_TICK_CUE: cueCheck(); return;
    default: return;
  }
}

PlaylistLoop::Slot* PlaylistLoop::slotOf(unsigned serial) {
  for (Slot* slot : {&main_, &ad_, &next_})
    if (slot->engine && slot->serial == serial) return slot;
  return nullptr;
}

// Engine events are untagged once: by the serial the sender's slot is found, and an engine
// released or replaced since has no slot, so its late events go here.
void PlaylistLoop::onEngineEvent(const PlaylistMessage& m) {
  Slot* slot = slotOf(m.serial);
  if (!slot) return;
  bool main = slot->kind == PlaylistItemKind::kMain;
  switch (m.what) {
    case NPLAYER_EVENT_PREPARED: onPrepared(slot); return;
    case NPLAYER_EVENT_COMPLETED: onCompleted(slot); return;
    case NPLAYER_EVENT_STARTED: onStarted(slot); return;
    case NPLAYER_EVENT_FIRST_PRESENTED: onAdPresented(slot); return;
    case NPLAYER_EVENT_PAUSE_MARK: onPauseMark(slot, m.arg1); return;
    case NPLAYER_EVENT_VIDEO_SIZE: onVideoSize(slot, m.arg1, m.arg2); return;
    case NPLAYER_EVENT_AD_COUNTDOWN:
      if (slot == &ad_) notify(NPLAYER_APP_AD_COUNTDOWN, m.arg1, m.arg2);
      return;
    case NPLAYER_EVENT_RENDITION_CHANGED:  // of the item playing, main video or ad
      if (slot == addressedSlot()) notify(NPLAYER_APP_RENDITION_CHANGED, m.arg1, m.arg2);
      return;
    case NPLAYER_EVENT_VIDEO_UNDECODABLE:  // its sound plays on; the cause travels with it
      if (main) notify(NPLAYER_APP_VIDEO_UNDECODABLE, m.arg1, m.arg2);
      return;
    case NPLAYER_EVENT_AUDIO_UNDECODABLE:  // its pictures play on; the cause travels with it
      if (main) notify(NPLAYER_APP_AUDIO_UNDECODABLE, m.arg1, m.arg2);
      return;
    case NPLAYER_EVENT_SEEK_COMPLETE:
      if (main) notify(m.what, m.arg1, m.arg2);  // an ad's seeks are its own
      return;
    case NPLAYER_EVENT_SEEK_FAILED:
      notify(m.what, m.arg1, m.arg2);
      return;
    default:
      if (PlaylistDecisions::isAdFailure(m.what)) onEngineFailure(slot, m);
      return;
  }
}

void PlaylistLoop::onPrepared(Slot* slot) {
  slot->prepared = true;
  // Each time-out waits for its kind of item; one prepared, its wait is over.
  if (slot->kind == PlaylistItemKind::kMain)
    player_prepared_timer_->stop();
  else
    player_prepared_ad_timer_->stop();
  Slot* addressed = addressedSlot();
  if (slot == &main_ && !unplaced_.empty()) {
    std::vector<AdBreakPlan> plans;
    plans.swap(unplaced_);
    placeBreaks(plans);  // its duration is known now
  }
  // The main video prepared while the pre-roll's ads are still asked for is the first item
  // the app hears of: a slow ad source never holds the prepare.
  bool first = slot == addressed || (slot == &main_ && preRollAwaited() && !told_prepared_);
  switch (PlaylistDecisions::preparedChoice(first, told_prepared_, nothingPlays())) {
    case PreparedChoice::kTellPrepared:
      told_prepared_ = true;
      tellPreparedSize(slot);
      notify(NPLAYER_APP_PREPARED, 0, 0);
      if (slot != addressed) preparedAhead(slot);
      return;
    case PreparedChoice::kSwitch:
      // Before the app's start nothing plays yet: the item waits for it, ready.
      if (app_started_) return advance();
      preparedAhead(slot);
      return;
    case PreparedChoice::kNothing:
      if (slot != addressed) preparedAhead(slot);
      return;
  }
}

// An item prepared ahead of its turn (the next ad, or the main video after the pre-roll
// break): its first picture and sound wait ready for the switch. What is to be learnt of an
// ad before it plays is learnt here, while another item plays.
void PlaylistLoop::preparedAhead(Slot* slot) {
  slot->engine->prime();
  endSoundIfSuccessorWaits();
}

void PlaylistLoop::onCompleted(Slot* slot) {
  if (slot == &main_) {
    cur_pos_update_timer_->stop();
    // Cues at or past its end are not reached, nor is the ad prepared for one played.
    cue_check_timer_->stop();
    timeline_.passMidRolls(static_cast<int>(timeline_.size()), true);
    if (next_ && next_.kind == PlaylistItemKind::kMidRoll) releaseSlot(&next_);
    notify(NPLAYER_APP_MAIN_COMPLETED, 0, 0);
    notify(NPLAYER_APP_COMPLETED, 0, 0);
    if (timeline_.network()) player_load_timer_->stop();
    if (successor().item == PlaylistPosition::Item::kAd) {
      if (phaseNow() == PlaylistPhase::kMain) changeVideo();
    } else {
      finishSequence();
    }
    return;
  }
  if (slot != &ad_) return;
  AdProgress::Events events;
  ad_progress_.completed(&events);
  untrackAd();
  setAdState(position_, AdState::kPlayed);
  tellAll(events);
  notify(NPLAYER_APP_AD_COMPLETED, position_.ad, 0);
  preload_check_timer_->stop();
  changeVideo();
}

void PlaylistLoop::onStarted(Slot* slot) {
  if (slot == &main_)
    notify(NPLAYER_APP_STARTED, 0, 0);
  else if (slot == &ad_) {
    notify(NPLAYER_APP_AD_STARTED, position_.ad, 0);
    AdProgress::Events events;
    ad_progress_.started(&events);
    tellAll(events);
  }
  // The preload test runs as the item starts, not only on the next tick: an item shorter
  // than the preload lead (a 1 s pre-roll) may end before that tick, and its successor
  // would then be prepared on the switch's path. After the start is told, so that building
  // the successor does not hold the switch.
  if (slot == addressedSlot()) preloadCheck();
}

void PlaylistLoop::onAdPresented(Slot* slot) {
  if (slot != &ad_) return;
  AdProgress::Events events;
  ad_progress_.presented(&events);
  tellAll(events);
}

// The ad's heard position against its milestones and skip offset; a paused ad's stands.
void PlaylistLoop::adProgressCheck() {
  if (!isAdPhase(phaseNow()) || !ad_ || !ad_progress_.active()) return;
  AdProgress::Events events;
  int heard_ms = ad_.engine->heardMs();
  ad_progress_.heard(heard_ms, &events);
  if (shared_->ad_tracking_) shared_->ad_tracking_->adHeard(heard_ms);
  tellAll(events);
}

// The main video's failure is the app's error, its cause passed on; an ad that cannot be
// opened, prepared or played is passed over.
void PlaylistLoop::onEngineFailure(Slot* slot, const PlaylistMessage& m) {
  if (slot->kind == PlaylistItemKind::kMain) {
    notify(m.what, m.arg1, m.arg2);
    return;
  }
  slot->failed = true;
  slot->cause = PlaylistDecisions::skipCause(m.what, m.arg2);
  if (checkEntry(slot)) return;  // perhaps an ad server's document, not media
  if (slot == &ad_)
    skipCurrentAd(slot->cause);
  else if (nothingPlays() && app_started_)
    advance();  // the switch was waiting for it (before the start, the start's switch passes it over)
}

void PlaylistLoop::onMainPrepareTimeout() {
  notify(NPLAYER_APP_PREPARE_TIMEOUT, 0, 0);
}

// The ad awaited did not prepare in time: the current one before its start, or the
// successor a switch waits for.
void PlaylistLoop::onAdPrepareTimeout() {
  int cause = PlaylistDecisions::skipCause(NPLAYER_TICK_AD_PREPARE_TIMEOUT, 0);
  if (isAdPhase(phaseNow()) && ad_ && !ad_.prepared && !ad_.checking) {
    ad_.failed = true;
    skipCurrentAd(cause);
  } else if (next_ && !next_.prepared && nothingPlays()) {
    next_.failed = true;
    next_.cause = cause;
    advance();
  }
}

void PlaylistLoop::positionUpdate() {
  Slot* addressed = addressedSlot();
  if (timeline_.network()) {
    int buffered = addressed ? addressed->engine->bufferedMs() : 0;
    int duration = addressed ? addressed->engine->durationMs() : 0;
    int percent = PlaylistDecisions::bufferedPercent(buffered, duration);
    if (percent != watch_.last_percent) {
      notify(NPLAYER_APP_BUFFERED_PERCENT, PlaylistDecisions::shownPercent(percent), 0);
      watch_.last_percent = percent;
    }
    if (!main_ || !isPrepared(main_.engine->state())) return;
    notify(NPLAYER_APP_DOWNLOAD_SPEED, main_.engine->downloadSpeed(), 0);
  }
  auto playing = [this] {
    return phaseNow() == PlaylistPhase::kMain && main_ &&
           main_.engine->state() == NPLAYER_STATE_STARTED;
  };
  if (!playing()) return;
  int position = main_.engine->positionMs();
  if (position >= 0 && playing() && !main_.engine->seeking())
    notify(NPLAYER_APP_POSITION, position, 0);
}

void PlaylistLoop::bufferingCheck() {
  if (!main_ || !isPrepared(main_.engine->state())) return;
  IPlaylistEngine* engine = main_.engine.get();
  Slot* addressed = addressedSlot();
  int duration = engine->durationMs();
  int current = engine->positionMs();
  bool near_end = PlaylistDecisions::isNearEnd(current, duration);
  int buffered = addressed ? addressed->engine->bufferedMs() : 0;
  int position = addressed ? addressed->engine->positionMs() : -1;
  bool seeking = phaseNow() == PlaylistPhase::kMain && engine->seeking();
  bool paused_still = engine->state() == NPLAYER_STATE_PAUSED && !seeking;
  int step = PlaylistDecisions::bufferingStep(watch_.buffering, position, buffered, near_end,
                                              paused_still);
  if (step < 0) {
    notify(NPLAYER_APP_BUFFERING_END, 0, 0);
    watch_.buffering = false;
  } else if (step > 0) {
    notify(NPLAYER_APP_BUFFERING_START, 0, 0);
    watch_.buffering = true;
  }
}

void PlaylistLoop::stallCheck() {
  Slot* addressed = addressedSlot();
  bool paused = addressed && addressed->engine->state() == NPLAYER_STATE_PAUSED;
  if (!watch_.buffering && paused) return;
  int position = addressed ? addressed->engine->positionMs() : -1;
  if (PlaylistDecisions::stallStep(position, &watch_.last_position, &watch_.stall_time))
    notify(NPLAYER_APP_STALLED, 0, 0);
}
