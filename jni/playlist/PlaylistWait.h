// PlaylistWait: one caller's wait for the playlist player to carry a request out (a
// synchronous prepare). The player's event thread ends it with the outcome, or a reset or
// release on another thread ends it early. Shared between the caller and the player, so
// that a caller whose player is released and deleted while it waits still wakes.
//
// Threads: any. mutex_ guards done_ and result_.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class PlaylistWait {
 public:
  // The first outcome stands; later calls change nothing. Never blocks for long.
  void finish(int result);
  // Waits until finished or `timeout` has passed; true when finished, with the outcome
  // in *result.
  bool waitFor(std::chrono::milliseconds timeout, int* result);

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  int result_ = 0;
};
