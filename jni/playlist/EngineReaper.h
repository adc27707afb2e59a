// EngineReaper: releases the engines a playlist player is done with on a thread of its own
// ("engine reaper"), so that an engine's release (joining its threads, tearing its output
// and surface holder down: tens of milliseconds) never holds the player's event thread at
// a switch.
//
// Owns its thread and the engines handed to it until each is released; after each release
// it calls `released` with the engine (on its thread), and drops its reference.
//
// Threads: retire() from any thread (the event thread), never blocks; drain() from any
// thread but the reaper's, waits until every engine handed over so far is released; the
// destructor drains, then joins. mutex_ guards queue_, busy_ and exit_.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "IPlaylistEngine.h"

class EngineReaper {
 public:
  using Released = std::function<void(const std::shared_ptr<IPlaylistEngine>&)>;

  explicit EngineReaper(Released released);
  ~EngineReaper();
  EngineReaper(const EngineReaper&) = delete;
  EngineReaper& operator=(const EngineReaper&) = delete;

  void retire(std::shared_ptr<IPlaylistEngine> engine);
  void drain();

 private:
  void run();

  Released released_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<IPlaylistEngine>> queue_;
  bool busy_ = false;  // an engine is being released outside mutex_
  bool exit_ = false;
  std::thread thread_;
};
