// The playlist's progress over its timeline: the one advance from the item playing to the
// next (preloading it, switching to it, passing over an ad that cannot play). Event thread
// only; what to do is decided by PlaylistAdvance, carried out here.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "AdLoudness.h"
#include "NEvents.h"
#include "NPlayer.h"
#include "NTime.h"
#include "VantoPlayer.h"
#include "VantoPlayerListener.h"

using Item = PlaylistPosition::Item;

PlaylistPhase VantoPlayer::phaseNow() const { return PlaylistAdvance::phaseOf(timeline_, position_); }

void VantoPlayer::moveTo(const PlaylistPosition& next) {
  assert(isPhaseTransition(phaseNow(), PlaylistAdvance::phaseOf(timeline_, next)) &&
         "a phase change the diagram does not have");
  position_ = next;
  updateCountdown();
}

VantoPlayer::Slot* VantoPlayer::addressedSlot() {
  PlaylistPhase phase = phaseNow();
  if (phase == PlaylistPhase::kMain) return main_ ? &main_ : nullptr;
  if (isAdPhase(phase)) return ad_ ? &ad_ : nullptr;
  return nullptr;
}

bool VantoPlayer::nothingPlays() {
  return position_.item != Item::kNone && addressedSlot() == nullptr;
}

SlotState VantoPlayer::slotState(const Slot& slot) const {
  if (!slot) return SlotState::kEmpty;
  if (slot.checking) return SlotState::kNotReady;  // its entry's answer decides
  if (slot.failed) return SlotState::kFailed;
  return slot.prepared ? SlotState::kReady : SlotState::kNotReady;
}

TimelineAd* VantoPlayer::adAt(const PlaylistPosition& at) {
  if (at.item != Item::kAd || at.break_index < 0 || static_cast<size_t>(at.break_index) >= timeline_.size())
    return nullptr;
  TimelineBreak& b = timeline_.at(static_cast<size_t>(at.break_index));
  if (at.ad < 0 || static_cast<size_t>(at.ad) >= b.ads.size()) return nullptr;
  return &b.ads[static_cast<size_t>(at.ad)];
}

void VantoPlayer::setAdState(const PlaylistPosition& at, AdState state) {
  if (TimelineAd* ad = adAt(at)) ad->state = state;
  updateCountdown();
}

// The countdown's seconds: the ads of the break playing not started yet.
void VantoPlayer::updateCountdown() {
  overplus_ad_times_ = position_.item == Item::kAd ? timeline_.secondsToCome(position_.break_index) : 0;
}

std::string VantoPlayer::urlOf(const PlaylistPosition& item) {
  if (item.item == Item::kMain) return timeline_.mainUrl();
  TimelineAd* ad = adAt(item);
  return ad ? ad->url : std::string();
}

PlaylistItemKind VantoPlayer::kindOf(BreakKind kind) {
  switch (kind) {
    case BreakKind::kPreRoll: return PlaylistItemKind::kPreRoll;
    case BreakKind::kMidRoll: return PlaylistItemKind::kMidRoll;
    case BreakKind::kPostRoll: return PlaylistItemKind::kPostRoll;
  }
  return PlaylistItemKind::kPostRoll;
}

// An engine for a timeline item, with this player's settings and a new serial, into the
// slot; not prepared.
void VantoPlayer::makeSlot(Slot* slot, const PlaylistPosition& item) {
  PlaylistItemKind kind = item.item == Item::kMain
                              ? PlaylistItemKind::kMain
                              : kindOf(timeline_.at(static_cast<size_t>(item.break_index)).kind);
  PlaylistEngineSettings settings = engine_settings_;
  unsigned serial = ++next_serial_;
  settings.kind = kind;
  settings.listener = new VantoPlayerListener(this, serial);
  settings.countdown = kind != PlaylistItemKind::kMain;
  settings.ad_times = &overplus_ad_times_;
  settings.tracked = kind != PlaylistItemKind::kMain;
  std::shared_ptr<IPlaylistEngine> engine(factory_->make(settings));
  {
    std::lock_guard<std::mutex> guard(live_engines_lock_);
    live_engines_.push_back({engine, nullptr});
  }
  *slot = Slot();
  slot->engine = engine;
  slot->serial = serial;
  slot->kind = kind;
  slot->item = item;
  const std::string url = urlOf(item);
  if (kind != PlaylistItemKind::kMain) slot->loudness = measureAd(url, settings.trusted_certificates);
  engine->setDataSource(url.c_str());
}

