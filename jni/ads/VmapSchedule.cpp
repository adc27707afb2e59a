/*
 * Turns a document's breaks into a playing order for content of a given length. Each linear break
 * is placed as pre-, mid- or post-roll, those without a place are left out, and the rest are
 * sorted. The result refers to breaks by index, so it is valid only with the document it was made
 * from.
 */
#include "VmapSchedule.h"

#include <algorithm>

namespace {

constexpr int kWholePercent = 100;

// False when the break has no place here.
bool place(const AdOffset& offset, int64_t duration_ms, ScheduledBreak* out) {
  switch (offset.kind) {
    case AdOffset::kStart: out->kind = ScheduledBreak::kPreRoll; return true;
    case AdOffset::kEnd: out->kind = ScheduledBreak::kPostRoll; return true;
    case AdOffset::kPosition:
      out->kind = ScheduledBreak::kPreRoll;
      // Only position 1 has a place here, as a pre-roll; the kind set above is discarded with the
      // break otherwise.
      return offset.value == 1;
    case AdOffset::kPercent:
      // The ends need no duration: 0 and 100 percent are placed even when it is unknown.
      if (offset.value == 0) out->kind = ScheduledBreak::kPreRoll;
      else if (offset.value >= kWholePercent) out->kind = ScheduledBreak::kPostRoll;
      else if (duration_ms <= 0) return false;
      else {
        out->kind = ScheduledBreak::kMidRoll;
        // Multiplied first, since value / 100 would be 0 in whole numbers: 25 percent of 600000 ms
        // gives 150000.
        out->at_ms = duration_ms * offset.value / kWholePercent;
      }
      return true;
    case AdOffset::kTime:
      if (offset.ms <= 0) out->kind = ScheduledBreak::kPreRoll;
      else if (duration_ms > 0 && offset.ms >= duration_ms) out->kind = ScheduledBreak::kPostRoll;
      else {
        out->kind = ScheduledBreak::kMidRoll;
        out->at_ms = offset.ms;
      }
      return true;
    case AdOffset::kNone: return false;
  }
  return false;
}

}  // namespace

std::vector<ScheduledBreak> VmapSchedule::breaks(const VmapDocument& doc, int64_t duration_ms) {
  std::vector<ScheduledBreak> out;
  for (size_t i = 0; i < doc.breaks.size(); ++i) {
    ScheduledBreak brk;
    brk.index = i;
    if (doc.breaks[i].linear && place(doc.breaks[i].offset, duration_ms, &brk)) out.push_back(brk);
  }
  // Stability keeps document order among pre-rolls, among post-rolls and among mid-rolls at the
  // same time, which the comparison treats as equal.
  std::stable_sort(out.begin(), out.end(), [](const ScheduledBreak& a, const ScheduledBreak& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.kind == ScheduledBreak::kMidRoll && a.at_ms < b.at_ms;
  });
  return out;
}
