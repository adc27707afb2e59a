#include "NQueue.h"

#include <cstdlib>

namespace {

// A pool must own at least one node, or its producer would wait forever.
constexpr int kMinPoolNodes = 1;

bool isDataKind(int kind) { return kind >= NQUEUE_TYPE_PACKET && kind <= NQUEUE_TYPE_PICTURE; }

bool isValidQueue(NQUEUE_TYPE kind, int count, NQUEUE_TYPE payload_kind) {
  if (kind == NQUEUE_TYPE_POOL)
    return count >= kMinPoolNodes && count <= NQueue::kMaxNodes && isDataKind(payload_kind);
  return isDataKind(kind) && count == 0;
}

NALLOCATOR_TYPE allocatorKindFor(NQUEUE_TYPE data_kind) {
  switch (data_kind) {
    case NQUEUE_TYPE_PCM: return NALLOCATOR_TYPE_PCM;
    case NQUEUE_TYPE_PICTURE: return NALLOCATOR_TYPE_PICTURE;
    default: return NALLOCATOR_TYPE_PACKET;
  }
}

bool isFlushMarker(const node* n) { return (n->flags & NODE_FLAG_FLUSH) != 0; }

}  // namespace

NQueue::NQueue(NQUEUE_TYPE kind, int count, NQUEUE_TYPE payload_kind)
    : queue_lock_(NLOCK_TYPE_NORMAL),
      available_(isValidQueue(kind, count, payload_kind) ? static_cast<unsigned>(count) : 0u),
      kind_(kind),
      payload_kind_(payload_kind) {
  if (!isValidQueue(kind, count, payload_kind)) {
    aborted_.store(true, std::memory_order_release);
    return;
  }
  const bool pool = kind == NQUEUE_TYPE_POOL;
  allocator_ = NAllocatorFactory::GetAllocator(allocatorKindFor(pool ? payload_kind : kind));
  if (allocator_ == nullptr) {
    aborted_.store(true, std::memory_order_release);
    return;
  }
  node_count_ = count;
  length_ = count;
  if (pool && !buildPool(count)) {
    NAllocatorFactory::DestoryAllocator(allocator_);
    allocator_ = nullptr;
    node_count_ = 0;
    length_ = 0;
    aborted_.store(true, std::memory_order_release);
  }
}

bool NQueue::buildPool(int count) {
  nodes_ = static_cast<node*>(calloc(static_cast<size_t>(count), sizeof(node)));
  if (nodes_ == nullptr) return false;
  for (int i = 0; i + 1 < count; ++i) nodes_[i].next = &nodes_[i + 1];
  head_ = &nodes_[0];
  tail_ = &nodes_[count - 1];
  return true;
}

// Every node of the block is released, lent out or not: the data queues this pool serves and
// the threads that borrow its nodes are gone by now.
NQueue::~NQueue() {
  if (kind_ == NQUEUE_TYPE_POOL && allocator_ != nullptr) {
    for (int i = 0; i < node_count_; ++i) allocator_->release(&nodes_[i]);
  }
  if (allocator_ != nullptr) NAllocatorFactory::DestoryAllocator(allocator_);
  free(nodes_);
  nodes_ = nullptr;
  allocator_ = nullptr;
  head_ = tail_ = nullptr;
  length_ = 0;
  node_count_ = 0;
  aborted_.store(true, std::memory_order_release);
}

node* NQueue::get(bool wait) {
  if (wait) {
    // An aborted queue never blocks again: a thread that comes back after the abort's single
    // wake-up returns at once instead of hanging.
    if (aborted()) return nullptr;
    available_.wait();
    if (aborted()) {
      available_.post();  // pass the wake-up on to any other waiter
      return nullptr;
    }
  } else if (aborted()) {
    return nullptr;
  }
  NAutoLock hold(queue_lock_);
  if (!wait && available_.trywait() != 0) return nullptr;
  if (length_ == 0 || head_ == nullptr) return nullptr;
  node* taken = head_;
  if (taken == tail_) {
    head_ = tail_ = nullptr;
  } else {
    head_ = taken->next;
  }
  --length_;
  return taken;
}

void NQueue::put(void* item) {
  node* n = static_cast<node*>(item);
  if (n == nullptr) return;
  {
    NAutoLock hold(queue_lock_);
    n->next = nullptr;
    if (allocator_ == nullptr) return;
    if (kind_ == NQUEUE_TYPE_POOL) {
      // PCM and picture nodes keep their buffer for the next use.
      if (payload_kind_ == NQUEUE_TYPE_PACKET) allocator_->recycle(n);
    } else if (allocator_->alloc(n) == nullptr) {
      return;  // refused: out of circulation until its pool is destroyed
    }
    if (tail_ == nullptr) {
      head_ = n;
    } else {
      tail_->next = n;
    }
    tail_ = n;
    ++length_;
  }
  available_.post();
}

void NQueue::abort() {
  aborted_.store(true, std::memory_order_release);
  available_.post();
}

node* NQueue::findKeyAfterHead(node** before_key) {
  node* prev = head_;
  for (node* cur = head_->next; cur != nullptr && cur != tail_; cur = cur->next) {
    if (cur->flags == NODE_FLAG_KEY) {
      *before_key = prev;
      return cur;
    }
    prev = cur;
  }
  return nullptr;
}

// Late packets up to the next key packet are marked to be dropped by the decoder; the last
// one before the key packet also tells it to flush its codec. Flush markers keep their mark
// (also when a second flush walks over one already marked) so a seek's codec flush is never
// turned into a plain discard.
void NQueue::flush() {
  if (aborted()) return;
  NAutoLock hold(queue_lock_);
  if (length_ < 2 || head_ == nullptr || head_->flags == NODE_FLAG_KEY) return;
  node* before_key = nullptr;
  node* key = findKeyAfterHead(&before_key);
  if (key == nullptr) return;
  for (node* n = head_; n != key; n = n->next) {
    if (!isFlushMarker(n) && n->flags != NODE_FLAG_KEY) n->flags = NODE_FLAG_DISCARD;
  }
  before_key->flags |= NODE_FLAG_BEFORE_KEY;
}

void NQueue::flush(NQueue* queue, NQueue* pool) {
  if (queue == nullptr || pool == nullptr) return;
  if (!isDataKind(queue->kind_) || pool->kind_ != NQUEUE_TYPE_POOL) return;
  // An aborted data queue gives nothing back; its nodes are released with their pool.
  while (queue->length() > 0) {
    node* n = queue->get(false);
    if (n == nullptr) return;
    pool->put(n);
  }
}

int NQueue::length() {
  NAutoLock hold(queue_lock_);
  return length_;
}
