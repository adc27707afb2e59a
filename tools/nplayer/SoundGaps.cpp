#include "SoundGaps.h"

#include <algorithm>
#include <cstdlib>

namespace soundgaps {

namespace {

constexpr int64_t kUsPerSecond = 1000000;
// A player's segment that begins within this of the end of its stretch still belongs to it,
// another player heard meanwhile or not: the device's own buffers (some 40 ms) and a
// switch's overlap are well inside it, a mid-roll break far longer.
constexpr int64_t kJoinUs = 100000;

int64_t endUs(const NSLPlaySegment& segment) {
  return segment.rate > 0 ? segment.begin_us + segment.frames * kUsPerSecond / segment.rate
                          : segment.begin_us;
}

}  // namespace

std::vector<int64_t> switchGapsUs(const std::vector<NSLPlaySegment>& timeline) {
  // Each player's stretches, by the order they began to be heard. Segments of two players
  // that overlap at a switch interleave in the timeline, so a segment that follows its
  // player's stretch closely joins it; one that comes after another player's stretch began
  // (a main video resumed after a mid-roll break) begins a stretch of its own. A player
  // paused with no other heard meanwhile stays one stretch.
  struct Span {
    uint32_t player;
    int64_t begin_us, end_us;
  };
  std::vector<Span> spans;
  for (const NSLPlaySegment& segment : timeline) {
    auto last = std::find_if(spans.rbegin(), spans.rend(), [&](const Span& s) { return s.player == segment.player; });
    bool other_since = last != spans.rbegin();
    if (last == spans.rend() || (other_since && segment.begin_us > last->end_us + kJoinUs))
      spans.push_back({segment.player, segment.begin_us, endUs(segment)});
    else
      last->end_us = std::max(last->end_us, endUs(segment));
  }
  std::vector<int64_t> gaps;
  for (size_t i = 1; i < spans.size(); ++i) gaps.push_back(spans[i].begin_us - spans[i - 1].end_us);
  return gaps;
}

int64_t maxGapUs(const std::vector<int64_t>& gaps_us) {
  int64_t worst = -1;
  for (int64_t gap : gaps_us) worst = std::max(worst, gap < 0 ? -gap : gap);
  return worst;
}

}  // namespace soundgaps
