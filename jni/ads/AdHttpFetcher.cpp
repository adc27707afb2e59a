/*
 * Fetches one small document over HTTP(S) into memory, within a deadline and a size limit. A URL
 * that is not a network one is refused before any connection; the rest are opened with the shared
 * network options, checked for where redirects led, and read to the end. FFmpeg polls a callback
 * while it blocks, so both the open and the reads can be cut short.
 */
#include "AdHttpFetcher.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

#include "NMediaSettings.h"
#include "NNetworkOptions.h"

namespace {

// What an ad fetch may run over: HTTP(S) and what those are made of, never a file.
constexpr const char* kAdProtocols = "http,https,tcp,tls";
// Bytes asked of the input per read.
constexpr int kReadChunk = 16 * 1024;

// deadline_us is fixed for the fetch, while the cutoff is loaded anew at each poll, so another
// thread can bring the end forward during a blocked read. Both are times on av_gettime_relative's
// clock; a null cutoff_us means there is none.
struct Interrupt {
  int64_t deadline_us;
  const std::atomic<int64_t>* cutoff_us;
};

int interrupted(void* opaque) {
  const Interrupt* in = static_cast<const Interrupt*>(opaque);
  if (NMediaSettings::processInterrupted()) return 1;
  int64_t now = av_gettime_relative();
  return now >= in->deadline_us || (in->cutoff_us && now >= in->cutoff_us->load()) ? 1 : 0;
}

// The HTTP input's answer to an open that failed: an error status is a server that was
// heard; a 5xx, a refused or broken connection, or a time-out is worth another try.
AdFetchResult::Status openFailure(int ret) {
  switch (ret) {
    case AVERROR_HTTP_BAD_REQUEST:
    case AVERROR_HTTP_UNAUTHORIZED:
    case AVERROR_HTTP_FORBIDDEN:
    case AVERROR_HTTP_NOT_FOUND:
    case AVERROR_HTTP_OTHER_4XX:
      return AdFetchResult::kHttpError;
    default:
      return AdFetchResult::kNetwork;
  }
}

bool landedInTheClear(AVIOContext* io) {
  uint8_t* location = nullptr;
  if (av_opt_get(io, "location", AV_OPT_SEARCH_CHILDREN, &location) < 0 || !location) return false;
  bool clear = NNetworkOptions::isPlainHttpUrl(reinterpret_cast<const char*>(location));
  av_free(location);
  return clear;
}

// A body of exactly max_bytes passes. With a limit of 100 and 90 bytes held, a read of 20 gives
// kTooLarge and is not appended; the 90 stay in body, so status must be looked at first.
AdFetchResult readBody(AVIOContext* io, size_t max_bytes) {
  AdFetchResult result;
  result.status = AdFetchResult::kOk;
  unsigned char buf[kReadChunk];
  while (max_bytes > 0) {
    int n = avio_read(io, buf, kReadChunk);
    if (n == AVERROR_EOF || n == 0) break;
    if (n < 0) {
      result.status = AdFetchResult::kNetwork;
      break;
    }
    if (result.body.size() + static_cast<size_t>(n) > max_bytes) {
      result.status = AdFetchResult::kTooLarge;
      break;
    }
    result.body.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  }
  return result;
}

}  // namespace

AdFetchResult AdHttpFetcher::fetch(const std::string& url, int64_t deadline_us, size_t max_bytes,
                                   const std::atomic<int64_t>* cutoff_us) {
  AdFetchResult result;
  if (!NNetworkOptions::isNetworkUrl(url)) {
    result.status = AdFetchResult::kRefused;
    return result;
  }
  AVDictionary* options = nullptr;
  int ret = NNetworkOptions::apply(&options, NMediaSettings::userAgent(), trust_file_, false);
  if (ret >= 0) ret = av_dict_set(&options, "protocol_whitelist", kAdProtocols, 0);
  Interrupt interrupt{deadline_us, cutoff_us};
  AVIOInterruptCB callback{interrupted, &interrupt};
  AVIOContext* io = nullptr;
  if (ret >= 0) ret = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, &callback, &options);
  // avio_open2 takes out the entries it used and leaves the others, so the dictionary is freed
  // whether the open worked or not.
  av_dict_free(&options);
  if (ret < 0) {
    result.status = openFailure(ret);
    return result;
  }
  // Checked before the body is read, so nothing that came over plain HTTP reaches the caller of an
  // https URL.
  if (NNetworkOptions::isSecureUrl(url) && landedInTheClear(io)) {
    avio_closep(&io);
    result.status = AdFetchResult::kNetwork;
    return result;
  }
  result = readBody(io, max_bytes);
  avio_closep(&io);
  return result;
}
