// Moves an engine that a test drives stage by stage into PAUSED or STARTED along the
// engine's own arrows (IDLE -> INITIALIZED -> PREPARING -> PREPARED -> PAUSED -> STARTED),
// from wherever on that way it stands: a prepared engine as start() would move it, and a
// bare one for a stage tested without a source.
#pragma once

#include <algorithm>
#include <iterator>

#include "NPlayer.h"

inline void enterState(NPlayer& player, int state) {
  static constexpr int kWay[] = {NPLAYER_STATE_IDLE,     NPLAYER_STATE_INITIALIZED, NPLAYER_STATE_PREPARING,
                                 NPLAYER_STATE_PREPARED, NPLAYER_STATE_PAUSED,      NPLAYER_STATE_STARTED};
  const int* from = std::find(std::begin(kWay), std::end(kWay), player.state());
  const int* to = std::find(std::begin(kWay), std::end(kWay), state);
  for (const int* next = from + 1; from != std::end(kWay) && next <= to; ++next) player.setState(*next);
}
