// NSemaphore: a counting semaphore made of an NLock and a condition variable.
// Usable from any thread; post() wakes a single waiter.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "NLock.h"

class NSemaphore {
 public:
  explicit NSemaphore(unsigned int count);
  ~NSemaphore();
  NSemaphore(const NSemaphore&) = delete;
  NSemaphore& operator=(const NSemaphore&) = delete;

  void wait();     // takes one unit, blocking until one is available
  void post();     // gives one unit back and wakes one waiter
  int trywait();   // 0 when a unit was taken, -1 at once otherwise

  uint32_t count();  // a snapshot, for tests and invariants

 private:
  NLock lock_;
  pthread_cond_t cond_;
  uint32_t count_;  // guarded by lock_
};
