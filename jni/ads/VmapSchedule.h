// VmapSchedule: where a VMAP document's breaks fall on the main video: before it (start,
// 00:00:00, 0%, #1), after it (end, 100%, a time at or past its end) or inside it at a cue
// (a time, or a share of its duration). A share, or a time, needs the main video's
// duration to be told from the end: without it a share is left out and a time stays
// inside. "#n" past the first names an opportunity of the content's own cue points, known
// only once the main video is prepared: left out here (the player lays such breaks out
// then). Non-linear breaks are left out (never played).
// A pure function; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "VmapModel.h"

struct ScheduledBreak {
  enum Kind { kPreRoll, kMidRoll, kPostRoll };
  Kind kind = kPreRoll;
  int64_t at_ms = 0;   // the cue, for a mid-roll
  size_t index = 0;    // the break's index in the document
};

class VmapSchedule {
 public:
  // The document's linear breaks in playing order (pre-rolls, mid-rolls by cue, post-rolls;
  // document order among equals). `duration_ms` the main video's, or -1 when not known.
  static std::vector<ScheduledBreak> breaks(const VmapDocument& doc, int64_t duration_ms);
};
