// Data: URIs of test clips for the tests that play them: the bytes of a file, optionally cut
// or spoiled, base64-encoded behind "data:video/mp4;base64,". Pure; any thread.
#pragma once

extern "C" {
#include <libavutil/base64.h>
}

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string dataUriOf(const std::string& bytes) {
  std::vector<char> base64(AV_BASE64_SIZE(bytes.size()));
  av_base64_encode(base64.data(), static_cast<int>(base64.size()), reinterpret_cast<const uint8_t*>(bytes.data()),
                   static_cast<int>(bytes.size()));
  return std::string("data:video/mp4;base64,") + base64.data();
}

// The bytes with everything from `offset` on replaced by bytes that are never a valid
// start of anything (all with the top bit set: no start codes, no box headers).
inline std::string garbageFrom(std::string bytes, size_t offset) {
  for (size_t i = offset; i < bytes.size(); ++i) bytes[i] = static_cast<char>(((0xA5 ^ (i * 131)) & 0xFF) | 0x80);
  return bytes;
}
