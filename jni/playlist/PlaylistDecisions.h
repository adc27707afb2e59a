// PlaylistDecisions: the playlist player's timing and sequencing decisions as pure
// functions, so that each is tested as a table; the player's event thread only gathers
// their inputs and acts on their results. No state, no locks; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "PlaylistMessage.h"
#include "PlaylistPhase.h"

// What an engine slot holds, as the switch sees it.
// kReady: its prepared event has been handled; kFailed: it reported that it cannot play.
enum class SlotState { kEmpty, kNotReady, kReady, kFailed };

// What the switch (changeVideo()) does once the finished engine has left its slot.
enum class SwitchChoice {
  kNothing,    // no item follows in this phase
  kBuildNext,  // build the successor in the next slot and wait for its prepared event
  kWaitNext,   // the successor is preparing: arm the ad time-out and wait
  kAdoptNext,  // the successor is ready: move it to the ad slot and start it
  kSkipNext,   // the successor cannot play: report it skipped and choose again past it
  kBuildMain,  // build the main engine and wait for its prepared event
  kWaitMain,   // the main engine is preparing: arm the main time-out and wait
  kAdoptMain,  // the main engine is ready: switch to the main video
};

// What an engine's prepared event leads to.
enum class PreparedChoice {
  kNothing,       // prepared ahead of its turn: the switch will find it ready
  kTellPrepared,  // the first item of the data source: the app is told 1000
  kSwitch,        // the switch waits for it: switch now
};

// What preloadCheck() does on a tick.
enum class PreloadChoice {
  kNothing,
  kBuildPreAd,   // next slot, pre-roll kind
  kBuildMain,    // main slot
  kBuildPostAd,  // next slot, post-roll kind
  kStopTimeout,  // nothing to build; the ad time-out stops all the same
};

class PlaylistDecisions {
 public:
  // Ads are looked up ahead only while the index is at most this (slot index + 1 <= 9).
  static constexpr int kLastLookAheadIndex = 8;
  // The next item is prepared once the current one is this close to its end.
  static constexpr int kPreloadLeadMs = 10000;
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

  // The preload test: within kPreloadLeadMs of the end (an unprepared engine's 0, 0 passes).
  static bool preloadDue(int position_ms, int duration_ms) {
    return static_cast<int64_t>(position_ms) + kPreloadLeadMs >= duration_ms;
  }

  // Whether the item after the current one exists: bit i of a mask is ad slot i filled.
  static bool successorFilled(PlaylistPhase phase, int ad_index, unsigned pre_mask,
                              unsigned post_mask);
  // The post-roll slot of the item after the current one: the first after the main video,
  // the next after a post-roll ad; -1 in the other phases.
  static int successorPostSlot(PlaylistPhase phase, int ad_index);

  static SwitchChoice switchChoice(PlaylistPhase phase, int ad_index, unsigned pre_mask,
                                   unsigned post_mask, SlotState next, SlotState main);
  // Where a successor to an ad is owed: build it, adopt it, pass it over or wait for it, by
  // the state of the next slot.
  static SwitchChoice towardNext(SlotState next);

  // `has_*`: the slot holds an engine; `due`: the preload test on the current engine.
  static PreloadChoice preloadChoice(PlaylistPhase phase, int ad_index, unsigned pre_mask,
                                     unsigned post_mask, bool has_main, bool has_ad,
                                     bool has_next, bool due);

  // An engine reported prepared. `addressed`: it is the engine of the current phase;
  // `told`: the app has heard 1000 for this data source; `nothing_plays`: the slot of the
  // current phase is empty, a switch waits for its successor.
  static PreparedChoice preparedChoice(bool addressed, bool told, bool nothing_plays);

  // Seconds of pre-roll ads still to come once the first `passed` (started or skipped) are
  // behind: the countdown's count of the ads after the current one.
  static int adSecondsLeft(const std::vector<int>& durations, int passed);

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
