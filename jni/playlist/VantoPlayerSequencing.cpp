// The playlist's progress: preloading the next item and switching to it.
#include "NPlayer.h"
#include "NTimer.h"
#include "PlaylistDecisions.h"
#include "VantoPlayer.h"

namespace {

SlotState slotState(const NPlayer* engine) {
  if (!engine) return SlotState::kEmpty;
  return engine->state_ == NPLAYER_STATE_PREPARED ? SlotState::kReady : SlotState::kNotReady;
}

}  // namespace

int VantoPlayer::preloadCheck() {
  NAutoLock guard(lock_);
  int phase = phase_;
  NPlayer* current = phase == 0 ? main_player_ : (phase == 1 || phase == 2) ? ad_player_ : nullptr;
  bool due = false;
  if (current) {
    int duration = 0;
    int position = 0;
    current->getDuration(&duration);
    current->getCurrentPosition(&position);
    due = PlaylistDecisions::preloadDue(position, duration);
  }
  PreloadChoice choice = PlaylistDecisions::preloadChoice(
      phase, ad_index_, preMask(), postMask(), main_player_ != nullptr, ad_player_ != nullptr,
      next_player_ != nullptr, due);
  switch (choice) {
    case PreloadChoice::kNothing:
      return 0;
    case PreloadChoice::kBuildPreAd:
      buildSlot(&next_player_, NPLAYER_AD_TYPE_PRE, pre_ad_urls_[ad_index_ + 1], nullptr);
      break;
    case PreloadChoice::kBuildMain:
      buildSlot(&main_player_, NPLAYER_AD_TYPE_MAIN, main_url_, nullptr);
      break;
    case PreloadChoice::kBuildPostAd: {
      int slot = phase == 0 ? ad_index_ : ad_index_ + 1;
      buildSlot(&next_player_, NPLAYER_AD_TYPE_POST, post_ad_urls_[slot].c_str(), nullptr);
      break;
    }
    case PreloadChoice::kStopTimeout:
      break;
  }
  player_prepared_ad_timer_->stop();
  return 0;
}

int VantoPlayer::changeVideo() {
  NAutoLock guard(lock_);
  int phase = phase_;
  if (phase == 0) {
    releaseSlot(&main_player_);
  } else if (phase == 1 || phase == 2) {
    releaseSlot(&ad_player_);
  } else {
    return 0;
  }
  SwitchChoice choice = PlaylistDecisions::switchChoice(
      phase, ad_index_, preMask(), postMask(), slotState(next_player_), slotState(main_player_));
  switch (choice) {
    case SwitchChoice::kNothing:
      break;
    case SwitchChoice::kBuildNext:
      if (phase == 1)
        buildSlot(&next_player_, NPLAYER_AD_TYPE_PRE, pre_ad_urls_[ad_index_ + 1], nullptr);
      else
        buildSlot(&next_player_, NPLAYER_AD_TYPE_POST,
                  post_ad_urls_[phase == 0 ? ad_index_ : ad_index_ + 1].c_str(), nullptr);
      break;
    case SwitchChoice::kWaitNext:
      player_prepared_ad_timer_->start();
      break;
    case SwitchChoice::kAdoptNext:
      ad_player_ = next_player_;
      next_player_ = nullptr;
      if (phase == 1) {
        ++ad_index_;
        overplus_ad_times_ -= pre_ad_durations_[ad_index_];
        startAdopted(ad_player_);
        preload_check_timer_->start();
      } else if (phase == 0) {
        ad_index_ = 0;
        startAdopted(ad_player_);
        if (postAdFilled(1)) preload_check_timer_->start();
        phase_ = 2;
      } else {
        ++ad_index_;
        startAdopted(ad_player_);
        if (PlaylistDecisions::successorFilled(2, ad_index_, preMask(), postMask()))
          preload_check_timer_->start();
      }
      break;
    case SwitchChoice::kBuildMain:
      buildSlot(&main_player_, NPLAYER_AD_TYPE_MAIN, main_url_, player_prepared_timer_);
      break;
    case SwitchChoice::kWaitMain:
      player_prepared_timer_->start();
      break;
    case SwitchChoice::kAdoptMain:
      phase_ = 0;
      ad_index_ = 0;
      cur_pos_update_timer_->start();
      startAdopted(main_player_);
      if (is_network_) player_load_timer_->start();
      break;
  }
  return 0;
}

void VantoPlayer::startAdopted(NPlayer* engine) {
  adopt(engine);
  engine->start();
}
