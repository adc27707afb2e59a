// Breaks: the cues ahead of the main video, the mid-roll break that pauses and keeps it,
// plays its ads and resumes it; the break events of every kind; and the ad source's
// answers for breaks resolved later. Event thread only.
#include <algorithm>

#include "NEvents.h"
#include "NPlayer.h"
#include "VantoPlayer.h"

namespace {

// An engine that cannot pause at a mark (a main video without pictures) is caught by the
// cue tick instead, once its position is this far past the cue: later than any picture's
// mark would fire, so the tick never pauses a video engine ahead of its mark (which would
// leave the picture at the cue in hand, shown again after the break).
constexpr int64_t kCueGraceMs = 500;

}  // namespace

int VantoPlayer::setMidRollsEnabled(bool enabled) {
  NAutoLock guard(lock_);
  mid_rolls_enabled_ = enabled;
  return 0;
}

int VantoPlayer::setAdSource(IPlaylistAdSource* source) {
  NAutoLock guard(lock_);
  ad_source_ = source;
  return 0;
}

void VantoPlayer::cueCheckTimer(void* arg) {
  if (arg) static_cast<VantoPlayer*>(arg)->post({PlaylistMessageKind::kTick, 0, NPLAYER_TICK_CUE, 0, 0, nullptr});
}

void VantoPlayer::AnswerSink::answer(const AdBreakAnswer& answer) {
  PlaylistMessage m{PlaylistMessageKind::kControl, 0, static_cast<int>(PlaylistControl::kAdsAnswered), 0, 0, nullptr};
  m.payload = std::make_shared<const PlaylistPayload>(answer);
  owner_->post(m);
}

// The main video plays on toward the next cue: its engine pauses itself at the cue's
// picture, and the tick watches for the rest (the first ad's preload, a mark missed).
void VantoPlayer::armCues() {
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

void VantoPlayer::cueCheck() {
  if (phaseNow() != PlaylistPhase::kMain || !main_ || main_.engine->seeking()) return;
  int state = main_.engine->state();
  if (state != NPLAYER_STATE_STARTED && state != NPLAYER_STATE_PAUSED) return;
  int next = timeline_.nextMidRoll();
  if (next < 0) return;
  int64_t position = main_.engine->positionMs();
  if (position >= timeline_.at(static_cast<size_t>(next)).cue_ms + kCueGraceMs) return cueReached(position);
  preloadCheck();  // the break's first ad, with the preload lead before its cue
}

void VantoPlayer::onPauseMark(Slot* slot, int picture_ms) {
  if (slot != &main_ || phaseNow() != PlaylistPhase::kMain) return;
  cueReached(std::max<int64_t>(picture_ms, main_.engine->positionMs()));
}

void VantoPlayer::cueReached(int64_t position_ms) {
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
bool VantoPlayer::seekIntoBreak(int target_ms) {
  if (phaseNow() != PlaylistPhase::kMain || !main_) return false;
  int due = timeline_.dueMidRoll(target_ms);
  if (due < 0) return false;
  main_.engine->yieldSurface();
  main_.engine->pause();
  resume_seek_ms_ = target_ms;
  beginBreak(due);
  return true;
}

void VantoPlayer::beginBreak(int index) {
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
void VantoPlayer::resumeMain() {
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
void VantoPlayer::openBreak() {
  if (position_.item != PlaylistPosition::Item::kAd || !timeline_.midRollsOn()) return;
  TimelineBreak& b = timeline_.at(static_cast<size_t>(position_.break_index));
  if (b.told) return;
  closeBreak();
  b.told = true;
  notify(NPLAYER_APP_BREAK_STARTED, static_cast<int>(b.kind), static_cast<int>(b.ads.size()));
}

// The break told started (there is at most one) is over: 1054.
void VantoPlayer::closeBreak() {
  for (size_t i = 0; i < timeline_.size(); ++i) {
    TimelineBreak& b = timeline_.at(i);
    if (!b.told) continue;
    b.told = false;
    notify(NPLAYER_APP_BREAK_ENDED, static_cast<int>(b.kind), 0);
  }
}

// Asks the ad source for a break's ads, once; without a source the break has none.
void VantoPlayer::requestAds(int index) {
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
void VantoPlayer::onAdsAnswered(const AdBreakAnswer& answer) {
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
void VantoPlayer::placeBreaks(const std::vector<AdBreakPlan>& plans) {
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
bool VantoPlayer::preRollAwaited() const {
  return position_.item == PlaylistPosition::Item::kAd && position_.ad < 0 &&
         phaseNow() == PlaylistPhase::kPreRoll;
}

// The pre-roll's ads are answered before any of them was prepared. Told prepared already
// (the main video prepared first), the first ad is prepared as the next item and plays at
// the app's start (now, when it has started); else it is the first item, prepared now, and
// its prepared event tells the app 1000. With no ads the main video is the first item.
void VantoPlayer::prepareFirstItem() {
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
void VantoPlayer::mainFirst() {
  closeBreak();
  moveTo(PlaylistPosition::main());
  if (!main_) return buildItem(&main_, position_, player_prepared_timer_.get());
  if (!main_.prepared || told_prepared_) return;
  told_prepared_ = true;
  tellPreparedSize(&main_);
  notify(NPLAYER_APP_PREPARED, 0, 0);
}
