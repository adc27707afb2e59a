// AdProgress: the tracking of one ad as it plays, from its start to its end: which of its
// milestones (impression, quartiles, complete) it has passed, and when it may be skipped.
// The playlist player feeds it what its engine tells and reads (started, first picture
// presented, heard position, completed) and sends the events it gives back, so every rule
// of the tracking lives here and is tested as a table. Pre-roll, post-roll and mid-roll
// ads are tracked alike: the index is the ad's within its break.
//
// Rules: milestones are given once each, in order, and only after the ad's start has been
// told; the impression waits for both the start and the first picture; a quartile is
// passed when the heard position reaches its share of the ad's duration; the completion
// gives every milestone still missing first. A skip ends the tracking: nothing follows.
//
// A value object with no locks; the player's event thread owns it.
#pragma once

#include <vector>

class AdProgress {
 public:
  // One event for the app: what, arg1, arg2.
  struct Event {
    int what;
    int arg1;
    int arg2;
    bool operator==(const Event& o) const {
      return what == o.what && arg1 == o.arg1 && arg2 == o.arg2;
    }
  };
  using Events = std::vector<Event>;

  // Starts tracking the ad at `index` of its break, of `duration_ms` (0: unknown, its
  // quartiles then come with its completion), skippable once `skip_offset_ms` of it has
  // been heard (0 or less: never).
  void begin(int index, int duration_ms, int skip_offset_ms);
  // Tracking stops without another event (the ad was released or failed).
  void end() { active_ = false; }
  bool active() const { return active_; }
  int index() const { return index_; }

  // The app was told the ad started (1011).
  void started(Events* out);
  // The ad's first picture was presented (its first sound for an ad without pictures).
  void presented(Events* out);
  // The heard position now; a negative one (nothing heard at the moment) changes nothing.
  void heard(int position_ms, Events* out);
  // Its last sample has played: every milestone not yet given, then the completion.
  void completed(Events* out);
  // The viewer skips: true, with the skip event, when the ad is skippable now; false and
  // nothing changes otherwise. Tracking ends on a skip.
  bool skip(Events* out);
  bool skippable() const { return active_ && skippable_; }

  // The heard position that passes milestone `milestone` (1..3) of an ad of duration_ms.
  static int quartileMs(int milestone, int duration_ms);

 private:
  void give(int milestone, Events* out);
  void passQuartiles(Events* out);

  bool active_ = false;
  int index_ = 0;
  int duration_ms_ = 0;
  int skip_offset_ms_ = 0;
  bool told_started_ = false;
  bool presented_ = false;
  bool skippable_ = false;
  int heard_ms_ = 0;     // furthest heard position so far
  int next_milestone_ = 0;
};
