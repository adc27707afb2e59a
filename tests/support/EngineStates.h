// Moves a prepared engine that a test drives stage by stage into PAUSED or STARTED along
// the engine's own arrows (PREPARED -> PAUSED -> STARTED), as start() would.
#pragma once

#include "NPlayer.h"

inline void enterState(NPlayer& player, int state) {
  if (player.state() == state) return;
  if (player.state() == NPLAYER_STATE_PREPARED) player.setState(NPLAYER_STATE_PAUSED);
  if (state == NPLAYER_STATE_STARTED) player.setState(NPLAYER_STATE_STARTED);
}
