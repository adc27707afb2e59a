// Looping through the whole engine: a 1 s clip whose pictures carry their frame number
// (made by the ffmpeg command) plays its pictures again and again in order, with no
// completion while it loops and the loop point as smooth as any other step; turning
// looping off lets it end with one completion.
#include <SLES/NSLDevice.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "FfmpegCli.h"
#include "NTime.h"
#include "PlayingEngine.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFramesPerPass = 25;  // 1 s at 25 fps
// Frame N's picture has luma 40 + 6 N throughout; a lossless encode keeps it exact.
constexpr int kLumaBase = 40;
constexpr int kLumaStep = 6;
constexpr int kFrameIntervalMs = 40;

// Records which frame each presented picture was, and when it was presented.
class FrameObserver final : public NPlaybackObserver {
 public:
  struct Shown {
    int frame;
    int64_t at_us;
  };
  void onPicturePlanes(const uint8_t* const planes[3], const int strides[3], int width, int height) override {
    const int luma = planes[0][(height / 2) * strides[0] + width / 2];
    std::lock_guard<std::mutex> g(mutex_);
    pending_ = static_cast<int>(std::lround(static_cast<double>(luma - kLumaBase) / kLumaStep));
  }
  void onPicturePresented(double) override {
    std::lock_guard<std::mutex> g(mutex_);
    shown_.push_back({pending_, nsl_now_us()});
  }
  void onAudioEnqueued(double, int) override {}
  std::vector<Shown> shown() {
    std::lock_guard<std::mutex> g(mutex_);
    return shown_;
  }

 private:
  std::mutex mutex_;
  int pending_ = -1;
  std::vector<Shown> shown_;
};

// The pictures split into passes: a new pass begins where the frame number goes back.
std::vector<std::vector<FrameObserver::Shown>> passesOf(const std::vector<FrameObserver::Shown>& shown) {
  std::vector<std::vector<FrameObserver::Shown>> passes;
  for (const auto& s : shown) {
    if (passes.empty() || s.frame < passes.back().back().frame) passes.emplace_back();
    passes.back().push_back(s);
  }
  return passes;
}

const std::string& loopClip() {
  static const std::string path = [] {
    std::string p = tempMediaPath("loop_1s.mp4");
    EXPECT_TRUE(ffmpegRun(
        "-f lavfi -i \"nullsrc=size=64x48:rate=25:duration=1,geq=lum='40+6*N':cb=128:cr=128,format=yuv420p\" "
        "-f lavfi -i \"sine=frequency=1000:sample_rate=44100:duration=1\" "
        "-c:v libx264 -preset veryfast -qp 0 -pix_fmt yuv420p -c:a aac -b:a 96k -ac 2 '" + p + "'"));
    return p;
  }();
  return path;
}

