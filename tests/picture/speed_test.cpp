// Playback speed through the whole engine: at 2.0 a 2 s clip (made by the ffmpeg command, small
// so that drawing 50 pictures a second stays cheap under the sanitizers;
// a 1 kHz tone under a test picture) plays in about a second, its tone keeps its pitch, and
// every picture shown is shown when its time is heard.
#include <SLES/NSLDevice.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FfmpegCli.h"
#include "NTime.h"
#include "PlayingEngine.h"
#include "TestMedia.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRateHz = 44100;
constexpr double kToneHz = 1000;
// Media time after which playback counts as settled (the first eight pictures).
constexpr double kSettledMs = 320;

// When each picture was presented, on the device clock.
class PresentObserver final : public NPlaybackObserver {
 public:
  struct Shown {
    double pts_ms;
    int64_t at_us;
  };
  void onPicturePresented(double pts_ms) override {
    std::lock_guard<std::mutex> g(mutex_);
    shown_.push_back({pts_ms, nsl_now_us()});
  }
  void onAudioEnqueued(double, int) override {}
  std::vector<Shown> shown() {
    std::lock_guard<std::mutex> g(mutex_);
    return shown_;
  }

 private:
  std::mutex mutex_;
  std::vector<Shown> shown_;
};

const std::string& twoSecondClip() {
  static const std::string path = [] {
    std::string p = tempMediaPath("speed_2s.mp4");
    EXPECT_TRUE(ffmpegRun("-f lavfi -i testsrc2=size=96x64:rate=25:duration=2 "
                          "-f lavfi -i sine=frequency=1000:sample_rate=44100:duration=2 "
                          "-c:v libx264 -preset veryfast -pix_fmt yuv420p -bf 0 -c:a aac -b:a 128k -ac 2 '" +
                          p + "'"));
    return p;
  }();
  return path;
}

std::vector<int16_t> readWav(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
  constexpr size_t kWavHeaderBytes = 44;
  std::vector<int16_t> samples;
  if (bytes.size() < kWavHeaderBytes) return samples;
  samples.resize((bytes.size() - kWavHeaderBytes) / 2);
  memcpy(samples.data(), bytes.data() + kWavHeaderBytes, samples.size() * 2);
  return samples;
}

TEST(Speed, OutOfRangeSpeedsAreRefused) {
  NPlayer player;
  for (float speed : {0.0f, 0.49f, 2.01f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(player.setPlaybackSpeed(speed), -1) << speed;
    EXPECT_EQ(player.playbackSpeed(), 1.0f);
  }
  for (float speed : {0.5f, 1.25f, 2.0f}) {
    EXPECT_EQ(player.setPlaybackSpeed(speed), 0) << speed;
    EXPECT_EQ(player.playbackSpeed(), speed);
  }
}

TEST(Speed, AtTwiceTheSpeedAClipPlaysInHalfItsTimeWithItsPitchAndPicturesInStep) {
  constexpr float kSpeed = 2.0f;
  const std::string wav = tempMediaPath("speed_capture.wav");
  PresentObserver pictures; // outlives the engine that reports to it
  PlayingEngine e;
  e.player.setObserver(&pictures);
  ASSERT_EQ(e.player.setPlaybackSpeed(kSpeed), 0);
  ASSERT_TRUE(e.prepare(twoSecondClip()));
  nsl_timeline_clear();
  ASSERT_TRUE(nsl_capture_start(wav.c_str()));
  const auto t0 = Clock::now();
  ASSERT_EQ(e.player.start(), NPLAYER_STATE_PREPARED);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED, std::chrono::seconds(15)));
  const double wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
  const std::vector<NSLPlaySegment> segments = nsl_timeline();
  e.player.stop();
  ASSERT_GT(nsl_capture_stop(), 0);
  std::printf("2 s clip at %.1fx: %.2f s wall\n", kSpeed, wall_s);
  // About a second; generous for a loaded machine, and still short of the 2 s the clip
  // takes at its own speed.
  EXPECT_GT(wall_s, 0.7);
  EXPECT_LT(wall_s, 1.9);

  // The sound: about a second of it, and the tone still at 1 kHz (2000 zero crossings a
  // second), not at 2 kHz as a faster rate would make it.
  const std::vector<int16_t> played = readWav(wav);
  const double seconds = played.size() / 2.0 / kRateHz;
  EXPECT_NEAR(seconds, 2.0 / kSpeed, 0.15);
  int crossings = 0;
  const size_t skip = kRateHz / 10 * 2;  // the filter's first window
  for (size_t i = skip + 2; i + skip < played.size(); i += 2) crossings += (played[i - 2] < 0) != (played[i] < 0);
  const double measured_s = (played.size() - 2 * skip) / 2.0 / kRateHz;
  const double tone_hz = crossings / measured_s / 2;
  std::printf("captured tone %.1f Hz (source %.0f Hz)\n", tone_hz, kToneHz);
  EXPECT_NEAR(tone_hz, kToneHz, kToneHz * 0.03);

  // The pictures: each shown when the sound heard has reached its time. What is heard at a
  // moment is the frames the device has played by then, each worth kSpeed of media time.
  ASSERT_FALSE(segments.empty());
  const std::vector<PresentObserver::Shown> shown = pictures.shown();
  EXPECT_GE(shown.size(), 40u);  // of 50; a loaded machine may drop a few, on time
  std::vector<double> offsets;
  for (const auto& s : shown) {
    // The start's hand-over (a slow first draw lets the sound run ahead for a moment) is
    // not the speed's matter: measured once playing.
    if (s.at_us < segments.front().begin_us || s.pts_ms < kSettledMs) continue;
    // The filter is led in with half its window of silence, so that its output stands at
    // the media's start from its first frame (AudioTempo checks that on clicks through it).
    const double heard_ms = static_cast<double>(nsl_frames_played_at(s.at_us)) * kSpeed * kMsPerSecond / kRateHz;
    offsets.push_back(s.pts_ms - heard_ms);
  }
  ASSERT_GE(offsets.size(), 25u);
  std::sort(offsets.begin(), offsets.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
  const double median = std::abs(offsets[offsets.size() / 2]);
  const double p95 = std::abs(offsets[offsets.size() * 95 / 100]);
  std::printf("A/V at %.1fx: median |offset| %.1f ms, p95 %.1f ms (media time)\n", kSpeed, median, p95);
  // Media time: at 2.0 these are half as long on the wall. A loaded machine shows a few
  // pictures late. A clock that took device time for media time between its anchors puts
  // the typical picture some 30 ms off (a fraction of a device block each time).
  EXPECT_LT(median, 20.0);
  EXPECT_LT(p95, 200.0);
}

