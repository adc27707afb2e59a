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

bool PlaylistDecisions::successorFilled(PlaylistPhase phase, int ad_index, unsigned pre_mask,
                                        unsigned post_mask) {
  if (!lookAhead(ad_index)) return false;
  if (phase == PlaylistPhase::kPreRoll) return filled(pre_mask, ad_index + 1);
  int slot = successorPostSlot(phase, ad_index);
  return slot >= 0 && filled(post_mask, slot);
}

int PlaylistDecisions::successorPostSlot(PlaylistPhase phase, int ad_index) {
  if (phase == PlaylistPhase::kMain) return ad_index;
  if (phase == PlaylistPhase::kPostRoll) return ad_index + 1;
  return -1;
}

SwitchChoice PlaylistDecisions::switchChoice(PlaylistPhase phase, int ad_index,
                                             unsigned pre_mask, unsigned post_mask,
                                             SlotState next, SlotState main) {
  if (phase == PlaylistPhase::kNone) return SwitchChoice::kNothing;
  bool more = successorFilled(phase, ad_index, pre_mask, post_mask);
  if (phase == PlaylistPhase::kPreRoll && !more) {
    if (main == SlotState::kEmpty) return SwitchChoice::kBuildMain;
    return main == SlotState::kReady ? SwitchChoice::kAdoptMain : SwitchChoice::kWaitMain;
  }
  if (!more) return SwitchChoice::kNothing;
  return towardNext(next);
}

SwitchChoice PlaylistDecisions::towardNext(SlotState next) {
  switch (next) {
    case SlotState::kEmpty: return SwitchChoice::kBuildNext;
    case SlotState::kReady: return SwitchChoice::kAdoptNext;
    case SlotState::kFailed: return SwitchChoice::kSkipNext;
    case SlotState::kNotReady: break;
  }
  return SwitchChoice::kWaitNext;
}

PreloadChoice PlaylistDecisions::preloadChoice(PlaylistPhase phase, int ad_index,
                                               unsigned pre_mask, unsigned post_mask,
                                               bool has_main, bool has_ad, bool has_next,
                                               bool due) {
  bool more = successorFilled(phase, ad_index, pre_mask, post_mask);
  switch (phase) {
    case PlaylistPhase::kPreRoll:
      if (has_main || has_next || !has_ad || !due) return PreloadChoice::kNothing;
      return more ? PreloadChoice::kBuildPreAd : PreloadChoice::kBuildMain;
    case PlaylistPhase::kMain:
      if (!filled(post_mask, 0) || has_next || !has_main || !due) return PreloadChoice::kNothing;
      return more ? PreloadChoice::kBuildPostAd : PreloadChoice::kStopTimeout;
    case PlaylistPhase::kPostRoll:
      if (has_next || !has_ad || !due) return PreloadChoice::kNothing;
      return more ? PreloadChoice::kBuildPostAd : PreloadChoice::kStopTimeout;
    case PlaylistPhase::kMidRoll:  // a break preloads its own ads (MidRolls)
    case PlaylistPhase::kNone:
      break;
  }
  return PreloadChoice::kNothing;
}

PreparedChoice PlaylistDecisions::preparedChoice(bool addressed, bool told, bool nothing_plays) {
  if (addressed) return told ? PreparedChoice::kNothing : PreparedChoice::kTellPrepared;
  return nothing_plays ? PreparedChoice::kSwitch : PreparedChoice::kNothing;
}

int PlaylistDecisions::adSecondsLeft(const std::vector<int>& durations, int passed) {
  int left = 0;
  for (size_t i = passed < 0 ? 0 : static_cast<size_t>(passed); i < durations.size(); ++i)
    left += durations[i];
  return left;
}

bool PlaylistDecisions::isAdFailure(int what) {
  return what == NPLAYER_EVENT_OPEN_FAILED || what == NPLAYER_EVENT_PREPARE_FAILED ||
         what == NPLAYER_EVENT_RUN_FAILED || what == NPLAYER_EVENT_NETWORK_LOST;
}

int PlaylistDecisions::skipCause(int what, int engine_cause) {
  switch (engine_cause) {
    case NPLAYER_CAUSE_IO:
    case NPLAYER_CAUSE_MALFORMED:
    case NPLAYER_CAUSE_UNSUPPORTED:
    case NPLAYER_CAUSE_TIMED_OUT:
      return engine_cause;
    default:
      break;
  }
  switch (what) {
    case NPLAYER_EVENT_OPEN_FAILED:
    case NPLAYER_EVENT_NETWORK_LOST:
      return NPLAYER_CAUSE_IO;
    case NPLAYER_EVENT_PREPARE_FAILED:
      return NPLAYER_CAUSE_UNSUPPORTED;
    case NPLAYER_TICK_AD_PREPARE_TIMEOUT:
      return NPLAYER_CAUSE_TIMED_OUT;
    default:
      return NPLAYER_CAUSE_UNKNOWN;
  }
}

bool PlaylistDecisions::staleAfterReset(const PlaylistMessage& message) {
  return message.kind == PlaylistMessageKind::kEngine || message.kind == PlaylistMessageKind::kTick;
}
