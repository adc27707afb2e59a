// VantoPlayerListener: an engine's first listener inside the playlist player. It tags each
// event with the engine's slot kind (an offset added to the code) and posts the result to
// the owner's message queue, so the owner's event thread sees every event of every engine
// in one order. Arguments are dropped (the event thread reads what it needs itself), but
// for the cause of an error event (its arg2), which the owner keeps per slot kind.
//
// Threads: notify() runs on whichever engine thread produced the event; it only posts.
// The owner outlives every engine it builds, and so every listener.
#pragma once

#include "NPlayerListener.h"

class VantoPlayer;

// Kinds of the player's engine slots. 3 exists but no slot is ever given it. The type is
// fixed so that a kind outside the list is a value to refuse, not undefined behaviour.
enum NPLAYER_AD_TYPE : int {
  NPLAYER_AD_TYPE_MAIN = 0,
  NPLAYER_AD_TYPE_PRE = 1,
  NPLAYER_AD_TYPE_POST = 2,
  NPLAYER_AD_TYPE_OTHER = 3,
};

class VantoPlayerListener : public NPlayerListener {
 public:
  VantoPlayerListener(VantoPlayer* owner, NPLAYER_AD_TYPE ad_type);
  void notify(int what, int arg1, int arg2) override;

  // The code posted for an engine event of a slot kind; -1 for kinds beyond the last,
  // which post nothing. Pure.
  static int taggedCode(NPLAYER_AD_TYPE ad_type, int what);
  // The engine event's arg2 is a cause (NPLAYER_CAUSE_*) the app is to hear. Pure.
  static bool carriesCause(int what);

  NPLAYER_AD_TYPE ad_type_;
  VantoPlayer* owner_;
};
