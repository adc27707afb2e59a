#include "NDecoder.h"

#include "NPlayer.h"

namespace {
// Poll step while the engine is paused: a paused decoder takes no packets.
constexpr int64_t kPausedPollUs = 30000;
}  // namespace

void NDecoder::stopOn(NQueue* input, NQueue* output_pool) {
  if (!running()) return;
  if (input) input->abort();
  if (output_pool) output_pool->abort();
  wait();
}

void NDecoder::reachedFlush(const node* marker) {
  serial_ = static_cast<int>(marker->pts);
  reached_target_ = player_->seek_position_ < 0;
}

bool NDecoder::current() const { return serial_ == player_->flush_serial_; }

bool NDecoder::beforeTarget(double end_ms) {
  if (reached_target_) return false;
  // Read each time: a seek served from a key frame after the target moves it to that key.
  if (end_ms < static_cast<double>(player_->seek_position_)) return true;
  reached_target_ = true;
  return false;
}

node* NDecoder::nextPacket(NQueue* input) {
  if (player_->holding()) {
    // Woken at once by a start or a stop; the step bounds the wait regardless.
    player_->waitPipeline(kPausedPollUs, [this] {
      return !player_->holding() || player_->stopped_;
    });
    return nullptr;
  }
  return input->get(true);
}
