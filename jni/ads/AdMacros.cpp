/*
 * Rewrites a URL by replacing bracketed macro names with percent-encoded values. expand() scans
 * left to right and copies the text between macros unchanged; values go straight to the output and
 * are not scanned again, so a value containing brackets cannot start another macro. The clock and
 * the random digits are used only when the caller gave no text for them.
 */
#include "AdMacros.h"

#include <sys/time.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>

#include "AdTime.h"

namespace {

// A macro's name is short, upper case with digits and underscores; anything else in
// brackets (an IPv6 host, say) is left as written.
constexpr size_t kMaxMacroName = 40;

bool macroName(const std::string& name) {
  if (name.empty() || name.size() > kMaxMacroName) return false;
  for (char c : name) {
    // The casts matter: a plain char may be negative for bytes above 127, which the ctype
    // functions do not accept.
    if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
      return false;
  }
  return true;
}

// The numeric tests differ on purpose: a playhead of 0 ms is a real position and is written
// 00:00:00.000, while an error code or break position of 0 means none and gives -2.
std::string value(const std::string& name, const AdMacroValues& v) {
  const std::string kUnknown = "-2";
  if (name == "ERRORCODE") return v.error_code > 0 ? std::to_string(v.error_code) : kUnknown;
  if (name == "CACHEBUSTING") return v.cache_busting.empty() ? AdMacros::randomDigits() : v.cache_busting;
  if (name == "TIMESTAMP") return v.timestamp.empty() ? AdMacros::timestampNow() : v.timestamp;
  if (name == "ADPLAYHEAD") return v.ad_playhead_ms >= 0 ? AdTime::format(v.ad_playhead_ms) : kUnknown;
  if (name == "CONTENTPLAYHEAD" || name == "MEDIAPLAYHEAD")
    return v.content_playhead_ms >= 0 ? AdTime::format(v.content_playhead_ms) : kUnknown;
  if (name == "ASSETURI") return v.asset_uri.empty() ? kUnknown : v.asset_uri;
  if (name == "BREAKPOSITION") return v.break_position > 0 ? std::to_string(v.break_position) : kUnknown;
  return "-1";
}

}  // namespace

std::string AdMacros::expand(const std::string& url, const AdMacroValues& values) {
  std::string out;
  size_t pos = 0;
  while (pos < url.size()) {
    size_t open = url.find('[', pos);
    if (open == std::string::npos) break;
    size_t close = url.find(']', open + 1);
    // An unclosed bracket ends the scan; the append after the loop copies the rest from pos,
    // bracket included.
    if (close == std::string::npos) break;
    std::string name = url.substr(open + 1, close - open - 1);
    out.append(url, pos, open - pos);
    if (macroName(name)) {
      out += percentEncode(value(name, values));
      pos = close + 1;
    } else {
      // Not a macro: keep the bracket and look again just after it ("[[ERRORCODE]]").
      out += '[';
      pos = open + 1;
    }
  }
  out.append(url, pos, std::string::npos);
  return out;
}

std::string AdMacros::percentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits pick the first digit and the low four the second: byte 0xC3 gives 12
      // and 3, so "%C3". A percent sign is encoded too, so "%20" in a value becomes "%2520".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string AdMacros::timestampNow() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm utc;
  gmtime_r(&now.tv_sec, &utc);
  char buf[40];
  // tm_year counts from 1900 and tm_mon from 0, hence the additions. Microseconds are cut, not
  // rounded: 456789 gives 456.
  snprintf(buf, sizeof(buf), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
           utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(now.tv_usec / 1000));
  return buf;
}

std::string AdMacros::randomDigits() {
  static std::mutex lock;
  static std::mt19937 generator{std::random_device{}()};
  // The generator changes its state at each draw and is shared by all threads, so draws take
  // turns. Zero padding keeps the length at 8: 42 becomes "00000042".
  std::lock_guard<std::mutex> guard(lock);
  std::uniform_int_distribution<int> digits(0, 99999999);
  char buf[16];
  snprintf(buf, sizeof(buf), "%08d", digits(generator));
  return buf;
}
