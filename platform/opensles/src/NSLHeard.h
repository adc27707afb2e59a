// NSLHeard: the heard capture behind nsl_heard_start(): the players' sound laid out on the
// device clock as a listener hears it, silence between, in one WAV file. Devices write each
// stretch as it ends (played in full or cut short), stamped with when it is heard; stretches
// of several players that are heard at once are mixed. The newest kHoldSeconds stay in
// memory as a mix, since a stretch is written only once it ends and another player's may
// then still land before it; older sound goes to the file.
// Threads: any (device threads and control callers); mutex_ guards every member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

class NSLHeard {
 public:
  static NSLHeard& instance();

  bool start(const char* path);
  int64_t stop(int64_t now_us);
  // `size` bytes that `player` is heard to play from heard_begin_us on, if a capture runs and
  // the format fits.
  void write(uint32_t player, int64_t heard_begin_us, int rate_hz, int channels, const void* bytes,
             size_t size);

  // A stretch that begins this close (frames) to where the same player's previous one ended
  // follows it: the device clock's microseconds round a seamless join by a frame or so.
  static constexpr int64_t kJoinFrames = 2;
  // Sound held back from the file, for stretches of other players still to be written.
  static constexpr int kHoldSeconds = 2;

 private:
  int64_t frameAt(int64_t t_us) const;
  void flushBeforeLocked(int64_t frame);

  std::mutex mutex_;
  FILE* file_ = nullptr;
  int rate_hz_ = 0;  // 0 until the first stretch fixes the format
  int channels_ = 0;
  int64_t origin_us_ = 0;      // when frame 0 is heard
  int64_t flushed_frames_ = 0; // frames already in the file
  std::vector<int32_t> mix_;   // samples from frame flushed_frames_ on
  std::unordered_map<uint32_t, int64_t> player_end_;  // frame after each player's last stretch
  int64_t data_bytes_ = 0;
  bool failed_ = false;
};
