#include "NTimer.h"

#include <errno.h>
#include <time.h>

#include <cstdlib>

extern "C" {
#include <libavutil/time.h>
}

#include "NThread.h"

namespace {

// One plain mutex for every timer of the process, usable before any constructor runs.
pthread_mutex_t Lock = PTHREAD_MUTEX_INITIALIZER;
// The timer thread waits out each tick on this, with Lock, so that the destructor that
// empties the list wakes it at once instead of joining it up to a tick later. It waits on
// the monotonic clock, which needs an attribute, so it is made once, before the first
// timer thread.
pthread_cond_t Wake;
pthread_once_t wake_made = PTHREAD_ONCE_INIT;

void makeWake() {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&Wake, &attr);
  pthread_condattr_destroy(&attr);
}

// Waits, with Lock held, until `us` have passed on the monotonic clock or `done` holds.
template <class Done>
void waitLocked(unsigned int us, Done done) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(us / 1000000);
  deadline.tv_nsec += static_cast<long>(us % 1000000) * 1000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  while (!done() && pthread_cond_timedwait(&Wake, &Lock, &deadline) != ETIMEDOUT) {
  }
}

// Periods are intervals, so they are measured on the monotonic clock: a wall-clock step
// backwards would otherwise hold every timer until the clock caught up again.
int64_t nowUs() { return av_gettime_relative(); }

}  // namespace

timer_entry* NTimer::timer_head = nullptr;
pthread_t NTimer::thread{};
bool NTimer::timer_thread_started = false;

void NTimer::lock() { pthread_mutex_lock(&Lock); }
void NTimer::unlock() { pthread_mutex_unlock(&Lock); }

NTimer::NTimer() = default;

NTimer::NTimer(Callback callback, void* arg, unsigned int period_us) {
  setTimer(callback, arg, period_us);
}

void NTimer::setTimer(Callback callback, void* arg, unsigned int period_us) {
  lock();
  callback_ = callback;
  arg_ = arg;
  if (isUsablePeriod(period_us)) {
    period_us_ = period_us;
  } else {
    callback_ = nullptr;
  }
  unlock();
}

void NTimer::setOneShot(bool one_shot) {
  lock();
  one_shot_ = one_shot;
  unlock();
}

timer_entry* NTimer::findEntryLocked() const {
  for (timer_entry* entry = timer_head; entry != nullptr; entry = entry->next) {
    if (entry->timer == this) return entry;
  }
  return nullptr;
}

bool NTimer::registerLocked() {
  timer_entry* entry = static_cast<timer_entry*>(malloc(sizeof(timer_entry)));
  if (entry == nullptr) return false;
  // The list is empty exactly when no timer thread runs, so only the first entry needs one.
  if (!timer_thread_started) {
    pthread_once(&wake_made, &makeWake);
    pthread_t created;
    if (pthread_create(&created, nullptr, &NTimer::timerThread, nullptr) != 0) {
      free(entry);
      return false;
    }
    thread = created;
    timer_thread_started = true;
  }
  entry->timer = this;
  entry->next = timer_head;
  timer_head = entry;
  return true;
}

void NTimer::start() {
  lock();
  if (callback_ != nullptr && !armed_) {
    if (findEntryLocked() != nullptr || registerLocked()) {
      last_time_us_ = nowUs();
      armed_ = true;
    }
  }
  unlock();
}

void NTimer::stop() {
  lock();
  armed_ = false;
  unlock();
}

bool NTimer::isSettled() {
  lock();
  bool settled = findEntryLocked() != nullptr;
  unlock();
  return settled;
}

NTimer::~NTimer() {
  bool emptied = false;
  pthread_t ending{};
  lock();
  for (timer_entry** link = &timer_head; *link != nullptr; link = &(*link)->next) {
    if ((*link)->timer != this) continue;
    timer_entry* entry = *link;
    *link = entry->next;
    free(entry);
    armed_ = false;
    emptied = timer_head == nullptr;
    break;
  }
  if (emptied) {
    timer_thread_started = false;
    ending = thread;
    pthread_cond_broadcast(&Wake);
  }
  unlock();
  if (emptied) pthread_join(ending, nullptr);
}

// A thread keeps ticking only while it is the one the list belongs to: once the list has
// emptied, a start() may already have made a new thread before this one woke up.
bool NTimer::isCurrentThreadLocked() {
  return timer_thread_started && pthread_equal(thread, pthread_self());
}

void NTimer::tickLocked() {
  for (timer_entry* entry = timer_head; entry != nullptr; entry = entry->next) {
    NTimer* timer = entry->timer;
    if (!timer->armed_ || timer->callback_ == nullptr) continue;
    int64_t now = nowUs();
    if (!isDue(now, timer->last_time_us_, timer->period_us_)) continue;
    timer->last_time_us_ = now;
    if (timer->one_shot_) timer->armed_ = false;
    timer->callback_(timer->arg_);
  }
}

void* NTimer::timerThread(void*) {
  NThread::nameCurrent("timers");
  lock();
  while (isCurrentThreadLocked()) {
    waitLocked(kTickUs, [] { return !isCurrentThreadLocked(); });
    if (isCurrentThreadLocked()) tickLocked();
  }
  unlock();
  return nullptr;
}
