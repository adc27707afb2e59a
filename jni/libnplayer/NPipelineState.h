// NPipelineState: the engine's state (the diagram in NPlayer.h) and the one wait that every
// pipeline thread parks in until what it waits for holds: a state, a stop, the end of a
// prebuffering, the first picture of a seek, a display change.
//
// Owns the state and the wait's lock and condition. Any thread: state() never blocks;
// set() and signal() take signal_lock_ only for a moment, to order a change before a
// waiter's test of it, so that no wake-up is lost; wait() blocks its caller up to its
// timeout. The state is an atomic, written only through set(). A waiter's test may take
// other locks (queue lengths, the audio clock) under signal_lock_; no one signals while
// holding one of those.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

enum NPLAYER_STATE {
  NPLAYER_STATE_ERROR = 0,
  NPLAYER_STATE_IDLE = 1,
  NPLAYER_STATE_INITIALIZED = 2,
  NPLAYER_STATE_PREPARING = 4,
  NPLAYER_STATE_PREPARED = 8,
  NPLAYER_STATE_STARTED = 32,
  NPLAYER_STATE_PAUSED = 64,
  NPLAYER_STATE_STOPPED = 128,
  NPLAYER_STATE_COMPLETED = 256,
};

// The source is open: PREPARED and every state after it. Before, the getters report 0.
constexpr bool isPrepared(int state) { return state >= NPLAYER_STATE_PREPARED; }
// The diagram in NPlayer.h has an arrow from `from` to `to`. Pure.
bool isStateTransition(int from, int to);

class NPipelineState {
 public:
  int state() const { return state_.load(); }
  // A change the diagram does not have stops a debug build. The first form replaces
  // whatever state there is; the second changes only `from`, and returns whether it did.
  // Both wake every wait.
  void set(int next);
  bool set(int from, int next);
  // Wakes every wait: call after changing anything a wait tests.
  void signal();
  // Waits until done() holds or timeout_us passes; true when done() holds.
  template <class Done>
  bool wait(int64_t timeout_us, Done done) {
    std::unique_lock<std::mutex> hold(signal_lock_);
    return signal_.wait_for(hold, std::chrono::microseconds(timeout_us), done);
  }

 private:
  std::atomic<int> state_{NPLAYER_STATE_IDLE};
  std::mutex signal_lock_;
  std::condition_variable signal_;
};
