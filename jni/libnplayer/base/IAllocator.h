// IAllocator: takes over the payload of a node that enters a data queue (alloc) and frees
// it (release). One shared instance per payload kind for the whole process, counted by
// NAllocatorFactory. alloc/release/recycle run under the lock of the calling queue and keep
// no per-call state; allocator_lock_ guards only the holder count.
#pragma once

#include "NLock.h"

// A fixed underlying type, so that kinds outside the list are well-defined values to reject.
enum NALLOCATOR_TYPE : int {
  NALLOCATOR_TYPE_PACKET = 1,
  NALLOCATOR_TYPE_PCM = 2,
  NALLOCATOR_TYPE_PICTURE = 3,
};

class IAllocator {
 public:
  explicit IAllocator(NALLOCATOR_TYPE kind);
  virtual ~IAllocator();

  // Returns the node's new data, or null to refuse the node.
  virtual void* alloc(void* node) = 0;
  // Frees the payload and the node's own storage (pool destruction).
  virtual void release(void* node) = 0;
  // Empties a node that goes back to its pool. Packet nodes drop their packet but keep their
  // record, so steady reading allocates nothing; the default is release().
  virtual void recycle(void* node) { release(node); }

  void lock() { allocator_lock_.lock(); }
  void unlock() { allocator_lock_.unlock(); }

  NALLOCATOR_TYPE kind_;
  NLock allocator_lock_;
  int extra_users_;  // holders minus one; guarded by allocator_lock_
};

class NAVPacketAllocator final : public IAllocator {
 public:
  NAVPacketAllocator() : IAllocator(NALLOCATOR_TYPE_PACKET) {}
  void* alloc(void* node) override;
  void release(void* node) override;
  void recycle(void* node) override;
  static IAllocator* Allocator;
};

class NAudioPCMAllocator final : public IAllocator {
 public:
  NAudioPCMAllocator() : IAllocator(NALLOCATOR_TYPE_PCM) {}
  void* alloc(void* node) override;
  void release(void* node) override;
  static IAllocator* Allocator;
};

class NVideoYUVAllocator final : public IAllocator {
 public:
  NVideoYUVAllocator() : IAllocator(NALLOCATOR_TYPE_PICTURE) {}
  void* alloc(void* node) override;
  void release(void* node) override;
  static IAllocator* Allocator;
};

class NAllocatorFactory {
 public:
  // The shared instance of a kind (created on first use), or null for a kind outside 1..3.
  // Safe under concurrent calls from several engines' prepare and reset paths.
  static IAllocator* GetAllocator(NALLOCATOR_TYPE kind);
  // Drops one holder; the last one deletes the instance. (The name is spelled so.)
  static void DestoryAllocator(IAllocator* allocator);
};
