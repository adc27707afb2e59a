#include "VantoPlayerListener.h"

#include "NEvents.h"
#include "VantoPlayer.h"

VantoPlayerListener::VantoPlayerListener(VantoPlayer* owner, NPLAYER_AD_TYPE ad_type)
    : ad_type_(ad_type), owner_(owner) {}

int VantoPlayerListener::taggedCode(NPLAYER_AD_TYPE ad_type, int what) {
  switch (ad_type) {
    case NPLAYER_AD_TYPE_MAIN: return what;
    case NPLAYER_AD_TYPE_PRE: return what + NPLAYER_MSG_PRE_AD_OFFSET;
    case NPLAYER_AD_TYPE_POST: return what + NPLAYER_MSG_POST_AD_OFFSET;
    case NPLAYER_AD_TYPE_OTHER: return what + NPLAYER_MSG_OTHER_AD_OFFSET;
  }
  return -1;
}

bool VantoPlayerListener::carriesCause(int what) {
  switch (what) {
    case NPLAYER_EVENT_RUN_FAILED:
    case NPLAYER_EVENT_NETWORK_LOST:
    case NPLAYER_EVENT_OPEN_FAILED:
    case NPLAYER_EVENT_PREPARE_FAILED:
    case NPLAYER_EVENT_VIDEO_UNDECODABLE:
      return true;
    default:
      return false;
  }
}

void VantoPlayerListener::notify(int what, int, int arg2) {
  if (!owner_) return;
  int code = taggedCode(ad_type_, what);
  if (code < 0) return;
  // Noted before the post, so the event thread finds it with the event.
  if (carriesCause(what)) owner_->noteCause(ad_type_, arg2);
  owner_->post(code);
}
