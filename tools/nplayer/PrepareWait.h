// waitForPrepared: the wait of an nplayer session for its player to be prepared,
// read from the event log with a deadline. Runs on the main thread; the events arrive
// from the player's threads through the log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EventLog.h"

// Reads the events of `log` from *seen on until `prepared` (true, its time in
// *prepared_ms), an event that fails the run as `listener` hears it, or the deadline (false).
bool waitForPrepared(EventLog& log, size_t* seen, int prepared, NEVENT_LISTENER listener,
                     int64_t* prepared_ms);
