/*
 * The waits to end and the bridges to delete are first moved out of their lists under a lock, then
 * finished or deleted once this code has let it go.
 */
#include "PlaylistShared.h"

#include <algorithm>

#include "IEGL.h"

PlaylistShared::~PlaylistShared() {
  delete app_listener_.load();
  for (NPlayerListener* old : old_listeners_) delete old;
  delete egl_;
  for (IEGL* old : old_egls_) delete old;
}

bool PlaylistShared::current() const {
  return handled_source_.load(std::memory_order_acquire) ==
         asked_source_.load(std::memory_order_acquire);
}

void PlaylistShared::endPrepareWaits(int result, bool all) {
  std::vector<std::shared_ptr<PlaylistWait>> ended;
  {
    NAutoLock guard(lock_);
    for (size_t i = 0; i < prepare_waits_.size();) {
      // Counts wrap: a wait is later than the prepare taken up when its count is ahead.
      const unsigned ahead = prepare_waits_[i].first - prepare_taken_;
      // Unsigned subtraction keeps the order across the wrap: with prepare_taken_ at 4294967295, a
      // wait numbered 1 is 2 ahead and stays, while one numbered 4294967294 comes out as
      // 4294967295, beyond half the range, and ends.
      if (!all && ahead != 0 && ahead < (1u << 31)) {
        ++i;  // asked after the prepare this outcome is of
        continue;
      }
      ended.push_back(prepare_waits_[i].second);
      prepare_waits_.erase(prepare_waits_.begin() + static_cast<long>(i));
    }
  }
  for (const std::shared_ptr<PlaylistWait>& wait : ended) wait->finish(result);
}

void PlaylistShared::tell(int what, int arg1, int arg2) {
  NPlayerListener* listener = app_listener_.load(std::memory_order_acquire);
  if (listener) listener->notify(what, arg1, arg2);
}

void PlaylistShared::retireUnusedEGLs() {
  // The bridges in use are copied first, so that live_engines_lock_ is given back before lock_ is
  // taken here.
  std::vector<IEGL*> in_use;
  {
    std::lock_guard<std::mutex> guard(live_engines_lock_);
    for (const LiveEngine& live : live_engines_) in_use.push_back(live.egl);
  }
  std::vector<IEGL*> unused;
  {
    NAutoLock guard(lock_);
    for (size_t i = 0; i < old_egls_.size();) {
      if (std::find(in_use.begin(), in_use.end(), old_egls_[i]) != in_use.end()) {
        ++i;
        continue;
      }
      unused.push_back(old_egls_[i]);
      old_egls_.erase(old_egls_.begin() + static_cast<long>(i));
    }
  }
  for (IEGL* old : unused) delete old;
}

void PlaylistShared::interruptEngines() {
  std::lock_guard<std::mutex> guard(live_engines_lock_);
  for (const LiveEngine& live : live_engines_) live.engine->abort();
}
