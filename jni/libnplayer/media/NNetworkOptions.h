// NNetworkOptions: the FFmpeg options every open of this layer passes, so that network
// sources behave the same whether they are opened directly or as entries of a playlist:
// a bounded wait for data, one immediate reconnect at the same offset after a dropped
// connection, the current user agent, and, for the entries of a playlist text, the
// protocols they may use.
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

  // The options of one open; `user_agent` empty means FFmpeg's own agent.
  static std::vector<Option> list(const std::string& user_agent);

  // Adds list(user_agent) to *dict, and the protocol whitelist when `playlist` (the source
  // is a playlist text, whose entries it then binds). Returns 0 or an AVERROR.
  static int apply(AVDictionary** dict, const std::string& user_agent, bool playlist);

  // True for an http:// or https:// URL (any letter case).
  static bool isNetworkUrl(const std::string& url);
};
