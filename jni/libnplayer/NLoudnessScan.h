// NLoudnessScan: measures the loudness of one source's sound ahead of its playing, off the
// playback path. Its own thread opens the source a second time (its own demuxer and
// decoder, apart from any engine that plays it), decodes its first audio stream to what the
// audio output would play (the engine's S16 layout and rate) and feeds an NLoudnessMeter
// until the sound ends, the source fails or stop() is asked. figures() gives what has been
// measured so far at any moment, so a caller that cannot wait takes a partial figure.
//
// The thread runs at a lower priority than playback (kNice): a scan that falls behind costs
// a partial figure, a playback thread that falls behind costs a stutter.
//
// Owns the thread, the format context, decoder, resampler and meter (the thread's alone,
// but for the meter, which lock_ guards with figures_). Threads: the constructor, cancel(),
// stop(), figures(), waitFor() and the destructor on the owner's thread (cancel() and
// figures() on any); handleRun() on the scan's own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "NThread.h"

class NLoudnessMeter;
struct AVFormatContext;

class NLoudnessScan final : public NThread {
 public:
  // The scan's niceness above the process's own.
  static constexpr int kNice = 10;
  // A read that fails (a dropped connection) is tried again this many times in a row
  // before the scan ends with what it has.
  static constexpr int kMaxReadFailures = 3;

  struct Figures {
    double integrated_lufs;  // NaN: no figure yet (or none: no sound, a failure)
    double true_peak_dbtp;   // -inf before any sound
    int64_t measured_ms = 0;   // sound measured so far
    bool complete = false;     // the whole sound was measured
    bool ended = false;        // the scan is over: complete, failed or stopped
    int64_t cpu_us = 0;        // the scan thread's CPU time, once ended
    Figures();
  };

  // Starts scanning `url`; `trust_file` as NPlayer::setTrustedCertificates (empty: the
  // system's store).
  NLoudnessScan(const std::string& url, const std::string& trust_file);
  ~NLoudnessScan();  // stops and joins
  NLoudnessScan(const NLoudnessScan&) = delete;
  NLoudnessScan& operator=(const NLoudnessScan&) = delete;

  // Asks the scan to end: a blocking read gives up at once. Never blocks.
  void cancel();
  void stop() override;  // cancel(), then joins the thread
  Figures figures() const;
  bool ended() const;  // figures().ended, without reading the meter
  // Waits until `ms` of sound has been measured or the scan has ended, at most timeout_ms;
  // true when one of them came.
  bool waitFor(int64_t ms, int64_t timeout_ms);

  void handleRun() override;

 private:
  static int interrupted(void* opaque);
  void scan();
  bool decodeStream(AVFormatContext* context, int stream_index);
  void finish(bool complete, int64_t cpu_us);

  const std::string url_;
  const std::string trust_file_;
  std::atomic<bool> stop_{false};

  mutable std::mutex lock_;  // guards meter_ and figures_
  std::condition_variable progress_;
  std::unique_ptr<NLoudnessMeter> meter_;
  Figures figures_;
};
