// MediaFileChoice: which of an ad's media files this player plays. Only a type FFmpeg here
// plays, over http(s): progressive mp4, webm, 3gp, flv, and mp3 or m4a for an audio ad,
// or HLS delivered as streaming; never a creative with an API framework (VPAID and the
// like), JavaScript or Flash. Of those, the highest bitrate at or under the cap (when
// every one is over it, the lowest), then the size nearest the surface.
// A pure function; any thread.
#pragma once

#include <vector>

#include "VastModel.h"

class MediaFileChoice {
 public:
  // The app's cap when it sets none: a 720p H.264 ad fits, 1080p ones are passed by.
  static constexpr int kDefaultMaxKbps = 4000;

  // The index in `files` of the one to play, or -1 when none is playable here.
  static int choose(const std::vector<VastMediaFile>& files, int max_kbps, int surface_width,
                    int surface_height);
  // Whether this player can play the file at all (type, delivery, framework, scheme).
  static bool playable(const VastMediaFile& file);
};
