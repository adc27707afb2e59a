#include "PrepareWait.h"

#include <chrono>

namespace {

// How long a prepare may take before nplayer gives up on it.
constexpr auto kPrepareTimeout = std::chrono::seconds(60);
// How long one read of the log waits, so the deadline is seen soon after it passes.
constexpr auto kPrepareStep = std::chrono::milliseconds(100);

}  // namespace

bool waitForPrepared(EventLog& log, size_t* seen, int prepared, NEVENT_LISTENER listener,
                     int64_t* prepared_ms) {
  auto deadline = std::chrono::steady_clock::now() + kPrepareTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const LoggedEvent& e : log.since(*seen, kPrepareStep)) {
      ++*seen;
      if (e.what == prepared) {
        *prepared_ms = e.at_ms;
        return true;
      }
      if (nplayerRunFails(nplayerEventRun(e.what, listener))) return false;
    }
  }
  return false;
}
