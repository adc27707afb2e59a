// PlaylistPhase: which part of a playlist the player plays, and the changes between them.
//
//   kNone --a data source with pre-roll ads--> kPreRoll
//   kNone --a data source without any-------> kMain
//   kPreRoll --the last pre-roll ad ended or was skipped, the main video adopted--> kMain
//   kMain --the main video ended, its first post-roll ad adopted or skipped--> kPostRoll
//   kMain --the main video reached a mid-roll cue (or a seek passed one); it is paused and
//           kept--> kMidRoll
//   kMidRoll --the break's last ad ended or was skipped, the kept main video resumed--> kMain
//   kPreRoll, kMain, kMidRoll, kPostRoll --reset, release or a new data source--> kNone
//
// A phase stays itself while its ads follow one another (kPreRoll to kPreRoll, kPostRoll to
// kPostRoll, kMidRoll to kMidRoll). The values are those the player has always reported through phase().
// Pure; any thread.
#pragma once

enum class PlaylistPhase : int {
  kNone = -1,     // no playable source: nothing is addressed
  kMain = 0,      // the main video: the main slot is addressed
  kPreRoll = 1,   // the pre-roll ads: the ad slot is addressed
  kPostRoll = 2,  // the post-roll ads: the ad slot is addressed
  kMidRoll = 3,   // a mid-roll break: the ad slot is addressed, the main slot holds the
                  // paused main video
};

// The diagram above has an arrow from `from` to `to` (a phase to itself included).
bool isPhaseTransition(PlaylistPhase from, PlaylistPhase to);
// An ad phase: the ad slot is the one addressed.
constexpr bool isAdPhase(PlaylistPhase phase) {
  return phase == PlaylistPhase::kPreRoll || phase == PlaylistPhase::kPostRoll ||
         phase == PlaylistPhase::kMidRoll;
}
