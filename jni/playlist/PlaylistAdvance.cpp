/*
 * Turns a timeline and a position into the item that follows, then into what to prepare ahead of
 * it and what to do once the current item is over. The caller takes successor() first and hands
 * its result as `next` to endOf(), preloadChoice() and switchChoice(), which do not check that it
 * follows `at`. Nothing is remembered between calls: the breaks' state, kind, resolved flag and
 * ads are read afresh, so an ad source's answer changes the next result.
 */
#include "PlaylistAdvance.h"

namespace {

using Item = PlaylistPosition::Item;

// Null for an index outside the timeline, including the -1 that none() and main() carry, so
// callers test the result instead of the index.
const TimelineBreak* breakAt(const PlaylistTimeline& timeline, int index) {
  if (index < 0 || static_cast<size_t>(index) >= timeline.size()) return nullptr;
  return &timeline.at(static_cast<size_t>(index));
}

// An unresolved break counts as having ads even while its list is empty; otherwise it would be
// passed over before its ads could be asked for.
bool hasAds(const TimelineBreak& b) { return !b.resolved || !b.ads.empty(); }

// The first item of the next break the main video leads into.
PlaylistPosition afterMain(const PlaylistTimeline& timeline, int main_ms) {
  for (size_t i = 0; i < timeline.size(); ++i) {
    const TimelineBreak& b = timeline.at(i);
    if (b.state == BreakState::kDone || !hasAds(b)) continue;
    // With main_ms 300000 a cue at 240000 is taken, while one at 300000 is passed over because the
    // main video ends there. The first match in timeline order wins, so a post-roll placed ahead
    // of a mid-roll would hide it.
    if (b.kind == BreakKind::kMidRoll && (main_ms <= 0 || b.cue_ms < main_ms))
      return PlaylistPosition::adAt(static_cast<int>(i), 0);
    if (b.kind == BreakKind::kPostRoll) return PlaylistPosition::adAt(static_cast<int>(i), 0);
  }
  return PlaylistPosition::none();
}

}  // namespace

PlaylistPhase PlaylistAdvance::phaseOf(const PlaylistTimeline& timeline, const PlaylistPosition& at) {
  switch (at.item) {
    case Item::kNone: return PlaylistPhase::kNone;
    case Item::kMain: return PlaylistPhase::kMain;
    case Item::kAd: break;
  }
  const TimelineBreak* b = breakAt(timeline, at.break_index);
  if (!b) return PlaylistPhase::kNone;
  switch (b->kind) {
    case BreakKind::kPreRoll: return PlaylistPhase::kPreRoll;
    case BreakKind::kMidRoll: return PlaylistPhase::kMidRoll;
    case BreakKind::kPostRoll: return PlaylistPhase::kPostRoll;
  }
  return PlaylistPhase::kNone;
}

PlaylistPosition PlaylistAdvance::successor(const PlaylistTimeline& timeline,
                                            const PlaylistPosition& at, int main_ms) {
  if (at.item == Item::kNone) return PlaylistPosition::none();
  if (at.item == Item::kMain) return afterMain(timeline, main_ms);
  // An `ad` of -1 leads to ad 0. In a resolved break of 3 ads, ad 1 leads to ad 2, and ad 2 leaves
  // the break because 3 < 3 fails; a resolved break without ads is left at once.
  const TimelineBreak* b = breakAt(timeline, at.break_index);
  if (!b) return PlaylistPosition::none();
  // An unresolved break's first ad is owed: its ads are awaited.
  if (!b->resolved || static_cast<size_t>(at.ad + 1) < b->ads.size())
    return PlaylistPosition::adAt(at.break_index, at.ad + 1);
  if (b->kind != BreakKind::kPostRoll) return PlaylistPosition::main();
  // An ad source's post-roll break is followed by the app's own post-roll ads.
  for (size_t i = static_cast<size_t>(at.break_index) + 1; i < timeline.size(); ++i)
    if (timeline.at(i).kind == BreakKind::kPostRoll && hasAds(timeline.at(i)))
      return PlaylistPosition::adAt(static_cast<int>(i), 0);
  return PlaylistPosition::none();
}

int PlaylistAdvance::endOf(const PlaylistTimeline& timeline, const PlaylistPosition& next,
                           int duration_ms) {
  const TimelineBreak* b = next.item == Item::kAd ? breakAt(timeline, next.break_index) : nullptr;
  // Only a break's first ad interrupts the main video; before a later ad, the current ad's own
  // duration counts. A cue of 60000 in a video of 300000 gives 60000, and so does an unknown
  // duration of 0.
  if (b && b->kind == BreakKind::kMidRoll && next.ad == 0) {
    int64_t cue = b->cue_ms;
    return cue < duration_ms || duration_ms <= 0 ? static_cast<int>(cue) : duration_ms;
  }
  return duration_ms;
}

PreloadChoice PlaylistAdvance::preloadChoice(const PlaylistTimeline& timeline,
                                             const PlaylistPosition& at,
                                             const PlaylistPosition& next, bool playing,
                                             bool main_slot, bool next_slot, bool due) {
  if (at.item == Item::kNone || !playing || !due) return PreloadChoice::kNothing;
  switch (next.item) {
    case Item::kNone:
      return at.item == Item::kAd ? PreloadChoice::kStopTimeout : PreloadChoice::kNothing;
    case Item::kMain:
      // During a mid-roll the paused main engine still fills the main slot, so no second one is
      // built.
      return main_slot || next_slot ? PreloadChoice::kNothing : PreloadChoice::kBuildMain;
    case Item::kAd: break;
  }
  const TimelineBreak* b = breakAt(timeline, next.break_index);
  if (!b || next_slot) return PreloadChoice::kNothing;
  // The preload test can pass many times before the answer comes; `requested` keeps the ad source
  // from being asked again.
  if (!b->resolved) return b->requested ? PreloadChoice::kNothing : PreloadChoice::kRequestAds;
  return PreloadChoice::kBuildNext;
}

SwitchChoice PlaylistAdvance::switchChoice(const PlaylistTimeline& timeline,
                                           const PlaylistPosition& at,
                                           const PlaylistPosition& next, SlotState next_state) {
  switch (next.item) {
    case Item::kNone: return SwitchChoice::kNothing;
    case Item::kAd: {
      const TimelineBreak* b = breakAt(timeline, next.break_index);
      if (!b) return SwitchChoice::kNothing;
      return b->resolved ? towardNext(next_state) : SwitchChoice::kWaitAds;
    }
    case Item::kMain: break;
  }
  // Tested before next_state: after a mid-roll the kept engine must play on from where it paused,
  // not be adopted from the start.
  const TimelineBreak* from = breakAt(timeline, at.break_index);
  if (at.item == Item::kAd && from && from->kind == BreakKind::kMidRoll)
    return SwitchChoice::kResumeMain;
  if (next_state == SlotState::kEmpty) return SwitchChoice::kBuildMain;
  return next_state == SlotState::kReady ? SwitchChoice::kAdoptMain : SwitchChoice::kWaitMain;
}

// A failed ad is passed over at once, without waiting for the ad time-out.
SwitchChoice PlaylistAdvance::towardNext(SlotState next) {
  switch (next) {
    case SlotState::kEmpty: return SwitchChoice::kBuildNext;
    case SlotState::kReady: return SwitchChoice::kAdoptNext;
    case SlotState::kFailed: return SwitchChoice::kSkipNext;
    case SlotState::kNotReady: break;
  }
  return SwitchChoice::kWaitNext;
}
