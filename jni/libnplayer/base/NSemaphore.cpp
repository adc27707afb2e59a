/*
 * Keeps a unit count under a mutex: wait() sleeps while it is zero, trywait() gives up instead,
 * and post() adds a unit and signals.
 */
#include "NSemaphore.h"

NSemaphore::NSemaphore(unsigned int count) : lock_(NLOCK_TYPE_NORMAL), count_(count) {
  pthread_cond_init(&cond_, nullptr);
}

NSemaphore::~NSemaphore() { pthread_cond_destroy(&cond_); }

void NSemaphore::wait() {
  // pthread_cond_wait can wake spuriously or after another taker, so the loop rechecks before
  // count_ drops.
  lock_.lock();
  while (count_ == 0) pthread_cond_wait(&cond_, lock_.native());
  --count_;
  lock_.unlock();
}

void NSemaphore::post() {
  lock_.lock();
  ++count_;
  pthread_cond_signal(&cond_);
  lock_.unlock();
}

int NSemaphore::trywait() {
  lock_.lock();
  int result = -1;
  if (count_ != 0) {
    --count_;
    result = 0;
  }
  lock_.unlock();
  return result;
}

uint32_t NSemaphore::count() {
  lock_.lock();
  uint32_t c = count_;
  lock_.unlock();
  return c;
}
