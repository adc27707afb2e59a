// Adaptive HLS over a link whose bandwidth drops and comes back (one budget for all the
// loopback server's connections, following a schedule), through the nplayer command: it
// goes down and back up, never skips or repeats a picture, leaves no hole in the sound, and
// fetches little beyond what it shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CommandRun.h"
#include "HlsRenditions.h"
#include "HttpServer.h"
#include "RecordedRun.h"

namespace {

constexpr int kSeconds = 30;
// 2.5 Mbit/s affords the best rendition (1.3 Mbit/s declared), 400 kbit/s only the lowest
// two, from 5 s to 11 s after the first request.
const char kSchedule[] = "0:2500000,5:400000,11:2500000";
// Bytes fetched against those of the segments shown: the other renditions' first bytes
// read while the master opens, and the start of a segment begun when a switch took over.
constexpr double kFetchedOverShown = 1.3;

const std::vector<RenditionSpec> kSpecs = {
    {"hi", 640, 360, 1200, "red", {255, 0, 0}},
    {"mid", 320, 180, 400, "lime", {0, 255, 0}},
    {"lo", 160, 90, 120, "blue", {0, 0, 255}},
};

TEST(NplayerAdaptiveHlsLink, GoesDownAndBackUpWithoutASeam) {
  const std::string dir = tempMediaPath("renditions_link");
  ASSERT_TRUE(makeHlsRenditions(dir, kSpecs, kSeconds));
  std::unique_ptr<HttpServer> server = HttpServer::withSchedule(dir, kSchedule);
  ASSERT_TRUE(server->running());
  RecordedRun r = runNplayerRecorded(server->url("master.m3u8"), "adaptive_link");
  ASSERT_TRUE(r.logs_read) << r.run.output;
  EXPECT_EQ(r.run.status, 0) << r.run.output;

  const RenditionsShown shown = renditionsShown(kSpecs, r.frames);
  expectEveryPictureOnceInOrder(shown, kSeconds);
  EXPECT_LT(longestSoundHoleAtChangesMs(r.heard, shown), kSpliceSoundHoleMs) << "no hole in the sound at a switch";
  int downs = 0, ups = 0;
  for (size_t i = 1; i < shown.by_slot.size(); ++i) {
    downs += shown.by_slot[i] > shown.by_slot[i - 1] ? 1 : 0;
    ups += shown.by_slot[i] < shown.by_slot[i - 1] ? 1 : 0;
  }
  EXPECT_GE(downs, 1) << "down with the link";
  EXPECT_GE(ups, 1) << "and back up";
  EXPECT_GT(shown.per_rendition[0], 0) << "the best one shown";

  long long fetched = 0, shown_bytes = 0;
  for (const HttpServer::Request& request : server->requests()) fetched += request.sent;
  for (size_t slot = 0; slot < shown.by_slot.size(); ++slot)
    if (shown.by_slot[slot] >= 0)
      shown_bytes += fileBytes(dir + "/" + renditionSegment(kSpecs[static_cast<size_t>(shown.by_slot[slot])].name,
                                                             static_cast<int>(slot)));
  EXPECT_LE(static_cast<double>(fetched), kFetchedOverShown * static_cast<double>(shown_bytes))
      << fetched << " bytes fetched, " << shown_bytes << " shown";
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
