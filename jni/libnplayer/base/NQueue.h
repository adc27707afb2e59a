// NQueue: a pool (owns a block of nodes made once) or a data queue (links nodes borrowed
// from a pool). Producer takes a free node from the pool, fills it, puts it into the data
// queue; the consumer takes it, uses it, puts it back into the pool. Pool sizes are the
// pipeline's flow control.
//
// Threads: one thread takes and one puts per queue, plus the engine's flush from any thread.
// queue_lock_ guards head_, tail_, length_ and the nodes' links; available_ counts the nodes
// that can be taken, so a consumer waits without holding the lock. Invariant while not
// aborted: available_ == length_.
#pragma once

#include <atomic>

#include "IAllocator.h"
#include "NLock.h"
#include "NSemaphore.h"
#include "node.h"

// A fixed underlying type, so that kinds outside the list are well-defined values to reject.
enum NQUEUE_TYPE : int {
  NQUEUE_TYPE_POOL = 1,
  NQUEUE_TYPE_PACKET = 2,
  NQUEUE_TYPE_PCM = 3,
  NQUEUE_TYPE_PICTURE = 4,
};

class NQueue {
 public:
  // Most nodes a pool may own.
  static constexpr int kMaxNodes = 1000;

  NQueue(NQUEUE_TYPE kind, int count, NQUEUE_TYPE payload_kind);
  ~NQueue();
  NQueue(const NQueue&) = delete;
  NQueue& operator=(const NQueue&) = delete;

  node* get(bool wait);
  void put(void* node);
  void abort();  // wakes the one thread that may wait in get(true); get returns null after
  void flush();  // marks late packets up to the next key packet (never unlinks)
  static void flush(NQueue* queue, NQueue* pool);  // every node of queue back to pool

  void lock() { queue_lock_.lock(); }
  void unlock() { queue_lock_.unlock(); }
  void wait() { available_.wait(); }
  void post() { available_.post(); }

  int length();  // under the lock
  bool aborted() const { return aborted_.load(std::memory_order_acquire); }
  NQUEUE_TYPE kind() const { return kind_; }
  int nodeCount() const { return node_count_; }
  IAllocator* allocator() const { return allocator_; }
  node* nodes() const { return nodes_; }

 private:
  bool buildPool(int count);                   // the zero-filled block, linked in order
  node* findKeyAfterHead(node** before_key);   // under queue_lock_; never looks at the tail

  node* head_ = nullptr;
  node* tail_ = nullptr;
  int length_ = 0;
  NLock queue_lock_;
  NSemaphore available_;
  std::atomic<bool> aborted_{false};
  NQUEUE_TYPE kind_;
  NQUEUE_TYPE payload_kind_;
  IAllocator* allocator_ = nullptr;
  int node_count_ = 0;
  node* nodes_ = nullptr;
};
