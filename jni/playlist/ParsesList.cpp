#include "ParsesList.h"

#include <cctype>
#include <climits>
#include <limits>
#include <sstream>

const std::string kHeaderTag = "#PLSEXTM3U";
const std::string kVersionTag = "#EXT-X-VERSION:";
const std::string kTargetDurationTag = "#EXT-X-TARGETDURATION:";
const std::string kDiscontinuityTag = "#EXT-X-DISCONTINUITY";
const std::string kEntryTag = "#EXTINF:";
const std::string kPreAdTag = "PRE_AD";
const std::string kPostAdTag = "POST_AD";
const std::string kMidAdTag = "MID_AD";
const std::string kEndListTag = "ENDLIST";
const std::string kSkipTag = "SKIP=";

namespace {

// The first test that picks out advertisement entries; the kind words all contain it.
const std::string kAdMarker = "AD";

// Positions are unsigned ints, so text beyond this many bytes cannot be addressed.
constexpr size_t kMaxPosition = std::numeric_limits<unsigned int>::max();

// A skip offset beyond any ad's length; larger ones are cut to it so the ms fit an int.
constexpr double kMaxSkipSeconds = 24 * 3600;
constexpr double kMsPerSecond = 1000;
// Longer than any video; a longer #EXTINF is cut to it so the sum of a few thousand entries
// stays far inside 64 bits.
constexpr double kMaxEntrySeconds = 1e9;

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

}  // namespace

std::string getTitleValue(const std::string& tag, const std::string& text,
                          unsigned int& position) {
  size_t start = text.find(tag, position);
  if (start == std::string::npos) return std::string();
  start += tag.size();
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  size_t end = text.find('\n', start);
  if (end == std::string::npos || end >= kMaxPosition) return std::string();
  position = static_cast<unsigned int>(end + 1);
  return text.substr(start, end - start);
}

double str_to_double(const std::string& text) {
  std::istringstream in(text);
  double value = 0.0;
  if (!(in >> value)) return 0.0;
  return value;
}

int skipOffsetMs(const std::string& value, size_t kind_end) {
  size_t at = value.find(kSkipTag, kind_end);
  if (at == std::string::npos) return -1;
  double seconds = str_to_double(value.substr(at + kSkipTag.size()));
  if (!(seconds > 0)) return 0;  // NaN too
  if (seconds > kMaxSkipSeconds) seconds = kMaxSkipSeconds;
  return static_cast<int>(seconds * kMsPerSecond);
}

int leadingInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long magnitude = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude >= limit) {
      magnitude = limit;
      break;
    }
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

ParsesList::ParsesList(const std::string& text) : text_(text) {}

std::string ParsesList::entrySource(const std::string& url) { return kHeaderTag + "\n" + url + "\n"; }

std::string ParsesList::entryUrl(const std::string& source) {
  const std::string head = kHeaderTag + "\n";
  if (source.compare(0, head.size(), head) != 0 || source.size() < head.size() + 1 || source.back() != '\n')
    return source;
  return source.substr(head.size(), source.size() - head.size() - 1);
}

void ParsesList::clearLists() {
  pre_ad_urls_.clear();
  pre_ad_durations_.clear();
  post_ad_urls_.clear();
  post_ad_durations_.clear();
  mid_ad_urls_.clear();
  mid_ad_durations_.clear();
  mid_ad_entries_before_.clear();
  mid_ad_at_ms_.clear();
  main_entries_ = 0;
  main_ms_ = 0;
  pre_ad_skip_ms_.clear();
  post_ad_skip_ms_.clear();
  mid_ad_skip_ms_.clear();
}

bool ParsesList::readHeaderLines() {
  if (text_.empty() || text_.size() >= kMaxPosition) return false;
  if (text_.find(kHeaderTag) != 0) return false;
  unsigned int position = 0;
  version_ = getTitleValue(kVersionTag, text_, position);
  if (version_.empty()) return false;
  position = 0;
  std::string duration = getTitleValue(kTargetDurationTag, text_, position);
  if (duration.empty()) return false;
  target_duration_ = str_to_double(duration);
  discontinuity_ = contains(text_, kDiscontinuityTag);
  return true;
}

void ParsesList::countMainEntry(const std::string& value) {
  ++main_entries_;
  double seconds = str_to_double(value);
  if (!(seconds > 0)) return;  // NaN too: an entry of no stated length adds no time
  if (seconds > kMaxEntrySeconds) seconds = kMaxEntrySeconds;
  main_ms_ += static_cast<int64_t>(seconds * kMsPerSecond);
}

void ParsesList::classify(const std::string& value, const std::string& url) {
  auto skip = [&](const std::string& kind) {
    return skipOffsetMs(value, value.find(kind) + kind.size());
  };
  if (contains(value, kPreAdTag)) {
    pre_ad_urls_.push_back(url);
    pre_ad_durations_.push_back(leadingInt(value));
    pre_ad_skip_ms_.push_back(skip(kPreAdTag));
  } else if (contains(value, kPostAdTag)) {
    post_ad_urls_.push_back(url);
    post_ad_durations_.push_back(leadingInt(value));
    post_ad_skip_ms_.push_back(skip(kPostAdTag));
  } else if (contains(value, kMidAdTag)) {
    mid_ad_urls_.push_back(url);
    mid_ad_durations_.push_back(leadingInt(value));
    mid_ad_entries_before_.push_back(main_entries_);
    mid_ad_at_ms_.push_back(main_ms_);
    mid_ad_skip_ms_.push_back(skip(kMidAdTag));
  }
}

bool ParsesList::parses() {
  clearLists();
  if (!readHeaderLines()) return false;
  unsigned int position = 0;
  for (;;) {
    std::string value = getTitleValue(kEntryTag, text_, position);
    if (value.empty()) return true;
    // The value may itself have started on a later line (an empty "#EXTINF:" line takes
    // the next one), so the entry begins at the last tag before its URL line.
    size_t entry_start = text_.rfind(kEntryTag, position);
    size_t url_end = text_.find('\n', position);
    // Without a line feed no later entry can have a value either: the scan is over.
    if (url_end == std::string::npos) return true;
    std::string url = text_.substr(position, url_end - position);
    // Texts written or served with CRLF line ends (HLS allows both) end the URL with a CR
    // that is no part of it; the values keep theirs, which nothing they give is bothered by.
    if (!url.empty() && url.back() == '\r') url.pop_back();
    position = static_cast<unsigned int>(url_end + 1);
    if (!contains(value, kAdMarker)) {
      countMainEntry(value);
      continue;
    }
    text_.erase(entry_start, position - entry_start);
    position = static_cast<unsigned int>(entry_start);
    classify(value, url);
  }
}
