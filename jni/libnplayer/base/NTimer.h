// NTimer: a periodic timer, or a one-shot one (setOneShot) that disarms itself as it fires,
// for time-outs. Every timer of the process shares one list of registered
// timers, one plain mutex (Lock, file-scope in NTimer.cpp) and one timer thread that wakes
// every tick and calls each armed timer whose period has elapsed. The thread exists only
// while at least one timer is registered; it waits out each tick on a condition variable
// with Lock, so the destructor that empties the list ends it at once.
//
// Threads: constructors, setTimer(), start(), stop(), isSettled() and the destructor run on
// any thread except the timer thread (the destructor may join it). Callbacks run on the
// timer thread with Lock held, so they must be short and must not call into any NTimer.
// Lock guards the list (timer_head and its entries), thread, timer_thread_started and
// every timer's members.
#pragma once

#include <pthread.h>

#include <cstdint>

class NTimer;

struct timer_entry {
  NTimer* timer;
  timer_entry* next;
};

class NTimer {
 public:
  using Callback = void (*)(void*);

  // The thread's polling interval: every fire is its period rounded up to this.
  static constexpr unsigned int kTickUs = 50000;
  // Periods at or below this would be no more than a tick; they disable the timer.
  static constexpr unsigned int kMinPeriodUs = 50000;

  NTimer();
  NTimer(Callback callback, void* arg, unsigned int period_us);
  ~NTimer();
  NTimer(const NTimer&) = delete;
  NTimer& operator=(const NTimer&) = delete;

  // A period of kMinPeriodUs or less clears the callback (the timer is disabled) and keeps
  // the previous period.
  void setTimer(Callback callback, void* arg, unsigned int period_us);
  // A one-shot timer disarms itself as it fires; the next start() arms it again. Off by
  // default: periodic.
  void setOneShot(bool one_shot);
  // Registers (once) and arms; an armed timer keeps its running period. When the entry or
  // the timer thread cannot be made the timer stays unregistered and disarmed, which
  // isSettled() shows; a later start() tries again.
  void start();
  void stop();  // disarms; the timer stays registered
  bool isSettled();  // has an entry in the list

  static void* timerThread(void* unused);
  static void lock();
  static void unlock();

  // Timing decisions of the timer thread.
  static constexpr bool isUsablePeriod(unsigned int period_us) { return period_us > kMinPeriodUs; }
  static bool isDue(int64_t now_us, int64_t last_time_us, unsigned int period_us) {
    return now_us - last_time_us >= static_cast<int64_t>(period_us);
  }

  // Shared state of all timers; read or written only between lock() and unlock().
  static timer_entry* timer_head;
  static pthread_t thread;
  static bool timer_thread_started;

 private:
  timer_entry* findEntryLocked() const;
  bool registerLocked();  // false when the entry or the thread could not be made
  static bool isCurrentThreadLocked();
  static void tickLocked();

  Callback callback_ = nullptr;  // null: disabled
  void* arg_ = nullptr;
  unsigned int period_us_ = 0;
  bool armed_ = false;
  int64_t last_time_us_ = 0;  // clock at the last arming or firing
  bool one_shot_ = false;
};
