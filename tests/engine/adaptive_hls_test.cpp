// Adaptive HLS through the engine, over the loopback server: which segments a master
// playlist of several renditions makes the engine fetch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "HlsRenditions.h"
#include "HttpServer.h"
#include "PlayingEngine.h"

namespace {

constexpr int kSeconds = 20;
constexpr int kSlots = kSeconds / kRenditionSegmentSeconds;

const RenditionSpec kHigh{"hi", 640, 360, 1200, "red", {255, 0, 0}};
const RenditionSpec kMid{"mid", 320, 180, 400, "lime", {0, 255, 0}};
const RenditionSpec kLow{"lo", 160, 90, 120, "blue", {0, 0, 255}};


// Plays `url` until the read-ahead has asked for every segment of `chosen` (the engine
// reads ahead as fast as the loopback delivers), then stops.
void readWhole(const HttpServer& server, const std::string& url, const std::string& chosen, int max_kbps) {
  PlayingEngine e(false);
  e.player.setMaxVideoBitrate(max_kbps);
  ASSERT_TRUE(e.prepare(url));
  std::thread starter([&] { e.player.start(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && segmentRequests(server)[chosen] < kSlots)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  e.player.stop();
  starter.join();
}

class AdaptiveHls : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(tempMediaPath("renditions"));
    ASSERT_TRUE(makeHlsRenditions(*dir_, {kHigh, kMid, kLow}, kSeconds));
    std::ofstream(*dir_ + "/single.m3u8") << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=500000\nmid.m3u8\n";
  }
  static void TearDownTestSuite() {
    std::system(("rm -rf '" + *dir_ + "'").c_str());
    delete dir_;
  }
  static std::string* dir_;
};
std::string* AdaptiveHls::dir_ = nullptr;

// Every rendition's segments were fetched at once, while one was shown. Now only the
// chosen one's are; of the others only the first segment's start, which FFmpeg's HLS
// demuxer reads from every variant while it opens the master. A master of one variant
// fetches it whole, once.
TEST_F(AdaptiveHls, FetchesOnlyTheChosenRendition) {
  struct Case {
    const char* master;
    int max_kbps;
    const char* chosen;
    int others_at_most;
  };
  const Case cases[] = {
      {"master.m3u8", 0, "hi", 1},
      {"master.m3u8", 800, "mid", 1},  // the cap: the best rendition under it
      {"master.m3u8", 50, "lo", 1},    // a cap below all: the lowest
      {"single.m3u8", 0, "mid", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.master) + " cap " + std::to_string(c.max_kbps));
    HttpServer server(*dir_);
    ASSERT_TRUE(server.running());
    readWhole(server, server.url(c.master), c.chosen, c.max_kbps);
    std::map<std::string, int> counts = segmentRequests(server);
    int total = 0;
    for (const auto& [name, n] : counts) {
      total += n;
      if (name == c.chosen)
        EXPECT_EQ(n, kSlots) << name;
      else
        EXPECT_LE(n, c.others_at_most) << name;
    }
    EXPECT_LE(total * 10, kSlots * 12) << "segments fetched against the slots";
  }
}

// A switch to a rendition of another size: the size report (1030) and the getters follow
// the pictures of the new one. The getters kept the size of the first rendition.
TEST_F(AdaptiveHls, SizeFollowsTheRenditionSwitchedTo) {
  HttpServer server(*dir_);
  ASSERT_TRUE(server.running());
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(server.url("master.m3u8")));
  EXPECT_EQ(e.player.videoWidth(), kHigh.width);
  EXPECT_EQ(e.player.videoHeight(), kHigh.height);
  e.player.setMaxVideoBitrate(kMid.kbps);  // below what the middle one declares: only the lowest fits
  std::thread starter([&] { e.player.start(); });
  const bool changed = e.events->waitFor(NPLAYER_EVENT_RENDITION_CHANGED, std::chrono::seconds(30));
  const bool resized = changed && e.events->waitFor(NPLAYER_EVENT_VIDEO_SIZE, std::chrono::seconds(5), 2);
  const int width = e.player.videoWidth(), height = e.player.videoHeight();
  e.player.stop();
  starter.join();
  ASSERT_TRUE(changed);
  ASSERT_TRUE(resized);
  std::vector<RecordedEvent> sizes;
  for (const RecordedEvent& ev : e.events->events())
    if (ev.what == NPLAYER_EVENT_VIDEO_SIZE) sizes.push_back(ev);
  EXPECT_EQ(sizes.back(), (RecordedEvent{NPLAYER_EVENT_VIDEO_SIZE, kLow.width, kLow.height}));
  EXPECT_EQ(width, kLow.width);
  EXPECT_EQ(height, kLow.height);
}

}  // namespace
