// The media layer over real FFmpeg: opening every kind of source, packet times, the end of a
// source versus a failure, the two interrupts, the user agent, and playlist texts played
// as one source, locally and from the loopback HTTP server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "HttpServer.h"
#include "MediaLibrary.h"
#include "MediaReading.h"
#include "NConcatScript.h"
#include "TestMedia.h"

namespace {

using Clock = std::chrono::steady_clock;

// A blocked call must give up this soon after it is asked to; FFmpeg polls every 100 ms.
constexpr auto kInterruptBound = std::chrono::seconds(3);
// An open against a port nobody listens on fails at once: a refused connection is final.
constexpr auto kRefusedBound = std::chrono::seconds(5);
// How long a test waits for the server to see a request, and how often it looks.
constexpr auto kServerWait = std::chrono::seconds(20);
constexpr auto kServerPoll = std::chrono::milliseconds(20);

constexpr int64_t kSecond = AV_TIME_BASE;

// The time of the next video packet, in µs.
int64_t nextVideoTime(AVFormatContext* context) {
  int video = videoStreamOf(context);
  NPacket packet;
  while (nmedia_read_frame(context, &packet) >= 0) {
    bool found = packet.stream_index == video && packet.pts != AV_NOPTS_VALUE;
    int64_t time = found ? packetMicros(context, packet) : 0;
    av_packet_unref(&packet);
    if (found) return time;
  }
  return INT64_MIN;
}

void setAgent(const char* agent) { ASSERT_EQ(0, set_user_agent(strdup(agent))); }

std::string playlist(const std::vector<std::pair<int, std::string>>& entries,
                     const char* line_end = "\n") {
  std::string text = std::string("#PLSEXTM3U") + line_end + "#EXT-X-TARGETDURATION:10" +
                     line_end + "#EXT-X-VERSION:2" + line_end;
  for (const auto& entry : entries) {
    text += "#EXTINF:" + std::to_string(entry.first) + "," + line_end;
    text += entry.second + line_end;
  }
  return text + "#EXT-X-ENDLIST" + line_end;
}

bool waitForRequest(const HttpServer& server, const std::string& path) {
  auto deadline = Clock::now() + kServerWait;
  while (Clock::now() < deadline) {
    for (const HttpServer::Request& request : server.requests())
      if (request.path == path) return true;
    std::this_thread::sleep_for(kServerPoll);
  }
  return false;
}

int flagAsks(void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; }

class MediaLibraryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    nmedia_set_interrupt_cb(nullptr);
    set_user_agent(strdup(""));
  }
};

class ServedMediaTest : public MediaLibraryTest {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.running()); }
  HttpServer server_{NPLAYER_TEST_MEDIA_DIR};
};

// --- opening -----------------------------------------------------------------------------

struct ClipCase {
  std::string path;
  bool opens;
};
// Its name in test listings (GoogleTest prints parameters as raw bytes otherwise).
void PrintTo(const ClipCase& c, std::ostream* out) {
  *out << std::filesystem::path(c.path).filename().string() << (c.opens ? "" : " (must fail)");
}

class ClipTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipTest, OpensProbesAndReadsOrFailsCleanly) {
  ASSERT_TRUE(std::filesystem::exists(GetParam().path)) << "test media missing: " << GetParam().path;
  OpenedSource source(GetParam().path);
  if (!GetParam().opens) {
    EXPECT_LT(source.result, 0);
    EXPECT_EQ(nullptr, source.context);
    return;
  }
  ASSERT_EQ(0, source.result);
  ASSERT_GE(avformat_find_stream_info(source.context, nullptr), 0);
  ReadSummary summary = readAll(source.context);
  EXPECT_GT(summary.packets, 0);
  EXPECT_TRUE(summary.alt_pts_matches);
  EXPECT_EQ(AVERROR_EOF, summary.last_result);
}

