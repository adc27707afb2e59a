// NMsgQueue: integer messages from any number of sending threads to one receiving thread,
// first in, first out, unbounded. The queue owns its records (one malloc'd msg_node per
// message), freeing each when it is received or when the queue is destroyed.
//
// Threads: send() from any thread; recv() from the one receiver; exit() from any thread.
// lock_ guards head_, tail_ and the records' links. semaphore_ holds one count per message
// plus one per post() and exit(); it is posted after lock_ is released, so a woken receiver
// finds the message that woke it. exiting_ is an atomic flag, set once and never cleared.
// The owner destroys the queue only after its receiver has ended.
#pragma once

#include <atomic>

#include "NLock.h"
#include "NSemaphore.h"

struct msg_node {
  int msg;
  msg_node* next;  // the next newer message, or null
};

class NMsgQueue {
 public:
  // What recv() returns when it has no message to give; never sent as a message.
  static constexpr int kNoMessage = -1;

  NMsgQueue();
  ~NMsgQueue();
  NMsgQueue(const NMsgQueue&) = delete;
  NMsgQueue& operator=(const NMsgQueue&) = delete;

  // Appends msg and wakes the receiver. When no record can be allocated the message is
  // dropped and the receiver is not woken, so no wake-up ever stands for a lost message.
  void send(int msg);
  // Waits for a count; returns the oldest message, or kNoMessage when exiting or when the
  // wake-up came without a message. Queued messages stay put once exiting.
  int recv();
  void exit();  // exiting for good; releases one waiting (or the next) receiver
  // Takes every queued message for which stale(msg) holds out of the queue, keeping the
  // others in order; returns how many went. Their wake-ups stay, so the receiver may later
  // get kNoMessage where it would have got one of them. Any thread.
  int discard(bool (*stale)(int msg));

  void post() { semaphore_.post(); }
  void wait() { semaphore_.wait(); }
  void lock() { lock_.lock(); }
  void unlock() { lock_.unlock(); }

 private:
  NLock lock_;
  NSemaphore semaphore_;
  msg_node* head_ = nullptr;  // oldest; null together with tail_
  msg_node* tail_ = nullptr;  // newest
  std::atomic<bool> exiting_{false};
};
