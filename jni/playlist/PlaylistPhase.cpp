/*
 * Checks a phase change against the allowed arrows; staying put and falling back to kNone pass
 * before the switch is reached.
 */
#include "PlaylistPhase.h"

bool isPhaseTransition(PlaylistPhase from, PlaylistPhase to) {
  using P = PlaylistPhase;
  if (from == to || to == P::kNone) return true;
  switch (from) {
    case P::kNone: return to == P::kPreRoll || to == P::kMain;
    case P::kPreRoll: return to == P::kMain;
    case P::kMain: return to == P::kPostRoll || to == P::kMidRoll;
    case P::kMidRoll: return to == P::kMain;
    case P::kPostRoll: return false;
  }
  return false;
}
