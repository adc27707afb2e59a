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

void VantoPlayerListener::notify(int what, int, int) {
  if (!owner_) return;
  int code = taggedCode(ad_type_, what);
  if (code >= 0) owner_->post(code);
}
