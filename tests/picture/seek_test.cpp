// Seeks resume at their target: on a frame-numbered clip made by the ffmpeg command (frame
// N carries N in its pixels), the pictures shown after a seek start at the first frame at
// or after the target (or at the nearer key frame after it, where the position goes too),
// and none of them comes from before the seek.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PlayingEngine.h"
#include "TestMedia.h"

namespace {

// numbered.mp4: 25 fps, frame N's left half has luma 40 + 4 * (N mod 50) and its right half
// 40 + 40 * floor(N / 50); key frames every 50 frames (2 s).
constexpr double kFrameMs = 40;

struct Shown {
  double pts;
  int frame;  // the number the picture carries
};

class NumberReader final : public NPlaybackObserver {
 public:
  void onPicturePlanes(const uint8_t* const planes[3], const int*, int width, int) override {
    const uint8_t* luma = planes[0];
    const int low = (luma[0] - 40 + 2) / 4;
    const int high = (luma[width - 1] - 40 + 20) / 40;
    frame_ = high * 50 + low;
  }
  void onPicturePresented(double pts_ms) override {
    std::lock_guard<std::mutex> g(mutex_);
    shown_.push_back({pts_ms, frame_});
  }
  void onAudioEnqueued(double, int) override {}
  std::vector<Shown> shown() {
    std::lock_guard<std::mutex> g(mutex_);
    return shown_;
  }

 private:
  int frame_ = -1;  // renderer thread only
  std::mutex mutex_;
  std::vector<Shown> shown_;
};

template <class Done>
bool waitUntil(Done done, std::chrono::seconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(SeekToTarget, PicturesAfterASeekStartAtTheTargetAndNoneIsStale) {
  PlayingEngine e(false);
  NumberReader reader;
  e.player.setObserver(&reader);
  ASSERT_TRUE(e.prepare(testMedia("numbered.mp4")));
  ASSERT_EQ(e.player.start(), NPLAYER_STATE_PREPARED);
  ASSERT_TRUE(e.waitForPosition(200));

  struct Case { int target_ms; int first_frame; int position_ms; };
  const Case cases[] = {
      // Keys 2000 and 4000 are read ahead; 4000 is nearer: playback starts there.
      {3100, 100, 4000},
      // Before every key read ahead: from the key at 0, shown from 1000 on.
      {1000, 25, 1000},
      // Between the keys 6000 and 8000, nearer 6000: the first frame at or after the target.
      {6990, 175, 6990},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target_ms);
    int buffered = 0;
    ASSERT_TRUE(waitUntil([&] { return e.player.getBufferredPosition(&buffered), buffered >= 9000; }));
    // Seek from a pause: what the renderer holds then is from before the seek.
    e.player.pause();
    const int seeks = e.events->count(NPLAYER_EVENT_SEEK_COMPLETE);
    e.player.seekTo(c.target_ms);
    ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_SEEK_COMPLETE, std::chrono::seconds(10), seeks + 1));
    EXPECT_EQ(e.position(), c.position_ms);
    size_t before = reader.shown().size();
    e.player.start();
    ASSERT_TRUE(waitUntil([&] { return reader.shown().size() >= before + 10; }));

    std::vector<Shown> shown = reader.shown();
    EXPECT_EQ(shown[before].frame, c.first_frame);
    for (size_t i = before; i < shown.size(); ++i) {
      EXPECT_DOUBLE_EQ(shown[i].pts, shown[i].frame * kFrameMs) << i;  // the picture is its time's
      EXPECT_GE(shown[i].frame, c.first_frame) << i;
      if (i > before) {
        EXPECT_GT(shown[i].frame, shown[i - 1].frame) << i;
      }
    }
    // The position moves on from where playback resumed.
    ASSERT_TRUE(e.waitForPosition(c.position_ms + 200));
    EXPECT_LT(e.position(), c.position_ms + 2000);
  }
  e.player.stop();
}

// The first frame of `clip` as FFmpeg's own decoder and scaler give it: RGB at w x h.
std::vector<uint8_t> referenceFirstFrame(const std::string& clip, int w, int h) {
  std::string command = "ffmpeg -nostdin -v error -i '" + clip + "' -frames:v 1 -vf scale=" + std::to_string(w) + ":" +
                        std::to_string(h) + " -f rawvideo -pix_fmt rgb24 -";
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  size_t got = fread(rgb.data(), 1, rgb.size(), pipe);
  pclose(pipe);
  if (got != rgb.size()) return {};
  return rgb;
}

TEST(FirstPicture, TheFirstPictureDrawnIsTheFirstDecodedOne) {
  const int w = PlayingEngine::kSurfaceWidth, h = PlayingEngine::kSurfaceHeight;
  std::vector<uint8_t> reference = referenceFirstFrame(testMedia("numbered.mp4"), w, h);
  ASSERT_FALSE(reference.empty());

  PlayingEngine e;
  NumberReader reader;
  e.player.setObserver(&reader);
  std::mutex mutex;
  std::vector<uint8_t> drawn;
  e.egl->readNextFrame([&](const uint8_t* rgba, int fw, int fh) {
    std::lock_guard<std::mutex> g(mutex);
    if (fw == w && fh == h) drawn.assign(rgba, rgba + static_cast<size_t>(fw) * fh * 4);
  });
  ASSERT_TRUE(e.prepare(testMedia("numbered.mp4")));
  e.player.start();
  ASSERT_TRUE(waitUntil([&] { return !reader.shown().empty(); }));
  e.player.stop();

  EXPECT_EQ(reader.shown().front().frame, 0);
  std::lock_guard<std::mutex> g(mutex);
  ASSERT_EQ(drawn.size(), static_cast<size_t>(w) * h * 4);
  // A point inside each half, in the drawn frame and in FFmpeg's.
  for (int x : {w / 4, 3 * w / 4}) {
    const int y = h / 2;
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(drawn[(static_cast<size_t>(y) * w + x) * 4 + c], reference[(static_cast<size_t>(y) * w + x) * 3 + c], 8)
          << "x " << x << " channel " << c;
  }
}

}  // namespace
