// MidRolls: the mid-roll breaks of a playlist and the decisions about them, as pure
// functions so that each is tested as a table; the player's event thread gathers their
// inputs and acts on their results.
//
// A mid-roll entry standing among the main video's entries (at least one main entry before
// it and one after it) is a cue at the main video's time where it stands: the sum of the
// #EXTINF durations of the main entries before it. Mid-roll entries in a row form one break;
// breaks that fall at the same time (only entries without a duration between them) are one
// break too, since nothing of the main video would play between them. Entries before the
// first main entry or after the last are not cues and never play.
//
// The breaks behind playback are counted by a watermark `passed`: breaks [0, passed) have
// played or were passed over, each plays at most once.
//
// No state, no locks; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PlaylistDecisions.h"

class ParsesList;

struct MidRollBreak {
  int64_t at_ms = 0;              // the cue on the main video's time
  std::vector<std::string> urls;  // the entries' URLs as listed
  std::vector<int> durations;     // their #EXTINF seconds, for the countdown
  std::vector<int> skip_ms;       // their SKIP= in ms; -1 where an entry has none
  bool operator==(const MidRollBreak& o) const {
    return at_ms == o.at_ms && urls == o.urls && durations == o.durations && skip_ms == o.skip_ms;
  }
};

class MidRolls {
 public:
  // The breaks of a parsed list in the order of their cues, each of at most `max_ads` ads
  // (the rest of a longer break is dropped, as pre-roll ads beyond that are).
  static std::vector<MidRollBreak> breaks(const ParsesList& list, size_t max_ads);

  // The cues of `breaks`, in order.
  static std::vector<int64_t> cues(const std::vector<MidRollBreak>& breaks);

  // The break to play with the main video at `position_ms` (reached by playing or as a
  // seek's target): the last of the breaks not yet passed whose cue it has reached, or -1
  // for none. Every break before the one returned is passed over with it.
  static int dueBreak(const std::vector<int64_t>& cues, size_t passed, int64_t position_ms);

  // The cue of the first break not passed yet, or -1 when none is left.
  static int64_t nextCue(const std::vector<int64_t>& cues, size_t passed);

  // What the break does once its ad `ad_index` (-1 before the first) has ended, with
  // `ads` ads in the break and the next slot as `next`: build, wait for, adopt or pass
  // over the next ad of the break, or, after its last, go back to the main video
  // (kAdoptMain: the kept main engine resumes).
  static SwitchChoice breakSwitch(int ad_index, int ads, SlotState next);
};
