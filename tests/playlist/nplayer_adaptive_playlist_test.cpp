// Adaptive HLS through the playlist player: a main video and its ads given as HLS masters
// of several renditions, each fetched one rendition at a time, each item shown whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "CommandRun.h"
#include "HlsRenditions.h"
#include "HttpServer.h"
#include "RecordedRun.h"

namespace {

constexpr int kAdSeconds = 6;
constexpr int kMainSeconds = 8;

const std::vector<RenditionSpec> kAd = {
    {"hi", 320, 180, 300, "yellow", {255, 255, 0}},
    {"lo", 160, 90, 80, "magenta", {255, 0, 255}},
};
const std::vector<RenditionSpec> kMain = {
    {"hi", 640, 360, 500, "red", {255, 0, 0}},
    {"mid", 320, 180, 200, "lime", {0, 255, 0}},
    {"lo", 160, 90, 80, "blue", {0, 0, 255}},
};


// A pre-roll ad, the main video and a post-roll ad (the pre-roll's master again), each an
// HLS master: every picture of each is shown, and of each master only one rendition's
// segments are fetched, beyond the first segment of the others that FFmpeg reads while it
// opens a master (once per open: the ad's master is opened twice).
TEST(NplayerAdaptivePlaylist, MainVideoAndAdsGivenAsMastersFetchOneRenditionEach) {
  const std::string root = tempMediaPath("adaptive_playlist");
  std::system(("mkdir -p '" + root + "'").c_str());
  ASSERT_TRUE(makeHlsRenditions(root + "/ad", kAd, kAdSeconds));
  ASSERT_TRUE(makeHlsRenditions(root + "/main", kMain, kMainSeconds));
  HttpServer server(root);
  ASSERT_TRUE(server.running());
  const std::string list = writeTextFile("adaptive_list.txt", "#PLSEXTM3U\n#EXT-X-VERSION:2\n#EXT-X-TARGETDURATION:10\n"
                                                              "#EXTINF:" + std::to_string(kAdSeconds) + ",PRE_AD\n" +
                                                              server.url("ad/master.m3u8") + "\n#EXTINF:" +
                                                              std::to_string(kMainSeconds) + "\n" +
                                                              server.url("main/master.m3u8") + "\n");
  RecordedRun r = runNplayerRecorded("@" + list + " --post-ad " + server.url("ad/master.m3u8"), "adaptive_list");
  ASSERT_TRUE(r.logs_read) << r.run.output;
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  std::map<int, std::vector<avmarks::FrameLine>> items;
  for (const avmarks::FrameLine& l : r.frames) items[l.item].push_back(l);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].size(), static_cast<size_t>(kAdSeconds * kRenditionFps));
  EXPECT_EQ(items[1].size(), static_cast<size_t>(kMainSeconds * kRenditionFps));
  EXPECT_EQ(items[2].size(), static_cast<size_t>(kAdSeconds * kRenditionFps));
  const std::map<std::string, int> counts = segmentRequests(server);
  const int ad_slots = kAdSeconds / kRenditionSegmentSeconds, main_slots = kMainSeconds / kRenditionSegmentSeconds;
  int ad_whole = 0, main_whole = 0;
  for (const auto& [name, n] : counts) {
    const bool ad = name.compare(0, 3, "ad/") == 0;
    const int slots = ad ? ad_slots : main_slots;
    const int opens = ad ? 2 : 1;
    if (n >= slots) {
      (ad ? ad_whole : main_whole) += 1;
      EXPECT_LE(n, opens * slots) << name;
    } else {
      EXPECT_LE(n, opens) << name << ": only the opening's first segment";
    }
  }
  EXPECT_EQ(ad_whole, 1) << "one rendition of the ad";
  EXPECT_EQ(main_whole, 1) << "one rendition of the main video";
  std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
