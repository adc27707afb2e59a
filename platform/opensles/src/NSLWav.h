// NSLWav: the canonical 44-byte RIFF/WAVE header of 16-bit PCM, shared by the two captures.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr long kNslWavHeaderBytes = 44;

// Writes the header for `data_bytes` of 16-bit PCM at the current position of `file`. An
// odd data size is padded by the caller, as RIFF chunks are.
bool nsl_write_wav_header(FILE* file, int rate_hz, int channels, uint32_t data_bytes);
