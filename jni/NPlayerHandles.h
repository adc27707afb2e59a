// NPlayerHandles: the process-wide table from the int handle that a Java NMediaPlayer keeps
// in its field "mNativeContext" to its native player. A Java int cannot hold a 64-bit
// address, and a handle that was never given out, or whose player has been released, must
// find nothing rather than a freed object: handles are small, never 0 and never reused
// while in use.
//
// Entries are reference-counted (shared_ptr), so a native finds its player, lets go of the
// table's lock at once and works on the player under that player's own lock only: calls on
// one player are serialised as before, and calls on different players never wait for each
// other, a release included (it joins the player's event thread and every engine).
//
// Threads: any. mutex_ guards entries_ and next_handle_, held only to find, add or take an
// entry, never across a call into a player. Each Entry's `calls` guards its `player` and
// `prepare_asked`; the release takes `player` out under it and releases the player after.
// Lock order: an Entry's `calls`, then mutex_ (the table's lock is never held while taking
// `calls`).
#pragma once

#include <map>
#include <memory>
#include <mutex>

class VantoPlayer;

class NPlayerHandles {
 public:
  struct Entry {
    std::mutex calls;
    VantoPlayer* player;         // owned; null once released
    bool prepare_asked = false;  // a prepare was asked for since the last data source or reset

    explicit Entry(VantoPlayer* p) : player(p) {}
  };

  // The handle of a newly registered player, which the table owns from now on.
  int add(VantoPlayer* player);
  // The entry of `handle`, or null for 0, a released or a forged handle.
  std::shared_ptr<Entry> find(int handle);
  // Removes the entry: no call finds it from now on. Null when there was none.
  std::shared_ptr<Entry> take(int handle);

 private:
  std::mutex mutex_;
  std::map<int, std::shared_ptr<Entry>> entries_;
  int next_handle_ = 1;
};

// One native's hold on the player of a handle: finds the entry and takes its `calls` lock
// for the native's run, or until end(). player() is null without a player, or once the
// player has been released under an earlier hold.
class NPlayerCall {
 public:
  NPlayerCall(NPlayerHandles& table, int handle);
  ~NPlayerCall() { end(); }
  NPlayerCall(const NPlayerCall&) = delete;
  NPlayerCall& operator=(const NPlayerCall&) = delete;

  VantoPlayer* player() const { return held_ ? entry_->player : nullptr; }
  // The entry's prepare mark, while held with a player.
  bool& prepareAsked() { return entry_->prepare_asked; }
  // Lets the player go, e.g. before throwing.
  void end();

 private:
  std::shared_ptr<NPlayerHandles::Entry> entry_;
  bool held_ = false;
};

// The one table of the process.
extern NPlayerHandles sPlayers;
