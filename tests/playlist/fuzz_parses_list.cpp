// Fuzzes the extended playlist parser: any bytes must parse without reading past the end,
// and the results must keep their shape. The first input byte picks how the rest is used,
// so the fuzzer reaches the entry scan without having to guess the tags:
//   bit 0: put a valid header, version and target-duration block in front;
//   bit 1: expand the control bytes 1..9 and 11 into the playlist's tags (10 stays a line
//   feed).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// The parser is compiled into this target rather than taken from the library, so that the
// fuzzer's coverage instrumentation sees its branches; the library is built without it.
#include "ParsesList.cpp"

namespace {

constexpr uint8_t kPrefixHeader = 1;
constexpr uint8_t kExpandTokens = 2;

const std::string kValidHead = "#PLSEXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n";

std::string expandTokens(const uint8_t* data, size_t size) {
  static const std::string* const kTokens[] = {
      nullptr,    &kEntryTag,   &kPreAdTag,   &kPostAdTag,         &kMidAdTag,
      &kHeaderTag, &kVersionTag, &kDiscontinuityTag, &kTargetDurationTag, &kEndListTag,
      nullptr,    &kSkipTag};
  constexpr size_t kTokenCount = sizeof(kTokens) / sizeof(kTokens[0]);
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] < kTokenCount && kTokens[data[i]]) {
      out += *kTokens[data[i]];
    } else {
      out += static_cast<char>(data[i]);
    }
  }
  return out;
}

void require(bool condition) {
  if (!condition) abort();
}

bool listsEmpty(const ParsesList& list) {
  return list.pre_ad_urls_.empty() && list.pre_ad_durations_.empty() &&
         list.post_ad_urls_.empty() && list.post_ad_durations_.empty() &&
         list.mid_ad_urls_.empty();
}

// Reads every result and checks what holds after any parse.
void checkResults(ParsesList& list, bool parsed, const std::string& before) {
  require(list.pre_ad_urls_.size() == list.pre_ad_durations_.size());
  require(list.post_ad_urls_.size() == list.post_ad_durations_.size());
  require(list.pre_ad_urls_.size() == list.pre_ad_skip_ms_.size());
  require(list.post_ad_urls_.size() == list.post_ad_skip_ms_.size());
  require(list.mid_ad_urls_.size() == list.mid_ad_skip_ms_.size());
  for (const auto* skips : {&list.pre_ad_skip_ms_, &list.post_ad_skip_ms_, &list.mid_ad_skip_ms_})
    for (int ms : *skips) require(ms >= -1);
  if (!parsed) {
    require(listsEmpty(list));
    require(list.text_ == before);
    return;
  }
  require(list.text_.size() <= before.size());
  require(!list.version_.empty());
  volatile double duration = list.target_duration_;
  volatile bool discontinuity = list.discontinuity_;
  (void)duration;
  (void)discontinuity;
  for (const auto* urls : {&list.pre_ad_urls_, &list.post_ad_urls_, &list.mid_ad_urls_}) {
    for (const std::string& url : *urls) require(url.find('\n') == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string text = (mode & kPrefixHeader) ? kValidHead : std::string();
  if (mode & kExpandTokens) {
    text += expandTokens(data + 1, size - 1);
  } else {
    text.append(reinterpret_cast<const char*>(data + 1), size - 1);
  }

  ParsesList list(text);
  for (int pass = 0; pass < 2; ++pass) {
    const std::string before = list.text_;
    bool parsed = list.parses();
    checkResults(list, parsed, before);
  }

  unsigned int position = mode;
  std::string value = getTitleValue(kEntryTag, text, position);
  require(value.empty() ? position == mode : position <= text.size());
  volatile double number = str_to_double(text);
  volatile int integer = leadingInt(text);
  (void)number;
  (void)integer;
  return 0;
}