// A change of speed while playing: the filter gives out what it holds at the old speed and
// the rest plays at the new one, without a hole in the sound and with the pitch kept.
// FFmpeg's filter library is mapped into this process.
bool filterLibraryMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libavfilter") != std::string::npos) return true;
  return false;
}

// A speed asked for ahead of the prepare (or between it and the start) has the filter
// library loaded off the caller's thread, before the first sound needs it: loaded there,
// the sound began 50 to 200 ms late and the first pictures waited for it.
TEST(Speed, ASpeedAskedForLoadsTheFilterLibraryBeforeThePrepare) {
  NPlayer player;
  ASSERT_EQ(player.setPlaybackSpeed(1.0f), 0);
  EXPECT_FALSE(filterLibraryMapped()) << "loaded for the normal speed";
  ASSERT_EQ(player.setPlaybackSpeed(2.0f), 0);
  const auto deadline = Clock::now() + std::chrono::seconds(10);  // the load takes 50 ms here
  while (!filterLibraryMapped() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(filterLibraryMapped());
}

// Also: the tempo filter's library (and the 14 MB of libraries it pulls in) is loaded only
// once a speed other than 1 is played.
TEST(Speed, AChangeDuringPlaybackTakesEffectWithoutAHoleOrAPitchChange) {
  const std::string wav = tempMediaPath("speed_change.wav");
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(testMedia("audio.m4a")));  // 3 s of a 1 kHz tone
  ASSERT_TRUE(nsl_capture_start(wav.c_str()));
  const auto t0 = Clock::now();
  ASSERT_EQ(e.player.start(), NPLAYER_STATE_PREPARED);
  ASSERT_TRUE(e.waitForPosition(1000));
  EXPECT_FALSE(filterLibraryMapped()) << "loaded while playing at the normal speed";
  ASSERT_EQ(e.player.setPlaybackSpeed(2.0f), 0);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED, std::chrono::seconds(15)));
  EXPECT_TRUE(filterLibraryMapped());
  const double wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
  e.player.stop();
  ASSERT_GT(nsl_capture_stop(), 0);
  // About 1 s at 1.0 and the other 2 s of the clip in 1 s: well short of 3 s.
  EXPECT_GT(wall_s, 1.5);
  EXPECT_LT(wall_s, 2.7);
  const std::vector<int16_t> played = readWav(wav);
  EXPECT_NEAR(played.size() / 2.0 / kRateHz, 2.0, 0.25);
  int crossings = 0;
  int quiet_run = 0;
  int longest_quiet = 0;
  constexpr int kQuiet = 200;  // well below the tone's amplitude
  const size_t tail = kRateHz / 20 * 2;  // the last 50 ms: the filter's last window fades out
  for (size_t i = 2; i < played.size(); i += 2) {
    crossings += (played[i - 2] < 0) != (played[i] < 0);
    if (i + tail >= played.size()) continue;
    quiet_run = std::abs(played[i]) < kQuiet ? quiet_run + 1 : 0;
    longest_quiet = std::max(longest_quiet, quiet_run);
  }
  EXPECT_NEAR(crossings / (played.size() / 2.0 / kRateHz) / 2, kToneHz, kToneHz * 0.03);
  // A tone is quiet for a few samples around each crossing; a hole is milliseconds long.
  EXPECT_LT(longest_quiet, kRateHz / 1000 * 2);
}

}  // namespace
