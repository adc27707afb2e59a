// The playlist player's long cases: ten and more pre-roll ads, a 21 s network stall, and a
// soak of many players in one process.
#include <dirent.h>
#include <malloc.h>
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "HttpServer.h"
#include "PlayingPlaylist.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The names of this process's threads, sorted.
std::vector<std::string> threadNames() {
  std::vector<std::string> names;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Heap in use, over every malloc arena (not what the arenas keep for later: with a thread
// per worker, glibc keeps many arenas, and the resident size follows their high marks).
long heapInUseKiB() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

// At most ten pre-roll ads play; the count starts at the sum of the first ten.
TEST(PlaylistSlow, TenPreAdsPlayAndEntriesBeyondTenAreLeftOut) {
  for (int entries : {10, 12}) {
    SCOPED_TRACE(entries);
    const Clip cycle[] = {kAdRed, kAdLime, kAdBlue};
    std::vector<Clip> ads;
    std::string colours;
    for (int i = 0; i < entries; ++i) ads.push_back(cycle[i % 3]);
    for (int i = 0; i < VantoPlayer::kMaxAds; ++i) colours += cycle[i % 3].colour;
    PlayingPlaylist p;
    ASSERT_EQ(p.player.setDataSource(playlistText(ads, testMedia(kMainMagenta.file), 6).c_str()), 0);
    EXPECT_EQ(p.player.overplusAdTimes(), 2 * VantoPlayer::kMaxAds);
    p.player.setEGL(p.egl);
    p.player.prepareAsync();
    ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_PREPARED));
    p.player.start();
    ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_ALL_COMPLETED, seconds(120)));
    std::vector<int> started;
    for (const auto& e : p.milestones())
      if (e.what == NPLAYER_APP_AD_STARTED) started.push_back(e.arg1);
    ASSERT_EQ(started.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(started[i], i);
    EXPECT_EQ(p.colourRuns(), colours + "m");
  }
}

// A network source that stops for good: once the position has stood still for 21 s, 2004;
// a reset player reports no more stalls.
TEST(PlaylistSlow, StallOfTwentyOneSecondsIsReportedAndNotAfterReset) {
  HttpServer server(testMedia(""));
  ASSERT_TRUE(server.running());
  PlayingPlaylist p;
  ASSERT_TRUE(p.play(server.url("cut/150000/stream.mp4")));
  ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_STALLED, seconds(70))) << ::testing::PrintToString(p.milestones());
  EXPECT_EQ(p.events->count(NPLAYER_APP_STALLED), 1);
  p.player.reset();
  p.events->clear();
  EXPECT_FALSE(p.events->waitFor(NPLAYER_APP_STALLED, seconds(23)));
}

// Hundreds of players set up, prepared, started, seeked and released in one process: the
// threads come back to their baseline and the memory stays flat.
TEST(PlaylistSlow, SoakOfManyPlayersLeavesNoThreadsAndFlatMemory) {
  constexpr int kCycles = 200;
  constexpr int kWarmUpCycles = 40;  // Mesa's and FFmpeg's one-time allocations settle
  constexpr long kMaxGrowthKiB = 4 * 1024;
  const std::string with_ad = playlistText({kAdRed}, testMedia(kMainMagenta.file), 6);
  const std::string plain = testMedia(kMainMagenta.file);
  std::vector<std::string> baseline_threads;
  long warm_kib = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    {
      PlayingPlaylist p;
      ASSERT_TRUE(p.play(cycle % 2 ? with_ad : plain)) << cycle;
      // start() returns at once; the item's start report says it has begun.
      ASSERT_NE(p.events->waitForAny({NPLAYER_APP_STARTED, NPLAYER_APP_AD_STARTED}), -1) << cycle;
      p.player.seekTo(1000);
    }
    // After the first cycle the process-wide threads (the EGL display's) are there.
    if (cycle == 0) baseline_threads = threadNames();
    if (cycle == kWarmUpCycles) warm_kib = heapInUseKiB();
  }
  EXPECT_EQ(threadNames(), baseline_threads);
  EXPECT_LT(heapInUseKiB() - warm_kib, kMaxGrowthKiB) << "from " << warm_kib << " KiB";
}

}  // namespace
