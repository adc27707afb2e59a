// The playlist's progress over its timeline: the one advance from the item playing to the
// next (preloading it, switching to it, passing over an ad that cannot play), the engine
// slots, and the breaks: the cues ahead of the main video, the mid-roll break that pauses
// and keeps it, plays its ads and resumes it, the break events of every kind, and the ad
// source's answers for breaks resolved later. Event thread only; what to do is decided by
// PlaylistAdvance, carried out here.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "AdHttpFetcher.h"
#include "AdLoudness.h"
#include "NEvents.h"
#include "NPlayer.h"
#include "NTime.h"
#include "ParsesList.h"
#include "PlaylistLoop.h"
#include "VantoPlayerListener.h"

using Item = PlaylistPosition::Item;

namespace {

// An engine that cannot pause at a mark (a main video without pictures) is caught by the
// cue tick instead, once its position is this far past the cue: later than any picture's
// mark would fire, so the tick never pauses a video engine ahead of its mark (which would
// leave the picture at the cue in hand, shown again after the break).
constexpr int64_t kCueGraceMs = 500;

}  // namespace

void PlaylistLoop::moveTo(const PlaylistPosition& next) {
  assert(isPhaseTransition(phaseNow(), PlaylistAdvance::phaseOf(timeline_, next)) &&
         "a phase change the diagram does not have");
  position_ = next;
  updateCountdown();
}

TimelineAd* PlaylistLoop::adAt(const PlaylistPosition& at) {
  if (at.item != Item::kAd || at.break_index < 0 || static_cast<size_t>(at.break_index) >= timeline_.size())
    return nullptr;
  TimelineBreak& b = timeline_.at(static_cast<size_t>(at.break_index));
  if (at.ad < 0 || static_cast<size_t>(at.ad) >= b.ads.size()) return nullptr;
  return &b.ads[static_cast<size_t>(at.ad)];
}

void PlaylistLoop::setAdState(const PlaylistPosition& at, AdState state) {
  if (TimelineAd* ad = adAt(at)) ad->state = state;
  updateCountdown();
}

// The countdown's seconds: the ads of the break playing not started yet.
void PlaylistLoop::updateCountdown() {
  overplus_ad_times_ = position_.item == Item::kAd ? timeline_.secondsToCome(position_.break_index) : 0;
}

std::string PlaylistLoop::urlOf(const PlaylistPosition& item) {
  if (item.item == Item::kMain) return timeline_.mainUrl();
  TimelineAd* ad = adAt(item);
  return ad ? ad->url : std::string();
}

PlaylistItemKind PlaylistLoop::kindOf(BreakKind kind) {
  switch (kind) {
    case BreakKind::kPreRoll: return PlaylistItemKind::kPreRoll;
    case BreakKind::kMidRoll: return PlaylistItemKind::kMidRoll;
    case BreakKind::kPostRoll: return PlaylistItemKind::kPostRoll;
  }
  return PlaylistItemKind::kPostRoll;
}

