// NRing<T>: a first-in first-out ring of copyable records for one thread's own bookkeeping
// on a playback path, where a malloc per record (std::deque's chunks come and go as its
// ends move) is not wanted. It owns one block of slots. The block starts at
// initial_capacity slots and doubles, up to max_capacity, only when a record arrives at a
// full ring; it never shrinks, so once the ring has been as full as it gets, pushing and
// popping allocate nothing. A ring whose block cannot grow (at max_capacity, or the
// allocation failed) refuses the record: push_back() returns false and the caller decides.
//
// Threads: none of its own and no lock; the owner's lock or thread guards it.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

template <typename T>
class NRing {
 public:
  NRing(size_t max_capacity, size_t initial_capacity)
      : max_capacity_(max_capacity) {
    allocate(initial_capacity < max_capacity ? initial_capacity : max_capacity);
  }
  NRing(const NRing&) = delete;
  NRing& operator=(const NRing&) = delete;

  // Appends a copy at the back; false when the ring is full and cannot grow.
  bool push_back(const T& record) {
    if (size_ == capacity_ && !grow()) return false;
    slots_[(head_ + size_) % capacity_] = record;
    ++size_;
    return true;
  }
  // The oldest record; the ring must not be empty.
  T& front() { return slots_[head_]; }
  const T& front() const { return slots_[head_]; }
  // The newest record; the ring must not be empty.
  T& back() { return (*this)[size_ - 1]; }
  const T& back() const { return (*this)[size_ - 1]; }
  void pop_front() {
    head_ = (head_ + 1) % capacity_;
    --size_;
  }
  // The i-th record from the front, i < size().
  T& operator[](size_t i) { return slots_[(head_ + i) % capacity_]; }
  const T& operator[](size_t i) const { return slots_[(head_ + i) % capacity_]; }
  void clear() {
    head_ = 0;
    size_ = 0;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Slots allocated so far; max_capacity() is how far they may grow.
  size_t capacity() const { return capacity_; }
  size_t max_capacity() const { return max_capacity_; }
  // Full at its bound: the next push_back() fails.
  bool full() const { return size_ == max_capacity_; }

 private:
  // A ring that cannot grow keeps what it has.
  bool allocate(size_t capacity) {
    if (capacity == 0) return false;
    std::unique_ptr<T[]> slots(new (std::nothrow) T[capacity]());
    if (!slots) return false;
    for (size_t i = 0; i < size_; ++i) slots[i] = (*this)[i];
    slots_ = std::move(slots);
    capacity_ = capacity;
    head_ = 0;
    return true;
  }
  bool grow() {
    if (capacity_ >= max_capacity_) return false;
    size_t next = capacity_ == 0 ? 1 : capacity_ * 2;
    if (next > max_capacity_) next = max_capacity_;
    return allocate(next);
  }

  std::unique_ptr<T[]> slots_;
  size_t capacity_ = 0;
  size_t max_capacity_;
  size_t head_ = 0;  // slot of the front record
  size_t size_ = 0;
};
