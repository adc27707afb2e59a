// ActionSchedule: the seeks, pauses, surface changes and snapshots the options ask for, fired
// when the playback position reaches them. Owns which of them are done, when a pause ends
// and when a surface comes back, and the pictures read back for the snapshots until they
// are written.
// Threads: step() runs on the main thread. A snapshot's picture arrives on the drawing
// thread through NHeadlessEGL::readNextFrame; each PendingSnapshot's mutex guards it until
// the main thread writes it out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "EventLog.h"
#include "NHeadlessEGL.h"
#include "Options.h"

class ActionSchedule {
 public:
  // What the schedule does to the player; each is called on the main thread.
  struct Controls {
    std::function<void(int to_ms)> seek_to;
    std::function<void()> pause;
    std::function<void()> resume;
    // The player told that the surface went away (false) or that a new one came (true).
    std::function<void(bool given)> set_surface;
    // Whether the main video is the item playing; empty: it always is (a plain source).
    std::function<bool()> main_playing;
  };
  // What a snapshot does when there is no surface to read a picture from.
  enum NoSurface { kSayOnce, kSkipQuietly };

  // `egl` may be null (no video output); `plain_snapshot_lines` prints a line for each
  // snapshot written outside porcelain output as well.
  ActionSchedule(const Options& options, EventLog& log, Controls controls, NHeadlessEGL* egl,
                 NoSurface no_surface, bool plain_snapshot_lines);

  // Fires what `position` has reached and writes the snapshots read back since.
  void step(int position);
  // How long the caller's loop may wait for events before its next step: kStep while
  // something is left to fire, resume or write, kIdleStep after that (events still wake
  // the loop at once, and a tool that polls 100 times a second for nothing adds its
  // wake-ups to the CPU it measures).
  std::chrono::milliseconds loopStep() const { return idle() ? kIdleStep : kStep; }
  bool idle() const;
  static constexpr std::chrono::milliseconds kStep{10};
  static constexpr std::chrono::milliseconds kIdleStep{250};
  // The device clock at each seek fired, in order.
  const std::vector<int64_t>& seekTimesUs() const { return seek_times_us_; }
  // The device clock at each new surface given, in order.
  const std::vector<int64_t>& surfaceGivenUs() const { return surface_given_us_; }

 private:
  struct PendingSnapshot {
    std::mutex mutex;
    bool ready = false;
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
  };

  void fireSeeks(int position);
  void firePauses(int position, int64_t now);
  void fireSurfaceGones(int position, int64_t now);
  void giveSurface(bool given);
  void armSnapshots(int position);
  void writeSnapshots(int position);

  const Options& options_;
  EventLog& log_;
  const Controls controls_;
  NHeadlessEGL* const egl_;
  const NoSurface no_surface_;
  const bool plain_snapshot_lines_;
  std::vector<bool> seek_done_, pause_done_, gone_done_, snapshot_armed_, snapshot_written_;
  std::vector<std::unique_ptr<PendingSnapshot>> snapshots_;
  std::vector<int64_t> seek_times_us_;
  int64_t resume_at_ms_ = -1;
  int64_t surface_back_at_ms_ = -1;  // when the surface taken away comes back; -1: it is there
  std::vector<int64_t> surface_given_us_;
};
