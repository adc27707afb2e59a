/*
 * Keeps one value of each setting for the whole process; a new value takes effect at the next
 * read.
 */
#include "NMediaSettings.h"

std::atomic<int (*)()> NMediaSettings::interrupt_callback_{nullptr};
std::mutex NMediaSettings::agent_lock_;
std::string NMediaSettings::user_agent_;

void NMediaSettings::setInterruptCallback(int (*callback)()) {
  interrupt_callback_.store(callback, std::memory_order_release);
}

bool NMediaSettings::processInterrupted() {
  // Loaded once into a local, so a callback cleared by another thread after the null check cannot
  // cause a null call.
  int (*callback)() = interrupt_callback_.load(std::memory_order_acquire);
  return callback && callback() != 0;
}

bool NMediaSettings::setUserAgent(const std::string& agent) {
  if (agent.find_first_of("\r\n") != std::string::npos) return false;
  std::lock_guard<std::mutex> hold(agent_lock_);
  user_agent_ = agent;
  return true;
}

std::string NMediaSettings::userAgent() {
  std::lock_guard<std::mutex> hold(agent_lock_);
  return user_agent_;
}