// makeSlot, the newest bridge, then prepareAsync(); `timeout` (may be null) starts just
// before the prepare.
void VantoPlayer::buildItem(Slot* slot, const PlaylistPosition& item, IPlaylistTimer* timeout) {
  makeSlot(slot, item);
  giveEGL(slot);
  if (timeout) timeout->start();
  slot->engine->prepareAsync();
}

// The slot's engine leaves it (an ad's tracking ends with it); the caller retires it.
std::shared_ptr<IPlaylistEngine> VantoPlayer::detachSlot(Slot* slot) {
  if (!*slot) return nullptr;
  if (slot == &ad_) untrackAd();
  if (slot->loudness) retireMeasure(std::move(slot->loudness));
  std::shared_ptr<IPlaylistEngine> engine = std::move(slot->engine);
  *slot = Slot();
  return engine;
}

// An engine no slot holds any more: released, and no longer counted as using its bridge.
void VantoPlayer::retire(std::shared_ptr<IPlaylistEngine> engine) {
  if (!engine) return;
  engine->release();
  forget(engine);
}

void VantoPlayer::forget(const std::shared_ptr<IPlaylistEngine>& engine) {
  {
    std::lock_guard<std::mutex> guard(live_engines_lock_);
    live_engines_.erase(std::find_if(live_engines_.begin(), live_engines_.end(),
                                     [&](const LiveEngine& live) { return live.engine == engine; }));
  }
  retireUnusedEGLs();
}

void VantoPlayer::releaseSlot(Slot* slot) { retire(detachSlot(slot)); }

void VantoPlayer::giveEGL(Slot* slot) {
  IEGL* egl = nullptr;
  {
    NAutoLock guard(lock_);
    egl = egl_;
  }
  {
    std::lock_guard<std::mutex> guard(live_engines_lock_);
    for (LiveEngine& live : live_engines_)
      if (live.engine == slot->engine) live.egl = egl;
  }
  slot->engine->setEGL(egl);
}

void VantoPlayer::startAdopted(Slot* slot) {
  applySettings(engine_settings_);
  if (slot == &ad_) {
    levelAd(0);  // a switch waits for no measure
    trackAd();
  }
  slot->engine->start();
  // A break's last ad hands over to the main video kept paused since its cue, which waits
  // ready from the start.
  endSoundIfSuccessorWaits();
}

// The item playing hands over to a successor that waits prepared in its slot: its sound
// stops with its last picture, so that its end, and the switch, come with that picture's
// end rather than with the codec's tail past it.
void VantoPlayer::endSoundIfSuccessorWaits() {
  Slot* playing = addressedSlot();
  if (!playing) return;
  const PlaylistPosition next = successor();
  if (next.item == Item::kNone) return;
  const Slot& waiting = next.item == Item::kMain ? main_ : next_;
  if (&waiting == playing || slotState(waiting) != SlotState::kReady) return;
  if (next.item == Item::kAd && waiting.item != next) return;  // for an item no longer next
  playing->engine->endSoundWithPictures();
}

std::shared_ptr<NLoudnessScan> VantoPlayer::measureAd(const std::string& url, const std::string& trust_file) {
  {
    NAutoLock guard(lock_);
    if (std::isnan(ad_loudness_lufs_)) return nullptr;
  }
  return std::make_shared<NLoudnessScan>(url, trust_file);
}

// A measure no slot needs any more: asked to end, and joined only once it has (or at the
// next reset), so that no switch waits for a read it is blocked in.
void VantoPlayer::retireMeasure(std::shared_ptr<NLoudnessScan> measure) {
  measure->cancel();
  retired_measures_.erase(std::remove_if(retired_measures_.begin(), retired_measures_.end(),
                                         [](const std::shared_ptr<NLoudnessScan>& m) { return m->ended(); }),
                          retired_measures_.end());
  retired_measures_.push_back(std::move(measure));
}

