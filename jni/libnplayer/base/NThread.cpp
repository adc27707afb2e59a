/*
 * Runs handleRun() on a joinable pthread that is handed the object itself, which must therefore
 * outlive it until wait() has joined.
 */
#include "NThread.h"

#include <cstring>

NThread::NThread(const char* name) : name_(name) {}

int NThread::start() {
  if (pthread_create(&thread_, nullptr, &NThread::startThread, this) != 0) return -1;
  // handleRun() may already be executing here, so it cannot count on running() being true.
  running_.store(true, std::memory_order_release);
  return 0;
}

void NThread::wait() {
  if (!running_.load(std::memory_order_acquire)) return;
  pthread_join(thread_, nullptr);
  running_.store(false, std::memory_order_release);
}

void* NThread::startThread(void* arg) {
  NThread* thread = static_cast<NThread*>(arg);
  nameCurrent(thread->name_);
  thread->handleRun();
  return nullptr;
}

void NThread::nameCurrent(const char* name) {
  constexpr size_t kKernelNameChars = 15;  // TASK_COMM_LEN less its terminating zero
  if (name == nullptr) return;
  char shown[kKernelNameChars + 1] = {};
  // A name of 15 or more characters gets no terminator from strncpy; the zeroed sixteenth byte
  // supplies it.
  strncpy(shown, name, kKernelNameChars);
  pthread_setname_np(pthread_self(), shown);
}
