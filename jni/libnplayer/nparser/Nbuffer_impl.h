// Nbuffer<T> member definitions; included by Nbuffer.h only.
//
// One producer (put) and one consumer (get, buffer_seek, clear) share the ring. Both
// indexes and waiting_ change only under buffer_lock_; a thread that finds the ring full
// (put) or empty (get) sets waiting_ and sleeps on buffer_cond_, and whoever changes the
// ring's fill next wakes it. The producer and the consumer can never wait at the same time,
// because the ring cannot be full and empty at once.
#pragma once

#include <time.h>

#include "NTime.h"

#include <algorithm>
#include <functional>
#include <new>
#include <type_traits>

namespace nbuffer_detail {
// A ring needs one slot that is never filled to tell full from empty, so fewer than two
// slots would hold nothing (and zero would divide by zero when the indexes wrap).
constexpr unsigned int kMinCapacity = 2;
}  // namespace nbuffer_detail

template <typename T>
Nbuffer<T>::Nbuffer(unsigned int capacity)
    : capacity_(std::max(capacity, nbuffer_detail::kMinCapacity)) {
  // All-zero bytes are a blank record of these plain types.
  static_assert(std::is_trivially_default_constructible<T>::value && std::is_trivially_copyable<T>::value,
                "slots are zeroed bytes, never constructed");
  slots_.reset(static_cast<T*>(std::calloc(capacity_, sizeof(T))));
  if (!slots_) throw std::bad_alloc();
  pthread_mutex_init(&buffer_lock_, nullptr);
  pthread_cond_init(&buffer_cond_, nullptr);
}

template <typename T>
Nbuffer<T>::~Nbuffer() {
  pthread_cond_destroy(&buffer_cond_);
  pthread_mutex_destroy(&buffer_lock_);
}

template <typename T>
T* Nbuffer<T>::put(const T& record) {
  lock();
  while (fullLocked()) {
    waiting_ = true;
    pthread_cond_wait(&buffer_cond_, &buffer_lock_);
  }
  T* slot = &slots_[write_index_];
  *slot = record;
  write_index_ = (write_index_ + 1) % capacity_;
  if (waiting_) {
    waiting_ = false;
    pthread_cond_signal(&buffer_cond_);
  }
  unlock();
  return slot;
}

template <typename T>
T* Nbuffer<T>::get() {
  lock();
  while (read_index_ == write_index_) {
    waiting_ = true;
    pthread_cond_wait(&buffer_cond_, &buffer_lock_);
  }
  if (waiting_) {
    waiting_ = false;
    pthread_cond_signal(&buffer_cond_);
  }
  T* slot = &slots_[read_index_];
  read_index_ = (read_index_ + 1) % capacity_;
  unlock();
  return slot;
}

template <typename T>
bool Nbuffer<T>::waitNotEmpty(long timeout_us) {
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);  // the condition's clock
  // In 64 bits: tv_nsec is a 32-bit long on ARM, and a wait above about a second would wrap it.
  const int64_t ns = deadline.tv_nsec + static_cast<int64_t>(timeout_us) * kNsPerUs;
  deadline.tv_sec += static_cast<time_t>(ns / kNsPerSecond);
  deadline.tv_nsec = static_cast<long>(ns % kNsPerSecond);
  lock();
  const unsigned int wakeups = wakeups_;
  while (read_index_ == write_index_ && wakeups_ == wakeups) {
    waiting_ = true;
    if (pthread_cond_timedwait(&buffer_cond_, &buffer_lock_, &deadline) != 0) break;
  }
  const bool ready = read_index_ != write_index_;
  unlock();
  return ready;
}

// A producer waiting in put() is woken too; it finds the ring as full as before and waits on.
template <typename T>
void Nbuffer<T>::wake() {
  lock();
  ++wakeups_;
  pthread_cond_broadcast(&buffer_cond_);
  unlock();
}

template <typename T>
template <typename Discard>
int Nbuffer<T>::buffer_seek(const T* slot, Discard discard) {
  lock();
  // A slot outside the ring matches no index: nothing is discarded. One inside the ring but
  // not between the positions stops the walk at the write position instead of lapping it.
  const T* first = slots_.get();
  const bool inside = !std::less<const T*>()(slot, first) &&
                      std::less<const T*>()(slot, first + capacity_);
  const unsigned int target = inside ? static_cast<unsigned int>(slot - first) : read_index_;
  while (read_index_ != target && read_index_ != write_index_) {
    discard(slots_[read_index_]);
    read_index_ = (read_index_ + 1) % capacity_;
  }
  if (waiting_) {  // only a producer can be waiting: it may find room now
    waiting_ = false;
    pthread_cond_signal(&buffer_cond_);
  }
  unlock();
  return 1;
}

template <typename T>
template <typename Discard>
void Nbuffer<T>::clear(Discard discard) {
  lock();
  while (read_index_ != write_index_) {
    discard(slots_[read_index_]);
    read_index_ = (read_index_ + 1) % capacity_;
  }
  if (waiting_) {
    waiting_ = false;
    pthread_cond_signal(&buffer_cond_);
  }
  unlock();
}

template <typename T>
bool Nbuffer<T>::empty() {
  lock();
  const bool result = read_index_ == write_index_;
  unlock();
  return result;
}

template <typename T>
bool Nbuffer<T>::full() {
  lock();
  const bool result = fullLocked();
  unlock();
  return result;
}

template <typename T>
unsigned int Nbuffer<T>::size() {
  lock();
  const unsigned int result = (write_index_ + capacity_ - read_index_) % capacity_;
  unlock();
  return result;
}

template <typename T>
template <typename Fn>
void Nbuffer<T>::forEach(Fn fn) {
  lock();
  for (unsigned int i = read_index_; i != write_index_; i = (i + 1) % capacity_) fn(slots_[i]);
  unlock();
}
