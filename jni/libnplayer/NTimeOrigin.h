// NTimeOrigin: where the source's timeline begins, which is 0 of every time the app sees.
// Inside, the engine keeps media time: the streams' own timestamps in milliseconds, which
// for an MPEG-TS clip begin near 1.4 s and for a clip muxed with an offset at the offset.
// The app's positions, seek targets, pause marks and duration count from the source's
// start (FFmpeg's start_time, as ffplay and ExoPlayer take it); every conversion between
// the two goes through this piece.
//
// It also holds the duration counted from that start, for readers on any thread while a
// reset may free the format context.
//
// Threads: take() on the prepare thread (under the engine's lock_) before the engine is
// PREPARED, reset() in the engine's init(); any thread converts. No lock: both values are
// atomics, written before any pipeline thread runs and left alone until the next reset.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <cstdint>

class NTimeOrigin {
 public:
  // The origin and duration of `context`'s source, whose played streams are audio_stream
  // and video_stream (-1: none).
  void take(const AVFormatContext* context, int audio_stream, int video_stream);
  void reset();

  int64_t originMs() const { return origin_ms_.load(std::memory_order_relaxed); }
  // Whether take() has found the origin since the last reset: until then no app time can be
  // converted.
  bool known() const { return known_.load(std::memory_order_relaxed); }
  // From the streams' timeline to the app's, and back.
  int64_t toApp(int64_t media_ms) const { return media_ms - originMs(); }
  double toApp(double media_ms) const { return media_ms - static_cast<double>(originMs()); }
  int64_t toMedia(int64_t app_ms) const { return app_ms + originMs(); }
  // The source's duration from its start; 0 when unknown.
  int64_t durationMs() const { return duration_ms_.load(std::memory_order_relaxed); }

  // The origin (ms) for a format context's start_time (µs). A source whose times begin
  // below 0 keeps 0: FFmpeg gives those times only to pre-roll that is decoded and dropped
  // (an encoder's priming), which the app never sees. Pure.
  static int64_t originOf(int64_t start_time_us);
  // The duration from the origin, given the container's duration (ms, <= 0 unknown) and
  // where the played streams end on the media timeline (ms, -1 unknown). Most containers
  // count their duration from the start (MPEG-TS, Matroska); an MP4 that a muxer moved by
  // an offset states it from timestamp 0, and is told apart by lying nearer the streams'
  // end than their span. Pure.
  static int64_t durationFrom(int64_t container_ms, int64_t origin_ms, int64_t streams_end_ms);

 private:
  std::atomic<int64_t> origin_ms_{0};
  std::atomic<int64_t> duration_ms_{0};
  std::atomic<bool> known_{false};
};
