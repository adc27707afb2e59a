// TrackingPinger: sends tracking, impression, click and error pings (HTTP GET, body
// ignored) from threads of its own, never from the playback path. A ping the network did
// not carry (no connection, a time-out, a 5xx) is tried again after a growing wait for up
// to kRetryForUs from its first try, then counted lost; a server's own answer, an error
// status included, counts as sent. Only http and https URLs are pinged.
//
// The destructor never waits on a ping: the pings still pending get kReleaseGraceUs more,
// on the pinger's threads, which end by themselves after that (they own the state they
// share with this object). Counters stay readable through the Counters handle after the
// pinger is gone.
//
// Pings to one server arrive in the order they were given: a worker takes the first due
// ping whose server has none in flight, so the workers only run pings to different servers
// side by side.
//
// Threads: ping() and the getters from any thread; kWorkers workers take pings in the
// order they are due. State::lock guards the queue, in_flight, busy_hosts and closing; the
// counters are atomics.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "IAdFetcher.h"

class TrackingPinger {
 public:
  // A ping may take this long before it counts as unanswered (and is tried again).
  static constexpr int64_t kAttemptTimeoutUs = 5000000;
  // A ping the network did not carry is retried for this long from its first try.
  static constexpr int64_t kRetryForUs = 30000000;
  // The first wait before a retry; each later one doubles, up to kMaxBackoffUs.
  static constexpr int64_t kFirstBackoffUs = 500000;
  static constexpr int64_t kMaxBackoffUs = 8000000;
  // After the pinger is released, what is pending still has this long.
  static constexpr int64_t kReleaseGraceUs = 1000000;
  // Workers: one hanging advertiser's server must not hold back every other ping.
  static constexpr int kWorkers = 4;

  struct Counters {
    std::atomic<int> sent{0};
    std::atomic<int> lost{0};
  };

  // `retry_for_us`: how long a ping the network did not carry is retried (tests shorten it).
  explicit TrackingPinger(std::shared_ptr<IAdFetcher> fetcher, int64_t retry_for_us = kRetryForUs);
  ~TrackingPinger();
  TrackingPinger(const TrackingPinger&) = delete;
  TrackingPinger& operator=(const TrackingPinger&) = delete;

  // Queues one GET of `url` (macros already filled). Returns false (and sends nothing) for
  // a URL that is not http or https.
  bool ping(const std::string& url);

  int sent() const { return counters_->sent.load(); }
  int lost() const { return counters_->lost.load(); }
  std::shared_ptr<const Counters> counters() const { return counters_; }

  // Waits until nothing is queued or in flight, or `timeout_us` has passed; true when idle.
  bool waitIdle(int64_t timeout_us);

 private:
  struct Ping {
    std::string url;
    std::string host;  // scheme and authority: pings to one host go one at a time
    int64_t due_us;
    int64_t first_try_us;
    int64_t backoff_us;
  };
  struct State {
    std::shared_ptr<IAdFetcher> fetcher;
    std::shared_ptr<Counters> counters;
    int64_t retry_for_us = kRetryForUs;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Ping> queue;          // guarded by lock; by due time, oldest first
    int in_flight = 0;               // guarded by lock
    std::multiset<std::string> busy_hosts;  // guarded by lock; hosts of the pings in flight
    bool closing = false;            // guarded by lock
    std::atomic<int64_t> cutoff_us{INT64_MAX};  // brought forward by the destructor
  };

  static void run(std::shared_ptr<State> state);
  static bool take(State* state, Ping* ping);
  static void finish(State* state, Ping ping, AdFetchResult::Status status);

  std::shared_ptr<State> state_;
  std::shared_ptr<Counters> counters_;
  std::vector<std::thread> workers_;
};
