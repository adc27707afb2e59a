#include "PlaylistDecisions.h"

#include <climits>
#include <cmath>

#include "NEvents.h"

namespace {

bool filled(unsigned mask, int index) {
  return index >= 0 && index < 32 && ((mask >> index) & 1u) != 0;
}

bool lookAhead(int ad_index) { return ad_index <= PlaylistDecisions::kLastLookAheadIndex; }

}  // namespace

int PlaylistDecisions::bufferedPercent(int64_t buffered_ms, int64_t duration_ms) {
  if (duration_ms == 0) {
    if (buffered_ms > 0) return INT_MAX;
    return buffered_ms == 0 ? 0 : INT_MIN;
  }
  double p = static_cast<double>(buffered_ms) * 100.0 / static_cast<double>(duration_ms) + 1.0;
  if (!(p < static_cast<double>(INT_MAX))) return INT_MAX;  // also NaN
  if (p <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(std::trunc(p));
}

int PlaylistDecisions::bufferingStep(bool buffering, int64_t position_ms, int64_t buffered_ms,
                                     bool near_end, bool paused_still) {
  if (buffering) return (position_ms + kBufferingEndAheadMs < buffered_ms || near_end) ? -1 : 0;
  if (paused_still) return 0;
  return (position_ms + kBufferingStartAheadMs >= buffered_ms && !near_end) ? 1 : 0;
}

bool PlaylistDecisions::stallStep(int position_ms, int* last_position_ms, int* stall_time_us) {
  if (position_ms != *last_position_ms) {
    *last_position_ms = position_ms;
    *stall_time_us = 0;
    return false;
  }
  *stall_time_us += kStallTickUs;
  if (*stall_time_us <= kStallLimitUs) return false;
  *stall_time_us = 0;
  return true;
}

bool PlaylistDecisions::successorFilled(int phase, int ad_index, unsigned pre_mask,
                                        unsigned post_mask) {
  switch (phase) {
    case 1: return lookAhead(ad_index) && filled(pre_mask, ad_index + 1);
    case 0: return lookAhead(ad_index) && filled(post_mask, ad_index);
    case 2: return lookAhead(ad_index) && filled(post_mask, ad_index + 1);
    default: return false;
  }
}

SwitchChoice PlaylistDecisions::switchChoice(int phase, int ad_index, unsigned pre_mask,
                                             unsigned post_mask, SlotState next,
                                             SlotState main) {
  if (phase < 0 || phase > 2) return SwitchChoice::kNothing;
  bool more = successorFilled(phase, ad_index, pre_mask, post_mask);
  if (phase == 1 && !more) {
    if (main == SlotState::kEmpty) return SwitchChoice::kBuildMain;
    return main == SlotState::kReady ? SwitchChoice::kAdoptMain : SwitchChoice::kWaitMain;
  }
  if (!more) return SwitchChoice::kNothing;
  if (next == SlotState::kEmpty) return SwitchChoice::kBuildNext;
  return next == SlotState::kReady ? SwitchChoice::kAdoptNext : SwitchChoice::kWaitNext;
}

PreloadChoice PlaylistDecisions::preloadChoice(int phase, int ad_index, unsigned pre_mask,
                                               unsigned post_mask, bool has_main, bool has_ad,
                                               bool has_next, bool due) {
  switch (phase) {
    case 1:
      if (has_main || has_next || !has_ad || !due) return PreloadChoice::kNothing;
      return successorFilled(1, ad_index, pre_mask, post_mask) ? PreloadChoice::kBuildPreAd
                                                               : PreloadChoice::kBuildMain;
    case 0:
      if (!filled(post_mask, 0) || has_next || !has_main || !due) return PreloadChoice::kNothing;
      return successorFilled(0, ad_index, pre_mask, post_mask) ? PreloadChoice::kBuildPostAd
                                                               : PreloadChoice::kStopTimeout;
    case 2:
      if (has_next || !has_ad || !due) return PreloadChoice::kNothing;
      return successorFilled(2, ad_index, pre_mask, post_mask) ? PreloadChoice::kBuildPostAd
                                                               : PreloadChoice::kStopTimeout;
    default:
      return PreloadChoice::kNothing;
  }
}

bool PlaylistDecisions::staleAfterReset(int msg) {
  return msg != NPLAYER_MSG_PREPARE && msg != NPLAYER_MSG_RESET && msg != NPLAYER_MSG_EXIT;
}
