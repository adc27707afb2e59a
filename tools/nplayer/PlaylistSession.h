// PlaylistSession: `nplayer play` through the playlist player, for an extended playlist
// with ads or when post-roll ads are given. Prints the application's events (porcelain:
// `event T WHAT ARG1 ARG2`; otherwise by name), a progress line on a terminal, and a
// summary with the items played to their end and the longest picture gap of a switch.
// Runs on the main thread; the player's start() runs on a thread of its own, since it
// returns only once the first sound is in the device.
#pragma once

#include <chrono>
#include <string>

#include "Options.h"

// True when `source` should play through the playlist player: a playlist text with
// pre-roll ad entries, or any source when post-roll ads were given.
bool wantsPlaylistPlayer(const std::string& source, const Options& options);

// Plays; the exit status: 0 when the whole data source played (1019), 1 on an error event
// or a time-out.
int runPlaylistSession(const Options& options, const std::string& source,
                       std::chrono::steady_clock::time_point t0);
