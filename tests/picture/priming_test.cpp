// Priming: a prepared engine primed while paused has its first picture and first sound
// ready in its queues without showing or playing anything; its start then shows the clip's
// first picture at once and plays its first sound. Clips made by the ffmpeg command: one
// red picture, then blue ones, beside a steady tone, so that the colour read back from the
// surface tells the first picture from any later one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "FfmpegCli.h"
#include "PlayingEngine.h"
#include "TestMedia.h"

namespace {

using Clock = std::chrono::steady_clock;

// Nothing of a primed engine may reach the surface or the device in this long.
constexpr auto kPrimedQuiet = std::chrono::milliseconds(300);
// The first picture of a primed start needs no decoding, only the surface's set-up (shader
// compilation on a software GL) and the first sound's hand-over to the device: 70-210 ms
// here. Generous for a loaded machine under a sanitizer; the figure is left to benchmarks.
constexpr auto kPrimedFirstPicture = std::chrono::milliseconds(1000);
// A colour channel read back from the surface is within this of the clip's (YUV round trip).
constexpr int kColourSlack = 40;

std::string redThenBlueClip() {
  const std::string path = tempMediaPath("red_then_blue.mp4");
  EXPECT_TRUE(ffmpegRun(
      "-f lavfi -i color=c=red:s=160x120:r=25:d=0.04 -f lavfi -i color=c=blue:s=160x120:r=25:d=1.96 "
      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
      "-filter_complex '[0:v][1:v]concat=n=2:v=1:a=0[v]' -map '[v]' -map 2:a "
      "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 -c:a aac -ac 2 '" + path + "'"));
  return path;
}

class TimedObserver final : public NPlaybackObserver {
 public:
  void onPicturePresented(double pts_ms) override {
    std::lock_guard<std::mutex> g(mutex_);
    if (pictures_++ == 0) {
      first_picture_pts_ = pts_ms;
      first_picture_at_ = Clock::now();
    }
  }
  void onAudioEnqueued(double pts_ms, int) override {
    std::lock_guard<std::mutex> g(mutex_);
    if (sounds_++ == 0) first_sound_pts_ = pts_ms;
  }
  int pictures() {
    std::lock_guard<std::mutex> g(mutex_);
    return pictures_;
  }
  int sounds() {
    std::lock_guard<std::mutex> g(mutex_);
    return sounds_;
  }
  std::mutex mutex_;
  int pictures_ = 0;
  int sounds_ = 0;
  double first_picture_pts_ = -1;
  double first_sound_pts_ = -1;
  Clock::time_point first_picture_at_{};
};

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

TEST(Priming, FirstPictureAndSoundWaitQueuedUntilStartThenGoOutAtOnce) {
  const std::string clip = redThenBlueClip();
  PlayingEngine e;
  TimedObserver observer;
  e.player.setObserver(&observer);
  std::mutex mutex;
  uint8_t centre[3] = {0, 0, 0};
  e.egl->readNextFrame([&](const uint8_t* rgba, int w, int h) {
    std::lock_guard<std::mutex> g(mutex);
    const uint8_t* px = rgba + (static_cast<size_t>(h / 2) * w + w / 2) * 4;
    for (int c = 0; c < 3; ++c) centre[c] = px[c];
  });
  ASSERT_TRUE(e.prepare(clip));

  ASSERT_EQ(e.player.prime(), 0);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_PRIMED));
  EXPECT_TRUE(e.player.primed());
  // Pictures out of their pool: the first in the renderer's hand, any others queued.
  EXPECT_LT(e.player.picture_pool_->length(), e.player.picture_pool_->nodeCount());
  EXPECT_GT(e.player.pcm_queue_->length(), 0);
  std::this_thread::sleep_for(kPrimedQuiet);
  EXPECT_EQ(observer.pictures(), 0);
  EXPECT_EQ(e.egl->presentedFrames(), 0) << "a primed engine keeps off the surface";
  EXPECT_EQ(observer.sounds(), 0) << "a primed engine plays nothing";
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_STARTED), 0);
  EXPECT_EQ(e.player.prime(), -1) << "only a prepared engine primes";

  const auto started = Clock::now();
  EXPECT_EQ(e.player.start(), NPLAYER_STATE_PREPARED);
  ASSERT_TRUE(waitUntil([&] { return observer.pictures() > 0 && observer.sounds() > 0; }));
  const auto first_after = observer.first_picture_at_ - started;
  RecordProperty("first_picture_after_start_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(first_after).count()));
  EXPECT_LT(first_after, kPrimedFirstPicture)
      << std::chrono::duration_cast<std::chrono::milliseconds>(first_after).count() << " ms";
  EXPECT_EQ(observer.first_picture_pts_, 0);
  EXPECT_NEAR(observer.first_sound_pts_, 0, 30);
  {
    std::lock_guard<std::mutex> g(mutex);
    EXPECT_GT(centre[0], 255 - kColourSlack) << "the first picture shown is the red one";
    EXPECT_LT(centre[2], kColourSlack);
  }
  // The app hears a primed start as any start: 1030, then 1017, once each.
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_STARTED));
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_VIDEO_SIZE), 1);
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_PRIMED), 1);
  // And it plays on to its end.
  EXPECT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED));
}

TEST(Priming, SoundThatNeverDecodesLeavesTheEnginePrimedWithItsPicture) {
  // FFmpeg's own decode of this clip's sound gives no samples; its picture is sound.
  PlayingEngine e;
  ASSERT_TRUE(e.prepare(testMedia("noised_audio.mp4")));
  ASSERT_EQ(e.player.prime(), 0);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_PRIMED));
  EXPECT_EQ(e.egl->presentedFrames(), 0);
  e.player.start();
  ASSERT_TRUE(waitUntil([&] { return e.egl->presentedFrames() > 0; }));
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_RUN_FAILED), 0);
}

TEST(Priming, StoppedWhilePrimedEndsCleanly) {
  PlayingEngine e;
  ASSERT_TRUE(e.prepare(redThenBlueClip()));
  ASSERT_EQ(e.player.prime(), 0);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_PRIMED));
  e.player.stop();
  EXPECT_EQ(e.egl->presentedFrames(), 0);
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_STARTED), 0);
}

}  // namespace
