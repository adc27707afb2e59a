/*
 * Makes an output mix and returns its handle; the object then lives until Destroy() is called on
 * that handle. Any interface marked as required is refused.
 */
#include "NSLOutputMix.h"

#include <new>

SLresult NSLOutputMix::create(SLObjectItf* out, SLuint32 count, const SLInterfaceID* ids,
                              const SLboolean* required) {
  if (out == nullptr) return SL_RESULT_PARAMETER_INVALID;
  if (const SLresult r = checkRequests(count, ids, required, nullptr, 0)) return r;
  NSLOutputMix* mix = new (std::nothrow) NSLOutputMix();
  if (mix == nullptr) return SL_RESULT_MEMORY_FAILURE;
  *out = mix->handle();
  return SL_RESULT_SUCCESS;
}
