#include "NThread.h"

NThread::NThread(const char* name) : name_(name) {}

int NThread::start() {
  if (pthread_create(&thread_, nullptr, &NThread::startThread, this) != 0) return -1;
  running_.store(true, std::memory_order_release);
  return 0;
}

void NThread::wait() {
  if (!running_.load(std::memory_order_acquire)) return;
  pthread_join(thread_, nullptr);
  running_.store(false, std::memory_order_release);
}

void* NThread::startThread(void* arg) {
  static_cast<NThread*>(arg)->handleRun();
  return nullptr;
}
