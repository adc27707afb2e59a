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


// Plays `url` until the read-ahead has asked for every segment of `chosen` and of
// its `audio_segments` of `chosen_audio` (the engine reads ahead as fast as the loopback
// delivers), then stops. Returns the sound bytes the engine enqueued by then.
int64_t readWhole(const HttpServer& server, const std::string& url, const std::string& chosen,
                  const std::string& chosen_audio, int audio_segments, int max_kbps) {
  PlayingEngine e(false);
  e.player.setMaxVideoBitrate(max_kbps);
  EXPECT_TRUE(e.prepare(url));
  std::thread starter([&] { e.player.start(); });
  auto whole = [&] {
    std::map<std::string, int> counts = segmentRequests(server);
    return counts[chosen] >= kSlots && counts[chosen_audio] >= audio_segments;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && !whole())
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  e.player.stop();
  starter.join();
  return e.observer.audioBytes();
}

class AdaptiveHls : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(tempMediaPath("renditions"));
    ASSERT_TRUE(makeHlsRenditions(*dir_, {kHigh, kMid, kLow}, kSeconds));
    // The same pictures with the sound apart: the best one with the better sound of two.
    ASSERT_TRUE(makeHlsRenditionsWithAudioGroups(*dir_ + "/separate", {kHigh, kMid, kLow},
                                                 {{"a_hi", 128}, {"a_lo", 48}}, {0, 1, 1}, kSeconds));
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
// chosen one's are, and of a master with its sound apart (EXT-X-MEDIA) only the chosen
// one's audio group, which is heard; of the others only the first segment's start, which
// FFmpeg's HLS demuxer reads from every playlist while it opens the master. A master of
// one variant fetches it whole, once.
TEST_F(AdaptiveHls, FetchesOnlyTheChosenRendition) {
  struct Case {
    const char* master;
    int max_kbps;
    const char* chosen;
    const char* chosen_audio;  // "" when the sound is in the video's segments
    int others_at_most;
  };
  const Case cases[] = {
      {"master.m3u8", 0, "hi", "", 1},
      {"master.m3u8", 800, "mid", "", 1},  // the cap: the best rendition under it
      {"master.m3u8", 50, "lo", "", 1},    // a cap below all: the lowest
      {"single.m3u8", 0, "mid", "", 0},
      {"separate/master.m3u8", 0, "separate/hi", "separate/a_hi", 1},
      {"separate/master.m3u8", 800, "separate/mid", "separate/a_lo", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.master) + " cap " + std::to_string(c.max_kbps));
    HttpServer server(*dir_);
    ASSERT_TRUE(server.running());
    const int audio_segments = *c.chosen_audio ? renditionSegments(*dir_, c.chosen_audio) : 0;
    const int64_t heard = readWhole(server, server.url(c.master), c.chosen, c.chosen_audio, audio_segments, c.max_kbps);
    EXPECT_GT(heard, 0) << "with sound";
    std::map<std::string, int> counts = segmentRequests(server);
    int total = 0;
    for (const auto& [name, n] : counts) {
      total += n;
      if (name == c.chosen)
        EXPECT_EQ(n, kSlots) << name;
      else if (name == c.chosen_audio)  // the encoder's last frame may make a short segment of its own
        EXPECT_EQ(n, audio_segments) << name;
      else
        EXPECT_LE(n, c.others_at_most) << name;
    }
    const int streams = *c.chosen_audio ? 2 : 1;
    EXPECT_LE(total * 10, streams * (kSlots + 1) * 12) << "segments fetched against the slots";
  }
}

// A switch to a rendition of another size: the size report (1030) and the getters follow
// the pictures of the new one (the getters kept the size of the first rendition). With the
// sound apart, the audio group goes over with it: the old group is fetched no further than
// the switch, the new one from there, and the sound plays on.
TEST_F(AdaptiveHls, SizeAndSoundFollowTheRenditionSwitchedTo) {
  for (const std::string folder : {"", "separate/"}) {
    SCOPED_TRACE(folder + "master.m3u8");
    HttpServer server(*dir_);
    ASSERT_TRUE(server.running());
    PlayingEngine e(false);
    ASSERT_TRUE(e.prepare(server.url(folder + "master.m3u8")));
    EXPECT_EQ(e.player.videoWidth(), kHigh.width);
    EXPECT_EQ(e.player.videoHeight(), kHigh.height);
    e.player.setMaxVideoBitrate(kMid.kbps);  // below what the middle one declares: only the lowest fits
    std::thread starter([&] { e.player.start(); });
    const bool changed = e.events->waitFor(NPLAYER_EVENT_RENDITION_CHANGED, std::chrono::seconds(30));
    const bool resized = changed && e.events->waitFor(NPLAYER_EVENT_VIDEO_SIZE, std::chrono::seconds(5), 2);
    const int width = e.player.videoWidth(), height = e.player.videoHeight();
    const int64_t heard_at_switch = e.observer.audioBytes();
    const int audio_segments = renditionSegments(*dir_ + "/" + folder, "a_lo");
    // The read-ahead goes on to the end of the lowest rendition, and of its sound.
    auto requested = [&](const std::string& path) {
      for (const HttpServer::Request& r : server.requests())
        if (r.path == "/" + folder + path) return true;
      return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline &&
           !(requested(renditionSegment("lo", kSlots - 1)) &&
             (audio_segments == 0 || requested(renditionSegment("a_lo", audio_segments - 1)))))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool heard_after = e.events->waitFor(NPLAYER_EVENT_COMPLETED, std::chrono::milliseconds(500)) ||
                             e.observer.audioBytes() > heard_at_switch;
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
    EXPECT_TRUE(heard_after) << "the sound plays on after the switch";
    if (folder.empty()) continue;
    // The old group is fetched as far as the old pictures, the new one from the switch on:
    // every slot once, beside the start of the first segment of the new ones, which the
    // open read, the old one's segment begun when the switch took over, and the new
    // sound's segment that holds the switch's time (sound and picture segments do not
    // end together).
    std::map<std::string, int> counts = segmentRequests(server);
    EXPECT_GE(counts[folder + "hi"], 1);
    EXPECT_LE(counts[folder + "a_hi"], counts[folder + "hi"] + 1) << "the old sound no further than its pictures";
    EXPECT_LE(counts[folder + "hi"] + counts[folder + "lo"], kSlots + 2);
    EXPECT_LE(counts[folder + "a_hi"] + counts[folder + "a_lo"], audio_segments + 3);
    EXPECT_LE(counts[folder + "mid"], 1);
  }
}

}  // namespace
