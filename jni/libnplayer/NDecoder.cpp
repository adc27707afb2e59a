#include "NDecoder.h"

#include <unistd.h>

#include "NPlayer.h"

namespace {
// Poll step while the engine is paused: a paused decoder takes no packets.
constexpr useconds_t kPausedPollUs = 30000;
}  // namespace

void NDecoder::stopOn(NQueue* input, NQueue* output_pool) {
  if (!running()) return;
  if (input) input->abort();
  if (output_pool) output_pool->abort();
  wait();
}

node* NDecoder::nextPacket(NQueue* input) {
  if (player_->state_ == NPLAYER_STATE_PAUSED) {
    usleep(kPausedPollUs);
    return nullptr;
  }
  return input->get(true);
}
