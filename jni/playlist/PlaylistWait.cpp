/*
 * Hands one result from thread to thread through a mutex-guarded flag.
 */
#include "PlaylistWait.h"

void PlaylistWait::finish(int result) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (done_) return;
    done_ = true;
    result_ = result;
  }
  finished_.notify_all();
}

bool PlaylistWait::waitFor(std::chrono::milliseconds timeout, int* result) {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate catches a finish() made before the wait and ignores spurious wakes.
  if (!finished_.wait_for(hold, timeout, [this] { return done_; })) return false;
  *result = result_;
  return true;
}
