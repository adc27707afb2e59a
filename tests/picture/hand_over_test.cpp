// Two engines on one drawing surface, as the playlist player switches items: the finished
// engine's renderer gives the shared context up and the next one, primed ahead, takes it
// over. Read back from the surface, every presented frame is one of the items' own colours:
// the finished item's last picture stays until the next one's first replaces it, with no
// cleared or black frame between. Clips made by the ffmpeg command, one colour each.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FfmpegCli.h"
#include "NHeadlessEGL.h"
#include "NPlayer.h"
#include "RecordingListener.h"

namespace {

using Clock = std::chrono::steady_clock;

// A colour channel read back from the surface is within this of the clip's.
constexpr int kColourSlack = 40;
constexpr int kFrameRate = 25;

std::string oneColourClip(const std::string& colour) {
  const std::string path = tempMediaPath(colour + "_1s.mp4");
  EXPECT_TRUE(ffmpegRun("-f lavfi -i color=c=" + colour + ":s=160x120:r=" + std::to_string(kFrameRate) +
                        ":d=1 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 "
                        "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 -c:a aac -ac 2 '" + path + "'"));
  return path;
}

enum Seen { kRed, kBlue, kOther };

Seen seen(const uint8_t* px) {
  auto high = [](int v) { return v > 255 - kColourSlack; };
  auto low = [](int v) { return v < kColourSlack; };
  if (high(px[0]) && low(px[1]) && low(px[2])) return kRed;
  if (low(px[0]) && low(px[1]) && high(px[2])) return kBlue;
  return kOther;
}

struct Engine {
  NPlayer player;
  RecordingListener* events = new RecordingListener;  // owned by the player
  Engine(IEGL* egl, const std::string& clip) {
    player.setListener(events, nullptr);
    player.setEGL(egl);
    ok = player.setDataSource(clip.c_str()) == 0 && player.prepare() == 0;
  }
  ~Engine() { player.release(); }
  bool ok = false;
};

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(HandOver, TheNextEngineTakesTheSurfaceOverWithNoBlackFrameBetween) {
  NHeadlessEGL egl(320, 240);
  std::mutex mutex;
  std::vector<Seen> frames;
  egl.setFrameReader([&](const uint8_t* rgba, int w, int h) {
    std::lock_guard<std::mutex> g(mutex);
    frames.push_back(seen(rgba + (static_cast<size_t>(h / 2) * w + w / 2) * 4));
  });
  auto first = std::make_unique<Engine>(&egl, oneColourClip("red"));
  Engine next(&egl, oneColourClip("blue"));
  ASSERT_TRUE(first->ok && next.ok);

  first->player.start();
  ASSERT_EQ(next.player.prime(), 0);
  ASSERT_TRUE(next.events->waitFor(NPLAYER_EVENT_PRIMED));
  ASSERT_TRUE(first->events->waitFor(NPLAYER_EVENT_COMPLETED));
  ASSERT_TRUE(waitUntil([&] { return !first->player.outputsBusy(); }));

  // The switch: the next starts and waits for the surface; the finished one is released
  // after, and its renderer gives the context up as it stops.
  next.player.start();
  first.reset();
  ASSERT_TRUE(next.events->waitFor(NPLAYER_EVENT_COMPLETED));
  next.player.stop();

  std::lock_guard<std::mutex> g(mutex);
  ASSERT_FALSE(frames.empty());
  size_t reds = 0;
  while (reds < frames.size() && frames[reds] == kRed) ++reds;
  size_t blues = 0;
  while (reds + blues < frames.size() && frames[reds + blues] == kBlue) ++blues;
  EXPECT_EQ(reds + blues, frames.size()) << "frame " << reds + blues << " of " << frames.size()
                                         << " is neither the finished item's red nor the next one's blue";
  // Every picture of each second-long item was shown (a few may be presented twice).
  EXPECT_GE(reds, static_cast<size_t>(kFrameRate - 2));
  EXPECT_GE(blues, static_cast<size_t>(kFrameRate - 2));
}

}  // namespace
