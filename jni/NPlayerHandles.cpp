/*
 * Registers native players under int handles and gives each call exclusive use of one. A call
 * looks up its entry under the table's lock, which find() drops on return, and only then waits for
 * that entry's own lock.
 */
#include "NPlayerHandles.h"

#include <climits>

NPlayerHandles sPlayers;

int NPlayerHandles::add(VantoPlayer* player) {
  auto entry = std::make_shared<Entry>(player);
  std::lock_guard<std::mutex> hold(mutex_);
  // Handles count up; after INT_MAX players they wrap around, past those still in use.
  while (entries_.count(next_handle_) != 0) next_handle_ = next_handle_ == INT_MAX ? 1 : next_handle_ + 1;
  int handle = next_handle_;
  next_handle_ = next_handle_ == INT_MAX ? 1 : next_handle_ + 1;
  entries_[handle] = std::move(entry);
  return handle;
}

std::shared_ptr<NPlayerHandles::Entry> NPlayerHandles::find(int handle) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = entries_.find(handle);
  return it == entries_.end() ? nullptr : it->second;
}

std::shared_ptr<NPlayerHandles::Entry> NPlayerHandles::take(int handle) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = entries_.find(handle);
  if (it == entries_.end()) return nullptr;
  std::shared_ptr<Entry> entry = std::move(it->second);
  entries_.erase(it);
  return entry;
}

NPlayerCall::NPlayerCall(NPlayerHandles& table, int handle) : entry_(table.find(handle)) {
  if (entry_ == nullptr) return;
  // Another hold may get this lock first, and take() may meanwhile drop the entry from the map;
  // entry_'s own reference keeps the mutex alive.
  entry_->calls.lock();
  held_ = true;
}

void NPlayerCall::end() {
  if (held_) entry_->calls.unlock();
  held_ = false;
}
