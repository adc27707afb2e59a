// PlaylistMessage: one record of the playlist player's event queue. What a message means is
// told by its kind; `serial` says who sent it: for an engine event the serial of the engine
// (each engine the player builds gets a new one), for a control request the source serial
// the application's call was made for. The arguments travel with the message, so nothing
// is read back from an engine or from the app's side afterwards: a request that carries
// more than two numbers (a data source, the settings, a post-roll URL, an ad source's
// answer) carries it by value in its payload.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "IPlaylistAdSource.h"
#include "IPlaylistEngine.h"
#include "PlaylistTimeline.h"

enum class PlaylistMessageKind {
  kEngine,   // an engine's event: `what`, `arg1`, `arg2` as the engine sent them
  kTick,     // a timer's tick: `what` is its NPLAYER_TICK_* code
  kControl,  // an application's request: `what` is a PlaylistControl
  kExit,     // the player's destructor: end the event thread
};

// The requests the application's calls post (`what` of a kControl message).
enum class PlaylistControl : int {
  kSource,      // a new data source; payload: the PlaylistSource the call parsed
  kPrepare,
  kStart,
  kPause,
  kStop,
  kSeek,        // arg1: the position in ms
  kReset,
  kSettings,    // payload: the app's PlaylistEngineSettings as they stand
  kPostAdAdded, // payload: the post-roll ad's URL
  kSync,        // nothing to do; lets a caller wait for what was posted before
  kSkipAd,      // the viewer skips the ad whose engine serial is arg1
  kSurface,     // arg1: 1 when the app has a surface again, 0 when it went away
  kAdsAnswered, // payload: an ad source's AdBreakAnswer
};

using PlaylistPayload =
    std::variant<std::monostate, PlaylistSource, PlaylistEngineSettings, std::string, AdBreakAnswer>;

struct PlaylistMessage {
  PlaylistMessageKind kind = PlaylistMessageKind::kExit;
  unsigned serial = 0;
  int what = 0;
  int arg1 = 0;
  int arg2 = 0;
  std::shared_ptr<const PlaylistPayload> payload;  // null for the messages without one
};
