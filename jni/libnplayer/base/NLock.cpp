/*
 * Sets the mutex kind through a short-lived attribute object, then forwards each call to pthreads.
 */
#include "NLock.h"

NLock::NLock(NLOCK_TYPE type) : type_(type) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, type_);
  pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
}

NLock::~NLock() { pthread_mutex_destroy(&mutex_); }

// A holder that locks again deadlocks on the normal kind; the recursive kind counts.
int NLock::lock() { return pthread_mutex_lock(&mutex_); }
int NLock::trylock() { return pthread_mutex_trylock(&mutex_); }
int NLock::unlock() { return pthread_mutex_unlock(&mutex_); }
