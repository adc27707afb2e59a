#include "NPlayerHandles.h"

#include <climits>

NPlayerHandles sPlayers;

int NPlayerHandles::add(VantoPlayer* player) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Handles count up; after INT_MAX players they wrap around, past those still in use.
  while (entries_.count(next_handle_) != 0) next_handle_ = next_handle_ == INT_MAX ? 1 : next_handle_ + 1;
  int handle = next_handle_;
  next_handle_ = next_handle_ == INT_MAX ? 1 : next_handle_ + 1;
  entries_[handle] = Entry{player, false};
  return handle;
}

VantoPlayer* NPlayerHandles::find(int handle) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = entries_.find(handle);
  return it == entries_.end() ? nullptr : it->second.player;
}

VantoPlayer* NPlayerHandles::take(int handle) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = entries_.find(handle);
  if (it == entries_.end()) return nullptr;
  VantoPlayer* player = it->second.player;
  entries_.erase(it);
  return player;
}

bool NPlayerHandles::beginPrepare(int handle) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = entries_.find(handle);
  if (it == entries_.end() || it->second.prepare_asked) return false;
  it->second.prepare_asked = true;
  return true;
}

void NPlayerHandles::endPrepare(int handle) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = entries_.find(handle);
  if (it != entries_.end()) it->second.prepare_asked = false;
}
