/*
 * Groups a parsed list's mid-roll entries into breaks, and picks from their cues and the count of
 * passed breaks what plays next.
 */
#include "MidRolls.h"

#include "ParsesList.h"

std::vector<MidRollBreak> MidRolls::breaks(const ParsesList& list, size_t max_ads) {
  std::vector<MidRollBreak> out;
  int last_before = -1;  // main entries before the break last added to
  size_t n = list.mid_ad_urls_.size();
  for (size_t i = 0; i < n; ++i) {
    if (i >= list.mid_ad_entries_before_.size() || i >= list.mid_ad_at_ms_.size()) break;
    int before = list.mid_ad_entries_before_[i];
    if (before <= 0 || before >= list.main_entries_) continue;  // not among the main entries
    int64_t at_ms = list.mid_ad_at_ms_[i];
    // Two entries with 2 main entries before them join; so do entries with 2 and 3 before them
    // when the third main entry adds no time, as their at_ms is equal.
    bool joins = !out.empty() && (before == last_before || out.back().at_ms == at_ms);
    if (!joins) {
      out.emplace_back();
      out.back().at_ms = at_ms;
    }
    last_before = before;
    MidRollBreak& b = out.back();
    // A full break still takes in its further entries, so they are dropped instead of opening a
    // second break at the same cue.
    if (b.urls.size() >= max_ads) continue;
    b.urls.push_back(list.mid_ad_urls_[i]);
    b.durations.push_back(i < list.mid_ad_durations_.size() ? list.mid_ad_durations_[i] : 0);
    b.skip_ms.push_back(i < list.mid_ad_skip_ms_.size() ? list.mid_ad_skip_ms_[i] : -1);
  }
  return out;
}

std::vector<int64_t> MidRolls::cues(const std::vector<MidRollBreak>& breaks) {
  std::vector<int64_t> out;
  for (const MidRollBreak& b : breaks) out.push_back(b.at_ms);
  return out;
}

int MidRolls::dueBreak(const std::vector<int64_t>& cues, size_t passed, int64_t position_ms) {
  int due = -1;
  // Cues 10000, 20000, 30000 with passed 0 and position 25000 give 1. The scan stops at the first
  // later cue, so cues must ascend.
  for (size_t i = passed; i < cues.size() && cues[i] <= position_ms; ++i) due = static_cast<int>(i);
  return due;
}

int64_t MidRolls::nextCue(const std::vector<int64_t>& cues, size_t passed) {
  return passed < cues.size() ? cues[passed] : -1;
}

SwitchChoice MidRolls::breakSwitch(int ad_index, int ads, SlotState next) {
  if (ad_index + 1 >= ads) return SwitchChoice::kAdoptMain;
  return PlaylistDecisions::towardNext(next);
}
