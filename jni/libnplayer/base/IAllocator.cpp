#include "IAllocator.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <cstring>

#include "NPacket.h"
#include "node.h"

// Holders minus one of a freshly made instance: the first GetAllocator brings it to 0.
static constexpr int kNoHolders = -1;

IAllocator* NAVPacketAllocator::Allocator = nullptr;
IAllocator* NAudioPCMAllocator::Allocator = nullptr;
IAllocator* NVideoYUVAllocator::Allocator = nullptr;

IAllocator::IAllocator(NALLOCATOR_TYPE kind)
    : kind_(kind), allocator_lock_(NLOCK_TYPE_NORMAL), extra_users_(kNoHolders) {}

IAllocator::~IAllocator() = default;

// ---- packets ----------------------------------------------------------------------------

namespace {

// Makes `record` the owner of its payload. A reference-counted packet is moved: the source
// gives up its references and is left blank for its owner. A packet that borrows its bytes
// (no buf) is copied into a new reference and the source is left as it was; so is an empty
// one (a flush marker's copy of the shared empty packet). Returns false when the copy fails.
bool takeOverPacket(NPacket* source, NPacket* record) {
  if (source->buf == nullptr && (source->data != nullptr || source->side_data_elems > 0)) {
    NPacket owned;
    npacket_blank(&owned);
    if (av_packet_ref(&owned, source) < 0) return false;
    owned.alt_pts = source->alt_pts;
    *record = owned;
    return true;
  }
  *record = *source;
  if (source->buf != nullptr) npacket_blank(source);
  return true;
}

void clearPacketNode(node* n) {
  n->data = nullptr;
  n->size = 0;
  n->flags = NODE_FLAG_PACKET;
  n->next = nullptr;
}

// The node's own record when `data` is it; anything else `data` may still point at (a
// refused producer's record) is not ours to free.
NPacket* ownRecord(node* n) {
  return (n->data != nullptr && n->data == n->buffer) ? static_cast<NPacket*>(n->buffer) : nullptr;
}

}  // namespace

void* NAVPacketAllocator::alloc(void* item) {
  node* n = static_cast<node*>(item);
  NPacket* source = static_cast<NPacket*>(n->data);
  if (source == nullptr) return nullptr;
  if (n->buffer == nullptr) {
    n->buffer = av_malloc(sizeof(NPacket));
    if (n->buffer == nullptr) {
      if (source->buf != nullptr) av_packet_unref(source);
      return nullptr;
    }
    n->capacity = static_cast<int32_t>(sizeof(NPacket));
  }
  NPacket* record = static_cast<NPacket*>(n->buffer);
  if (source != record && !takeOverPacket(source, record)) return nullptr;
  n->data = record;
  n->size = 0;
  n->next = nullptr;
  return record;
}

// Every packet the node's record holds is its own (alloc made it so), so it is unreferenced
// whatever the flags say; a flush marker's empty record makes this a no-op.
void NAVPacketAllocator::recycle(void* item) {
  node* n = static_cast<node*>(item);
  if (NPacket* record = ownRecord(n)) av_packet_unref(record);
  clearPacketNode(n);
}

void NAVPacketAllocator::release(void* item) {
  node* n = static_cast<node*>(item);
  recycle(n);
  av_free(n->buffer);
  n->buffer = nullptr;
  n->capacity = 0;
}

// ---- PCM and pictures -------------------------------------------------------------------

namespace {

// Copies the node's payload into its own buffer, growing the buffer only when it is too small.
void* copyIntoBuffer(node* n) {
  if (n->data == nullptr || n->size < 1) return nullptr;
  const size_t size = static_cast<size_t>(n->size);
  if (n->data == n->buffer) {
    // Already in place; a size beyond the buffer would read past its end.
    if (n->capacity < n->size) return nullptr;
  } else {
    if (n->buffer == nullptr) {
      n->buffer = av_malloc(size);
      if (n->buffer == nullptr) return nullptr;
      n->capacity = n->size;
    } else if (n->capacity < n->size) {
      void* grown = av_realloc(n->buffer, size);
      if (grown == nullptr) return nullptr;  // the old buffer stays the node's
      n->buffer = grown;
      n->capacity = n->size;
    }
    memcpy(n->buffer, n->data, size);
  }
  n->next = nullptr;
  n->data = n->buffer;
  return n->buffer;
}

void releaseBuffer(node* n) {
  if (n->buffer != nullptr) {
    av_free(n->buffer);
    n->buffer = nullptr;
    n->capacity = 0;
  }
  n->size = 0;
  n->data = nullptr;
  n->next = nullptr;
}

}  // namespace

void* NAudioPCMAllocator::alloc(void* item) { return copyIntoBuffer(static_cast<node*>(item)); }
void NAudioPCMAllocator::release(void* item) { releaseBuffer(static_cast<node*>(item)); }
// A picture shown from the decoder's frame stays where the frame has it.
void* NVideoYUVAllocator::alloc(void* item) {
  node* n = static_cast<node*>(item);
  const AVFrame* frame = static_cast<const AVFrame*>(n->frame);
  if (frame != nullptr && n->data != nullptr && n->data == frame->data[0] && n->size > 0) {
    n->next = nullptr;
    return n->data;
  }
  return copyIntoBuffer(n);
}

void NVideoYUVAllocator::release(void* item) {
  node* n = static_cast<node*>(item);
  AVFrame* frame = static_cast<AVFrame*>(n->frame);
  av_frame_free(&frame);
  n->frame = nullptr;
  releaseBuffer(n);
}

// ---- factory ----------------------------------------------------------------------------

namespace {

// Serialises creating a shared instance against the last holder deleting it, across the
// prepare and reset paths of all engines.
NLock& factoryLock() {
  static NLock lock(NLOCK_TYPE_NORMAL);
  return lock;
}

IAllocator** sharedSlot(int kind) {
  switch (kind) {
    case NALLOCATOR_TYPE_PACKET: return &NAVPacketAllocator::Allocator;
    case NALLOCATOR_TYPE_PCM: return &NAudioPCMAllocator::Allocator;
    case NALLOCATOR_TYPE_PICTURE: return &NVideoYUVAllocator::Allocator;
    default: return nullptr;
  }
}

IAllocator* makeAllocator(int kind) {
  switch (kind) {
    case NALLOCATOR_TYPE_PACKET: return new NAVPacketAllocator();
    case NALLOCATOR_TYPE_PCM: return new NAudioPCMAllocator();
    default: return new NVideoYUVAllocator();
  }
}

}  // namespace

IAllocator* NAllocatorFactory::GetAllocator(NALLOCATOR_TYPE kind) {
  IAllocator** slot = sharedSlot(kind);
  if (slot == nullptr) return nullptr;
  NAutoLock hold(factoryLock());
  if (*slot == nullptr) *slot = makeAllocator(kind);
  IAllocator* allocator = *slot;
  allocator->lock();
  ++allocator->extra_users_;
  allocator->unlock();
  return allocator;
}

void NAllocatorFactory::DestoryAllocator(IAllocator* allocator) {
  if (allocator == nullptr || sharedSlot(allocator->kind_) == nullptr) return;
  NAutoLock hold(factoryLock());
  allocator->lock();
  if (allocator->extra_users_ != 0) {
    --allocator->extra_users_;
    allocator->unlock();
    return;
  }
  allocator->unlock();
  IAllocator** slot = sharedSlot(allocator->kind_);
  if (*slot == allocator) *slot = nullptr;
  delete allocator;
}
