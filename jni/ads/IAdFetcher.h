// IAdFetcher: one HTTP(S) GET of an ad document or a tracking ping, bounded by a deadline.
// The seam between the ad layer and the network (AdHttpFetcher is the real one).
// Implementations are called from the resolving and pinging threads, several at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct AdFetchResult {
  enum Status {
    kOk,        // the server answered 2xx; body holds what it sent (up to the limit)
    kHttpError, // the server answered, with an error status: heard, nothing to retry
    kNetwork,   // no answer: refused, reset, timed out, a 5xx; worth trying again
    kTooLarge,  // the body passed the limit
    kRefused,   // not a URL this layer may fetch (only http and https)
  };
  Status status = kNetwork;
  std::string body;
};

class IAdFetcher {
 public:
  virtual ~IAdFetcher() = default;
  // GETs `url`, giving up at `deadline_us` (av_gettime_relative's clock) or once that clock
  // passes *cutoff_us, which another thread may bring forward at any time to end the fetch
  // early (0: at once); cutoff_us may be null. Keeps at most `max_bytes` of the body (0:
  // reads none).
  virtual AdFetchResult fetch(const std::string& url, int64_t deadline_us, size_t max_bytes,
                              const std::atomic<int64_t>* cutoff_us) = 0;
};
