// Session: one run of `nplayer play` over a road (SessionRoad): prepare, then the captures
// and start, a loop that reads the events, fires the options' seeks, pauses and snapshots
// and draws the progress line on a terminal, and the closing summary. Owns the action
// schedule and the run's outcome; the event log is the road's player's.
// Threads: run() and everything it calls on the main thread, except the road's start(),
// which PlaybackRun calls on a thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "ActionSchedule.h"
#include "EventLog.h"
#include "Options.h"
#include "SessionRoad.h"

class Session {
 public:
  using Clock = std::chrono::steady_clock;
  Session(const Options& options, SessionRoad& road, Clock::time_point t0)
      : options_(options), road_(road), traits_(road.traits()), t0_(t0) {}

  // Plays `source`; the exit status: 0 when it played to its end, 1 when an error event (or
  // a prepare that never came) ended it.
  int run(const std::string& source);

 private:
  void playLoop();
  void takeEvents();
  void progress(int position);
  void summary();
  std::string surfaceKeys();
  bool succeeded() const { return ended_ && !failed_; }

  const Options& options_;
  SessionRoad& road_;
  const SessionRoad::Traits& traits_;
  const Clock::time_point t0_;
  EventLog* log_ = nullptr;  // owned by the road's player
  std::unique_ptr<ActionSchedule> schedule_;
  size_t seen_ = 0;             // events read from the log
  bool ended_ = false;          // an event that ends the run was heard
  bool failed_ = false;         // an event that fails the run was heard
  bool awaiting_end_ = false;   // one that fails it, after which the end still comes
  int64_t prepared_ms_ = -1;
  int64_t start_us_ = 0;
  int64_t last_progress_ms_ = -kProgressEveryMs;

  // Progress line refresh on a terminal.
  static constexpr int64_t kProgressEveryMs = 250;
};
