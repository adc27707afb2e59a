// VantoPlayerListener: an engine's first listener inside the playlist player. It posts each
// event, with its arguments, to the owner's event queue as a record carrying the serial the
// engine was built with, so that the owner's event thread sees every event of every engine
// in one order and knows who sent it: the events of an engine released or replaced since
// are dropped by that serial alone.
//
// Threads: notify() runs on whichever engine thread produced the event; it only posts.
// The owner outlives every engine it builds, and so every listener.
#pragma once

#include "NPlayerListener.h"

class PlaylistLoop;

class VantoPlayerListener : public NPlayerListener {
 public:
  VantoPlayerListener(PlaylistLoop* owner, unsigned serial);
  void notify(int what, int arg1, int arg2) override;

  unsigned serial() const { return serial_; }

 private:
  PlaylistLoop* owner_;
  unsigned serial_;
};
