// How a segmented network source ends: HLS over the loopback server, whole, with segments
// that are gone (404), and with a server that is gone (connection refused). A source that
// ends well before its duration after such failures is a lost network (1005), never a
// completion, and no completion follows that error; what was read still plays first.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "DataUri.h"
#include "FfmpegCli.h"
#include "HttpServer.h"
#include "NParser.h"
#include "PlayingEngine.h"
#include "TestMedia.h"

namespace {

constexpr int kSeconds = 4;
constexpr int kSegmentSeconds = 1;
// Segments from this one on fail; what comes before them is a quarter of the source.
constexpr int kFirstFailing = 1;

enum class Failure { kNone, kSegmentsGone, kServerGone };

struct Case {
  const char* name;
  Failure failure;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A VOD playlist of one-second segments in a folder of its own, failing as `failure` says.
std::string makeHls(Failure failure) {
  const std::string dir = tempMediaPath("hls_" + std::to_string(static_cast<int>(failure)));
  mkdir(dir.c_str(), 0755);
  const std::string length = std::to_string(kSeconds);
  EXPECT_TRUE(ffmpegRun("-f lavfi -i testsrc2=size=160x120:rate=25:duration=" + length +
                        " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + length +
                        " -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 -bf 0 -c:a aac -ac 2 -f hls -hls_time " +
                        std::to_string(kSegmentSeconds) + " -hls_list_size 0 -hls_playlist_type vod -hls_segment_filename '" +
                        dir + "/seg%d.ts' '" + dir + "/index.m3u8'"));
  std::ifstream in(dir + "/index.m3u8");
  std::ostringstream out;
  const int port = freeLoopbackPort();
  for (std::string line; std::getline(in, line);) {
    int n = -1;
    if (sscanf(line.c_str(), "seg%d.ts", &n) == 1 && n >= kFirstFailing) {
      if (failure == Failure::kSegmentsGone) std::remove((dir + "/" + line).c_str());
      if (failure == Failure::kServerGone) line = "http://127.0.0.1:" + std::to_string(port) + "/" + line;
    }
    out << line << "\n";
  }
  std::ofstream(dir + "/index.m3u8") << out.str();
  return dir;
}

class HlsEnd : public testing::TestWithParam<Case> {};

TEST_P(HlsEnd, EndsInCompletionOnlyWhenReadWhole) {
  const Case& c = GetParam();
  const std::string dir = makeHls(c.failure);
  HttpServer server(dir);
  ASSERT_TRUE(server.running());
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(server.url("index.m3u8")));
  std::thread starter([&] { e.player.start(); });
  const int first = e.events->waitForAny({NPLAYER_EVENT_COMPLETED, NPLAYER_EVENT_NETWORK_LOST},
                                         std::chrono::seconds(kSeconds + 20));
  e.player.stop();
  starter.join();
  const auto whats = e.events->whats();
  if (c.failure == Failure::kNone) {
    EXPECT_EQ(first, NPLAYER_EVENT_COMPLETED);
    EXPECT_EQ(std::count(whats.begin(), whats.end(), NPLAYER_EVENT_NETWORK_LOST), 0);
  } else {
    EXPECT_EQ(first, NPLAYER_EVENT_NETWORK_LOST);
    // The error is final: not even the stop that ends the engine reports a completion.
    EXPECT_EQ(std::count(whats.begin(), whats.end(), NPLAYER_EVENT_COMPLETED), 0);
    EXPECT_EQ(std::count(whats.begin(), whats.end(), NPLAYER_EVENT_NETWORK_LOST), 1);
    for (const RecordedEvent& event : e.events->events())  // the input failed: its cause
      if (event.what == NPLAYER_EVENT_NETWORK_LOST) { EXPECT_EQ(event.arg2, NPLAYER_CAUSE_IO); }
  }
  // What could be read played before the end was reported.
  EXPECT_GT(e.observer.audioBytes(), 0);
  std::system(("rm -rf '" + dir + "'").c_str());
}

const Case kCases[] = {
    {"whole", Failure::kNone},
    {"segments_gone", Failure::kSegmentsGone},
    {"server_gone", Failure::kServerGone},
};

INSTANTIATE_TEST_SUITE_P(Sources, HlsEnd, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A whole file from servers that lie: every answer declares half its size (the data ends
// there without a failed read), or the bytes after half are garbage (read to the end, but
// nothing after half decodes). Playback of what there is goes on, and then the end is an
// error with its cause, never a completion.
struct ServedCase {
  const char* name;
  const char* path;  // on the loopback server; %d is the offset of half the file
  int end_event;
  int cause;
};

void PrintTo(const ServedCase& c, std::ostream* out) { *out << c.name; }

class ServedEnd : public testing::TestWithParam<ServedCase> {};

TEST_P(ServedEnd, EndsInAnErrorWhenThePlaybackFallsShort) {
  const ServedCase& c = GetParam();
  constexpr const char* kClip = "stream.mp4";  // 10 s, its index first
  struct stat file {};
  ASSERT_EQ(stat(testMedia(kClip).c_str(), &file), 0);
  char path[128];
  snprintf(path, sizeof(path), c.path, static_cast<int>(file.st_size / 2));
  HttpServer server(testMedia(""));
  ASSERT_TRUE(server.running());
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(server.url(std::string(path) + kClip)));
  std::thread starter([&] { e.player.start(); });
  constexpr int kClipSeconds = 10;
  const int first = e.events->waitForAny({NPLAYER_EVENT_COMPLETED, NPLAYER_EVENT_NETWORK_LOST, NPLAYER_EVENT_RUN_FAILED},
                                         std::chrono::seconds(kClipSeconds + 20));
  e.player.stop();
  starter.join();
  EXPECT_EQ(first, c.end_event);
  for (const RecordedEvent& event : e.events->events())
    if (event.what == c.end_event) { EXPECT_EQ(event.arg2, c.cause); }
  if (c.end_event != NPLAYER_EVENT_COMPLETED) {
    const auto whats = e.events->whats();
    EXPECT_EQ(std::count(whats.begin(), whats.end(), NPLAYER_EVENT_COMPLETED), 0);
    EXPECT_GT(e.observer.audioBytes(), 0);  // the first half played before the end
  }
}

const ServedCase kServedCases[] = {
    {"whole", "", NPLAYER_EVENT_COMPLETED, 0},
    {"half_the_size_declared", "halfsize/", NPLAYER_EVENT_NETWORK_LOST, NPLAYER_CAUSE_IO},
    {"garbage_after_half", "garbage/%d/", NPLAYER_EVENT_RUN_FAILED, NPLAYER_CAUSE_MALFORMED},
};

INSTANTIATE_TEST_SUITE_P(Servers, ServedEnd, testing::ValuesIn(kServedCases),
                         [](const testing::TestParamInfo<ServedCase>& info) { return std::string(info.param.name); });

// Data: URIs, read from memory: a clip whose index follows its data plays whole (FFmpeg's
// own data: input cannot seek back to its first packet); one cut at half plays that half
// and fails with a read cause; one whose data after the index is garbage plays nothing and
// fails at once with a format cause. None completes short.
TEST(EndOfSource, DataUrisPlayWholeOrFailWithTheirCause) {
  const std::string whole = fileBytes(testMedia("video.mp4"));
  const std::string indexed_first = fileBytes(testMedia("stream.mp4"));
  ASSERT_FALSE(whole.empty());
  ASSERT_FALSE(indexed_first.empty());
  struct Case { const char* name; std::string bytes; int end_event; int cause; int pictures; } cases[] = {
      {"index last", whole, NPLAYER_EVENT_COMPLETED, 0, 75},  // 3 s at 25 fps
      {"cut at half", indexed_first.substr(0, indexed_first.size() / 2), NPLAYER_EVENT_RUN_FAILED, NPLAYER_CAUSE_IO, -1},
      {"garbage after the index", garbageFrom(indexed_first, indexed_first.find("mdat") + 4), NPLAYER_EVENT_RUN_FAILED,
       NPLAYER_CAUSE_MALFORMED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayingEngine e(true);
    ASSERT_TRUE(e.prepare(dataUriOf(c.bytes)));
    std::thread starter([&] { e.player.start(); });
    // The longest clip is 10 s; far below it, the read-ahead's 30 s of patience with a
    // stalled network must not come into it.
    const int first = e.events->waitForAny({NPLAYER_EVENT_COMPLETED, NPLAYER_EVENT_NETWORK_LOST, NPLAYER_EVENT_RUN_FAILED},
                                           std::chrono::seconds(25));
    e.player.stop();
    starter.join();
    EXPECT_EQ(first, c.end_event);
    for (const RecordedEvent& event : e.events->events())
      if (event.what == c.end_event) { EXPECT_EQ(event.arg2, c.cause); }
    const auto whats = e.events->whats();
    EXPECT_EQ(std::count(whats.begin(), whats.end(), NPLAYER_EVENT_COMPLETED), c.end_event == NPLAYER_EVENT_COMPLETED);
    if (c.pictures >= 0) { EXPECT_EQ(static_cast<int>(e.observer.pictures().size()), c.pictures); }
  }
}

// Streams that end apart: sound that stops seconds before the pictures, or pictures before
// the sound, is no shortfall, since the longer stream plays to the duration.
TEST(EndOfSource, StreamsEndingApartComplete) {
  struct Case { const char* name; int video_s, audio_s; } cases[] = {
      {"sound_stops_early", 5, 1},
      {"pictures_stop_early", 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = tempMediaPath(std::string("apart_") + c.name + ".mp4");
    ASSERT_TRUE(ffmpegRun("-f lavfi -i testsrc2=size=160x120:rate=25:duration=" + std::to_string(c.video_s) +
                          " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + std::to_string(c.audio_s) +
                          " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 '" + clip + "'"));
    PlayingEngine e(true);
    ASSERT_TRUE(e.prepare(clip));
    std::thread starter([&] { e.player.start(); });
    const int first = e.events->waitForAny({NPLAYER_EVENT_COMPLETED, NPLAYER_EVENT_NETWORK_LOST, NPLAYER_EVENT_RUN_FAILED},
                                           std::chrono::seconds(25));
    e.player.stop();
    starter.join();
    EXPECT_EQ(first, NPLAYER_EVENT_COMPLETED);
    std::remove(clip.c_str());
  }
}

TEST(EndOfSource, ShortEndTable) {
  constexpr int64_t kTen = 10000;
  constexpr int kNone = 0;
  struct Row {
    const char* what;
    NParser::EndFacts facts;  // duration, trusted, played to, read to, network, data missing
    int event;
    int cause;
  };
  const Row rows[] = {
      {"whole", {kTen, true, kTen - 40, kTen, true, false}, kNone, 0},
      {"last frame a little before the duration", {kTen, true, kTen - 1900, kTen, false, false}, kNone, 0},
      {"a long source a few percent short", {600000, true, 580000, 580000, true, false}, kNone, 0},
      {"duration guessed from the bitrate", {kTen, false, 5000, 5000, true, false}, kNone, 0},
      {"no duration", {0, true, 5000, 5000, true, false}, kNone, 0},
      {"a header that claims more than the data", {kTen, true, 5000, 5000, false, false}, kNone, 0},
      {"data ends at half, network", {kTen, true, 5000, 5000, true, true}, NPLAYER_EVENT_NETWORK_LOST, NPLAYER_CAUSE_IO},
      {"data ends at half, local", {kTen, true, 5000, 5000, false, true}, NPLAYER_EVENT_RUN_FAILED, NPLAYER_CAUSE_IO},
      {"read whole, decoded to half", {kTen, true, 5000, kTen, true, false}, NPLAYER_EVENT_RUN_FAILED, NPLAYER_CAUSE_MALFORMED},
      {"nothing decoded", {kTen, true, -1, kTen, false, false}, NPLAYER_EVENT_RUN_FAILED, NPLAYER_CAUSE_MALFORMED},
      {"nothing decoded, no duration", {0, false, -1, 0, false, false}, NPLAYER_EVENT_RUN_FAILED, NPLAYER_CAUSE_MALFORMED},
      {"nothing read of what the index lists", {3000, true, -1, 0, false, true}, NPLAYER_EVENT_RUN_FAILED, NPLAYER_CAUSE_IO},
  };
  for (const Row& r : rows) {
    const NParser::EndVerdict verdict = NParser::endVerdict(r.facts);
    EXPECT_EQ(verdict.event, r.event) << r.what;
    EXPECT_EQ(verdict.cause, r.cause) << r.what;
  }
}

TEST(EndOfSource, LostEndTable) {
  struct Row { bool read_errors, duration_known, near_end, lost; };
  const Row rows[] = {
      {false, true, false, false},  // a file shorter than its duration, read without a fault
      {true, true, true, false},    // faults on the way, but read to its end
      {true, false, false, false},  // no duration to fall short of
      {true, true, false, true},    // faults, and it stops well short: the network is gone
  };
  for (const Row& r : rows)
    EXPECT_EQ(NParser::endIsLost(r.read_errors, r.duration_known, r.near_end), r.lost)
        << r.read_errors << r.duration_known << r.near_end;
}

TEST(EndOfSource, PlaybackOverTable) {
  constexpr int64_t kLimit = 5000000;
  struct Row { bool audio_out, video_out, failed, paused; int64_t idle_us; bool over; };
  const Row rows[] = {
      {true, true, false, false, 0, true},            // everything played and presented
      {true, false, false, false, 0, false},          // a picture still to come
      {false, true, false, false, kLimit, false},     // sound still playing, within bounds
      {false, true, false, false, kLimit + 1, true},  // an output stuck: the end anyway
      {false, false, false, true, 10 * kLimit, false},  // paused: no bound
      {false, false, true, false, 0, true},           // an error event ended playback
  };
  for (const Row& r : rows) {
    NParser::EndState state{r.audio_out, r.video_out, r.failed, r.paused, r.idle_us, kLimit};
    EXPECT_EQ(NParser::playbackOver(state), r.over)
        << r.audio_out << r.video_out << r.failed << r.paused << " " << r.idle_us;
  }
}

}  // namespace
