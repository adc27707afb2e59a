// NNetworkOptions: the FFmpeg options every open of this layer passes, so that network
// sources behave the same whether they are opened directly or as entries of a playlist:
// a bounded wait for data, one immediate reconnect at the same offset after a dropped
// connection, the current user agent, a TLS server verified against a trust store (its
// chain and its host name), and, for the entries of a playlist text, the protocols they
// may use.
// Stateless; any thread.
#pragma once

extern "C" {
#include <libavutil/dict.h>
}

#include <string>
#include <utility>
#include <vector>

class NNetworkOptions {
 public:
  using Option = std::pair<std::string, std::string>;

  // The protocols a playlist text's entries may use: local files, HTTP(S) with what it runs
  // over, and the decryption layer of encrypted HLS segments. The app's own URL is opened
  // with whatever protocol it names (rtmp, udp, rtsp...): opening it is the job.
  static const char* const kProtocolWhitelist;

  // The PEM bundle of the system's certificate authorities, which every TLS server is
  // verified against unless the caller names its own: NPLAYER_TRUST_STORE of the build.
  static const char* const kSystemTrustStore;

  // The options of one open; `user_agent` empty means FFmpeg's own agent, `trust_file`
  // empty the system's store. Verification cannot be turned off.
  static std::vector<Option> list(const std::string& user_agent, const std::string& trust_file);

  // Adds list(user_agent, trust_file) to *dict, and the protocol whitelist when `playlist`
  // (the source is a playlist text, whose entries it then binds). Returns 0 or an AVERROR.
  static int apply(AVDictionary** dict, const std::string& user_agent, const std::string& trust_file,
                   bool playlist);

  // Adds (or puts back) only the options of the server's verification to *dict. Returns 0
  // or an AVERROR.
  static int applyVerification(AVDictionary** dict, const std::string& trust_file);

  // The option that keeps an HTTP input from following any redirect.
  static Option noRedirects();

  // True for an http:// or https:// URL (any letter case).
  static bool isNetworkUrl(const std::string& url);
  // True for an https:// URL (any letter case).
  static bool isSecureUrl(const std::string& url);
  // True for an http:// URL (any letter case): one read in the clear.
  static bool isPlainHttpUrl(const std::string& url);
};
