// NSLObject: what every object of the layer shares: its SLObjectItf, realisation, interface
// lookup by id, and destruction through Destroy(). Derived classes say which interfaces they
// offer and what realising does.
// Threads: any. realize_mutex_ serialises Realize; realized_ is read without it.
#pragma once

#include <SLES/OpenSLES.h>

#include <atomic>
#include <mutex>

#include "NSLItfSlot.h"

class NSLObject {
 public:
  enum Kind { kEngine, kOutputMix, kAudioPlayer };

  explicit NSLObject(Kind kind);
  virtual ~NSLObject() = default;
  NSLObject(const NSLObject&) = delete;
  NSLObject& operator=(const NSLObject&) = delete;

  SLObjectItf handle() const { return slot_.handle(); }
  static NSLObject* from(SLObjectItf handle) { return Slot::ownerOf(handle); }
  Kind kind() const { return kind_; }
  bool realized() const { return realized_.load(std::memory_order_acquire); }

  // Checks a creation call's interface requests against what the object offers: an
  // unoffered interface is refused only when required.
  static SLresult checkRequests(SLuint32 count, const SLInterfaceID* ids,
                                const SLboolean* required, const SLInterfaceID* offered,
                                int offered_count);
  static bool requested(SLuint32 count, const SLInterfaceID* ids, SLInterfaceID iid);

 protected:
  virtual SLresult onRealize() { return SL_RESULT_SUCCESS; }
  // The handle of an interface the realised object offers, or null.
  virtual const void* findInterface(SLInterfaceID iid) = 0;

 private:
  using Slot = NSLItfSlot<SLObjectItf_, NSLObject>;

  static SLresult Realize(SLObjectItf self, SLboolean async);
  static SLresult GetState(SLObjectItf self, SLuint32* state);
  static SLresult GetInterface(SLObjectItf self, const SLInterfaceID iid, void* out);
  static void Destroy(SLObjectItf self);
  static const SLObjectItf_ kTable;

  const Kind kind_;
  Slot slot_;
  std::mutex realize_mutex_;
  std::atomic<bool> realized_{false};
};
