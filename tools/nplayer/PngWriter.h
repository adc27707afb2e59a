// Writes an RGBA picture as PNG with FFmpeg's PNG encoder.
#pragma once

#include <cstdint>
#include <string>

// Rows top-down, 4 bytes per pixel. Returns false when encoding or writing failed.
bool writePng(const std::string& path, const uint8_t* rgba, int width, int height);