TEST(Loop, ALoopedClipShowsItsPicturesAgainInOrderAndCompletesOnceWhenLoopingEnds) {
  FrameObserver frames; // outlives the engine that reports to it
  PlayingEngine e;
  e.player.setObserver(&frames);
  e.player.setLooping(true);
  ASSERT_TRUE(e.player.isLooping());
  ASSERT_TRUE(e.prepare(loopClip()));
  nsl_timeline_clear();
  ASSERT_EQ(e.player.start(), NPLAYER_STATE_PREPARED);

  // Three whole passes and the start of a fourth, with the position always inside the clip.
  int duration = 0;
  e.player.getDuration(&duration);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  int highest_position = 0;
  while (passesOf(frames.shown()).size() < 4 && Clock::now() < deadline) {
    highest_position = std::max(highest_position, e.position());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(passesOf(frames.shown()).size(), 4u) << "the clip did not loop";
  EXPECT_LE(highest_position, duration);
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_COMPLETED), 0);

  e.player.setLooping(false);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED, std::chrono::seconds(10)));
  e.drain();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_COMPLETED), 1);

  const auto passes = passesOf(frames.shown());
  // At most the pass under way and the next one, already read, play after looping ends.
  EXPECT_LE(passes.size(), 6u);
  int64_t worst_gap_us = 0;
  for (size_t i = 0; i < passes.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& pass = passes[i];
    EXPECT_EQ(pass.front().frame, 0);
    // Every pass but the last shows the whole clip, in order; a loaded machine may drop a
    // few pictures, never show one twice or out of order.
    for (size_t k = 1; k < pass.size(); ++k) EXPECT_GT(pass[k].frame, pass[k - 1].frame);
    EXPECT_EQ(pass.back().frame, kFramesPerPass - 1);
    EXPECT_GE(pass.size(), static_cast<size_t>(kFramesPerPass - 5));
    if (i > 0) worst_gap_us = std::max(worst_gap_us, pass.front().at_us - passes[i - 1].back().at_us);
  }
  // The step from a pass's last picture to the next pass's first is a frame interval, as
  // any other; generous for a loaded machine, far below a restart (a prepare and a fill).
  std::printf("loop point: worst step between passes %.1f ms (frame interval %d ms)\n",
              static_cast<double>(worst_gap_us) / 1000.0, kFrameIntervalMs);
  RecordProperty("loop_gap_us", static_cast<int>(worst_gap_us));
  EXPECT_LT(worst_gap_us, 4 * kFrameIntervalMs * kUsPerMs);

  // The sound runs on across the loop points: no stretch of the device's timeline starts
  // later than the previous one ended, until the end.
  const std::vector<NSLPlaySegment> segments = nsl_timeline();
  int64_t worst_silence_us = 0;
  for (size_t i = 1; i < segments.size(); ++i) {
    const NSLPlaySegment& prev = segments[i - 1];
    const int64_t prev_end = prev.begin_us + prev.frames * kUsPerSecond / prev.rate;
    worst_silence_us = std::max(worst_silence_us, segments[i].begin_us - prev_end);
  }
  std::printf("loop point: worst silence between device buffers %.1f ms\n", static_cast<double>(worst_silence_us) / 1000.0);
  RecordProperty("loop_silence_us", static_cast<int>(worst_silence_us));
  EXPECT_LT(worst_silence_us, 2 * kFrameIntervalMs * kUsPerMs);
}

// A seek while looping starts the timeline over: the position is the target, and the clip
// plays on, looping, from there.
TEST(Loop, ASeekWhileLoopingLandsInTheClipAndLoopsOn) {
  FrameObserver frames; // outlives the engine that reports to it
  PlayingEngine e;
  e.player.setObserver(&frames);
  e.player.setLooping(true);
  ASSERT_TRUE(e.prepare(loopClip()));
  ASSERT_EQ(e.player.start(), NPLAYER_STATE_PREPARED);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (passesOf(frames.shown()).size() < 3 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(passesOf(frames.shown()).size(), 3u);
  e.player.seekTo(500);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_SEEK_COMPLETE));
  const size_t passes_at_seek = passesOf(frames.shown()).size();
  while (passesOf(frames.shown()).size() < passes_at_seek + 2 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(passesOf(frames.shown()).size(), passes_at_seek + 2) << "looping stopped after the seek";
  int position = e.position();
  EXPECT_GE(position, 0);
  EXPECT_LE(position, 1100);
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_COMPLETED), 0);
}

TEST(Loop, PositionOnThePassesTimeline) {
  struct Row {
    int64_t time, start, span, position;
  };
  const Row rows[] = {
      {500, 0, 0, 500},        // not looped yet
      {999, 0, 1000, 999},     // first pass
      {1000, 0, 1000, 0},      // second pass begins
      {3250, 0, 1000, 250},    // fourth pass
      {1039, 40, 1000, 1039},  // a start above 0: still the first pass
      {1040, 40, 1000, 40},
      {2100, 40, 1000, 100},
  };
  for (const Row& r : rows)
    EXPECT_EQ(NLooping::position(r.time, r.start, r.span), r.position) << r.time;
}

}  // namespace
