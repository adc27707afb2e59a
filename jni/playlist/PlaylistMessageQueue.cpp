/*
 * Hands records between threads under one mutex and two conditions: one wakes the receiver when a
 * record arrives, the other wakes idle waiters once the receiver is back at an empty deque.
 */
#include "PlaylistMessageQueue.h"

#include <algorithm>

void PlaylistMessageQueue::send(const PlaylistMessage& message) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    messages_.push_back(message);
  }
  arrived_.notify_one();
}

PlaylistMessage PlaylistMessageQueue::recv() {
  std::unique_lock<std::mutex> hold(mutex_);
  // Coming back for more is what ends the previous record, so idleness is announced here, before
  // the wait.
  busy_ = false;
  if (messages_.empty()) idle_.notify_all();
  arrived_.wait(hold, [this] { return !messages_.empty(); });
  PlaylistMessage message = messages_.front();
  messages_.pop_front();
  busy_ = true;
  return message;
}

void PlaylistMessageQueue::discard(const std::function<bool(const PlaylistMessage&)>& stale) {
  std::lock_guard<std::mutex> hold(mutex_);
  messages_.erase(std::remove_if(messages_.begin(), messages_.end(), stale), messages_.end());
}

void PlaylistMessageQueue::waitIdle() {
  std::unique_lock<std::mutex> hold(mutex_);
  idle_.wait(hold, [this] { return messages_.empty() && !busy_; });
}