std::vector<ClipCase> allClips() {
  std::vector<ClipCase> cases;
  for (const char* clip : {"av.mp4", "av.ts", "audio.m4a", "audio.mp3", "video.mp4", "two_audio.mp4",
                           "pcm_s16.wav", "pcm_f32.wav", "raw.h264", "three_frames.mp4", "odd.mp4",
                           "quad.mp4", "long.mp4", "long.ts"})
    cases.push_back({testMedia(clip), true});
  std::vector<std::string> real = realMediaNames();
  // An unreadable list still gives a case, which then fails on the missing list by name.
  if (real.empty()) cases.push_back({std::string(NPLAYER_REAL_MEDIA_DIR) + "/SOURCES.tsv", true});
  for (const std::string& name : real) {
    // invalid-bitstream.webm has a sound container; only its video bitstream is broken.
    cases.push_back({std::string(NPLAYER_REAL_MEDIA_DIR) + "/" + name,
                     name != "broken.mp4" && name != "play-trimmed.mp3"});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryClip, ClipTest, ::testing::ValuesIn(allClips()),
                         [](const ::testing::TestParamInfo<ClipCase>& info) {
                           std::string name = std::filesystem::path(info.param.path).filename();
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST_F(MediaLibraryTest, RefusesBadArgumentsAndMissingFiles) {
  AVFormatContext* context = nullptr;
  EXPECT_LT(nmedia_open_input(&context, nullptr, nullptr), 0);
  EXPECT_LT(nmedia_open_input(&context, testMedia("no-such-file.mp4").c_str(), nullptr), 0);
  EXPECT_EQ(nullptr, context);
  nmedia_close_input(&context);
  nmedia_close_input(nullptr);
}

// The app's own URL may use any protocol FFmpeg has; only a playlist text's entries are
// held to files and HTTP(S). FFmpeg refuses a protocol off the whitelist with EINVAL
// before it tries anything, so each case's result says how far the open got.
TEST_F(MediaLibraryTest, TheAppsUrlMayUseAnyProtocolAndTheWhitelistHoldsForPlaylistEntries) {
  const std::string port = std::to_string(freeLoopbackPort());
  std::atomic<bool> asked{true};
  AVIOInterruptCB stop_at_first_read{&flagAsks, &asked};
  struct Case {
    std::string name;
    const AVIOInterruptCB* pair;
    int result;
  } cases[] = {
      // Nobody listens: the connection was tried and refused.
      {"rtmp://127.0.0.1:" + port + "/live/stream", nullptr, AVERROR(ECONNREFUSED)},
      {"rtsp://127.0.0.1:" + port + "/stream", nullptr, AVERROR(ECONNREFUSED)},
      {"tcp://127.0.0.1:" + port, nullptr, AVERROR(ECONNREFUSED)},
      // The socket was made; its first read obeyed the pair.
      {"udp://127.0.0.1:" + port, &stop_at_first_read, AVERROR_EXIT},
      {"subfile,,start,0,end,0,,:" + testMedia("av.mp4"), nullptr, 0},
      // The same as a playlist's entry is refused before anything is opened.
      {playlist({{3, "tcp://127.0.0.1:" + port}}), nullptr, AVERROR_INVALIDDATA},
  };
  for (const Case& c : cases) {
    OpenedSource source(c.name, c.pair);
    EXPECT_EQ(c.result, source.result) << c.name;
  }
}

// --- end versus failure, and the process-wide interrupt ------------------------------------

int alwaysInterrupt() { return 1; }
int neverInterrupt() { return 0; }

TEST_F(MediaLibraryTest, InterruptedReadsFailWithoutEndingAndLaterReadsGoOn) {
  for (const char* clip : {"long.ts", "long.mp4"}) {
    SCOPED_TRACE(clip);
    OpenedSource reference(testMedia(clip));
    ASSERT_EQ(0, reference.result);
    ReadSummary whole = readAll(reference.context);

    OpenedSource source(testMedia(clip));
    ASSERT_EQ(0, source.result);
    NPacket packet;
    for (int i = 0; i < 100; ++i) {
      ASSERT_EQ(0, nmedia_read_frame(source.context, &packet));
      av_packet_unref(&packet);
    }
    // Packets still in FFmpeg's input buffer come without blocking input; the first read
    // that needs the input fails.
    nmedia_set_interrupt_cb(&alwaysInterrupt);
    int failed = 0;
    int buffered = 0;
    while ((failed = nmedia_read_frame(source.context, &packet)) == 0 && buffered < whole.packets) {
      av_packet_unref(&packet);
      ++buffered;
    }
    EXPECT_LT(failed, 0);
    EXPECT_NE(AVERROR_EOF, failed);
    nmedia_set_interrupt_cb(&neverInterrupt);
    ReadSummary rest = readAll(source.context);
    EXPECT_EQ(AVERROR_EOF, rest.last_result);
    // What the interrupted read had half taken may be lost, but not more.
    EXPECT_GE(rest.max_video_pts_us, whole.max_video_pts_us);
    EXPECT_GT(100 + buffered + rest.packets, whole.packets * 9 / 10);
    // The end stays the end.
    EXPECT_EQ(AVERROR_EOF, nmedia_read_frame(source.context, &packet));
  }
}

std::atomic<bool> pair_asks{false};
int pairAsks(void*) { return pair_asks.load() ? 1 : 0; }

TEST_F(MediaLibraryTest, PlaylistReadsKeepGoingThroughOtherEnginesInterruptsButObeyTheirPair) {
  std::string text = playlist({{3, testMedia("av.ts")}, {10, testMedia("long.ts")}});
  OpenedSource reference(text);
  ASSERT_EQ(0, reference.result);
  ReadSummary whole = readAll(reference.context);

  pair_asks = false;
  AVIOInterruptCB pair{&pairAsks, nullptr};
  OpenedSource source(text, &pair);
  ASSERT_EQ(0, source.result);
  ReadSummary first = readAll(source.context, 300);
  nmedia_set_interrupt_cb(&alwaysInterrupt);
  ReadSummary during = readAll(source.context, 300);
  EXPECT_EQ(300, during.packets) << "the process-wide interrupt left the playlist alone";
  pair_asks = true;
  ReadSummary asked = readAll(source.context);
  pair_asks = false;
  EXPECT_LT(asked.last_result, 0);
  EXPECT_NE(AVERROR_EOF, asked.last_result);
  EXPECT_LT(first.packets + during.packets + asked.packets, whole.packets);
}

// --- blocked opens give up -------------------------------------------------------------------

std::atomic<bool> process_interrupt{false};
int processInterrupt() { return process_interrupt.load() ? 1 : 0; }
int pairInterrupt(void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; }

enum class Asker { kProcess, kPair };

struct HangCase {
  const char* name;
  Asker asker;
  bool as_playlist;  // the hanging URL is a playlist entry
};
void PrintTo(const HangCase& c, std::ostream* out) { *out << c.name; }

class HangTest : public ServedMediaTest, public ::testing::WithParamInterface<HangCase> {};

TEST_P(HangTest, BlockedOpenGivesUpWhenAsked) {
  process_interrupt = false;
  std::atomic<bool> pair_flag{false};
  AVIOInterruptCB pair{&pairInterrupt, &pair_flag};
  nmedia_set_interrupt_cb(&processInterrupt);
  std::string url = server_.url("hang/long.ts");
  // The hanging entry comes first, so the concat demuxer opens it while the playlist opens.
  std::string name = GetParam().as_playlist ? playlist({{10, url}, {3, testMedia("av.mp4")}}) : url;

  std::atomic<int> result{1};
  std::atomic<int64_t> returned_at{0};
  std::thread opener([&] {
    OpenedSource source(name, &pair);
    result = source.result;
    returned_at = Clock::now().time_since_epoch().count();
  });
  bool seen = waitForRequest(server_, "/hang/long.ts");
  auto asked_at = Clock::now();
  (GetParam().asker == Asker::kProcess ? process_interrupt : pair_flag) = true;
  opener.join();
  process_interrupt = false;

  ASSERT_TRUE(seen);
  EXPECT_LT(result.load(), 0);
  auto took = Clock::time_point(Clock::duration(returned_at.load())) - asked_at;
  EXPECT_LT(took, kInterruptBound);
}

INSTANTIATE_TEST_SUITE_P(BothInterrupts, HangTest,
                         ::testing::Values(HangCase{"ProcessWide", Asker::kProcess, false},
                                           HangCase{"Pair", Asker::kPair, false},
                                           HangCase{"ProcessWideInPlaylist", Asker::kProcess, true},
                                           HangCase{"PairInPlaylist", Asker::kPair, true}),
                         [](const ::testing::TestParamInfo<HangCase>& info) { return info.param.name; });

TEST_F(MediaLibraryTest, UnreachablePortFailsPromptly) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length));
  close(fd);

  auto began = Clock::now();
  OpenedSource source("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/long.ts");
  EXPECT_LT(source.result, 0);
  EXPECT_LT(Clock::now() - began, kRefusedBound);
}

