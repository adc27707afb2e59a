// The playlist's progress: preloading the next item, switching to it, and passing over an
// ad that cannot play. Event thread only.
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

void VantoPlayer::setPhase(PlaylistPhase next) {
  assert(isPhaseTransition(phase_, next) && "a phase change the diagram does not have");
  phase_ = next;
}

VantoPlayer::Slot* VantoPlayer::addressedSlot() {
  if (phase_ == PlaylistPhase::kMain) return main_ ? &main_ : nullptr;
  if (isAdPhase(phase_)) return ad_ ? &ad_ : nullptr;
  return nullptr;
}

bool VantoPlayer::nothingPlays() {
  return phase_ != PlaylistPhase::kNone && addressedSlot() == nullptr;
}

SlotState VantoPlayer::slotState(const Slot& slot) const {
  if (!slot) return SlotState::kEmpty;
  if (slot.failed) return SlotState::kFailed;
  return slot.prepared ? SlotState::kReady : SlotState::kNotReady;
}

unsigned VantoPlayer::preMask() const {
  unsigned mask = 0;
  for (size_t i = 0; i < pre_ad_urls_.size() && i < static_cast<size_t>(kMaxAds); ++i)
    mask |= 1u << i;
  return mask;
}

unsigned VantoPlayer::postMask() {
  NAutoLock guard(lock_);
  unsigned mask = 0;
  for (int i = 0; i < kMaxAds; ++i)
    if (!post_ad_urls_[i].empty()) mask |= 1u << i;
  return mask;
}

std::string VantoPlayer::postAdUrl(int index) {
  if (index < 0 || index >= kMaxAds) return std::string();
  NAutoLock guard(lock_);
  return post_ad_urls_[index];
}

void VantoPlayer::passPreAds(int passed) {
  pre_passed_ = passed;
  overplus_ad_times_ = PlaylistDecisions::adSecondsLeft(pre_ad_durations_, passed);
}

// An engine of an item kind for a URL, with this player's settings and a new serial, into
// the slot; not prepared.
void VantoPlayer::makeSlot(Slot* slot, PlaylistItemKind kind, const std::string& url) {
  PlaylistEngineSettings settings;
  {
    NAutoLock guard(lock_);
    settings = settings_;
  }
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
  if (kind != PlaylistItemKind::kMain) slot->loudness = measureAd(url, settings.trusted_certificates);
  engine->setDataSource(url.c_str());
}

// makeSlot, the newest bridge, then prepareAsync(); `timeout` (may be null) starts just
// before the prepare.
void VantoPlayer::buildSlot(Slot* slot, PlaylistItemKind kind, const std::string& url,
                            IPlaylistTimer* timeout) {
  makeSlot(slot, kind, url);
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
  doDisplay();
  if (slot == &ad_) {
    levelAd(0);  // a switch waits for no measure
    trackAd();
  }
  slot->engine->start();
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
  notify(NPLAYER_APP_AD_LOUDNESS, ad_index_, level.loudness_centi_lufs);
  notify(NPLAYER_APP_AD_TRUE_PEAK, ad_index_, level.true_peak_centi_dbtp);
  if (level.partial) notify(NPLAYER_APP_AD_LOUDNESS_PARTIAL, ad_index_, level.measured_ms);
  notify(NPLAYER_APP_AD_LOUDNESS_GAIN, ad_index_, level.gain_mb);
}

// The ad's own duration as its engine knows it (the entry's, while the engine knows none),
// and its skip offset: the entry's SKIP= when it has one, else the app's.
void VantoPlayer::trackAd() {
  openBreak();
  const std::vector<int>* durations = nullptr;
  const std::vector<int>* skips = nullptr;
  if (phase_ == PlaylistPhase::kPreRoll) {
    durations = &pre_ad_durations_;
    skips = &pre_ad_skip_ms_;
  } else if (phase_ == PlaylistPhase::kMidRoll && break_ >= 0) {
    durations = &breaks_[static_cast<size_t>(break_)].durations;
    skips = &breaks_[static_cast<size_t>(break_)].skip_ms;
  }
  bool listed = durations && ad_index_ >= 0 && static_cast<size_t>(ad_index_) < durations->size();
  int duration_ms = ad_.engine->durationMs();
  if (duration_ms <= 0 && listed)
    duration_ms = static_cast<int>(std::min<int64_t>(
        static_cast<int64_t>((*durations)[static_cast<size_t>(ad_index_)]) * kMsPerSecond,
        INT32_MAX));
  int skip_ms = -1;
  if (listed && static_cast<size_t>(ad_index_) < skips->size())
    skip_ms = (*skips)[static_cast<size_t>(ad_index_)];
  if (skip_ms < 0) {
    NAutoLock guard(lock_);
    skip_ms = ad_skip_offset_ms_;
  }
  ad_progress_.begin(ad_index_, duration_ms, skip_ms);
  ad_progress_timer_->start();
}

void VantoPlayer::untrackAd() {
  ad_progress_.end();
  // The destructor releases what is left in the slots after its timers are gone.
  if (ad_progress_timer_) ad_progress_timer_->stop();
}

