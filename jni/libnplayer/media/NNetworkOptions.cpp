#include "NNetworkOptions.h"

#include <strings.h>

#include <cstdint>

namespace {

// A connection that delivers nothing for this long counts as broken and its read fails
// (after the reconnect below has been tried). Long enough for a slow mobile link to
// deliver its next segment, short enough that the read-ahead's 30 s of patience sees
// several failed reads and can tell a stall from the end.
constexpr int64_t kReadTimeoutUs = 5000000;

// When a read fails before the end of a file of known size, FFmpeg reconnects at the same
// offset after waits of 0, 1, 3, 7... seconds while the wait stays at or below this
// maximum. 0 allows exactly one immediate reconnect: a dropped connection resumes at once,
// while against a dead server a read fails after three time-outs (the read, the
// reconnect's unanswered request, the old connection once more), and the caller's own
// retries take over from there. FFmpeg's reconnect_on_network_error is left off: it would
// also retry every failed connection attempt, the first open included, adding one more
// time-out to each of those for no gain over the caller's retries.
constexpr int kReconnectDelayMaxS = 0;

}  // namespace

const char* const NNetworkOptions::kProtocolWhitelist = "file,http,https,tcp,tls,crypto";

const char* const NNetworkOptions::kSystemTrustStore = NPLAYER_TRUST_STORE;

namespace {

// FFmpeg's TLS input verifies nothing unless told to. With tls_verify it checks the chain
// against ca_file and the certificate against the host the connection was made to (the
// URL's, and after a redirect the new one's: the options go with every request).
std::vector<NNetworkOptions::Option> verification(const std::string& trust_file) {
  return {{"tls_verify", "1"}, {"ca_file", trust_file.empty() ? NNetworkOptions::kSystemTrustStore : trust_file}};
}

int setAll(AVDictionary** dict, const std::vector<NNetworkOptions::Option>& options) {
  for (const NNetworkOptions::Option& option : options) {
    int ret = av_dict_set(dict, option.first.c_str(), option.second.c_str(), 0);
    if (ret < 0) return ret;
  }
  return 0;
}

}  // namespace

std::vector<NNetworkOptions::Option> NNetworkOptions::list(const std::string& user_agent,
                                                           const std::string& trust_file) {
  std::vector<Option> options = {
      {"rw_timeout", std::to_string(kReadTimeoutUs)},
      {"reconnect", "1"},
      {"reconnect_delay_max", std::to_string(kReconnectDelayMaxS)},
  };
  for (Option& option : verification(trust_file)) options.push_back(std::move(option));
  if (!user_agent.empty()) options.emplace_back("user_agent", user_agent);
  return options;
}

int NNetworkOptions::applyVerification(AVDictionary** dict, const std::string& trust_file) {
  return setAll(dict, verification(trust_file));
}

NNetworkOptions::Option NNetworkOptions::noRedirects() { return {"max_redirects", "0"}; }

int NNetworkOptions::apply(AVDictionary** dict, const std::string& user_agent,
                           const std::string& trust_file, bool playlist) {
  int ret = playlist ? av_dict_set(dict, "protocol_whitelist", kProtocolWhitelist, 0) : 0;
  return ret < 0 ? ret : setAll(dict, list(user_agent, trust_file));
}

bool NNetworkOptions::isNetworkUrl(const std::string& url) {
  return isPlainHttpUrl(url) || isSecureUrl(url);
}

bool NNetworkOptions::isSecureUrl(const std::string& url) {
  return strncasecmp(url.c_str(), "https://", 8) == 0;
}

bool NNetworkOptions::isPlainHttpUrl(const std::string& url) {
  return strncasecmp(url.c_str(), "http://", 7) == 0;
}
