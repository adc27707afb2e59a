/*
 * Splits a data: URI at its first comma, lets the end of the header choose the decoder, and
 * appends or writes the decoded bytes into the caller's string. After a failure that string may
 * hold partial or meaningless bytes.
 */
#include "NDataUri.h"

#include <strings.h>

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/error.h>
}

#include <cctype>
#include <cstring>

namespace {

const char kScheme[] = "data:";
const char kBase64Mark[] = ";base64";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int percentDecoded(const char* text, std::string* bytes) {
  for (const char* c = text; *c; ++c) {
    if (*c != '%') {
      bytes->push_back(*c);
      continue;
    }
    const int high = hexValue(c[1]);
    // The second digit is read only if the first is valid: in text ending in "%", c[1] is the
    // terminator and c[2] would lie beyond it.
    const int low = high < 0 ? -1 : hexValue(c[2]);
    if (low < 0) return AVERROR_INVALIDDATA;
    bytes->push_back(static_cast<char>(high * 16 + low));
    // Skips the two digits; the loop's own step passes the '%'. "%2F" gives 2 * 16 + 15 = 47, a
    // '/'.
    c += 2;
  }
  return 0;
}

int base64Decoded(const char* text, std::string* bytes) {
  const size_t length = strlen(text);
  bytes->resize(static_cast<size_t>(AV_BASE64_DECODE_SIZE(length)));  // at most 3/4 of length
  const int decoded = av_base64_decode(reinterpret_cast<uint8_t*>(bytes->data()), text,
                                       static_cast<int>(bytes->size()));
  if (decoded < 0) return AVERROR_INVALIDDATA;
  bytes->resize(static_cast<size_t>(decoded));
  return 0;
}

}  // namespace

bool NDataUri::is(const char* name) {
  return name && strncasecmp(name, kScheme, sizeof(kScheme) - 1) == 0;
}

int NDataUri::decode(const char* uri, std::string* bytes) {
  bytes->clear();
  if (!is(uri)) return AVERROR_INVALIDDATA;
  const char* header = uri + sizeof(kScheme) - 1;
  const char* comma = strchr(header, ',');
  if (!comma) return AVERROR_INVALIDDATA;
  const size_t mark = sizeof(kBase64Mark) - 1;
  // The length test comes first, so that comma - mark never points before the header.
  const bool base64 = static_cast<size_t>(comma - header) >= mark &&
                      strncasecmp(comma - mark, kBase64Mark, mark) == 0;
  return base64 ? base64Decoded(comma + 1, bytes) : percentDecoded(comma + 1, bytes);
}
