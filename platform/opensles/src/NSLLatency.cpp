// The output latency that players take when they are made (see NSLDevice.h).
#include <SLES/NSLDevice.h>

#include <algorithm>
#include <atomic>

namespace {
std::atomic<int> output_latency_ms{0};
}  // namespace

void nsl_set_output_latency_ms(int ms) { output_latency_ms.store(std::max(ms, 0)); }

int nsl_output_latency_ms() { return output_latency_ms.load(); }
