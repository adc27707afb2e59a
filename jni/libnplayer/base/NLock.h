// NLock: a POSIX mutex whose kind (plain or recursive) is chosen at construction.
// Usable from any thread. The results of lock/trylock/unlock are the POSIX ones (0 = ok).
#pragma once

#include <pthread.h>

enum NLOCK_TYPE {
  NLOCK_TYPE_NORMAL = PTHREAD_MUTEX_NORMAL,
  NLOCK_TYPE_RECURSIVE = PTHREAD_MUTEX_RECURSIVE,
};

class NLock {
 public:
  explicit NLock(NLOCK_TYPE type);
  ~NLock();
  NLock(const NLock&) = delete;
  NLock& operator=(const NLock&) = delete;

  int lock();
  int trylock();
  int unlock();

  pthread_mutex_t* native() { return &mutex_; }

 private:
  int type_;
  pthread_mutex_t mutex_;
};

// Scoped holder for an NLock, for code paths with several returns.
class NAutoLock {
 public:
  explicit NAutoLock(NLock& lock) : lock_(lock) { lock_.lock(); }
  ~NAutoLock() { lock_.unlock(); }
  NAutoLock(const NAutoLock&) = delete;
  NAutoLock& operator=(const NAutoLock&) = delete;

 private:
  NLock& lock_;
};