// The ad in the ad slot, about to start: its one gain from what its measure has now, and
// the app told of it. The measure ends here, whatever it has.
void VantoPlayer::levelAd(int64_t wait_ms) {
  if (!ad_.loudness) return;
  if (wait_ms > 0) ad_.loudness->waitFor(std::numeric_limits<int64_t>::max(), wait_ms);
  const NLoudnessScan::Figures figures = ad_.loudness->figures();
  ad_.loudness->cancel();
  float target = 0;
  {
    NAutoLock guard(lock_);
    target = ad_loudness_lufs_;
  }
  if (std::isnan(target)) return;  // turned off since the ad was built
  const AdLoudness::Level level = AdLoudness::level(target, figures);
  ad_.engine->setLoudnessGain(level.gain_mb);
  const int index = position_.ad;
  notify(NPLAYER_APP_AD_LOUDNESS, index, level.loudness_centi_lufs);
  notify(NPLAYER_APP_AD_TRUE_PEAK, index, level.true_peak_centi_dbtp);
  if (level.partial) notify(NPLAYER_APP_AD_LOUDNESS_PARTIAL, index, level.measured_ms);
  notify(NPLAYER_APP_AD_LOUDNESS_GAIN, index, level.gain_mb);
}

// The ad's own duration as its engine knows it (the entry's, while the engine knows none),
// and its skip offset: the entry's SKIP= when it has one, else the app's.
void VantoPlayer::trackAd() {
  openBreak();
  setAdState(position_, AdState::kPlaying);
  TimelineAd* ad = adAt(position_);
  int duration_ms = ad_.engine->durationMs();
  if (duration_ms <= 0 && ad)
    duration_ms = static_cast<int>(
        std::min<int64_t>(static_cast<int64_t>(ad->duration_s) * kMsPerSecond, INT32_MAX));
  int skip_ms = ad ? ad->skip_ms : -1;
  if (skip_ms < 0) {
    NAutoLock guard(lock_);
    skip_ms = ad_skip_offset_ms_;
  }
  ad_progress_.begin(position_.ad, duration_ms, skip_ms);
  ad_progress_timer_->start();
}

void VantoPlayer::untrackAd() {
  ad_progress_.end();
  // The destructor releases what is left in the slots after its timers are gone.
  if (ad_progress_timer_) ad_progress_timer_->stop();
}

PlaylistPosition VantoPlayer::successor() {
  int main_ms = main_ && isPrepared(main_.engine->state()) ? main_.engine->durationMs() : 0;
  return PlaylistAdvance::successor(timeline_, position_, main_ms);
}

// The state of the slot meant for `next`: the main slot for the main video, the next slot
// for an ad. An engine in the next slot for another item (a post-roll ad prepared before a
// seek led into a break) goes: it is not what follows any more.
SlotState VantoPlayer::successorState(const PlaylistPosition& next) {
  if (next.item == Item::kMain) return slotState(main_);
  if (next_ && next_.item != next) releaseSlot(&next_);
  return slotState(next_);
}

int VantoPlayer::preloadCheck() {
  Slot* current = addressedSlot();
  PlaylistPosition next = successor();
  bool due = false;
  if (current) {
    int end = PlaylistAdvance::endOf(timeline_, next, current->engine->durationMs());
    due = PlaylistAdvance::preloadDue(current->engine->positionMs(), end);
  }
  // The next slot may hold an item that no longer follows.
  bool next_slot = static_cast<bool>(next_) && !(next.item == Item::kAd && next_.item != next);
  switch (PlaylistAdvance::preloadChoice(timeline_, position_, next, current != nullptr,
                                         static_cast<bool>(main_), next_slot, due)) {
    case PreloadChoice::kNothing: return 0;
    case PreloadChoice::kBuildNext:
      if (next_) releaseSlot(&next_);
      buildItem(&next_, next, nullptr);
      break;
    case PreloadChoice::kBuildMain: buildItem(&main_, next, nullptr); break;
    case PreloadChoice::kRequestAds: requestAds(next.break_index); break;
    case PreloadChoice::kStopTimeout: break;
  }
  player_prepared_ad_timer_->stop();
  return 0;
}

