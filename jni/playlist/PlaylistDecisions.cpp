/*
 * Reduces clock readings, buffer levels and event codes to small verdicts for the event thread.
 * The only memory is the stall check's, which the caller owns and passes back in on each tick.
 */
#include "PlaylistDecisions.h"

#include <climits>
#include <cmath>

#include "NEvents.h"

int PlaylistDecisions::bufferedPercent(int64_t buffered_ms, int64_t duration_ms) {
  if (duration_ms == 0) {
    if (buffered_ms > 0) return INT_MAX;
    return buffered_ms == 0 ? 0 : INT_MIN;
  }
  // Computed in double so that the product cannot overflow. 30000 of 120000 ms gives 26; the range
  // tests below come before the cast, which is undefined for values int cannot hold.
  double p = static_cast<double>(buffered_ms) * 100.0 / static_cast<double>(duration_ms) + 1.0;
  if (!(p < static_cast<double>(INT_MAX))) return INT_MAX;  // also NaN
  if (p <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(std::trunc(p));
}

int PlaylistDecisions::bufferingStep(bool buffering, int64_t position_ms, int64_t buffered_ms,
                                     bool near_end, bool paused_still) {
  // The two thresholds differ so that the state does not flicker: at position 10000 buffering
  // starts at 10500 buffered or less and ends only above 14499. A paused player can still end it,
  // but not start it.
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
  // 13 ticks make 19500000, still within the limit; the 14th makes 21000000 and reports. The count
  // then restarts, so a lasting standstill is reported every 14 ticks.
  if (*stall_time_us <= kStallLimitUs) return false;
  *stall_time_us = 0;
  return true;
}

PreparedChoice PlaylistDecisions::preparedChoice(bool addressed, bool told, bool nothing_plays) {
  if (addressed) return told ? PreparedChoice::kNothing : PreparedChoice::kTellPrepared;
  return nothing_plays ? PreparedChoice::kSwitch : PreparedChoice::kNothing;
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
  // Reached only when the engine gave none of the four causes above, so the event alone decides.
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

// Judged by kind alone; the serial is not looked at.
bool PlaylistDecisions::staleAfterReset(const PlaylistMessage& message) {
  return message.kind == PlaylistMessageKind::kEngine || message.kind == PlaylistMessageKind::kTick;
}
