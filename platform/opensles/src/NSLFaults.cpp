/*
 * Keeps a process-wide map from call names to failure switches, which check() consults and the
 * nsl_fail functions set. A name without a switch succeeds.
 */
#include "NSLFaults.h"

#include <SLES/NSLDevice.h>

NSLFaults& NSLFaults::instance() {
  static NSLFaults faults;
  return faults;
}

// A permanent switch wins over a one-shot one. With skip 2, two calls succeed, the third fails and
// removes the switch, and the fourth succeeds again.
SLresult NSLFaults::check(const char* call) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (switches_.empty()) return SL_RESULT_SUCCESS;
  auto found = switches_.find(call);
  if (found == switches_.end()) return SL_RESULT_SUCCESS;
  Switch& s = found->second;
  if (s.always) return s.result;
  if (!s.armed) return SL_RESULT_SUCCESS;
  if (s.skip > 0) {
    --s.skip;
    return SL_RESULT_SUCCESS;
  }
  // Copied first, because erasing the entry invalidates s.
  const SLresult result = s.result;
  switches_.erase(found);
  return result;
}

void NSLFaults::failNext(const char* call, int skip, SLresult result) {
  if (call == nullptr) return;
  std::lock_guard<std::mutex> guard(mutex_);
  Switch& s = switches_[call];
  s.armed = true;
  s.skip = skip < 0 ? 0 : skip;
  // A permanent failure keeps its own result.
  if (!s.always) s.result = result;
}

void NSLFaults::failAlways(const char* call, SLresult result) {
  if (call == nullptr) return;
  std::lock_guard<std::mutex> guard(mutex_);
  Switch& s = switches_[call];
  s.always = true;
  s.result = result;
}

void NSLFaults::reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  switches_.clear();
}

void nsl_fail_next(const char* call, int skip, SLresult result) {
  NSLFaults::instance().failNext(call, skip, result);
}

void nsl_fail_always(const char* call, SLresult result) {
  NSLFaults::instance().failAlways(call, result);
}

void nsl_fail_reset() { NSLFaults::instance().reset(); }