// The switch: every change from the current item to the next (an item that ended, was
// skipped or failed) goes through here. The finished engine leaves its slot, the successor
// is started (or built, or waited for) and only then is the finished engine handed to the
// reaper, which releases it on its own thread: nothing of that release stands between the
// two items, nor holds the event thread.
int VantoPlayer::changeVideo() {
  Slot* finished = addressedSlot();
  if (!finished) return 0;
  std::shared_ptr<IPlaylistEngine> engine = detachSlot(finished);
  advance();
  if (engine) reaper_->retire(std::move(engine));
  return 0;
}

// With the current slot empty: adopt, build or wait for the successor, passing over those
// that cannot play.
void VantoPlayer::advance() {
  for (;;) {
    PlaylistPosition next = successor();
    switch (PlaylistAdvance::switchChoice(timeline_, position_, next, successorState(next))) {
      case SwitchChoice::kNothing:
        if (phaseNow() == PlaylistPhase::kPostRoll && !ad_) finishSequence();
        return;
      case SwitchChoice::kBuildNext:
        buildItem(&next_, next, nullptr);
        if (phaseNow() == PlaylistPhase::kMidRoll) player_prepared_ad_timer_->start();
        return;
      case SwitchChoice::kWaitNext:
        player_prepared_ad_timer_->start();
        return;
      case SwitchChoice::kWaitAds:
        requestAds(next.break_index);
        return;
      case SwitchChoice::kSkipNext:
        skipNext(next);
        continue;
      case SwitchChoice::kAdoptNext:
        adoptNext(next);
        return;
      case SwitchChoice::kBuildMain:
        buildItem(&main_, next, player_prepared_timer_.get());
        return;
      case SwitchChoice::kWaitMain:
        player_prepared_timer_->start();
        return;
      case SwitchChoice::kAdoptMain:
        adoptMain();
        return;
      case SwitchChoice::kResumeMain:
        resumeMain();
        return;
    }
  }
}

// The successor that cannot play goes, and counts as passed over: the switch looks past it.
void VantoPlayer::skipNext(const PlaylistPosition& next) {
  int cause = next_.cause;
  releaseSlot(&next_);
  moveTo(next);
  setAdState(next, AdState::kFailed);
  skipAd(next.ad, cause);
}

// The prepared successor becomes the ad playing.
void VantoPlayer::adoptNext(const PlaylistPosition& next) {
  ad_ = next_;
  next_ = Slot();
  moveTo(next);
  startAdopted(&ad_);
  // The preload tick looks for the ad after it (a mid-roll's first was built by the cue
  // tick, the main video's post-roll ad by the main video's).
  if (successor().item == Item::kAd || phaseNow() == PlaylistPhase::kPreRoll)
    preload_check_timer_->start();
}

void VantoPlayer::adoptMain() {
  closeBreak();
  moveTo(PlaylistPosition::main());
  cur_pos_update_timer_->start();
  // A post-roll ad is prepared 10 s before a main video longer than that ends.
  if (!timeline_.at(static_cast<size_t>(timeline_.postRoll())).ads.empty())
    preload_check_timer_->start();
  startAdopted(&main_);
  if (timeline_.network()) player_load_timer_->start();
  armCues();
}

void VantoPlayer::finishSequence() {
  closeBreak();
  network_check_timer_->stop();
  notify(NPLAYER_APP_ALL_COMPLETED, 0, 0);
}

// An ad passed over: the app hears 1055, its seconds leave the countdown.
void VantoPlayer::skipAd(int index, int cause) {
  openBreak();
  notify(NPLAYER_APP_AD_SKIPPED, index, cause);
}

void VantoPlayer::skipCurrentAd(int cause) {
  preload_check_timer_->stop();
  setAdState(position_, AdState::kFailed);
  skipAd(position_.ad, cause);
  if (app_started_)
    changeVideo();
  else
    restartAtNext();
}

// The first item failed before the app started playback: the item after it becomes the
// first, prepared now, and its prepared event tells the app 1000.
void VantoPlayer::restartAtNext() {
  releaseSlot(&ad_);
  player_prepared_ad_timer_->stop();
  PlaylistPosition next = successor();
  if (next.item != Item::kAd) return mainFirst();
  moveTo(next);
  buildItem(&ad_, next, player_prepared_ad_timer_.get());
}
