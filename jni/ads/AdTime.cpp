/*
 * Parses and prints the time notations of ad documents. The parsers trim the text, then walk it
 * with one position that digits() advances, and accept it only if that position ends exactly where
 * the text should. breakOffset() handles its own keywords and leaves the rest to offset(), which
 * in turn uses clock() for anything without a percent sign.
 */
#include "AdTime.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  // Text of blanks alone must stop here, since substr() throws when it starts at npos.
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// Reads 1 to `max_digits` digits at *pos; -1 when there are none.
int64_t digits(const std::string& text, size_t* pos, size_t max_digits) {
  // The digit limit keeps the value small enough not to overflow, and *pos is left on the first
  // unread character for the caller to check.
  int64_t value = 0;
  size_t start = *pos;
  while (*pos < text.size() && *pos - start < max_digits && std::isdigit(static_cast<unsigned char>(text[*pos]))) {
    value = value * 10 + (text[*pos] - '0');
    ++*pos;
  }
  return *pos == start ? -1 : value;
}

}  // namespace

int64_t AdTime::clock(const std::string& raw) {
  const std::string text = trimmed(raw);
  size_t pos = 0;
  int64_t hours = digits(text, &pos, 4);
  if (hours < 0 || pos >= text.size() || text[pos++] != ':') return -1;
  int64_t minutes = digits(text, &pos, 2);
  if (minutes < 0 || minutes > 59 || pos >= text.size() || text[pos++] != ':') return -1;
  int64_t seconds = digits(text, &pos, 2);
  if (seconds < 0 || seconds > 59) return -1;
  int64_t ms = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t start = pos;
    int64_t fraction = digits(text, &pos, 3);
    if (fraction < 0) return -1;
    // Scales a short fraction to milliseconds: in "00:01:30.5" the 5 is one digit, so it is
    // multiplied by 10 twice to 500, and the total is 90 * 1000 + 500 = 90500. Digits past the
    // third are skipped.
    for (size_t n = pos - start; n < 3; ++n) fraction *= 10;
    ms = fraction;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
  }
  if (pos != text.size()) return -1;
  return ((hours * 60 + minutes) * 60 + seconds) * 1000 + ms;
}

AdOffset AdTime::offset(const std::string& raw) {
  const std::string text = trimmed(raw);
  AdOffset out;
  if (!text.empty() && text.back() == '%') {
    size_t pos = 0;
    int64_t whole = digits(text, &pos, 3);
    if (whole < 0 || whole > 100) return out;
    if (pos < text.size() - 1 && text[pos] == '.') {
      ++pos;
      while (pos < text.size() - 1 && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
    }
    // Only the percent sign may be left. "12.5%" gives 12; "1000%" reads 100, stops at the last 0
    // and is kNone.
    if (pos != text.size() - 1) return out;
    out.kind = AdOffset::kPercent;
    out.value = static_cast<int>(whole);
    return out;
  }
  int64_t ms = clock(text);
  if (ms >= 0) {
    out.kind = AdOffset::kTime;
    out.ms = ms;
  }
  return out;
}

AdOffset AdTime::breakOffset(const std::string& raw) {
  const std::string text = trimmed(raw);
  AdOffset out;
  if (text == "start") {
    out.kind = AdOffset::kStart;
  } else if (text == "end") {
    out.kind = AdOffset::kEnd;
  } else if (text.size() > 1 && text[0] == '#') {
    size_t pos = 1;
    int64_t n = digits(text, &pos, 4);
    // Positions start at 1, so "#0" is kNone, as is "#12345", whose fifth digit stays unread.
    if (n > 0 && pos == text.size()) {
      out.kind = AdOffset::kPosition;
      out.value = static_cast<int>(n);
    }
  } else {
    out = offset(text);
  }
  return out;
}

std::string AdTime::format(int64_t ms) {
  if (ms < 0) ms = 0;
  char buf[32];
  // 3723004 ms gives 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and 4 ms: "01:02:03.004".
  // Hours are not wrapped at 24.
  snprintf(buf, sizeof(buf), "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
           static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
           static_cast<long long>(ms % 1000));
  return buf;
}
