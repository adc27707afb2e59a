#include "NPipelineState.h"

#include <cassert>

bool isStateTransition(int from, int to) {
  const bool playing = from == NPLAYER_STATE_STARTED || from == NPLAYER_STATE_PAUSED;
  switch (to) {
    case NPLAYER_STATE_IDLE:
    case NPLAYER_STATE_ERROR:
      return true;
    case NPLAYER_STATE_INITIALIZED:
      return from == NPLAYER_STATE_IDLE;
    case NPLAYER_STATE_PREPARING:
      return from == NPLAYER_STATE_INITIALIZED;
    case NPLAYER_STATE_PREPARED:
      return from == NPLAYER_STATE_PREPARING;
    case NPLAYER_STATE_PAUSED:
      return from == NPLAYER_STATE_PREPARED || from == NPLAYER_STATE_STARTED;
    case NPLAYER_STATE_STARTED:
      return from == NPLAYER_STATE_PAUSED || from == NPLAYER_STATE_COMPLETED;
    case NPLAYER_STATE_COMPLETED:
      return playing || from == NPLAYER_STATE_ERROR;
    case NPLAYER_STATE_STOPPED:
      return playing || from == NPLAYER_STATE_COMPLETED || from == NPLAYER_STATE_ERROR;
    default:
      return false;
  }
}

void NPipelineState::set(int next) {
  // Swapped rather than stored, so that the check sees the very state it replaces even
  // while another thread changes it.
  int from = state_.load(std::memory_order_acquire);
  do {
    assert(isStateTransition(from, next) && "a state change the diagram does not have");
  } while (!state_.compare_exchange_weak(from, next, std::memory_order_acq_rel,
                                         std::memory_order_acquire));
  signal();
}

bool NPipelineState::set(int from, int next) {
  assert(isStateTransition(from, next) && "a state change the diagram does not have");
  if (!state_.compare_exchange_strong(from, next, std::memory_order_acq_rel, std::memory_order_acquire))
    return false;
  signal();
  return true;
}

void NPipelineState::signal() {
  // Taking the lock orders the change before a waiter's test of it, so no wake-up is lost.
  { std::lock_guard<std::mutex> hold(signal_lock_); }
  signal_.notify_all();
}