// An engine for a timeline item, with this player's settings and a new serial, into the
// slot; not prepared.
void PlaylistLoop::makeSlot(Slot* slot, const PlaylistPosition& item) {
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
    std::lock_guard<std::mutex> guard(shared_->live_engines_lock_);
    shared_->live_engines_.push_back({engine, nullptr});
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
void PlaylistLoop::buildItem(Slot* slot, const PlaylistPosition& item, IPlaylistTimer* timeout) {
  makeSlot(slot, item);
  giveEGL(slot);
  if (timeout) timeout->start();
  slot->engine->prepareAsync();
}

// The slot's engine leaves it (an ad's tracking ends with it); the caller retires it.
std::shared_ptr<IPlaylistEngine> PlaylistLoop::detachSlot(Slot* slot) {
  if (!*slot) return nullptr;
  if (slot == &ad_) untrackAd();
  if (slot->loudness) retireMeasure(std::move(slot->loudness));
  std::shared_ptr<IPlaylistEngine> engine = std::move(slot->engine);
  *slot = Slot();
  return engine;
}

// An engine no slot holds any more: released, and no longer counted as using its bridge.
void PlaylistLoop::retire(std::shared_ptr<IPlaylistEngine> engine) {
  if (!engine) return;
  engine->release();
  forget(engine);
}

void PlaylistLoop::forget(const std::shared_ptr<IPlaylistEngine>& engine) {
  {
    std::lock_guard<std::mutex> guard(shared_->live_engines_lock_);
    shared_->live_engines_.erase(std::find_if(shared_->live_engines_.begin(), shared_->live_engines_.end(),
                                     [&](const PlaylistShared::LiveEngine& live) { return live.engine == engine; }));
  }
  shared_->retireUnusedEGLs();
}

void PlaylistLoop::releaseSlot(Slot* slot) { retire(detachSlot(slot)); }

void PlaylistLoop::giveEGL(Slot* slot) {
  IEGL* egl = nullptr;
  {
    NAutoLock guard(shared_->lock_);
    egl = shared_->egl_;
  }
  {
    std::lock_guard<std::mutex> guard(shared_->live_engines_lock_);
    for (PlaylistShared::LiveEngine& live : shared_->live_engines_)
      if (live.engine == slot->engine) live.egl = egl;
  }
  slot->engine->setEGL(egl);
}

// The one applier of the app's settings: kept for the engines built from now on, and given
// to every engine in a slot.
void PlaylistLoop::applySettings(const PlaylistEngineSettings& settings) {
  bool surface_given = engine_settings_.surface_given;
  engine_settings_ = settings;
  engine_settings_.surface_given = surface_given;  // its own request, kSurface
  for (Slot* slot : {&main_, &ad_, &next_}) {
    if (!*slot) continue;
    if (settings.video_orientation >= 0)
      slot->engine->setVideoOrientation(settings.video_orientation);
    slot->engine->setVideoScalingMode(settings.video_scaling_mode);
    slot->engine->setVolume(settings.volume_left, settings.volume_right);
    slot->engine->setMaxVideoBitrate(settings.max_video_kbps);
    if (slot->kind == PlaylistItemKind::kMain) {
      slot->engine->setLooping(settings.looping);
      slot->engine->setPlaybackSpeed(settings.speed);
    }
    if (settings.surface_width > 0 && settings.surface_height > 0)
      slot->engine->changeVideoSize(settings.surface_width, settings.surface_height);
  }
}

void PlaylistLoop::startAdopted(Slot* slot) {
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
void PlaylistLoop::endSoundIfSuccessorWaits() {
  Slot* playing = addressedSlot();
  if (!playing) return;
  const PlaylistPosition next = successor();
  if (next.item == Item::kNone) return;
  const Slot& waiting = next.item == Item::kMain ? main_ : next_;
  if (&waiting == playing || slotState(waiting) != SlotState::kReady) return;
  if (next.item == Item::kAd && waiting.item != next) return;  // for an item no longer next
  playing->engine->endSoundWithPictures();
}

std::shared_ptr<NLoudnessScan> PlaylistLoop::measureAd(const std::string& url, const std::string& trust_file) {
  {
    NAutoLock guard(shared_->lock_);
    if (std::isnan(shared_->ad_loudness_lufs_)) return nullptr;
  }
  return std::make_shared<NLoudnessScan>(url, trust_file);
}

// A measure no slot needs any more: asked to end, and joined only once it has (or at the
// next reset), so that no switch waits for a read it is blocked in.
void PlaylistLoop::retireMeasure(std::shared_ptr<NLoudnessScan> measure) {
  measure->cancel();
  retired_measures_.erase(std::remove_if(retired_measures_.begin(), retired_measures_.end(),
                                         [](const std::shared_ptr<NLoudnessScan>& m) { return m->ended(); }),
                          retired_measures_.end());
  retired_measures_.push_back(std::move(measure));
}

// The ad in the ad slot, about to start: its one gain from what its measure has now, and
// the app told of it. The measure ends here, whatever it has.
void PlaylistLoop::levelAd(int64_t wait_ms) {
  if (!ad_.loudness) return;
  if (wait_ms > 0) ad_.loudness->waitFor(std::numeric_limits<int64_t>::max(), wait_ms);
  const NLoudnessScan::Figures figures = ad_.loudness->figures();
  ad_.loudness->cancel();
  float target = 0;
  {
    NAutoLock guard(shared_->lock_);
    target = shared_->ad_loudness_lufs_;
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
void PlaylistLoop::trackAd() {
  openBreak();
  setAdState(position_, AdState::kPlaying);
  TimelineAd* ad = adAt(position_);
  int duration_ms = ad_.engine->durationMs();
  if (duration_ms <= 0 && ad)
    duration_ms = static_cast<int>(
        std::min<int64_t>(static_cast<int64_t>(ad->duration_s) * kMsPerSecond, INT32_MAX));
  int skip_ms = ad ? ad->skip_ms : -1;
  if (skip_ms < 0) {
    NAutoLock guard(shared_->lock_);
    skip_ms = shared_->ad_skip_offset_ms_;
  }
  ad_progress_.begin(position_.ad, duration_ms, skip_ms);
  ad_progress_timer_->start();
}

void PlaylistLoop::untrackAd() {
  ad_progress_.end();
  // The destructor releases what is left in the slots after its timers are gone.
  if (ad_progress_timer_) ad_progress_timer_->stop();
}

PlaylistPosition PlaylistLoop::successor() {
  int main_ms = main_ && isPrepared(main_.engine->state()) ? main_.engine->durationMs() : 0;
  return PlaylistAdvance::successor(timeline_, position_, main_ms);
}

// The state of the slot meant for `next`: the main slot for the main video, the next slot
// for an ad. An engine in the next slot for another item (a post-roll ad prepared before a
// seek led into a break) goes: it is not what follows any more.
SlotState PlaylistLoop::successorState(const PlaylistPosition& next) {
  if (next.item == Item::kMain) return slotState(main_);
  if (next_ && next_.item != next) releaseSlot(&next_);
  return slotState(next_);
}

int PlaylistLoop::preloadCheck() {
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
int PlaylistLoop::changeVideo() {
  Slot* finished = addressedSlot();
  if (!finished) return 0;
  std::shared_ptr<IPlaylistEngine> engine = detachSlot(finished);
  advance();
  if (engine) reaper_->retire(std::move(engine));
  return 0;
}

// With the current slot empty: adopt, build or wait for the successor, passing over those
// that cannot play.
void PlaylistLoop::advance() {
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
void PlaylistLoop::skipNext(const PlaylistPosition& next) {
  int cause = next_.cause;
  releaseSlot(&next_);
  moveTo(next);
  setAdState(next, AdState::kFailed);
  skipAd(next.ad, cause);
}

// The prepared successor becomes the ad playing.
void PlaylistLoop::adoptNext(const PlaylistPosition& next) {
  ad_ = next_;
  next_ = Slot();
  moveTo(next);
  startAdopted(&ad_);
  // The preload tick looks for the ad after it (a mid-roll's first was built by the cue
  // tick, the main video's post-roll ad by the main video's).
  if (successor().item == Item::kAd || phaseNow() == PlaylistPhase::kPreRoll)
    preload_check_timer_->start();
}

void PlaylistLoop::adoptMain() {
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

void PlaylistLoop::finishSequence() {
  closeBreak();
  network_check_timer_->stop();
  notify(NPLAYER_APP_ALL_COMPLETED, 0, 0);
}

// An ad passed over: the app hears 1055, its seconds leave the countdown.
void PlaylistLoop::skipAd(int index, int cause) {
  openBreak();
  notify(NPLAYER_APP_AD_SKIPPED, index, cause);
}

void PlaylistLoop::skipCurrentAd(int cause) {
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
void PlaylistLoop::restartAtNext() {
  releaseSlot(&ad_);
  player_prepared_ad_timer_->stop();
  PlaylistPosition next = successor();
  if (next.item != Item::kAd) return mainFirst();
  moveTo(next);
  buildItem(&ad_, next, player_prepared_ad_timer_.get());
}

// The main video plays on toward the next cue: its engine pauses itself at the cue's
// picture, and the tick watches for the rest (the first ad's preload, a mark missed).
void PlaylistLoop::armCues() {
  int next = timeline_.nextMidRoll();
  if (next < 0 || !main_) {
    // A mark left for a break passed over since would pause the main video for nothing.
    if (main_) main_.engine->setPauseMark(-1);
    cue_check_timer_->stop();
    return;
  }
  int64_t cue = timeline_.at(static_cast<size_t>(next)).cue_ms;
  main_.engine->setPauseMark(static_cast<int>(std::min<int64_t>(cue, INT32_MAX)));
  cue_check_timer_->start();
}

void PlaylistLoop::cueCheck() {
  if (phaseNow() != PlaylistPhase::kMain || !main_ || main_.engine->seeking()) return;
  int state = main_.engine->state();
  if (state != NPLAYER_STATE_STARTED && state != NPLAYER_STATE_PAUSED) return;
  int next = timeline_.nextMidRoll();
  if (next < 0) return;
  int64_t position = main_.engine->positionMs();
  if (position >= timeline_.at(static_cast<size_t>(next)).cue_ms + kCueGraceMs) return cueReached(position);
  preloadCheck();  // the break's first ad, with the preload lead before its cue
}

void PlaylistLoop::onPauseMark(Slot* slot, int picture_ms) {
  if (slot != &main_ || phaseNow() != PlaylistPhase::kMain) return;
  cueReached(std::max<int64_t>(picture_ms, main_.engine->positionMs()));
}

void PlaylistLoop::cueReached(int64_t position_ms) {
  int due = timeline_.dueMidRoll(position_ms);
  if (due < 0) {
    armCues();  // a mark left from before a seek back: set the one ahead again
    return;
  }
  main_.engine->yieldSurface();
  main_.engine->pause();
  beginBreak(due);
}

// A seek of the main video to `target_ms` that passes cues not played yet plays the last of
// them first; the seek is carried out as the main video resumes. True when a break began.
bool PlaylistLoop::seekIntoBreak(int target_ms) {
  if (phaseNow() != PlaylistPhase::kMain || !main_) return false;
  int due = timeline_.dueMidRoll(target_ms);
  if (due < 0) return false;
  main_.engine->yieldSurface();
  main_.engine->pause();
  resume_seek_ms_ = target_ms;
  beginBreak(due);
  return true;
}

void PlaylistLoop::beginBreak(int index) {
  main_.engine->setPauseMark(-1);
  cue_check_timer_->stop();
  cur_pos_update_timer_->stop();
  preload_check_timer_->stop();
  timeline_.passMidRolls(index, false);
  timeline_.at(static_cast<size_t>(index)).state = BreakState::kPlaying;
  moveTo(PlaylistPosition::adAt(index, -1));
  openBreak();
  advance();
}

// The break is over: the kept main video plays on from the picture after the last one it
// showed (or from the target of the seek that led into the break).
void PlaylistLoop::resumeMain() {
  closeBreak();
  timeline_.at(static_cast<size_t>(position_.break_index)).state = BreakState::kDone;
  moveTo(PlaylistPosition::main());
  player_prepared_ad_timer_->stop();
  if (resume_seek_ms_ >= 0) {
    main_.engine->seekTo(resume_seek_ms_);
    resume_seek_ms_ = -1;
  }
  startAdopted(&main_);
  cur_pos_update_timer_->start();
  if (!timeline_.at(static_cast<size_t>(timeline_.postRoll())).ads.empty())
    preload_check_timer_->start();
  video_width_ = main_.engine->videoWidth();
  video_height_ = main_.engine->videoHeight();
  notify(NPLAYER_APP_VIDEO_SIZE, video_width_, video_height_);
  armCues();
}

// Told once, before the first ad of the break starts or is passed over; only with mid-rolls
// on, so that an app that never asked for breaks hears what it always heard.
void PlaylistLoop::openBreak() {
  if (position_.item != PlaylistPosition::Item::kAd || !timeline_.midRollsOn()) return;
  TimelineBreak& b = timeline_.at(static_cast<size_t>(position_.break_index));
  if (b.told) return;
  closeBreak();
  b.told = true;
  notify(NPLAYER_APP_BREAK_STARTED, static_cast<int>(b.kind), static_cast<int>(b.ads.size()));
}

// The break told started (there is at most one) is over: 1054.
void PlaylistLoop::closeBreak() {
  for (size_t i = 0; i < timeline_.size(); ++i) {
    TimelineBreak& b = timeline_.at(i);
    if (!b.told) continue;
    b.told = false;
    notify(NPLAYER_APP_BREAK_ENDED, static_cast<int>(b.kind), 0);
  }
}

// Asks the ad source for a break's ads, once; without a source the break has none.
void PlaylistLoop::requestAds(int index) {
  TimelineBreak& b = timeline_.at(static_cast<size_t>(index));
  if (b.resolved || b.requested) return;
  b.requested = true;
  if (!source_ads_) {
    AdBreakAnswer none;
    none.break_id = b.id;
    none.generation = timeline_.generation();
    none.failed = true;
    answer_sink_.answer(none);
    return;
  }
  AdBreakRequest request;
  request.break_id = b.id;
  request.generation = timeline_.generation();
  request.kind = b.kind;
  request.cue_ms = b.cue_ms;
  request.key = b.source_key;
  source_ads_->request(request, &answer_sink_);
}

// An ad source's answer: its break's ads are known (or it has none), and the breaks it
// names join the timeline. A switch that waits for them goes on.
void PlaylistLoop::onAdsAnswered(const AdBreakAnswer& answer) {
  if (answer.generation != timeline_.generation()) return;  // for a source that is gone
  if (answer.ad >= 0) return onEntryAnswered(answer);
  int index = timeline_.indexOf(answer.break_id);
  if (index < 0 || timeline_.at(static_cast<size_t>(index)).resolved) return;
  if (ad_breaks_) reportAdBreak(answer.break_id);
  timeline_.resolve(answer.break_id, answer.failed ? std::vector<TimelineAd>() : answer.ads);
  placeBreaks(answer.more);
  index = timeline_.indexOf(answer.break_id);  // breaks placed before it moved it on
  TimelineBreak& b = timeline_.at(static_cast<size_t>(index));
  if (b.ads.empty() && b.state == BreakState::kAhead) {
    // Passed over: the main video does not stop at its cue.
    b.state = BreakState::kDone;
    if (phaseNow() == PlaylistPhase::kMain && main_) armCues();
  }
  updateCountdown();
  bool awaited = position_.item == PlaylistPosition::Item::kAd && position_.break_index == index;
  if (awaited && position_.ad < 0 && b.kind == BreakKind::kPreRoll) return prepareFirstItem();
  // A switch waits for these ads: in the break, or past the main video's end.
  if ((awaited && nothingPlays()) || (position_.item == PlaylistPosition::Item::kMain && !main_))
    advance();
}

// The ad source's breaks join the timeline unresolved; one at a share of the main video or
// at one of its cue points waits until it is prepared. An opportunity past its end has no
// place.
void PlaylistLoop::placeBreaks(const std::vector<AdBreakPlan>& plans) {
  const bool known = main_ && isPrepared(main_.engine->state());
  const int duration_ms = known ? main_.engine->durationMs() : 0;
  const std::vector<int64_t> cues = known ? main_.engine->chapterStartsMs() : std::vector<int64_t>();
  for (const AdBreakPlan& plan : plans) {
    if (plan.percent < 0 && plan.opportunity <= 0) {
      timeline_.addUnresolved(plan.kind, plan.cue_ms, plan.key);
    } else if (!known || (plan.percent >= 0 && duration_ms <= 0)) {
      unplaced_.push_back(plan);
    } else if (plan.percent >= 0) {
      timeline_.addUnresolved(plan.kind, static_cast<int64_t>(duration_ms) * plan.percent / 100, plan.key);
    } else if (static_cast<size_t>(plan.opportunity) - 2 < cues.size()) {
      timeline_.addUnresolved(BreakKind::kMidRoll, cues[static_cast<size_t>(plan.opportunity) - 2], plan.key);
    } else if (static_cast<size_t>(plan.opportunity) - 2 == cues.size()) {
      timeline_.addUnresolved(BreakKind::kPostRoll, -1, plan.key);
    }
  }
  // A cue laid out while the main video plays is one it must stop at.
  if (!plans.empty() && phaseNow() == PlaylistPhase::kMain && main_) armCues();
}

// The source's first item is owed by its pre-roll break, whose ads are still asked for.
bool PlaylistLoop::preRollAwaited() const {
  return position_.item == PlaylistPosition::Item::kAd && position_.ad < 0 &&
         phaseNow() == PlaylistPhase::kPreRoll;
}

// The pre-roll's ads are answered before any of them was prepared. Told prepared already
// (the main video prepared first), the first ad is prepared as the next item and plays at
// the app's start (now, when it has started); else it is the first item, prepared now, and
// its prepared event tells the app 1000. With no ads the main video is the first item.
void PlaylistLoop::prepareFirstItem() {
  PlaylistPosition first = successor();
  if (told_prepared_ && app_started_) return advance();
  if (first.item != PlaylistPosition::Item::kAd) return mainFirst();
  if (told_prepared_) {
    buildItem(&next_, first, nullptr);
    return;
  }
  moveTo(first);
  buildItem(&ad_, first, player_prepared_ad_timer_.get());
}

// Before the app's start, the main video is the first item: built and prepared now, or
// already (beside the pre-roll's ads), and then told prepared at once.
void PlaylistLoop::mainFirst() {
  closeBreak();
  moveTo(PlaylistPosition::main());
  if (!main_) return buildItem(&main_, position_, player_prepared_timer_.get());
  if (!main_.prepared || told_prepared_) return;
  told_prepared_ = true;
  tellPreparedSize(&main_);
  notify(NPLAYER_APP_PREPARED, 0, 0);
}

// One fetcher per source (the trust store as it stands); the pinger and the tracking are
// made with the first and kept until the player goes.
std::shared_ptr<IAdFetcher> PlaylistLoop::adFetcher() {
  NAutoLock guard(shared_->lock_);
  auto fetcher = std::make_shared<AdHttpFetcher>(shared_->settings_.trusted_certificates);
  if (!shared_->pinger_) {
    shared_->pinger_ = std::make_shared<TrackingPinger>(fetcher);
    std::shared_ptr<TrackingPinger> pinger = shared_->pinger_;
    shared_->ad_tracking_ = std::make_unique<AdTracking>([pinger](const std::string& url) { pinger->ping(url); });
  }
  return fetcher;
}

// An entry of the playlist whose engine found no media in what its URL answered (an http
// or https URL) may be an ad server's document: it is asked for as one, once, and its slot
// waits for the answer (bounded by the resolution's own 5 s).
bool PlaylistLoop::checkEntry(Slot* slot) {
  if (slot->cause != NPLAYER_CAUSE_MALFORMED && slot->cause != NPLAYER_CAUSE_UNSUPPORTED) return false;
  TimelineAd* ad = adAt(slot->item);
  if (!ad || ad->served || ad->checked) return false;
  const std::string url = ParsesList::entryUrl(ad->url);
  std::string scheme = url.substr(0, url.find("://"));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (url.find("://") == std::string::npos || (scheme != "http" && scheme != "https")) return false;
  ad->checked = true;
  if (!entry_ads_) entry_ads_ = std::make_unique<AdServerBreaks>(adFetcher(), ad_resolving_, std::string());
  slot->checking = true;
  if (slot == &ad_) player_prepared_ad_timer_->stop();
  const TimelineBreak& b = timeline_.at(static_cast<size_t>(slot->item.break_index));
  AdBreakRequest request;
  request.break_id = b.id;
  request.generation = timeline_.generation();
  request.kind = b.kind;
  request.cue_ms = b.cue_ms;
  request.ad = slot->item.ad;
  request.entry_url = url;
  entry_ads_->request(request, &answer_sink_);
  return true;
}

// What an entry asked for as an ad server's document answered: a VAST document's ads take
// its place (the first of them takes its turn); anything else, it fails as its engine said.
void PlaylistLoop::onEntryAnswered(const AdBreakAnswer& answer) {
  int index = timeline_.indexOf(answer.break_id);
  const PlaylistPosition entry = PlaylistPosition::adAt(index, answer.ad);
  Slot* slot = nullptr;
  for (Slot* s : {&ad_, &next_})
    if (*s && s->checking && s->item == entry) slot = s;
  if (index < 0 || !slot) return;  // its engine has gone meanwhile (a seek past it)
  slot->checking = false;
  AdServerBreaks::Outcome outcome;
  entry_ads_->outcome(answer.break_id, &outcome, answer.ad);
  // A document that was never VAST (media, or not read again) is no ad server's.
  const VAST_ERROR error = outcome.resolved.error;
  if (error != VAST_ERROR_XML && error != VAST_ERROR_NOT_VAST && error != VAST_ERROR_WRAPPER_TIMEOUT)
    reportFailures(outcome);
  const size_t listed = timeline_.at(static_cast<size_t>(index)).ads.size();
  if (answer.failed || !timeline_.replaceAd(answer.break_id, answer.ad, answer.ads)) {
    if (slot == &ad_) return skipCurrentAd(slot->cause);
    if (nothingPlays() && app_started_) advance();  // the switch was waiting for it
    return;
  }
  serveEntry(answer.break_id, answer.ad, listed);
  updateCountdown();
  if (slot == &next_) {
    releaseSlot(&next_);  // prepared ahead again, or by the switch that waits
    if (nothingPlays() && app_started_) advance();
    return;
  }
  // The entry was the ad playing (or the first item): the first of its ads is next.
  moveTo(PlaylistPosition::adAt(index, answer.ad - 1));
  if (app_started_)
    changeVideo();
  else
    restartAtNext();
}

// The entry's ads in its place among the break's tracked ads.
void PlaylistLoop::serveEntry(unsigned break_id, int ad, size_t listed) {
  AdServerBreaks::Outcome outcome;
  if (!entry_ads_->outcome(break_id, &outcome, ad)) return;
  std::vector<ResolvedAd> playable;
  for (const ResolvedAd& r : outcome.resolved.ads)
    if (r.error == VAST_ERROR_NONE && playable.size() < PlaylistTimeline::kMaxAds) playable.push_back(r);
  std::vector<ResolvedAd>& served = served_[break_id];
  served.resize(std::max(served.size(), listed));
  served.erase(served.begin() + ad);
  served.insert(served.begin() + ad, playable.begin(), playable.end());
  if (served.size() > PlaylistTimeline::kMaxAds) served.resize(PlaylistTimeline::kMaxAds);
}
