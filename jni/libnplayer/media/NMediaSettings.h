// NMediaSettings: the process-wide state of the media layer: the interrupt callback that
// every blocking input of the process polls, and the user agent that later opens send.
// Any thread. The callback is an atomic pointer; the user agent is a string guarded by
// agent_lock_ and read as a copy, so an open works with one snapshot of it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

class NMediaSettings {
 public:
  // Null means "never interrupt".
  static void setInterruptCallback(int (*callback)());
  // True while the process-wide callback asks blocking input to give up.
  static bool processInterrupted();

  // Refuses (returns false, keeps the previous agent) a text with CR or LF, which would
  // let it add header lines to every request. Empty text means FFmpeg's own agent.
  static bool setUserAgent(const std::string& agent);
  static std::string userAgent();

 private:
  static std::atomic<int (*)()> interrupt_callback_;
  static std::mutex agent_lock_;
  static std::string user_agent_;  // guarded by agent_lock_
};
