/*
 * Implements the C function table behind every object handle: each entry turns the handle back
 * into its C++ object and leaves the type-specific part to the virtual onRealize(),
 * findInterface() or destructor. Realize has to succeed before GetInterface hands anything out.
 * The entries that return a result ask NSLFaults first, and a non-zero answer is returned before
 * the arguments are looked at. Destroy also notes the kind of object in a bounded, process-wide
 * log that nsl_destroyed() copies out.
 */
#include "NSLObject.h"

#include <SLES/NSLDevice.h>

#include <cstring>
#include <deque>

#include "NSLFaults.h"

const SLObjectItf_ NSLObject::kTable = {
    &NSLObject::Realize,
    &NSLObject::GetState,
    &NSLObject::GetInterface,
    &NSLObject::Destroy,
};

NSLObject::NSLObject(Kind kind) : kind_(kind), slot_{&kTable, this} {}

SLresult NSLObject::checkRequests(SLuint32 count, const SLInterfaceID* ids,
                                  const SLboolean* required, const SLInterfaceID* offered,
                                  int offered_count) {
  if (count > 0 && (ids == nullptr || required == nullptr)) return SL_RESULT_PARAMETER_INVALID;
  // Ids match by address. An id that is not offered passes when its required flag is false, so the
  // caller learns of it only when GetInterface later fails. With offered_count 0 the list is never
  // read and may be null.
  for (SLuint32 i = 0; i < count; ++i) {
    if (ids[i] == nullptr) return SL_RESULT_PARAMETER_INVALID;
    bool found = false;
    for (int k = 0; k < offered_count; ++k) found = found || offered[k] == ids[i];
    if (!found && required[i] != SL_BOOLEAN_FALSE) return SL_RESULT_FEATURE_UNSUPPORTED;
  }
  return SL_RESULT_SUCCESS;
}

bool NSLObject::requested(SLuint32 count, const SLInterfaceID* ids, SLInterfaceID iid) {
  for (SLuint32 i = 0; ids != nullptr && i < count; ++i)
    if (ids[i] == iid) return true;
  return false;
}

SLresult NSLObject::Realize(SLObjectItf self, SLboolean async) {
  if (const SLresult fault = NSLFaults::instance().check("Realize")) return fault;
  NSLObject* object = from(self);
  if (object == nullptr) return SL_RESULT_PARAMETER_INVALID;
  if (async != SL_BOOLEAN_FALSE) return SL_RESULT_FEATURE_UNSUPPORTED;
  // Held across onRealize(), so of two racing calls the second waits and then gets
  // SL_RESULT_PRECONDITIONS_VIOLATED. A failed onRealize() leaves the object unrealised, and
  // Realize may be called again.
  std::lock_guard<std::mutex> guard(object->realize_mutex_);
  if (object->realized()) return SL_RESULT_PRECONDITIONS_VIOLATED;
  const SLresult result = object->onRealize();
  // The release store pairs with the acquire load in realized(): a thread that sees true also sees
  // what onRealize() set up.
  if (result == SL_RESULT_SUCCESS) object->realized_.store(true, std::memory_order_release);
  return result;
}

SLresult NSLObject::GetState(SLObjectItf self, SLuint32* state) {
  if (const SLresult fault = NSLFaults::instance().check("GetState")) return fault;
  NSLObject* object = from(self);
  if (object == nullptr || state == nullptr) return SL_RESULT_PARAMETER_INVALID;
  *state = object->realized() ? SL_OBJECT_STATE_REALIZED : SL_OBJECT_STATE_UNREALIZED;
  return SL_RESULT_SUCCESS;
}

SLresult NSLObject::GetInterface(SLObjectItf self, const SLInterfaceID iid, void* out) {
  if (const SLresult fault = NSLFaults::instance().check("GetInterface")) return fault;
  NSLObject* object = from(self);
  if (object == nullptr || iid == nullptr || out == nullptr) return SL_RESULT_PARAMETER_INVALID;
  if (!object->realized()) return SL_RESULT_PRECONDITIONS_VIOLATED;
  const void* found = object->findInterface(iid);
  if (found == nullptr) return SL_RESULT_FEATURE_UNSUPPORTED;
  // `out` points at the caller's handle variable, whatever its interface type.
  std::memcpy(out, &found, sizeof found);
  return SL_RESULT_SUCCESS;
}

namespace {

std::mutex destroy_log_mutex;
std::deque<const char*> destroy_log;  // guarded by destroy_log_mutex

const char* kindName(NSLObject::Kind kind) {
  switch (kind) {
    case NSLObject::kEngine: return "Engine";
    case NSLObject::kOutputMix: return "OutputMix";
    case NSLObject::kAudioPlayer: return "AudioPlayer";
  }
  return "?";
}

}  // namespace

std::vector<const char*> nsl_destroyed() {
  std::lock_guard<std::mutex> guard(destroy_log_mutex);
  return std::vector<const char*>(destroy_log.begin(), destroy_log.end());
}

void nsl_destroyed_clear() {
  std::lock_guard<std::mutex> guard(destroy_log_mutex);
  destroy_log.clear();
}

void NSLObject::Destroy(SLObjectItf self) {
  NSLObject* object = from(self);
  if (object == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(destroy_log_mutex);
    // Logged before the delete, since kind() reads the object. The entries are string literals, so
    // they outlive it. The block ends first, so the destructor runs without the log's lock.
    destroy_log.push_back(kindName(object->kind()));
    if (destroy_log.size() > static_cast<size_t>(kNslDestroyLogCapacity)) destroy_log.pop_front();
  }
  delete object;
}
