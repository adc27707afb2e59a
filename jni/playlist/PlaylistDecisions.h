// PlaylistDecisions: the playlist player's timing and sequencing decisions as pure
// functions, so that each is tested as a table; the player's event thread only gathers
// their inputs and acts on their results. No state, no locks; any thread.
#pragma once

#include <cstdint>

#include "PlaylistMessage.h"

// What an engine's prepared event leads to.
enum class PreparedChoice {
  kNothing,       // prepared ahead of its turn: the switch will find it ready
  kTellPrepared,  // the first item of the data source: the app is told 1000
  kSwitch,        // the switch waits for it: switch now
};

class PlaylistDecisions {
 public:
  // Buffering starts with this little buffered ahead of the position...
  static constexpr int64_t kBufferingStartAheadMs = 500;
  // ... and ends with more than this buffered ahead.
  static constexpr int64_t kBufferingEndAheadMs = 4499;
  // Within this much of the end, buffering neither starts nor stays open.
  static constexpr int64_t kNearEndMs = 6000;
  // The stall check's period, and the standstill it reports (exceeded on the 14th tick).
  static constexpr int kStallTickUs = 1500000;
  static constexpr int kStallLimitUs = 19999999;
  // Shown as the buffered share when the formula gives more (a fully read source: 101).
  static constexpr int kMaxPercent = 100;

  // b * 100 / d + 1, cut toward zero; with d = 0 the extremes of int by b's sign (0 for 0).
  static int bufferedPercent(int64_t buffered_ms, int64_t duration_ms);
  // The value the app is told for a computed percentage.
  static int shownPercent(int percent) { return percent < kMaxPercent ? percent : kMaxPercent; }

  static bool isNearEnd(int64_t position_ms, int64_t duration_ms) {
    return position_ms >= duration_ms - kNearEndMs;
  }
  // One buffering tick: returns +1 to report buffering start, -1 to report its end, 0
  // for nothing. `paused_still`: the main engine is paused and no seek is under way.
  static int bufferingStep(bool buffering, int64_t position_ms, int64_t buffered_ms,
                           bool near_end, bool paused_still);

  // One stall tick with the position read now; true when the standstill is reported.
  static bool stallStep(int position_ms, int* last_position_ms, int* stall_time_us);

  // An engine reported prepared. `addressed`: it is the engine of the current phase;
  // `told`: the app has heard 1000 for this data source; `nothing_plays`: the slot of the
  // current phase is empty, a switch waits for its successor.
  static PreparedChoice preparedChoice(bool addressed, bool told, bool nothing_plays);

  // An ad engine's event that means the ad cannot be opened, prepared or played.
  static bool isAdFailure(int what);
  // The cause a skipped ad is reported with (1055's arg2): the engine's own when it gave
  // one of the NPLAYER_CAUSE_* codes, else what its event says.
  static int skipCause(int what, int engine_cause);

  // What a reset takes out of the event queue: the released engines' events and the
  // stopped timers' ticks, which belong to the source that is gone. The application's
  // requests and the exit stay.
  static bool staleAfterReset(const PlaylistMessage& message);
};
