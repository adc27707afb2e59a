// PlaylistAdvance: where playback stands on a timeline (PlaylistPosition), the one advance
// from the item playing to the item after it, and the two decisions made about that item:
// when to prepare it ahead (preloadChoice) and what the switch does once the item playing
// is over (switchChoice). Pure functions over the timeline, tested as tables; the player's
// event thread gathers their inputs and carries their results out.
//
// Items are the ads of the breaks and the main video. The item after an ad is the next ad
// of its break; after a break's last ad, the main video (from its start after the pre-roll,
// resumed after a mid-roll) or, after a post-roll break, the next post-roll break with ads
// (an ad source's comes before the app's own), else nothing. The item after the main video
// is the first ad of the next mid-roll break whose cue lies inside it, else the post-roll's
// first ad. Ads are looked up ahead only up to a break's kMaxAds.
//
// No state, no locks; any thread.
#pragma once

#include <cstdint>

#include "PlaylistPhase.h"
#include "PlaylistTimeline.h"

// Where playback stands: which break and which ad, or the main video (whose time is its
// engine's). `ad` is -1 in a break whose first ad has not begun yet.
struct PlaylistPosition {
  enum class Item { kNone, kAd, kMain };
  Item item = Item::kNone;
  int break_index = -1;
  int ad = -1;
  bool operator==(const PlaylistPosition& o) const {
    return item == o.item && break_index == o.break_index && ad == o.ad;
  }
  bool operator!=(const PlaylistPosition& o) const { return !(*this == o); }
  static PlaylistPosition none() { return {}; }
  static PlaylistPosition main() { return {Item::kMain, -1, -1}; }
  static PlaylistPosition adAt(int break_index, int ad) { return {Item::kAd, break_index, ad}; }
};

// What an engine slot holds for the item it is meant for, as the decisions see it.
// kReady: its prepared event has been handled; kFailed: it reported that it cannot play.
enum class SlotState { kEmpty, kNotReady, kReady, kFailed };

// What the switch does once the item playing is over (its engine has left its slot).
enum class SwitchChoice {
  kNothing,     // no item follows: the data source has played
  kBuildNext,   // build the next ad in the next slot and wait for its prepared event
  kWaitNext,    // the next ad is preparing: arm the ad time-out and wait
  kAdoptNext,   // the next ad is ready: move it to the ad slot and start it
  kSkipNext,    // the next ad cannot play: pass it over and choose again past it
  kWaitAds,     // the next break's ads are not known yet: ask the ad source and wait
  kBuildMain,   // build the main engine and wait for its prepared event
  kWaitMain,    // the main engine is preparing: arm the main time-out and wait
  kAdoptMain,   // the main engine is ready: switch to the main video from its start
  kResumeMain,  // a mid-roll is over: the kept main engine plays on
};

// What the preload test leads to while an item plays.
enum class PreloadChoice {
  kNothing,
  kBuildNext,     // the next ad, into the next slot
  kBuildMain,     // the main video, into the main slot
  kRequestAds,    // the next break's ads are not known yet: ask the ad source
  kStopTimeout,   // nothing to build; the ad time-out stops all the same
};

class PlaylistAdvance {
 public:
  // The next item is prepared once the item playing is this close to its end (or to the
  // cue of the break that interrupts it).
  static constexpr int kPreloadLeadMs = 10000;

  // The summary of a position: the phase the app reads.
  static PlaylistPhase phaseOf(const PlaylistTimeline& timeline, const PlaylistPosition& at);

  // The item after `at`. `main_ms` is the main video's duration as its engine knows it
  // (0 or less: not known yet, so every cue ahead may lie inside it).
  static PlaylistPosition successor(const PlaylistTimeline& timeline, const PlaylistPosition& at,
                                    int main_ms);

  // The preload test: within kPreloadLeadMs of `end_ms` (an unprepared engine's 0, 0 passes).
  static bool preloadDue(int position_ms, int end_ms) {
    return static_cast<int64_t>(position_ms) + kPreloadLeadMs >= end_ms;
  }
  // Where the item playing ends for the preload test: the cue of the mid-roll that comes
  // next, or its own end.
  static int endOf(const PlaylistTimeline& timeline, const PlaylistPosition& next, int duration_ms);

  // With the item at `at` playing (`playing`: its engine is in its slot) and `next` the
  // item after it: `main_slot` and `next_slot` say whether those slots hold an engine;
  // `due` is the preload test.
  static PreloadChoice preloadChoice(const PlaylistTimeline& timeline, const PlaylistPosition& at,
                                     const PlaylistPosition& next, bool playing, bool main_slot,
                                     bool next_slot, bool due);

  // The switch from `at`, whose engine has gone, to `next`. `next_state`: the next slot
  // for an ad, the main slot for the main video.
  static SwitchChoice switchChoice(const PlaylistTimeline& timeline, const PlaylistPosition& at,
                                   const PlaylistPosition& next, SlotState next_state);
  // Toward the next ad of a break, by the state of the slot meant for it.
  static SwitchChoice towardNext(SlotState next);
};
