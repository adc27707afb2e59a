// Mid-roll breaks: the cues ahead of the main video, the break that pauses and keeps it,
// plays its ads and resumes it; and the break events of every kind. Event thread only.
#include <algorithm>

#include "NEvents.h"
#include "NPlayer.h"
#include "ParsesList.h"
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

void VantoPlayer::cueCheckTimer(void* arg) {
  if (arg) static_cast<VantoPlayer*>(arg)->post({PlaylistMessageKind::kTick, 0, NPLAYER_TICK_CUE, 0, 0});
}

// The main video plays on toward the next cue: its engine pauses itself at the cue's
// picture, and the tick watches for the rest (the first ad's preload, a mark missed).
void VantoPlayer::armCues() {
  int64_t cue = MidRolls::nextCue(cues_, breaks_passed_);
  if (cue < 0 || !main_) {
    cue_check_timer_->stop();
    return;
  }
  main_.engine->setPauseMark(static_cast<int>(std::min<int64_t>(cue, INT32_MAX)));
  cue_check_timer_->start();
}

void VantoPlayer::cueCheck() {
  if (phase_ != PlaylistPhase::kMain || !main_ || main_.engine->seeking()) return;
  int state = main_.engine->state();
  if (state != NPLAYER_STATE_STARTED && state != NPLAYER_STATE_PAUSED) return;
  int64_t position = main_.engine->positionMs();
  int64_t cue = MidRolls::nextCue(cues_, breaks_passed_);
  if (cue < 0) return;
  if (position >= cue + kCueGraceMs) return cueReached(position);
  if (!next_ && PlaylistDecisions::preloadDue(static_cast<int>(position), static_cast<int>(cue)))
    buildBreakAd(static_cast<int>(breaks_passed_), 0);
}

void VantoPlayer::onPauseMark(Slot* slot, int picture_ms) {
  if (slot != &main_ || phase_ != PlaylistPhase::kMain) return;
  cueReached(std::max<int64_t>(picture_ms, main_.engine->positionMs()));
}

void VantoPlayer::cueReached(int64_t position_ms) {
  int due = MidRolls::dueBreak(cues_, breaks_passed_, position_ms);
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
  if (phase_ != PlaylistPhase::kMain || !main_) return false;
  int due = MidRolls::dueBreak(cues_, breaks_passed_, target_ms);
  if (due < 0) return false;
  main_.engine->yieldSurface();
  main_.engine->pause();
  pending_seek_ms_ = target_ms;
  beginBreak(due);
  return true;
}

// While a cue lies ahead inside the main video, the next slot is kept for its break: the
// post-roll ad is prepared once the main video plays on past the last cue.
bool VantoPlayer::holdsPostPreload() {
  int64_t cue = MidRolls::nextCue(cues_, breaks_passed_);
  if (cue < 0 || !main_) return false;
  int duration = main_.engine->durationMs();
  return duration <= 0 || cue < duration;
}

// The main video has ended: its cues not reached go, and so does a break's ad prepared for
// one, which the switch would otherwise take for the post-roll ad.
void VantoPlayer::dropUnreachedBreaks() {
  cue_check_timer_->stop();
  breaks_passed_ = breaks_.size();
  if (next_ && next_.kind == PlaylistItemKind::kMidRoll) releaseSlot(&next_);
  next_break_ = -1;
}

void VantoPlayer::buildBreakAd(int break_index, int ad) {
  const MidRollBreak& b = breaks_[static_cast<size_t>(break_index)];
  buildSlot(&next_, PlaylistItemKind::kMidRoll,
            ParsesList::entrySource(b.urls[static_cast<size_t>(ad)]), nullptr);
  next_break_ = break_index;
}

// The preload tick of a break: its next ad, 10 s before the one playing ends.
void VantoPlayer::preloadBreakAd() {
  if (break_ < 0 || next_ || !ad_) return;
  int ads = static_cast<int>(breaks_[static_cast<size_t>(break_)].urls.size());
  if (ad_index_ + 1 >= ads) return;
  if (PlaylistDecisions::preloadDue(ad_.engine->positionMs(), ad_.engine->durationMs()))
    buildBreakAd(break_, ad_index_ + 1);
}

void VantoPlayer::beginBreak(int index) {
  main_.engine->setPauseMark(-1);
  cue_check_timer_->stop();
  cur_pos_update_timer_->stop();
  preload_check_timer_->stop();
  // The next slot may hold what the break comes before: a post-roll ad, or the first ad of
  // a break a seek has passed over.
  if (next_ && next_break_ != index) releaseSlot(&next_);
  breaks_passed_ = static_cast<size_t>(index) + 1;
  break_ = index;
  setPhase(PlaylistPhase::kMidRoll);
  ad_index_ = -1;
  overplus_ad_times_ = PlaylistDecisions::adSecondsLeft(breaks_[static_cast<size_t>(index)].durations, 0);
  openBreak();
  advanceBreak();
}

