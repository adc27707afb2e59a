// NPlayerHandles: the process-wide table from the int handle that a Java NMediaPlayer keeps
// in its field "mNativeContext" to its native player. A Java int cannot hold a 64-bit
// address, and a handle that was never given out, or whose player has been released, must
// find nothing rather than a freed object: handles are small, never 0 and never reused.
//
// Each entry also remembers whether a prepare was asked for since the player's last data
// source or reset, so that a second one is refused before it reaches the engine.
//
// Threads: any. mutex_ guards entries_ and next_handle_. A pointer from find() stays valid
// while the caller holds the binding's sLock, under which alone players are removed and
// deleted; withPlayer() is for callers without sLock and runs its function under mutex_.
// Lock order: sLock, then mutex_.
#pragma once

#include <map>
#include <mutex>

class VantoPlayer;

class NPlayerHandles {
 public:
  // The handle of a newly registered player.
  int add(VantoPlayer* player);
  // Null for 0, a released or a forged handle.
  VantoPlayer* find(int handle);
  // Removes the entry; the caller deletes the player. Null when there was none.
  VantoPlayer* take(int handle);
  // Marks a prepare as asked for; false when one already was (and nothing changes).
  bool beginPrepare(int handle);
  // A new data source or a reset: the player may be prepared again.
  void endPrepare(int handle);

  // Runs f(player) with the player of `handle` while it cannot be deleted; false (f not
  // run) when there is none.
  template <typename F>
  bool withPlayer(int handle, F f) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = entries_.find(handle);
    if (it == entries_.end()) return false;
    f(it->second.player);
    return true;
  }

 private:
  struct Entry {
    VantoPlayer* player;
    bool prepare_asked;
  };

  std::mutex mutex_;
  std::map<int, Entry> entries_;
  int next_handle_ = 1;
};

// The one table of the process.
extern NPlayerHandles sPlayers;
