// NDataUri: the bytes of a data: URI ("data:[<media type>][;base64],<data>", RFC 2397).
// FFmpeg's own data: input cannot seek, so a clip whose index follows its data (an MP4
// without faststart) could never go back to its first packet; the media layer decodes the
// URI itself and reads the bytes from memory, where every seek works. Pure text work,
// stateless; any thread.
#pragma once

#include <string>

class NDataUri {
 public:
  // True when `name` begins with "data:" (any letter case).
  static bool is(const char* name);

  // The bytes `uri` carries: base64 when its header ends with ";base64", percent-encoded
  // otherwise. Returns 0, or AVERROR_INVALIDDATA for a URI without its ',' or with data
  // that does not decode.
  static int decode(const char* uri, std::string* bytes);
};
