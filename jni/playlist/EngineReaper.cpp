/*
 * One condition variable carries three signals here: an engine queued, a release finished and exit
 * asked for. Each waiter therefore rechecks its own predicate under mutex_, and every signal is a
 * notify_all.
 */
#include "EngineReaper.h"

#include "NThread.h"

// thread_ is the last member declared, so run() cannot start before the mutex, queue and flags it
// uses exist.
EngineReaper::EngineReaper(Released released)
    : released_(std::move(released)), thread_([this] { run(); }) {}

EngineReaper::~EngineReaper() {
  drain();
  {
    std::lock_guard<std::mutex> hold(mutex_);
    exit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void EngineReaper::retire(std::shared_ptr<IPlaylistEngine> engine) {
  if (!engine) return;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.push_back(std::move(engine));
  }
  changed_.notify_all();
}

void EngineReaper::drain() {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait(hold, [this] { return queue_.empty() && !busy_; });
}

void EngineReaper::run() {
  NThread::nameCurrent("engine reaper");
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    changed_.wait(hold, [this] { return exit_ || !queue_.empty(); });
    if (queue_.empty()) return;  // exit_, with nothing left
    std::shared_ptr<IPlaylistEngine> engine = std::move(queue_.front());
    queue_.pop_front();
    // Set before unlocking: the queue may already be empty, and then busy_ alone keeps drain()
    // waiting.
    busy_ = true;
    hold.unlock();
    engine->release();
    released_(engine);
    engine.reset();  // the last reference, mostly: the engine is deleted here, not under mutex_
    hold.lock();
    busy_ = false;
    changed_.notify_all();
  }
}