// --- user agent ------------------------------------------------------------------------------

TEST_F(ServedMediaTest, EveryRequestSendsTheCurrentAgentAndHeaderInjectionIsRefused) {
  setAgent("nplayer-test/1.0 (it's)");
  for (const char* refused : {"evil\r\nX-Injected: 1", "evil\nX-Injected: 1", "evil\r"})
    EXPECT_EQ(-1, set_user_agent(strdup(refused)));
  EXPECT_EQ(-1, set_user_agent(nullptr));
  {
    OpenedSource direct(server_.url("long.mp4"));
    ASSERT_EQ(0, direct.result);
    ASSERT_EQ(AVERROR_EOF, readAll(direct.context).last_result);
  }
  {
    OpenedSource listed(playlist({{3, testMedia("av.mp4")}, {10, server_.url("long.ts")}}));
    ASSERT_EQ(0, listed.result);
    ASSERT_EQ(AVERROR_EOF, readAll(listed.context).last_result);
  }
  std::vector<HttpServer::Request> requests = server_.requests();
  ASSERT_GE(requests.size(), 2u);
  bool saw_playlist_entry = false;
  for (const HttpServer::Request& request : requests) {
    EXPECT_EQ("nplayer-test/1.0 (it's)", request.user_agent) << request.path;
    saw_playlist_entry = saw_playlist_entry || request.path == "/long.ts";
  }
  EXPECT_TRUE(saw_playlist_entry);
  EXPECT_EQ(0, clean_cache());
}

