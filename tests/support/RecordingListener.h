// RecordingListener: an NPlayerListener that records every event, for tests to wait on.
// notify() may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <vector>

#include "NPlayerListener.h"

// Keeps events in arrival order in one vector under one mutex: notify() appends and wakes the
// waiters, whose conditions rescan the whole vector. An event that came before the wait began
// therefore satisfies it at once, until clear() empties the record. Equality and stream output let
// tests compare recorded events and print them.
struct RecordedEvent {
  int what;
  int arg1;
  int arg2;
  bool operator==(const RecordedEvent& o) const {
    return what == o.what && arg1 == o.arg1 && arg2 == o.arg2;
  }
};

inline std::ostream& operator<<(std::ostream& out, const RecordedEvent& e) {
  return out << "{" << e.what << ", " << e.arg1 << ", " << e.arg2 << "}";
}

class RecordingListener : public NPlayerListener {
 public:
  void notify(int what, int arg1, int arg2) override {
    std::lock_guard<std::mutex> g(mutex_);
    events_.push_back({what, arg1, arg2});
    cond_.notify_all();
  }

  // Waits until `what` has arrived `count` times; false on time-out.
  bool waitFor(int what, std::chrono::milliseconds timeout = std::chrono::seconds(20),
               int count = 1) {
    std::unique_lock<std::mutex> g(mutex_);
    return cond_.wait_for(g, timeout, [&] { return countLocked(what) >= count; });
  }

  // Waits for the first of several events; returns it, or -1 on time-out.
  int waitForAny(std::initializer_list<int> whats,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> g(mutex_);
    int found = -1;
    // The outer loop walks the record, so arrival order decides, not the order of `whats`: with
    // 1000 then 1005 recorded, {1005, 1000} gives 1000.
    cond_.wait_for(g, timeout, [&] {
      for (const auto& e : events_)
        for (int w : whats)
          if (e.what == w) {
            found = w;
            return true;
          }
      return false;
    });
    return found;
  }

  int count(int what) {
    std::lock_guard<std::mutex> g(mutex_);
    return countLocked(what);
  }

  // Returns a copy made under the lock, so the caller can walk it while notify() goes on
  // appending.
  std::vector<RecordedEvent> events() {
    std::lock_guard<std::mutex> g(mutex_);
    return events_;
  }

  std::vector<int> whats() {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<int> w;
    for (const auto& e : events_) w.push_back(e.what);
    return w;
  }

  void clear() {
    std::lock_guard<std::mutex> g(mutex_);
    events_.clear();
  }

 private:
  // The caller holds mutex_. It is not recursive, so waitFor()'s condition uses this rather than
  // count(), which would lock it again.
  int countLocked(int what) const {
    int n = 0;
    for (const auto& e : events_) n += e.what == what;
    return n;
  }

  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<RecordedEvent> events_;
};
