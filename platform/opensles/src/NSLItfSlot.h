// NSLItfSlot: one interface of an object as the C side sees it. The C handle is the address
// of `table`, the slot's first member, so a handle leads back to its slot and so to the C++
// object that owns it.
#pragma once

template <class Table, class Owner>
struct NSLItfSlot {
  const Table* table;  // must stay first: the handle is its address
  Owner* owner;

  const Table* const* handle() const { return &table; }

  static Owner* ownerOf(const Table* const* handle) {
    return handle == nullptr ? nullptr : reinterpret_cast<const NSLItfSlot*>(handle)->owner;
  }
};
