/*
 * Turns playlist text into a concat script in two steps: parse splits the text into entries and
 * refuses the whole list if one entry is unacceptable, and write renders entries as script
 * directives. The script is read line by line and write checks nothing itself, so it relies on
 * entries that passed parse. No state is kept between calls.
 */
#include "NConcatScript.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "NNetworkOptions.h"
#include "NTime.h"

namespace {

const char kHeaderTag[] = "#PLSEXTM3U";
const char kEntryTag[] = "#EXTINF:";
const char kScriptHeader[] = "ffconcat version 1.0\n";

// No real entry lasts a year; the bound keeps the sum of many entries inside int64 µs.
constexpr int64_t kMaxEntrySeconds = 365LL * 24 * 3600;
// Digits after the decimal point that a microsecond can carry.
constexpr int kMicroDigits = 6;

using Entry = NConcatScript::Entry;

std::string trimmed(const std::string& line) {
  size_t begin = 0;
  size_t end = line.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(line[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(line[end - 1]))) --end;
  return line.substr(begin, end - begin);
}

bool hasControlCharacter(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// A local path or a file:, http: or https: URL. FFmpeg takes the leading run of scheme
// characters as a protocol name when a ':' (or, for some protocols, a ',') follows it.
bool allowedEntry(const std::string& url) {
  static const char kSchemeCharacters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
  size_t length = url.find_first_not_of(kSchemeCharacters);
  if (length == std::string::npos || (url[length] != ':' && url[length] != ',')) return true;
  std::string scheme = url.substr(0, length);
  // A ',' after the leading run is refused whatever the name before it.
  return url[length] == ':' &&
         (strcasecmp(scheme.c_str(), "file") == 0 || strcasecmp(scheme.c_str(), "http") == 0 ||
          strcasecmp(scheme.c_str(), "https") == 0);
}

std::vector<Entry> entriesOf(const std::string& playlist) {
  std::vector<Entry> entries;
  // Belongs to the next URL line only and is reset once used, so an entry without its own tag gets
  // -1 and not its predecessor's duration. Of two tags in a row the later one wins.
  int64_t pending_duration = -1;
  size_t start = 0;
  while (start < playlist.size()) {
    size_t end = playlist.find('\n', start);
    // A last line without a line break still counts; start then passes the end and the loop stops.
    if (end == std::string::npos) end = playlist.size();
    std::string line = trimmed(playlist.substr(start, end - start));
    start = end + 1;
    if (line.compare(0, sizeof(kEntryTag) - 1, kEntryTag) == 0) {
      pending_duration = NConcatScript::parseDuration(line.substr(sizeof(kEntryTag) - 1));
    } else if (!line.empty() && line[0] != '#') {
      entries.push_back({line, pending_duration});
      pending_duration = -1;
    }
  }
  return entries;
}

bool acceptable(const std::vector<Entry>& entries) {
  if (entries.empty()) return false;
  for (const Entry& entry : entries) {
    if (hasControlCharacter(entry.url) || !allowedEntry(entry.url)) return false;
    // A single entry may go without a duration, since no later entry's start depends on it.
    if (entries.size() > 1 && entry.duration_us <= 0) return false;
  }
  return true;
}

std::string secondsText(int64_t us) {
  // The fraction is padded to six digits: 1050000 µs becomes "1.050000", where unpadded digits
  // would read as 1.5 s. Expects a value that is not negative.
  char text[48];
  snprintf(text, sizeof(text), "%" PRId64 ".%06" PRId64, us / kUsPerSecond,
           us % kUsPerSecond);
  return text;
}

void appendOption(const NNetworkOptions::Option& option, std::string* script) {
  *script += "option " + option.first + " " + NConcatScript::quote(option.second) + "\n";
}

void appendEntry(const Entry& entry, const std::string& user_agent, const std::string& trust_file,
                 std::string* script) {
  *script += "file " + NConcatScript::quote(entry.url) + "\n";
  // Option and duration directives apply to the file named before them, so they must follow its
  // "file" line.
  if (NNetworkOptions::isNetworkUrl(entry.url)) {
    for (const NNetworkOptions::Option& option : NNetworkOptions::list(user_agent, trust_file))
      appendOption(option, script);
  }
  if (NNetworkOptions::isSecureUrl(entry.url)) appendOption(NNetworkOptions::noRedirects(), script);
  if (entry.duration_us > 0) *script += "duration " + secondsText(entry.duration_us) + "\n";
}

}  // namespace

bool NConcatScript::isPlaylist(const char* text) {
  return text && strncmp(text, kHeaderTag, sizeof(kHeaderTag) - 1) == 0;
}

// The entries are filled in even when the result is an error, so check the result before using
// them.
int NConcatScript::parse(const std::string& playlist, std::vector<Entry>* entries) {
  *entries = entriesOf(playlist);
  return acceptable(*entries) ? 0 : AVERROR_INVALIDDATA;
}

std::string NConcatScript::write(const std::vector<Entry>& entries, const std::string& user_agent,
                                 const std::string& trust_file) {
  std::string script = kScriptHeader;
  for (const Entry& entry : entries) appendEntry(entry, user_agent, trust_file, &script);
  return script;
}

// Nothing can be escaped inside single quotes, so each ' closes the quoting, adds an escaped quote
// and opens it again.
std::string NConcatScript::quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

int64_t NConcatScript::parseDuration(const std::string& value) {
  size_t i = 0;
  while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) ++i;
  int64_t seconds = 0;
  size_t digits = 0;
  for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i, ++digits) {
    seconds = seconds * 10 + (value[i] - '0');
    // Checked after each digit, so the number stops growing long before it could overflow, however
    // many digits follow.
    if (seconds > kMaxEntrySeconds) return -1;
  }
  int64_t fraction = 0;
  int scale = kMicroDigits;
  if (i < value.size() && value[i] == '.') {
    for (++i; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i, ++digits) {
      if (scale == 0) continue;  // finer than a microsecond: dropped
      fraction = fraction * 10 + (value[i] - '0');
      --scale;
    }
  }
  // Digits on both sides of the point are counted, so ".5" is accepted while "." and "-1" are
  // refused.
  if (digits == 0) return -1;
  // Scales the fraction up to microseconds: "9.5" leaves fraction 5 and scale 5, which gives
  // 500000 and a total of 9500000.
  for (; scale > 0; --scale) fraction *= 10;
  int64_t us = seconds * kUsPerSecond + fraction;
  // Zero, or a value that drops to zero such as "0.0000001", counts as no duration.
  return us > 0 ? us : -1;
}
