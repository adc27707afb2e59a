// Nbuffer<T> member definitions; included by Nbuffer.h only.
//
// One producer (put) and one consumer (get, buffer_seek, clear) share the ring. Both
// indexes and waiting_ change only under buffer_lock_; a thread that finds the ring full
// (put) or empty (get) sets waiting_ and sleeps on buffer_cond_, and whoever changes the
// ring's fill next wakes it. The producer and the consumer can never wait at the same time,
// because the ring cannot be full and empty at once.
#pragma once

#include <algorithm>
#include <chrono>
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
}

template <typename T>
T* Nbuffer<T>::put(const T& record) {
  std::unique_lock<std::mutex> hold(buffer_lock_);
  while (fullLocked()) {
    waiting_ = true;
    buffer_cond_.wait(hold);
  }
  T* slot = &slots_[write_index_];
  *slot = record;
  write_index_ = (write_index_ + 1) % capacity_;
  if (waiting_) {
    waiting_ = false;
    buffer_cond_.notify_one();
  }
  return slot;
}

template <typename T>
T* Nbuffer<T>::get() {
  std::unique_lock<std::mutex> hold(buffer_lock_);
  while (read_index_ == write_index_) {
    waiting_ = true;
    buffer_cond_.wait(hold);
  }
  if (waiting_) {
    waiting_ = false;
    buffer_cond_.notify_one();
  }
  T* slot = &slots_[read_index_];
  read_index_ = (read_index_ + 1) % capacity_;
  return slot;
}

template <typename T>
bool Nbuffer<T>::waitNotEmpty(long timeout_us) {
  // Against the steady clock: a change of the wall clock neither stretches nor cuts it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeout_us);
  std::unique_lock<std::mutex> hold(buffer_lock_);
  const unsigned int wakeups = wakeups_;
  while (read_index_ == write_index_ && wakeups_ == wakeups) {
    waiting_ = true;
    if (buffer_cond_.wait_until(hold, deadline) == std::cv_status::timeout) break;
  }
  return read_index_ != write_index_;
}

// A producer waiting in put() is woken too; it finds the ring as full as before and waits on.
template <typename T>
void Nbuffer<T>::wake() {
  std::lock_guard<std::mutex> hold(buffer_lock_);
  ++wakeups_;
  buffer_cond_.notify_all();
}

template <typename T>
template <typename Discard>
int Nbuffer<T>::buffer_seek(const T* slot, Discard discard) {
  std::lock_guard<std::mutex> hold(buffer_lock_);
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
    buffer_cond_.notify_one();
  }
  return 1;
}

template <typename T>
template <typename Discard>
void Nbuffer<T>::clear(Discard discard) {
  std::lock_guard<std::mutex> hold(buffer_lock_);
  while (read_index_ != write_index_) {
    discard(slots_[read_index_]);
    read_index_ = (read_index_ + 1) % capacity_;
  }
  if (waiting_) {
    waiting_ = false;
    buffer_cond_.notify_one();
  }
}

template <typename T>
bool Nbuffer<T>::empty() {
  std::lock_guard<std::mutex> hold(buffer_lock_);
  return read_index_ == write_index_;
}

template <typename T>
bool Nbuffer<T>::full() {
  std::lock_guard<std::mutex> hold(buffer_lock_);
  return fullLocked();
}

template <typename T>
unsigned int Nbuffer<T>::size() {
  std::lock_guard<std::mutex> hold(buffer_lock_);
  return (write_index_ + capacity_ - read_index_) % capacity_;
}

template <typename T>
template <typename Fn>
void Nbuffer<T>::forEach(Fn fn) {
  std::lock_guard<std::mutex> hold(buffer_lock_);
  for (unsigned int i = read_index_; i != write_index_; i = (i + 1) % capacity_) fn(slots_[i]);
}
