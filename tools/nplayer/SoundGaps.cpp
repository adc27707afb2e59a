#include "SoundGaps.h"

#include <algorithm>
#include <cstdlib>

namespace soundgaps {

namespace {

constexpr int64_t kUsPerSecond = 1000000;

int64_t endUs(const NSLPlaySegment& segment) {
  return segment.rate > 0 ? segment.begin_us + segment.frames * kUsPerSecond / segment.rate
                          : segment.begin_us;
}

}  // namespace

std::vector<int64_t> switchGapsUs(const std::vector<NSLPlaySegment>& timeline) {
  // Each player's whole stretch, by the order players began to be heard: segments of two
  // players that overlap interleave in the timeline.
  struct Span {
    uint32_t player;
    int64_t begin_us, end_us;
  };
  std::vector<Span> spans;
  for (const NSLPlaySegment& segment : timeline) {
    auto it = std::find_if(spans.begin(), spans.end(), [&](const Span& s) { return s.player == segment.player; });
    if (it == spans.end())
      spans.push_back({segment.player, segment.begin_us, endUs(segment)});
    else
      it->end_us = std::max(it->end_us, endUs(segment));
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