// --- dropped connections ---------------------------------------------------------------------

TEST_F(ServedMediaTest, ResetConnectionIsResumedAtItsOffset) {
  OpenedSource local(testMedia("long.ts"));
  ASSERT_EQ(0, local.result);
  ReadSummary whole = readAll(local.context);

  OpenedSource served(server_.url("reset/200000/long.ts"));
  ASSERT_EQ(0, served.result);
  ReadSummary summary = readAll(served.context);
  EXPECT_EQ(AVERROR_EOF, summary.last_result);
  EXPECT_EQ(whole.packets, summary.packets);

  std::vector<HttpServer::Request> requests = server_.requests();
  ASSERT_EQ(2u, requests.size());
  ASSERT_EQ(0u, requests[1].range.rfind("bytes=", 0)) << requests[1].range;
  long offset = atol(requests[1].range.c_str() + strlen("bytes="));
  EXPECT_GT(offset, 0);
  EXPECT_LE(offset, 200000);
}

// --- playlists -------------------------------------------------------------------------------

enum class Seek { kSeekFile, kSeekFrameBackward };

struct PlaylistCase {
  const char* name;
  bool second_over_http;
  const char* line_end;
  Seek seek;
};
void PrintTo(const PlaylistCase& c, std::ostream* out) { *out << c.name; }

class PlaylistTest : public ServedMediaTest, public ::testing::WithParamInterface<PlaylistCase> {};

TEST_P(PlaylistTest, PlaysAsOneSourceWithSummedDurationAndSeeksIntoTheSecondEntry) {
  std::string second = GetParam().second_over_http ? server_.url("long.mp4") : testMedia("long.mp4");
  std::string text = playlist({{3, testMedia("av.mp4")}, {10, second}}, GetParam().line_end);
  {
    OpenedSource source(text);
    ASSERT_EQ(0, source.result);
    ASSERT_GE(avformat_find_stream_info(source.context, nullptr), 0);
    EXPECT_EQ(13 * kSecond, source.context->duration);
    ReadSummary summary = readAll(source.context);
    EXPECT_EQ(AVERROR_EOF, summary.last_result);
    EXPECT_TRUE(summary.alt_pts_matches);
    // 3 s and 10 s of 25 fps video, the second on the playlist's timeline after the first.
    EXPECT_EQ(75 + 250, summary.video_packets);
    EXPECT_GT(summary.max_video_pts_us, 12 * kSecond);
    EXPECT_LT(summary.max_video_pts_us, 13 * kSecond);
  }
  OpenedSource source(text);
  ASSERT_EQ(0, source.result);
  ASSERT_GE(avformat_find_stream_info(source.context, nullptr), 0);
  int64_t target = 8 * kSecond + kSecond / 2;
  int sought = 0;
  if (GetParam().seek == Seek::kSeekFile) {
    sought = avformat_seek_file(source.context, -1, INT64_MIN, target, target, 0);
  } else {  // as the demultiplexer does it: on the video stream, in its time base
    int video = videoStreamOf(source.context);
    int64_t in_stream = av_rescale_q(target, AV_TIME_BASE_Q, source.context->streams[video]->time_base);
    sought = av_seek_frame(source.context, video, in_stream, AVSEEK_FLAG_BACKWARD);
  }
  ASSERT_GE(sought, 0);
  int64_t landed = nextVideoTime(source.context);
  // Key frames are a second apart: the seek lands on the one at 8 s, in the second entry.
  EXPECT_GE(landed, 8 * kSecond - kSecond / 10);
  EXPECT_LE(landed, target);
}

