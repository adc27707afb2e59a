/*
 * Runs a small pool of threads over one shared queue of GETs, with retries put back into the same
 * queue under a later due time. A worker loops through take(), the fetch and finish(); take()
 * marks the host busy and finish() frees it, so the two must stay paired. The lock is held for the
 * bookkeeping but not during a fetch. Each change that could make a ping due, or the queue idle,
 * is announced on one condition variable, which workers and waitIdle() share.
 */
#include "TrackingPinger.h"

extern "C" {
#include <libavutil/time.h>
}

#include <algorithm>

#include "NNetworkOptions.h"

TrackingPinger::TrackingPinger(std::shared_ptr<IAdFetcher> fetcher, int64_t retry_for_us)
    : state_(std::make_shared<State>()), counters_(std::make_shared<Counters>()) {
  state_->fetcher = std::move(fetcher);
  state_->retry_for_us = retry_for_us;
  state_->counters = counters_;
  // Started last, since a worker reads the fetcher and counters without further checks. Each
  // thread gets its own shared_ptr to the state, which keeps it alive after a detach.
  for (int i = 0; i < kWorkers; ++i) workers_.emplace_back(run, state_);
}

TrackingPinger::~TrackingPinger() {
  bool idle;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->closing = true;
    // Fetches already running hold a pointer to this atomic, so the new cutoff reaches them as
    // well as the workers waiting in take().
    state_->cutoff_us = av_gettime_relative() + kReleaseGraceUs;
    idle = state_->queue.empty() && state_->in_flight == 0;
  }
  state_->changed.notify_all();
  // Idle workers end at once, so joining them costs nothing; busy ones finish within the
  // grace on their own.
  for (std::thread& worker : workers_) {
    if (idle) worker.join();
    else worker.detach();
  }
}

namespace {

std::string hostOf(const std::string& url) {
  size_t start = url.find("://");
  size_t end = start == std::string::npos ? std::string::npos : url.find_first_of("/?#", start + 3);
  return url.substr(0, end);
}

}  // namespace

bool TrackingPinger::ping(const std::string& url) {
  if (!NNetworkOptions::isNetworkUrl(url)) return false;
  int64_t now = av_gettime_relative();
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    // The retry window starts here, at queueing, so time spent waiting behind another ping of the
    // same host uses it up.
    state_->queue.push_back(Ping{url, hostOf(url), now, now, kFirstBackoffUs});
  }
  state_->changed.notify_all();  // waitIdle() waits on it too
  return true;
}

bool TrackingPinger::waitIdle(int64_t timeout_us) {
  std::unique_lock<std::mutex> guard(state_->lock);
  // A ping waiting out its backoff is still in the queue, so this is not idle until it is sent or
  // lost.
  return state_->changed.wait_for(guard, std::chrono::microseconds(timeout_us),
                                  [&] { return state_->queue.empty() && state_->in_flight == 0; });
}

// Waits for the first ping that is due; false when the worker is to end.
bool TrackingPinger::take(State* state, Ping* ping) {
  std::unique_lock<std::mutex> guard(state->lock);
  for (;;) {
    int64_t now = av_gettime_relative();
    if (state->closing && (state->queue.empty() || now >= state->cutoff_us.load())) {
      // The first worker to leave counts and clears the leftovers under the lock, so the others
      // find an empty queue and count nothing twice.
      state->counters->lost += static_cast<int>(state->queue.size());
      state->queue.clear();
      state->changed.notify_all();
      return false;
    }
    // The first ping due of a host with none in flight; among those due at one time, the
    // first given.
    auto due = state->queue.end();
    for (auto it = state->queue.begin(); it != state->queue.end(); ++it) {
      if (state->busy_hosts.count(it->host)) continue;
      if (due == state->queue.end() || it->due_us < due->due_us) due = it;
    }
    if (due != state->queue.end() && due->due_us <= now) {
      *ping = std::move(*due);
      state->queue.erase(due);
      // Counted in the same locked section as the erase; otherwise waitIdle() could see an empty
      // queue with nothing in flight while this ping is being handed over.
      ++state->in_flight;
      state->busy_hosts.insert(ping->host);
      return true;
    }
    // With no candidate, because the queue is empty or its hosts are all busy, the long wait is
    // only a fallback: ping() and finish() notify sooner.
    int64_t wake = due != state->queue.end() ? due->due_us : now + kRetryForUs;
    if (state->closing) wake = std::min(wake, state->cutoff_us.load());
    state->changed.wait_for(guard, std::chrono::microseconds(std::max<int64_t>(wake - now, 1000)));
  }
}

void TrackingPinger::finish(State* state, Ping ping, AdFetchResult::Status status) {
  std::lock_guard<std::mutex> guard(state->lock);
  --state->in_flight;
  state->busy_hosts.erase(state->busy_hosts.find(ping.host));
  int64_t now = av_gettime_relative();
  if (status == AdFetchResult::kOk || status == AdFetchResult::kHttpError || status == AdFetchResult::kTooLarge) {
    // The test is on when the next try would start. If failures take no time, tries run at 0, 0.5,
    // 1.5, 3.5, 7.5, 15.5 and 23.5 s; the next would be at 31.5 s, past the default 30, so the
    // ping is lost.
    ++state->counters->sent;
  } else if (state->closing || now + ping.backoff_us - ping.first_try_us > state->retry_for_us) {
    ++state->counters->lost;
  } else {
    ping.due_us = now + ping.backoff_us;
    ping.backoff_us = std::min(ping.backoff_us * 2, kMaxBackoffUs);
    state->queue.push_back(std::move(ping));
  }
  state->changed.notify_all();
}

void TrackingPinger::run(std::shared_ptr<State> state) {
  Ping ping;
  while (take(state.get(), &ping)) {
    AdFetchResult result = state->fetcher->fetch(ping.url, av_gettime_relative() + kAttemptTimeoutUs, 0,
                                                 &state->cutoff_us);
    finish(state.get(), std::move(ping), result.status);
  }
}
