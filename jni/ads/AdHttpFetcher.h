// AdHttpFetcher: IAdFetcher over FFmpeg's own HTTP input, so that ad documents and pings
// go the way media does: the app's user agent, no cookies, a TLS server verified against
// the player's trust file (or the system's store) and its host name, and an https URL
// never answered over plain HTTP after a redirect. Only http and https are fetched.
// Holds only its trust file; any thread, several fetches at once.
#pragma once

#include <string>

#include "IAdFetcher.h"

class AdHttpFetcher : public IAdFetcher {
 public:
  // `trust_file` empty: the system's store.
  explicit AdHttpFetcher(std::string trust_file) : trust_file_(std::move(trust_file)) {}

  AdFetchResult fetch(const std::string& url, int64_t deadline_us, size_t max_bytes,
                      const std::atomic<int64_t>* cutoff_us) override;

 private:
  const std::string trust_file_;
};
