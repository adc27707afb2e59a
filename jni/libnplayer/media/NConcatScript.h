// NConcatScript: turns the text of an extended playlist (advertisement entries already
// taken out) into a script for FFmpeg's concat demuxer, so that the entries play in order
// as one source on one timeline. Pure text work without I/O, on the opening thread.
//
// The text is read as lines: "#EXTINF:<seconds>[,title]" gives the duration of the next
// entry, the next line that is neither blank nor a '#' line is that entry's URL (outer
// whitespace and a CR from CRLF line ends removed); every other '#' line is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class NConcatScript {
 public:
  // True when `text` is an extended playlist text: "#PLSEXTM3U" at its very start.
  static bool isPlaylist(const char* text);

  struct Entry {
    std::string url;
    int64_t duration_us;  // -1 when the text gives none
  };

  // The entries of `playlist`, in order. Returns 0, or AVERROR_INVALIDDATA when the text
  // has no entry, when an entry names anything but a local file or an http(s) URL, when a
  // URL holds a control character, or when a playlist of several entries lacks a positive
  // duration for one of them (without every duration the total and the seeks would be
  // silently wrong).
  static int parse(const std::string& playlist, std::vector<Entry>* entries);

  // The script that plays `entries` in order; network entries carry the layer's network
  // options with `user_agent`, which holds no CR or LF (NMediaSettings refuses
  // those), so every directive stays on its line, and `trust_file` (empty: the system's
  // store). An https entry follows no redirect: the layer cannot see where the concat
  // demuxer's inputs were sent, so none may be sent to plain HTTP.
  static std::string write(const std::vector<Entry>& entries, const std::string& user_agent,
                           const std::string& trust_file);

  // `text` as one token of the script: single-quoted, with each ' written as '\''.
  static std::string quote(const std::string& text);

  // The duration of an "#EXTINF:" value in microseconds, or -1 when it has no positive
  // decimal number of seconds in front (or an absurdly large one).
  static int64_t parseDuration(const std::string& value);
};
