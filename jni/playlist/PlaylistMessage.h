// PlaylistMessage: one record of the playlist player's event queue. What a message means is
// told by its kind; `serial` says who sent it: for an engine event the serial of the engine
// (each engine the player builds gets a new one), for a control request the source serial
// the application's call was made for. The arguments travel with the message, so nothing
// is read back from an engine afterwards.
#pragma once

enum class PlaylistMessageKind {
  kEngine,   // an engine's event: `what`, `arg1`, `arg2` as the engine sent them
  kTick,     // a timer's tick: `what` is its NPLAYER_TICK_* code
  kControl,  // an application's request: `what` is a PlaylistControl
  kExit,     // the player's destructor: end the event thread
};

// The requests the application's calls post (`what` of a kControl message).
enum class PlaylistControl : int {
  kSource,      // a new data source (the one the call parsed waits in the player)
  kPrepare,
  kStart,
  kPause,
  kStop,
  kSeek,        // arg1: the position in ms
  kReset,
  kDisplay,     // the app's orientation, surface size or volume changed; arg1 for a volume:
                // kVolumeMuted or kVolumeHeard
  kPostAdAdded, // a post-roll ad was added: the preload check runs
  kSync,        // nothing to do; lets a caller wait for what was posted before
  kSkipAd,      // the viewer skips the ad whose engine serial is arg1
  kSurface,     // the app's surface went away or a new one came
  kAdsLoaded,   // the source's ad tag has been loaded (or its time is up)
};

// arg1 of a kDisplay that setVolume posts.
constexpr int kVolumeHeard = 1;
constexpr int kVolumeMuted = 2;

struct PlaylistMessage {
  PlaylistMessageKind kind = PlaylistMessageKind::kExit;
  unsigned serial = 0;
  int what = 0;
  int arg1 = 0;
  int arg2 = 0;
};
