// Nbuffer<T>: a ring of `capacity` records between the read-ahead thread (put) and the
// demultiplexer (get). Holds at most capacity - 1 records. buffer_lock_ guards both indexes
// waiting_ and wakeups_; buffer_cond_ carries the full-to-not-full and empty-to-not-empty wake-ups.
// The records themselves belong to whoever holds them: between the read and the write
// position they own their payload.
// The slots are one zeroed block from calloc, whose pages the system provides as they are
// first written: a source that fills a few hundred of the 9000 slots keeps only those
// resident, where a vector's value-initialisation would touch all of them at once.
#pragma once

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

template <typename T>
class Nbuffer {
 public:
  explicit Nbuffer(unsigned int capacity);
  Nbuffer(const Nbuffer&) = delete;
  Nbuffer& operator=(const Nbuffer&) = delete;

  T* put(const T& record);  // blocks while full; returns the slot written
  T* get();                 // blocks while empty; returns the slot taken
  // Waits until a record is there, timeout_us has passed or wake() is called; true when one
  // is there.
  bool waitNotEmpty(long timeout_us);
  // Any thread. Ends a waitNotEmpty() in progress at once (a stop), whatever the ring holds.
  void wake();
  // Discards (calls discard on) the records from the read position up to `slot`. Returns 1.
  template <typename Discard>
  int buffer_seek(const T* slot, Discard discard);
  // Discards every record between the read and the write position.
  template <typename Discard>
  void clear(Discard discard);

  bool empty();
  bool full();
  unsigned int size();  // records between read and write position
  unsigned int capacity() const { return capacity_; }
  // Calls fn(record) for every record between read and write position (destruction).
  template <typename Fn>
  void forEach(Fn fn);

 private:
  bool fullLocked() const { return (write_index_ + 1) % capacity_ == read_index_; }

  struct FreeSlots {
    void operator()(T* slots) const { std::free(slots); }
  };
  std::unique_ptr<T[], FreeSlots> slots_;
  unsigned int read_index_ = 0;
  unsigned int write_index_ = 0;
  unsigned int capacity_;
  bool waiting_ = false;
  unsigned int wakeups_ = 0;  // wake() calls so far; a wait ends when it changes
  std::mutex buffer_lock_;
  std::condition_variable buffer_cond_;
};

#include "Nbuffer_impl.h"
