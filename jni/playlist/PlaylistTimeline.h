// PlaylistTimeline: what one data source plays, as one model: the main video and the ad
// breaks around and inside it, each break with its kind, its cue on the main video's time
// and its ads, each ad with its state. Built on the event thread when the data source is
// taken up (PlaylistSource, parsed on the app's thread), changed only there: post-roll ads
// the app adds are posted into it, an ad source's answers too (IPlaylistAdSource).
//
// Breaks, in playing order: the pre-roll break (when the playlist lists pre-roll ads), the
// mid-roll breaks by cue, and always one post-roll break last (empty until the app adds
// ads). A break's ads are known at once (the playlist's entries: resolved) or arrive later
// from the ad source (unresolved until answered, or failed).
//
// Ad states: kUnresolved (its break waits for the ad source) -> kReady (known, not started)
// -> kPlaying (its engine was started) -> kPlayed (completed) or kSkipped (the viewer skipped
// it) or kFailed (it could not be opened, prepared or played, and was passed over).
//
// Break states: kAhead -> kPlaying (the player entered it) -> kDone (its last ad is over),
// or kAhead -> kDone (passed over: a seek past it to a later one, the main video ended
// before its cue). A break plays once.
//
// A value object with no locks; the event thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "NEvents.h"

class ParsesList;

enum class BreakKind : int {
  kPreRoll = NPLAYER_BREAK_PRE_ROLL,
  kMidRoll = NPLAYER_BREAK_MID_ROLL,
  kPostRoll = NPLAYER_BREAK_POST_ROLL,
};

enum class AdState { kUnresolved, kReady, kPlaying, kPlayed, kSkipped, kFailed };
enum class BreakState { kAhead, kPlaying, kDone };

struct TimelineAd {
  std::string url;      // what its engine opens
  int duration_s = 0;   // the listed length, for the countdown
  int skip_ms = -1;     // its own skip offset; -1: the app's
  AdState state = AdState::kReady;
  bool served = false;  // from an ad server's document: never taken for one itself
  bool checked = false; // its engine found no media, and it was asked for as such a document
  bool operator==(const TimelineAd& o) const {
    return url == o.url && duration_s == o.duration_s && skip_ms == o.skip_ms && state == o.state;
  }
};

struct TimelineBreak {
  unsigned id = 0;  // unique within the timeline; answers name their break by it
  BreakKind kind = BreakKind::kMidRoll;
  int64_t cue_ms = 0;  // mid-roll: on the main video's time; pre-roll 0; post-roll -1
  bool resolved = true;   // its ads are known (or its answer was a failure)
  bool requested = false; // the ad source was asked for its ads
  unsigned source_key = 0; // the ad source's name for it (AdBreakPlan::key)
  BreakState state = BreakState::kAhead;
  bool told = false;      // its start was told (1053) and its end not yet
  std::vector<TimelineAd> ads;
  bool operator==(const TimelineBreak& o) const {
    return kind == o.kind && cue_ms == o.cue_ms && resolved == o.resolved && ads == o.ads;
  }
};

// A data source as the app's thread parsed it, before the event thread builds its timeline.
struct PlaylistSource {
  std::string main_url;
  std::vector<TimelineAd> pre_ads;        // the playlist's first pre-roll entries
  std::vector<TimelineBreak> mid_breaks;  // empty unless mid-rolls are on
  std::vector<std::string> post_urls;     // the app's post-roll ads added so far
  bool mid_rolls = false;                 // setMidRollsEnabled as it stood
  std::string ad_tag;                     // setAdTagUrl as it stood; empty: none
  int ad_max_kbps = 0;                    // setAdMaxBitrate as it stood; 0: the default
  bool network = false;
  unsigned serial = 0;
};

class PlaylistTimeline {
 public:
  // Most ads of one break: pre-roll ads taken from a playlist, post-roll ads the app adds,
  // a mid-roll break's entries.
  static constexpr size_t kMaxAds = 10;

  PlaylistTimeline() = default;
  explicit PlaylistTimeline(const PlaylistSource& source);

  // The mid-roll breaks of a parsed list in the order of their cues, each of at most
  // kMaxAds ads. A mid-roll entry standing among the main video's entries (at least one
  // main entry before it and one after it) is a cue at the sum of the #EXTINF durations of
  // the main entries before it; entries in a row form one break, and so do breaks that fall
  // at the same time. Entries before the first main entry or after the last never play.
  static std::vector<TimelineBreak> midRolls(const ParsesList& list);

  const std::string& mainUrl() const { return main_url_; }
  bool network() const { return network_; }
  bool midRollsOn() const { return mid_rolls_; }
  unsigned generation() const { return generation_; }

  size_t size() const { return breaks_.size(); }
  const TimelineBreak& at(size_t index) const { return breaks_[index]; }
  TimelineBreak& at(size_t index) { return breaks_[index]; }
  int preRoll() const;   // the pre-roll break's index, or -1
  int postRoll() const;  // the post-roll break's index (there is always one)
  int indexOf(unsigned id) const;  // -1 for none

  // The app added a post-roll ad; false when the break holds kMaxAds already.
  bool addPostRoll(const std::string& url);
  // A break joins the timeline with its ads still to come (the ad source's schedule): at
  // its cue among the mid-rolls, before them as the pre-roll, or as the post-roll. A pre-roll
  // when the playlist lists pre-roll ads is that break, unresolved: its answer's ads play
  // before the listed ones. Returns its id.
  unsigned addUnresolved(BreakKind kind, int64_t cue_ms, unsigned source_key = 0);
  // The ad source's answer for break `id`: its ads (none: a failure) become ready, ahead of
  // any the break lists, within kMaxAds. False when no unresolved break has that id.
  bool resolve(unsigned id, const std::vector<TimelineAd>& ads);
  // The entry `ad` of break `id` stands for `ads` (an ad server's document's): they take
  // its place, ready, within kMaxAds. False when the break or the entry is not there.
  bool replaceAd(unsigned id, int ad, const std::vector<TimelineAd>& ads);

  // The last mid-roll break not yet done whose cue `position_ms` has reached (by playing or
  // as a seek's target), or -1. The ones before it are passed over with it.
  int dueMidRoll(int64_t position_ms) const;
  // The first mid-roll break not yet done, or -1.
  int nextMidRoll() const;
  // Every mid-roll break before `index` (and it too when `itself`) is done.
  void passMidRolls(int index, bool itself);

  // Seconds of the countdown in break `index`: its ads not started yet (ready or
  // unresolved). Pre-roll and mid-roll breaks count; post-roll ones never have.
  int secondsToCome(int index) const;

 private:
  std::string main_url_;
  bool network_ = false;
  bool mid_rolls_ = false;
  unsigned generation_ = 0;
  unsigned next_id_ = 1;
  std::vector<TimelineBreak> breaks_;
};