INSTANTIATE_TEST_SUITE_P(
    LocalAndServed, PlaylistTest,
    ::testing::Values(PlaylistCase{"Local", false, "\n", Seek::kSeekFile},
                      PlaylistCase{"LocalCrlfSeekFrame", false, "\r\n", Seek::kSeekFrameBackward},
                      PlaylistCase{"SecondOverHttp", true, "\n", Seek::kSeekFile},
                      PlaylistCase{"SecondOverHttpSeekFrame", true, "\r\n", Seek::kSeekFrameBackward}),
    [](const ::testing::TestParamInfo<PlaylistCase>& info) { return info.param.name; });

TEST_F(MediaLibraryTest, PlaylistEntryNamesWithQuotesAndSpacesOpen) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("nmedia-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::path odd = dir / "it's a 'clip'.mp4";
  std::filesystem::copy_file(testMedia("av.mp4"), odd, std::filesystem::copy_options::overwrite_existing);
  {
    OpenedSource source(playlist({{3, odd.string()}, {3, "file:" + testMedia("av.mp4")}}));
    ASSERT_EQ(0, source.result);
    ReadSummary summary = readAll(source.context);
    EXPECT_EQ(AVERROR_EOF, summary.last_result);
    EXPECT_EQ(150, summary.video_packets);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(MediaLibraryTest, RefusesPlaylistsItCannotPlayFaithfully) {
  std::string av = testMedia("av.mp4");
  const std::string cases[] = {
      "#PLSEXTM3U\n#EXT-X-VERSION:2\n#EXT-X-TARGETDURATION:10\n#EXT-X-ENDLIST\n",  // no entry
      playlist({{3, "ftp://127.0.0.1/a.mp4"}}),
      playlist({{3, "tcp://127.0.0.1:1"}}),
      playlist({{3, "subfile,,start,0,end,0,,:" + av}}),
      playlist({{3, av + "\tx"}}),
      playlist({{3, av}, {0, av}}),  // several entries, one without a duration
      "#PLSEXTM3U\n#EXTINF:3,\n" + av + "\n" + av + "\n",
  };
  for (const std::string& text : cases) {
    OpenedSource source(text);
    EXPECT_EQ(AVERROR_INVALIDDATA, source.result) << text;
    EXPECT_EQ(nullptr, source.context);
  }
  // A single entry is opened as itself: its duration is the file's, given or not.
  for (const char* extinf : {"-1,", "7,"}) {
    OpenedSource single("#PLSEXTM3U\n#EXTINF:" + std::string(extinf) + "\n" + av + "\n");
    ASSERT_EQ(0, single.result);
    ASSERT_GE(avformat_find_stream_info(single.context, nullptr), 0);
    EXPECT_NEAR(3.0, static_cast<double>(single.context->duration) / double(kSecond), 0.1);
  }
}

TEST(ConcatScriptTest, EntryDurations) {
  const struct {
    const char* value;
    int64_t us;
  } cases[] = {
      {"3", 3000000},           {"2.5,Title", 2500000}, {" 10 PRE_AD", 10000000},
      {"1.0000005", 1000000},   {".25", 250000},        {"300\r", 300000000},
      {"-1,unknown", -1},       {"0", -1},              {"abc", -1},
      {"", -1},                 {"99999999999", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.us, NConcatScript::parseDuration(c.value)) << c.value;
}

TEST(ConcatScriptTest, QuotesSoThatTheDemuxerReadsTheTextBack) {
  EXPECT_EQ("'plain'", NConcatScript::quote("plain"));
  EXPECT_EQ("'it'\\''s'", NConcatScript::quote("it's"));
  EXPECT_EQ("''\\'''\\'''", NConcatScript::quote("''"));
}

}  // namespace
