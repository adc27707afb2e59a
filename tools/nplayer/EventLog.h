// EventLog: nplayer's listener. Prints each event as it arrives (any thread) and keeps
// them for the main loop; mutex_ guards the list and the output. It hears either one
// engine's events or the playlist player's application events, whose numbers overlap;
// the event catalogue names each as its listener hears it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "NEventCatalogue.h"
#include "NPlayerListener.h"

struct LoggedEvent {
  int64_t at_ms;
  int what, arg1, arg2;
};

#include <string>

// The human text of an application event, e.g. "ad 0 started", "countdown 12 s". Pure.
std::string appEventText(int what, int arg1, int arg2);

class EventLog final : public NPlayerListener {
 public:
  using Clock = std::chrono::steady_clock;
  // `listener`: whose events it hears, which names them.
  EventLog(Clock::time_point t0, bool porcelain, NEVENT_LISTENER listener);

  void notify(int what, int arg1, int arg2) override;
  // Prints a line under the same lock as the events, so lines never mix.
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The closing line of a run, `summary FIELDS` in porcelain output.
  void printSummary(const std::string& fields);
  int64_t sinceStartMs() const;
  // What opens a line that replaces the progress line: on a terminal, a return and a
  // clear-to-end; elsewhere nothing, so that logs stay plain text.
  const char* lineStart() const { return tty_ ? "\r\033[K" : ""; }
  bool tty() const { return tty_; }

  // How many events `what` have come.
  int count(int what);
  // Events from index `from` on; waits up to `timeout` for one when there is none.
  std::vector<LoggedEvent> since(size_t from, std::chrono::milliseconds timeout);

 private:
  const Clock::time_point t0_;
  const bool porcelain_;
  const NEVENT_LISTENER listener_;
  const bool tty_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<LoggedEvent> events_;
};