// With the ad slot empty: the break's next ad, built, awaited, adopted or passed over; after
// its last, the main video.
void VantoPlayer::advanceBreak() {
  for (;;) {
    const MidRollBreak& b = breaks_[static_cast<size_t>(break_)];
    int ads = static_cast<int>(b.urls.size());
    switch (MidRolls::breakSwitch(ad_index_, ads, slotState(next_))) {
      case SwitchChoice::kBuildNext:
        buildBreakAd(break_, ad_index_ + 1);
        player_prepared_ad_timer_->start();
        return;
      case SwitchChoice::kWaitNext:
        player_prepared_ad_timer_->start();
        return;
      case SwitchChoice::kSkipNext: {
        int cause = next_.cause;
        releaseSlot(&next_);
        ++ad_index_;
        overplus_ad_times_ = PlaylistDecisions::adSecondsLeft(b.durations, ad_index_ + 1);
        skipAd(ad_index_, cause);
        continue;
      }
      case SwitchChoice::kAdoptNext:
        adoptBreakAd();
        return;
      case SwitchChoice::kAdoptMain:
        resumeMain();
        return;
      case SwitchChoice::kNothing:
      case SwitchChoice::kBuildMain:
      case SwitchChoice::kWaitMain:
        return;
    }
  }
}

void VantoPlayer::adoptBreakAd() {
  ad_ = next_;
  next_ = Slot();
  next_break_ = -1;
  ++ad_index_;
  const MidRollBreak& b = breaks_[static_cast<size_t>(break_)];
  overplus_ad_times_ = PlaylistDecisions::adSecondsLeft(b.durations, ad_index_ + 1);
  startAdopted(&ad_);
  if (ad_index_ + 1 < static_cast<int>(b.urls.size())) preload_check_timer_->start();
}

// The break is over: the kept main video plays on from the picture after the last one it
// showed (or from the target of the seek that led into the break).
void VantoPlayer::resumeMain() {
  closeBreak();
  break_ = -1;
  setPhase(PlaylistPhase::kMain);
  ad_index_ = 0;
  overplus_ad_times_ = 0;
  player_prepared_ad_timer_->stop();
  if (pending_seek_ms_ >= 0) {
    main_.engine->seekTo(pending_seek_ms_);
    pending_seek_ms_ = -1;
  }
  startAdopted(&main_);
  cur_pos_update_timer_->start();
  if (postMask() != 0) preload_check_timer_->start();
  int width = main_.engine->videoWidth();
  int height = main_.engine->videoHeight();
  {
    std::lock_guard<std::mutex> hold(snapshot_lock_);
    snapshot_.width = width;
    snapshot_.height = height;
  }
  notify(NPLAYER_APP_VIDEO_SIZE, width, height);
  armCues();
}

int VantoPlayer::breakKind() const {
  switch (phase_) {
    case PlaylistPhase::kPreRoll: return NPLAYER_BREAK_PRE_ROLL;
    case PlaylistPhase::kMidRoll: return NPLAYER_BREAK_MID_ROLL;
    case PlaylistPhase::kPostRoll: return NPLAYER_BREAK_POST_ROLL;
    case PlaylistPhase::kMain:
    case PlaylistPhase::kNone: break;
  }
  return -1;
}

// Told once, before the first ad of the break starts or is passed over; only with mid-rolls
// on, so that an app that never asked for breaks hears what it always heard.
void VantoPlayer::openBreak() {
  int kind = breakKind();
  if (!mid_rolls_ || kind < 0 || open_break_kind_ == kind) return;
  closeBreak();
  int ads = 0;
  if (kind == NPLAYER_BREAK_PRE_ROLL)
    ads = static_cast<int>(std::min<size_t>(pre_ad_urls_.size(), kMaxAds));
  else if (kind == NPLAYER_BREAK_MID_ROLL)
    ads = static_cast<int>(breaks_[static_cast<size_t>(break_)].urls.size());
  else
    for (unsigned mask = postMask(); mask != 0; mask >>= 1) ads += static_cast<int>(mask & 1u);
  open_break_kind_ = kind;
  notify(NPLAYER_APP_BREAK_STARTED, kind, ads);
}

void VantoPlayer::closeBreak() {
  if (open_break_kind_ < 0) return;
  int kind = open_break_kind_;
  open_break_kind_ = -1;
  notify(NPLAYER_APP_BREAK_ENDED, kind, 0);
}
