// PlaylistMessageQueue: the playlist player's event queue of records, from any number of
// sending threads (engines, the timer thread, the application) to the one event thread,
// first in, first out, unbounded.
//
// Threads: send(), discard() and waitIdle() from any thread, recv() from the receiver only.
// mutex_ guards messages_ and busy_; nothing else is taken under it, so a sender never waits
// for more than the moment a record is appended.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "PlaylistMessage.h"

class PlaylistMessageQueue {
 public:
  void send(const PlaylistMessage& message);
  // Waits for the oldest record. The receiver counts as busy from here until its next
  // recv(), so that waitIdle() knows a handled record's consequences have been posted.
  PlaylistMessage recv();
  // Takes every queued record for which stale() holds out, keeping the others in order.
  void discard(const std::function<bool(const PlaylistMessage&)>& stale);
  // Waits until nothing is queued and the receiver waits in recv(). For tests that drive the
  // player in virtual time: whatever one step posted has then been handled.
  void waitIdle();

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::condition_variable idle_;
  std::deque<PlaylistMessage> messages_;
  bool busy_ = false;
};
