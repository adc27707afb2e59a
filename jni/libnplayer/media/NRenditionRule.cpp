#include "NRenditionRule.h"

// The best usable rendition within the budget and the cap: the highest bandwidth that fits
// both, or the lowest usable one when none fits (something must play).
int NRenditionRule::best(const std::vector<Rendition>& renditions, int64_t budget_bps, int64_t cap_bps) {
  int fitting = -1, lowest = -1;
  for (int i = 0; i < static_cast<int>(renditions.size()); ++i) {
    const Rendition& r = renditions[static_cast<size_t>(i)];
    if (!r.usable) continue;
    if (lowest < 0 || r.bandwidth_bps < renditions[static_cast<size_t>(lowest)].bandwidth_bps) lowest = i;
    const bool fits = r.bandwidth_bps <= budget_bps && (cap_bps <= 0 || r.bandwidth_bps <= cap_bps);
    if (fits && (fitting < 0 || r.bandwidth_bps > renditions[static_cast<size_t>(fitting)].bandwidth_bps))
      fitting = i;
  }
  return fitting >= 0 ? fitting : lowest;
}

int NRenditionRule::choose(const std::vector<Rendition>& renditions, int64_t estimate_bps, int64_t buffered_ms,
                           int current, int64_t cap_bps) {
  const int64_t budget = static_cast<int64_t>(static_cast<double>(estimate_bps) * kSafetyFactor);
  const int target = best(renditions, budget, cap_bps);
  const bool have_current = current >= 0 && current < static_cast<int>(renditions.size()) &&
                            renditions[static_cast<size_t>(current)].usable;
  if (!have_current || target < 0) return target;
  const Rendition& now = renditions[static_cast<size_t>(current)];
  const Rendition& next = renditions[static_cast<size_t>(target)];
  // The cap is obeyed at once, whatever is buffered.
  if (cap_bps > 0 && now.bandwidth_bps > cap_bps) return target;
  if (next.bandwidth_bps > now.bandwidth_bps) return buffered_ms >= kUpMinBufferedMs ? target : current;
  if (next.bandwidth_bps < now.bandwidth_bps) return buffered_ms >= kDownKeepBufferedMs ? current : target;
  return current;
}
