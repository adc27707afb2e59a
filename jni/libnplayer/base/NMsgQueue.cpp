#include "NMsgQueue.h"

#include <cstdlib>

NMsgQueue::NMsgQueue() : lock_(NLOCK_TYPE_NORMAL), semaphore_(0) {}

NMsgQueue::~NMsgQueue() {
  // The receiver has ended, so nobody else can touch the list.
  while (head_ != nullptr) {
    msg_node* next = head_->next;
    free(head_);
    head_ = next;
  }
  tail_ = nullptr;
}

void NMsgQueue::send(int msg) {
  // Allocated before the lock is taken so the critical section stays a few stores long.
  msg_node* record = static_cast<msg_node*>(malloc(sizeof(msg_node)));
  if (record == nullptr) return;
  record->msg = msg;
  record->next = nullptr;
  lock();
  if (tail_ == nullptr) {
    head_ = record;
  } else {
    tail_->next = record;
  }
  tail_ = record;
  unlock();
  post();
}

int NMsgQueue::recv() {
  wait();
  if (exiting_.load(std::memory_order_acquire)) return kNoMessage;
  lock();
  msg_node* record = head_;
  if (record == nullptr) {
    unlock();
    return kNoMessage;
  }
  head_ = record->next;
  if (head_ == nullptr) tail_ = nullptr;
  unlock();
  int msg = record->msg;
  free(record);
  return msg;
}

int NMsgQueue::discard(bool (*stale)(int msg)) {
  msg_node* gone = nullptr;
  int count = 0;
  lock();
  msg_node** link = &head_;
  tail_ = nullptr;
  while (msg_node* record = *link) {
    if (stale(record->msg)) {
      *link = record->next;
      record->next = gone;
      gone = record;
      ++count;
    } else {
      tail_ = record;
      link = &record->next;
    }
  }
  unlock();
  while (gone != nullptr) {  // freed outside the lock, as recv() does
    msg_node* next = gone->next;
    free(gone);
    gone = next;
  }
  return count;
}

void NMsgQueue::exit() {
  exiting_.store(true, std::memory_order_release);
  post();
}
