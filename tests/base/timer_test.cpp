// Shared periodic timers on the real timer thread: periods, arming rules and the life of
// the thread. Fires are waited for on a condition variable; bounds are generous because
// the machines are shared.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/time.h>
}

#include "NTimer.h"

namespace {

constexpr unsigned int kPeriodUs = 200000;
// A fire may come this much after its period has elapsed on a busy machine.
constexpr int64_t kLateBoundUs = 1000000;
// The test callback reads the clock a moment after the timer did; fires measured between
// two callbacks may look this much shorter than the timer's own interval.
constexpr int64_t kCallbackSkewUs = 10000;
// Upper bound for anything that waits on the timer thread.
constexpr auto kWaitBound = std::chrono::seconds(10);

int64_t nowUs() { return av_gettime_relative(); }

// Records the clock at each fire, on the timer thread; tests wait for counts.
class FireLog {
 public:
  static void onFire(void* self) { static_cast<FireLog*>(self)->record(); }

  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_for(hold, kWaitBound, [&] { return times_.size() >= count; });
  }
  std::vector<int64_t> times() {
    std::lock_guard<std::mutex> hold(mutex_);
    return times_;
  }

 private:
  void record() {
    int64_t now = nowUs();
    std::lock_guard<std::mutex> hold(mutex_);
    times_.push_back(now);
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<int64_t> times_;
};

struct SharedState {
  bool list_empty;
  bool thread_started;
  pthread_t thread;
};

SharedState sharedState() {
  NTimer::lock();
  SharedState state{NTimer::timer_head == nullptr, NTimer::timer_thread_started, NTimer::thread};
  NTimer::unlock();
  return state;
}

TEST(NTimerDecisions, UsablePeriods) {
  const struct {
    unsigned int period_us;
    bool usable;
  } cases[] = {{0, false}, {NTimer::kMinPeriodUs, false}, {NTimer::kMinPeriodUs + 1, true},
               {kPeriodUs, true}, {10000000, true}};
  for (const auto& c : cases) EXPECT_EQ(NTimer::isUsablePeriod(c.period_us), c.usable) << c.period_us;
}

TEST(NTimerDecisions, DueOnceThePeriodHasElapsed) {
  const struct {
    int64_t now, last;
    unsigned int period;
    bool due;
  } cases[] = {{1000, 800, 200, true},      {1000, 801, 200, false},
               {5000, 800, 200, true},      {800, 1000, 200, false},
               {4000000000LL, 0, 4000000000u, true}, {3999999999LL, 0, 4000000000u, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(NTimer::isDue(c.now, c.last, c.period), c.due) << c.now << " " << c.last;
  }
}

TEST(NTimer, PeriodAtTheMinimumDisablesTheTimer) {
  FireLog log;
  NTimer disabled(&FireLog::onFire, &log, NTimer::kMinPeriodUs);
  disabled.start();
  EXPECT_FALSE(disabled.isSettled());
  EXPECT_TRUE(sharedState().list_empty);

  NTimer shortest(&FireLog::onFire, &log, NTimer::kMinPeriodUs + 1);
  shortest.start();
  EXPECT_TRUE(shortest.isSettled());
  EXPECT_TRUE(log.waitFor(2));
}

TEST(NTimer, FiresEveryPeriodNeverSooner) {
  constexpr size_t kFires = 4;
  FireLog log;
  NTimer timer(&FireLog::onFire, &log, kPeriodUs);
  int64_t armed_at = nowUs();
  timer.start();
  ASSERT_TRUE(log.waitFor(kFires));
  std::vector<int64_t> times = log.times();
  EXPECT_GE(times[0] - armed_at, kPeriodUs);
  EXPECT_LT(times[0] - armed_at, kPeriodUs + kLateBoundUs);
  for (size_t i = 1; i < kFires; ++i) {
    EXPECT_GE(times[i] - times[i - 1], kPeriodUs - kCallbackSkewUs) << i;
    EXPECT_LT(times[i] - times[i - 1], kPeriodUs + kLateBoundUs) << i;
  }
}

// A one-shot timer fires once per start: a periodic timer of the same period beside it
// tells when its next fire would have come.
TEST(NTimer, OneShotFiresOncePerStart) {
  FireLog once, beside;
  NTimer one_shot(&FireLog::onFire, &once, kPeriodUs);
  one_shot.setOneShot(true);
  NTimer periodic(&FireLog::onFire, &beside, kPeriodUs);
  one_shot.start();
  periodic.start();
  ASSERT_TRUE(beside.waitFor(4));
  EXPECT_EQ(once.times().size(), 1u);
  EXPECT_TRUE(one_shot.isSettled());  // disarmed, still registered
  one_shot.start();
  ASSERT_TRUE(once.waitFor(2));
  ASSERT_TRUE(beside.waitFor(beside.times().size() + 3));
  EXPECT_EQ(once.times().size(), 2u);
}

TEST(NTimer, StartOnAnArmedTimerKeepsItsPeriod) {
  // Both timers are armed together; re-starting the first halfway must not move its fire
  // behind the second's, which would be half a period later.
  FireLog restarted_log, reference_log;
  NTimer restarted(&FireLog::onFire, &restarted_log, kPeriodUs);
  NTimer reference(&FireLog::onFire, &reference_log, kPeriodUs);
  restarted.start();
  reference.start();
  std::this_thread::sleep_for(std::chrono::microseconds(kPeriodUs / 2));
  restarted.start();
  ASSERT_TRUE(restarted_log.waitFor(1));
  ASSERT_TRUE(reference_log.waitFor(1));
  EXPECT_LT(restarted_log.times()[0] - reference_log.times()[0], kPeriodUs / 4);
}

TEST(NTimer, StoppedTimerStaysRegisteredAndRestartsItsPeriod) {
  FireLog log;
  NTimer timer(&FireLog::onFire, &log, kPeriodUs);
  timer.start();
  timer.stop();
  // Stopped for longer than a period, so a period measured from the first start would be
  // due at the next tick.
  std::this_thread::sleep_for(std::chrono::microseconds(kPeriodUs + kPeriodUs / 2));
  EXPECT_TRUE(log.times().empty());
  EXPECT_TRUE(timer.isSettled());
  int64_t restarted_at = nowUs();
  timer.start();
  ASSERT_TRUE(log.waitFor(1));
  EXPECT_GE(log.times()[0] - restarted_at, kPeriodUs);
}

TEST(NTimer, LastDestroyedTimerEndsTheThreadAndNextStartMakesOne) {
  FireLog log;
  auto* first = new NTimer(&FireLog::onFire, &log, kPeriodUs);
  first->start();
  delete first;  // joins the timer thread
  SharedState after = sharedState();
  EXPECT_TRUE(after.list_empty);
  EXPECT_FALSE(after.thread_started);

  NTimer second(&FireLog::onFire, &log, kPeriodUs);
  second.start();
  SharedState restarted = sharedState();
  EXPECT_TRUE(restarted.thread_started);
  EXPECT_TRUE(log.waitFor(1));
}

// A player deletes its timers on every release: the join of the emptied list's thread must
// not wait out the tick that thread sleeps in.
TEST(NTimer, DestroyingTheLastTimerDoesNotWaitOutTheTick) {
  constexpr int kRounds = 10;
  constexpr unsigned int kShortPeriodUs = NTimer::kMinPeriodUs + 10000;
  FireLog log;
  int64_t deleting_us = 0;
  for (int i = 0; i < kRounds; ++i) {
    auto* timer = new NTimer(&FireLog::onFire, &log, kShortPeriodUs);
    timer->start();
    // Just after a fire the thread begins its next tick.
    ASSERT_TRUE(log.waitFor(static_cast<size_t>(i) + 1));
    int64_t began = nowUs();
    delete timer;
    deleting_us += nowUs() - began;
  }
  // Waiting out the tick, each deletion takes nearly NTimer::kTickUs; a quarter of that
  // for all of them together leaves room for a busy machine.
  EXPECT_LT(deleting_us, int64_t{kRounds} * NTimer::kTickUs / 4);
}

TEST(NTimer, StartWhileTheLastTimerIsBeingDestroyedDoesNotHang) {
  // The thread that served the emptied list must end even though a new start() has made
  // the list non-empty again before that thread woke up.
  FireLog log;
  auto* last = new NTimer(&FireLog::onFire, &log, kPeriodUs);
  last->start();
  NTimer next(&FireLog::onFire, &log, kPeriodUs);
  auto destroyed = std::async(std::launch::async, [last] { delete last; });
  // The destructor clears the flag at once and then wakes and joins the thread; start the
  // new timer inside that window.
  while (sharedState().thread_started) std::this_thread::yield();
  next.start();
  EXPECT_EQ(destroyed.wait_for(kWaitBound), std::future_status::ready);
  EXPECT_TRUE(log.waitFor(1));
  EXPECT_TRUE(next.isSettled());
}

TEST(NTimer, DestroyingAnUnstartedTimerChangesNothing) {
  FireLog log;
  NTimer running(&FireLog::onFire, &log, kPeriodUs);
  running.start();
  SharedState before = sharedState();
  { NTimer never_started(&FireLog::onFire, &log, kPeriodUs); }
  SharedState after = sharedState();
  EXPECT_TRUE(after.thread_started);
  EXPECT_TRUE(pthread_equal(after.thread, before.thread));
  EXPECT_TRUE(running.isSettled());
  EXPECT_TRUE(log.waitFor(1));
}

}  // namespace