int VantoPlayer::preloadCheck() {
  if (phase_ == PlaylistPhase::kMidRoll) {
    preloadBreakAd();
    return 0;
  }
  if (phase_ == PlaylistPhase::kMain && holdsPostPreload()) return 0;
  Slot* current = phase_ == PlaylistPhase::kMain ? &main_ : isAdPhase(phase_) ? &ad_ : nullptr;
  bool due = current && *current &&
             PlaylistDecisions::preloadDue(current->engine->positionMs(),
                                           current->engine->durationMs());
  PreloadChoice choice = PlaylistDecisions::preloadChoice(
      phase_, ad_index_, preMask(), postMask(), static_cast<bool>(main_),
      static_cast<bool>(ad_), static_cast<bool>(next_), due);
  switch (choice) {
    case PreloadChoice::kNothing:
      return 0;
    case PreloadChoice::kBuildPreAd:
      buildSlot(&next_, PlaylistItemKind::kPreRoll, pre_ad_urls_[ad_index_ + 1], nullptr);
      break;
    case PreloadChoice::kBuildMain:
      buildSlot(&main_, PlaylistItemKind::kMain, main_url_, nullptr);
      break;
    case PreloadChoice::kBuildPostAd:
      buildSlot(&next_, PlaylistItemKind::kPostRoll,
                postAdUrl(PlaylistDecisions::successorPostSlot(phase_, ad_index_)), nullptr);
      break;
    case PreloadChoice::kStopTimeout:
      break;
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
  Slot* finished = phase_ == PlaylistPhase::kMain ? &main_ : isAdPhase(phase_) ? &ad_ : nullptr;
  if (!finished) return 0;
  std::shared_ptr<IPlaylistEngine> engine = detachSlot(finished);
  advance();
  if (engine) reaper_->retire(std::move(engine));
  return 0;
}

// With the current slot empty: adopt, build or wait for the successor, passing over those
// that cannot play.
void VantoPlayer::advance() {
  if (phase_ == PlaylistPhase::kMidRoll) return advanceBreak();
  for (;;) {
    SwitchChoice choice = PlaylistDecisions::switchChoice(
        phase_, ad_index_, preMask(), postMask(), slotState(next_), slotState(main_));
    switch (choice) {
      case SwitchChoice::kNothing:
        if (phase_ == PlaylistPhase::kPostRoll && !ad_) finishSequence();
        return;
      case SwitchChoice::kBuildNext:
        if (phase_ == PlaylistPhase::kPreRoll)
          buildSlot(&next_, PlaylistItemKind::kPreRoll, pre_ad_urls_[ad_index_ + 1], nullptr);
        else
          buildSlot(&next_, PlaylistItemKind::kPostRoll,
                    postAdUrl(PlaylistDecisions::successorPostSlot(phase_, ad_index_)), nullptr);
        return;
      case SwitchChoice::kWaitNext:
        player_prepared_ad_timer_->start();
        return;
      case SwitchChoice::kSkipNext:
        skipNext();
        continue;
      case SwitchChoice::kAdoptNext:
        adoptNext();
        return;
      case SwitchChoice::kBuildMain:
        buildSlot(&main_, PlaylistItemKind::kMain, main_url_, player_prepared_timer_.get());
        return;
      case SwitchChoice::kWaitMain:
        player_prepared_timer_->start();
        return;
      case SwitchChoice::kAdoptMain:
        closeBreak();
        setPhase(PlaylistPhase::kMain);
        ad_index_ = 0;
        cur_pos_update_timer_->start();
        // A post-roll ad is prepared 10 s before a main video longer than that ends.
        if (!postAdUrl(0).empty()) preload_check_timer_->start();
        startAdopted(&main_);
        if (is_network_) player_load_timer_->start();
        armCues();
        return;
    }
  }
}

// The successor that cannot play goes, and counts as played: the switch looks past it.
void VantoPlayer::skipNext() {
  int index = phase_ == PlaylistPhase::kPreRoll
                  ? ad_index_ + 1
                  : PlaylistDecisions::successorPostSlot(phase_, ad_index_);
  int cause = next_.cause;
  releaseSlot(&next_);
  if (phase_ == PlaylistPhase::kMain) setPhase(PlaylistPhase::kPostRoll);
  ad_index_ = index;
  skipAd(index, cause);
}

// The prepared successor becomes the ad playing.
void VantoPlayer::adoptNext() {
  ad_ = next_;
  next_ = Slot();
  if (phase_ == PlaylistPhase::kPreRoll) {
    ++ad_index_;
    passPreAds(std::max(pre_passed_, ad_index_ + 1));
    startAdopted(&ad_);
    preload_check_timer_->start();
    return;
  }
  if (phase_ == PlaylistPhase::kMain) {
    ad_index_ = 0;
    setPhase(PlaylistPhase::kPostRoll);
    startAdopted(&ad_);
    if (!postAdUrl(1).empty()) preload_check_timer_->start();
    return;
  }
  ++ad_index_;
  startAdopted(&ad_);
  if (PlaylistDecisions::successorFilled(phase_, ad_index_, preMask(), postMask()))
    preload_check_timer_->start();
}

void VantoPlayer::finishSequence() {
  closeBreak();
  network_check_timer_->stop();
  notify(NPLAYER_APP_ALL_COMPLETED, 0, 0);
}

// An ad passed over: the app hears 1055, and a pre-roll ad's seconds leave the countdown.
void VantoPlayer::skipAd(int index, int cause) {
  openBreak();
  if (phase_ == PlaylistPhase::kPreRoll) passPreAds(std::max(pre_passed_, index + 1));
  notify(NPLAYER_APP_AD_SKIPPED, index, cause);
}

void VantoPlayer::skipCurrentAd(int cause) {
  preload_check_timer_->stop();
  skipAd(ad_index_, cause);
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
  if (PlaylistDecisions::successorFilled(phase_, ad_index_, preMask(), 0)) {
    ++ad_index_;
    buildSlot(&ad_, PlaylistItemKind::kPreRoll, pre_ad_urls_[ad_index_],
              player_prepared_ad_timer_.get());
    return;
  }
  closeBreak();
  setPhase(PlaylistPhase::kMain);
  ad_index_ = 0;
  buildSlot(&main_, PlaylistItemKind::kMain, main_url_, player_prepared_timer_.get());
}
