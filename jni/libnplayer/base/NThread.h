// NThread: base of the engine's worker threads. start() runs handleRun() on a new joinable
// thread; the owner sets its stop mark and calls the derived stop(), which wakes the thread
// (aborting the queues it may block on) and then wait()s for it.
//
// Threads: start(), stop() and wait() run on the owner's thread; handleRun() on the new one.
// running_ is written by start() and wait() only (the owner's thread).
#pragma once

#include <pthread.h>

#include <atomic>

class NThread {
 public:
  explicit NThread(const char* name);
  // Not virtual: owners delete each thread through its concrete class.
  ~NThread() = default;
  NThread(const NThread&) = delete;
  NThread& operator=(const NThread&) = delete;

  virtual void stop() = 0;
  virtual void handleRun() = 0;

  int start();  // 0, or -1 when the thread could not be created
  void wait();  // joins the thread if it is running
  bool running() const { return running_.load(std::memory_order_acquire); }
  const char* name() const { return name_; }

  static void* startThread(void* arg);

  // Names the calling thread for debuggers, profilers and the system's thread lists (cut to
  // the 15 characters the kernel keeps). Any thread may call it for itself.
  static void nameCurrent(const char* name);

 protected:
  const char* name_;  // a string constant; neither copied nor freed
  pthread_t thread_{};
  std::atomic<bool> running_{false};
};
