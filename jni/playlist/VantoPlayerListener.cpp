/*
 * Passes engine events on to the owner's queue, acting on none itself.
 */
#include "VantoPlayerListener.h"

#include "PlaylistMessage.h"
#include "PlaylistLoop.h"

VantoPlayerListener::VantoPlayerListener(PlaylistLoop* owner, unsigned serial)
    : owner_(owner), serial_(serial) {}

void VantoPlayerListener::notify(int what, int arg1, int arg2) {
  // With a null owner the event is dropped.
  if (owner_) owner_->post({PlaylistMessageKind::kEngine, serial_, what, arg1, arg2, nullptr});
}
