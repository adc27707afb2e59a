// NAudioTempo: plays sound faster or slower with its pitch kept, through FFmpeg's own tempo
// filter (libavfilter's atempo, the library loaded at the first open, NFilterLibrary): interleaved signed 16-bit PCM in, the same format out,
// `tempo` times as fast. It keeps the media time of what it gives out: the first piece in
// sets where the stream begins, and each output sample stands for `tempo` input samples,
// the filter's overlap (half its window) on.
//
// Threads: the audio decoder thread only (it owns the one instance of its engine).
#pragma once

#include <cstdint>
#include <functional>

class NFilterLibrary;
struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

class NAudioTempo {
 public:
  // The speeds the filter is asked for; outside them playback is refused (atempo itself
  // chains beyond, but the sound is no longer worth hearing).
  static constexpr float kMinTempo = 0.5f;
  static constexpr float kMaxTempo = 2.0f;

  // Gets one piece of the filter's output: bytes, their size, the media time (ms) of their
  // first sample. Returns 0, or -1 to stop (the PCM pool was aborted).
  using Emit = std::function<int(const uint8_t* data, int bytes, double pts_ms)>;

  // How far into the input (ms of media) the output stands beyond its samples times the
  // tempo, at `rate`: half the filter's window. Pure.
  static double leadMs(int rate);

  NAudioTempo() = default;
  ~NAudioTempo();
  NAudioTempo(const NAudioTempo&) = delete;
  NAudioTempo& operator=(const NAudioTempo&) = delete;

  // Builds the filter for `channels` channels at `rate` Hz; the stream starts at media time
  // first_pts_ms. With lead_in (the sound starts here, nothing before it is heard) the
  // filter is first given half its window of silence, so that its first output stands at
  // first_pts_ms: without it the first half window of media is never heard, and the first
  // pictures, which follow the heard time, come late by as much. A change of speed in the
  // middle of the sound goes without: the old filter's tail covers that half window.
  // False (and closed) when FFmpeg refuses.
  bool open(int rate, int channels, float tempo, double first_pts_ms, bool lead_in);
  // Frees the filter and whatever it still holds (a flush, or a change of speed after drain()).
  void close();
  bool isOpen() const { return graph_ != nullptr; }
  float tempo() const { return tempo_; }

  // Feeds one piece in and emits what comes out. -1 when an emit asked to stop.
  int push(const uint8_t* data, int bytes, const Emit& emit);
  // The end of the stream: emits everything the filter still holds, then closes.
  int drain(const Emit& emit);

 private:
  int pull(const Emit& emit);
  bool feed(const uint8_t* data, int samples);

  const NFilterLibrary* filters_ = nullptr;  // set by the first open that found the library
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  AVFrame* out_ = nullptr;
  float tempo_ = 1.0f;
  int rate_ = 0;
  int channels_ = 0;
  double first_pts_ms_ = 0;
  double lead_ms_ = 0;  // how far into the input the output stands beyond samples x tempo
  int64_t samples_in_ = 0;   // per channel
  int64_t samples_out_ = 0;  // per channel
};
