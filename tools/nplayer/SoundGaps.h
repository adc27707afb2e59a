// SoundGaps: how one item's sound meets the next's on the audio device, from the device's
// own play timeline (what was heard, when), not from the engine's statistics. Each item's
// engine plays through an audio player of its own, so a change of player in the timeline
// is a switch, and so is a player heard again after another (the main video resumed after
// a mid-roll break). Pure functions; any thread.
#pragma once

#include <SLES/NSLDevice.h>

#include <cstdint>
#include <vector>

namespace soundgaps {

// At each switch, in the order the stretches began to be heard: the time (µs) from the end
// of the finished stretch to the start of the next; negative when the two overlap.
std::vector<int64_t> switchGapsUs(const std::vector<NSLPlaySegment>& timeline);

// The largest hole or overlap of those (µs, an overlap counted by its length); -1 without
// a switch.
int64_t maxGapUs(const std::vector<int64_t>& gaps_us);

}  // namespace soundgaps
