// The engine over the loopback HTTP server: opening, the user agent, failures that must
// come promptly, the download speed, and playlists as one source.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <ostream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HttpServer.h"
#include "MediaLibrary.h"
#include "NParser.h"
#include "PlayingEngine.h"
#include "TestMedia.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A failure must be reported well before anyone would call it a hang.
constexpr double kPromptSeconds = 5.0;

TEST(EngineNetwork, PlaysOverHttpToItsEndWithTheUserAgent) {
  HttpServer server(NPLAYER_TEST_MEDIA_DIR);
  ASSERT_TRUE(server.running());
  ASSERT_EQ(set_user_agent(strdup("nplayer-test/1.0 (engine)")), 0);
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(server.url("av.mp4")));
  e.player.start();
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED));
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_NETWORK_LOST), 0);
  auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& r : requests) EXPECT_EQ(r.user_agent, "nplayer-test/1.0 (engine)") << r.path;
}

TEST(EngineNetwork, UnreachablePortFailsPromptlyWith1006) {
  std::string url = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/av.mp4";
  PlayingEngine e(false);
  auto t0 = Clock::now();
  ASSERT_EQ(e.player.setDataSource(url.c_str()), 0);
  e.player.prepareAsync();
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_OPEN_FAILED, seconds(10)));
  EXPECT_LT(secondsSince(t0), kPromptSeconds);
  EXPECT_EQ(e.player.state(), NPLAYER_STATE_ERROR);
}

// The process's threads of a name (the kernel's 15 characters): how many, and how many of
// them sleep (blocked in a system call).
struct NamedThreads {
  int count = 0;
  int asleep = 0;
};

NamedThreads namedThreads(const std::string& name) {
  NamedThreads found;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm != name) continue;
    ++found.count;
    std::string stat;
    std::getline(std::ifstream(task.path() / "stat"), stat);
    const size_t state = stat.rfind(") ");
    if (state != std::string::npos && stat.compare(state + 2, 1, "S") == 0) ++found.asleep;
  }
  return found;
}

bool waitUntil(const std::function<bool()>& done) {
  auto deadline = Clock::now() + seconds(10);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// Waits until no thread of the name is listed. A joined thread can stay listed for a few
// milliseconds after its join has returned: the kernel wakes the joiner when it clears the
// thread's id, before it takes the thread off the list, and qemu's user-mode emulation
// wakes it even before the host thread has begun to end. So a thread listed right after a
// join may be one that has exited; one that still could call back stays listed, since it
// is still inside its call.
bool threadsLeave(const std::string& name) {
  return waitUntil([&] { return namedThreads(name).count == 0; });
}

// Stays a moment in each call, so that a release returning while a thread still calls
// back finds it inside.
class LingeringListener final : public RecordingListener {
 public:
  void notify(int what, int arg1, int arg2) override {
    ++inside_;
    RecordingListener::notify(what, arg1, arg2);
    std::this_thread::sleep_for(milliseconds(20));
    --inside_;
  }
  int inside() const { return inside_; }

 private:
  std::atomic<int> inside_{0};
};

TEST(EngineNetwork, ReleaseWhileTheOpenHangsReturnsWithinASecond) {
  HttpServer server(NPLAYER_TEST_MEDIA_DIR);
  ASSERT_TRUE(server.running());
  PlayingEngine e(false);
  auto* listener = new LingeringListener;  // owned by the player
  e.player.setListener(listener, nullptr);
  delete e.events;
  e.events = listener;
  ASSERT_EQ(e.player.setDataSource(server.url("hang/av.mp4").c_str()), 0);
  e.player.prepareAsync();
  // Wait until the request is held by the server, so that the open really hangs.
  auto deadline = Clock::now() + seconds(5);
  while (server.requests().empty() && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
  ASSERT_FALSE(server.requests().empty());
  auto t0 = Clock::now();
  e.player.release();
  EXPECT_LT(secondsSince(t0), 1.0);
  EXPECT_EQ(listener->inside(), 0) << "release() returned while a thread was calling back";
  EXPECT_EQ(e.player.state(), NPLAYER_STATE_IDLE);
  EXPECT_TRUE(e.events->count(NPLAYER_EVENT_OPEN_FAILED) + e.events->count(NPLAYER_EVENT_PREPARE_FAILED) == 1);
  const size_t told = e.events->events().size();
  // The server still holds the request, so a prepare thread still in the open never leaves.
  EXPECT_TRUE(threadsLeave("prepare")) << "a thread is left that could still call back";
  EXPECT_EQ(e.events->events().size(), told) << "an event came after release() returned";
}

// The open runs without the engine lock: the calls that take it answer while the server
// holds the request, as they would for any other engine still preparing. Before the open
// left the lock, each of them waited for the server (here, for the release).
TEST(EngineNetwork, CallsThatTakeTheLockAnswerWhileTheOpenHangs) {
  HttpServer server(NPLAYER_TEST_MEDIA_DIR);
  ASSERT_TRUE(server.running());
  PlayingEngine e(false);
  ASSERT_EQ(e.player.setDataSource(server.url("hang/av.mp4").c_str()), 0);
  e.player.prepareAsync();
  ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }));
  struct Answers {
    int width = -1;
    int height = -1;
    int start = -1;
  };
  auto calls = std::async(std::launch::async, [&] {
    Answers a;
    a.width = e.player.videoWidth();
    a.height = e.player.videoHeight();
    e.player.setEGL(nullptr);
    e.player.setTrustedCertificates(nullptr);
    a.start = e.player.start();
    return a;
  });
  const bool answered = calls.wait_for(seconds(3)) == std::future_status::ready;
  e.player.release();  // ends a call still waiting for the open
  const Answers a = calls.get();
  EXPECT_TRUE(answered) << "a call waited for the server";
  EXPECT_EQ(a.width, 0);
  EXPECT_EQ(a.height, 0);
  EXPECT_EQ(a.start, 0) << "a start before the source is prepared is refused";
  EXPECT_EQ(e.player.state(), NPLAYER_STATE_IDLE);
}

// A pipe that is open and never written blocks FFmpeg's read with no poll step at all: only
// the stop's wake ends the read while the writer still holds the pipe. So a release that
// returns before the writer lets go did not wait on the source, whatever the timing; and
// no thread is left to tell the listener anything after it.
struct WithheldPipe {
  const char* name;
  const char* reader;  // the thread that blocks in the read
  size_t bytes;        // of audio.mp3 in the pipe before it goes quiet
};

void PrintTo(const WithheldPipe& c, std::ostream* os) { *os << c.name; }

class EngineWithheldPipe : public ::testing::TestWithParam<WithheldPipe> {};

TEST_P(EngineWithheldPipe, ReleaseReturnsWhileTheWriterStillHoldsThePipe) {
  const WithheldPipe& c = GetParam();
  const std::string path = ::testing::TempDir() + "nplayer_withheld_" + std::to_string(getpid()) + ".pipe";
  unlink(path.c_str());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Read-write, so that the engine's open of the reading end never waits for a writer.
  const int writer = open(path.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  std::ifstream file(testMedia("audio.mp3"), std::ios::binary);
  const std::string clip((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GE(clip.size(), c.bytes);
  ASSERT_EQ(write(writer, clip.data(), c.bytes), static_cast<ssize_t>(c.bytes));  // within the pipe's buffer

  PlayingEngine e(false);
  ASSERT_EQ(e.player.setDataSource(path.c_str()), 0);
  if (c.bytes == 0) {
    ASSERT_EQ(e.player.prepareAsync(), 0);
  } else {
    ASSERT_EQ(e.player.prepare(), 0);
    e.player.start();
  }
  // Settled in the read: every byte taken and the reader asleep.
  ASSERT_TRUE(waitUntil([&] {
    int queued = -1;
    return ioctl(writer, FIONREAD, &queued) == 0 && queued == 0 && namedThreads(c.reader).asleep > 0;
  }));
  auto released = std::async(std::launch::async, [&] { e.player.release(); });
  const bool returned = released.wait_for(seconds(20)) == std::future_status::ready;
  const size_t told = e.events->events().size();
  // Before the writer lets go: a reader still blocked in its read never leaves the list.
  const bool reader_left = returned && threadsLeave(c.reader);
  close(writer);  // a read still blocked ends now, and could report
  released.wait();
  unlink(path.c_str());
  EXPECT_TRUE(returned) << "the release waited for the writer to let go";
  EXPECT_TRUE(reader_left) << "a thread is left that could still call back";
  EXPECT_EQ(e.events->events().size(), told);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineWithheldPipe,
                         ::testing::Values(WithheldPipe{"WhileOpening", "prepare", 0},
                                           WithheldPipe{"WhileReadingAhead", "read-ahead", 24000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The read time-out of a connection that stops delivering; a release must never wait it out.
constexpr double kReadTimeoutSeconds = 5.0;

TEST(EngineNetwork, ReleaseRightAfterPrepareAsyncStopsTheOpenAtOnce) {
  HttpServer server(NPLAYER_TEST_MEDIA_DIR);
  ASSERT_TRUE(server.running());
  // The prepare thread may start only after the release has begun; a few tries catch both
  // orders.
  for (int attempt = 0; attempt < 3; ++attempt) {
    PlayingEngine e(false);
    ASSERT_EQ(e.player.setDataSource(server.url("hang/av.mp4").c_str()), 0);
    ASSERT_EQ(e.player.prepareAsync(), 0);
    auto t0 = Clock::now();
    e.player.release();
    EXPECT_LT(secondsSince(t0), kReadTimeoutSeconds / 2) << "attempt " << attempt;
    EXPECT_EQ(e.events->count(NPLAYER_EVENT_PREPARED), 0);
  }
}

// Waits until the server has seen a request for `path`.
bool waitForRequest(const HttpServer& server, const std::string& path) {
  auto deadline = Clock::now() + seconds(10);
  while (Clock::now() < deadline) {
    for (const auto& r : server.requests())
      if (r.path == path) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

TEST(EngineNetwork, ReleasingOrAbortingOneEngineLeavesTheOthersOpensAlone) {
  HttpServer server(NPLAYER_TEST_MEDIA_DIR);
  ASSERT_TRUE(server.running());
  // `slow` opens through a two-second outage right after its first bytes, `stuck` never
  // gets an answer.
  const std::string slow_path = "/stall/2000/2/stream.mp4";
  PlayingEngine slow(false), stuck(false);
  ASSERT_EQ(slow.player.setDataSource(server.url(slow_path.substr(1)).c_str()), 0);
  ASSERT_EQ(stuck.player.setDataSource(server.url("hang/av.mp4").c_str()), 0);
  ASSERT_EQ(slow.player.prepareAsync(), 0);
  ASSERT_EQ(stuck.player.prepareAsync(), 0);
  ASSERT_TRUE(waitForRequest(server, slow_path));
  ASSERT_TRUE(waitForRequest(server, "/hang/av.mp4"));

  // A third engine comes and goes while the two opens are under way.
  {
    PlayingEngine other(false);
    ASSERT_TRUE(other.prepare(testMedia("av.mp4")));
    other.player.reset();
    other.player.release();
  }
  // The owner of `stuck` gives up on it without waiting for its lock.
  auto t0 = Clock::now();
  stuck.player.abort();
  EXPECT_TRUE(stuck.events->waitFor(NPLAYER_EVENT_OPEN_FAILED, seconds(3)));
  EXPECT_LT(secondsSince(t0), kPromptSeconds);

  EXPECT_EQ(slow.events->waitForAny({NPLAYER_EVENT_PREPARED, NPLAYER_EVENT_OPEN_FAILED}, seconds(15)),
            NPLAYER_EVENT_PREPARED);
}

TEST(EngineNetwork, ASourceThatCannotBeReadWithoutSeekingFailsToPrepare) {
  HttpServer server(NPLAYER_TEST_MEDIA_DIR);
  ASSERT_TRUE(server.running());
  // A server without byte ranges: long.mp4 has its index after its data, stream.mp4 before.
  struct Case { const char* path; int event; } cases[] = {
      {"norange/long.mp4", NPLAYER_EVENT_OPEN_FAILED},
      {"norange/stream.mp4", NPLAYER_EVENT_PREPARED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PlayingEngine e(false);
    auto t0 = Clock::now();
    ASSERT_EQ(e.player.setDataSource(server.url(c.path).c_str()), 0);
    EXPECT_EQ(e.player.prepare() == 0, c.event == NPLAYER_EVENT_PREPARED);
    EXPECT_EQ(e.events->whats(), std::vector<int>{c.event});
    EXPECT_LT(secondsSince(t0), kPromptSeconds);
    if (c.event != NPLAYER_EVENT_PREPARED) continue;
    e.player.start();
    EXPECT_TRUE(e.waitForPosition(500, seconds(10)));
    e.player.stop();
  }
}

TEST(EngineNetwork, DownloadSpeedFollowsAThrottledSource) {
  HttpServer server(NPLAYER_TEST_MEDIA_DIR);
  ASSERT_TRUE(server.running());
  constexpr int kBytesPerSecond = 200000;
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(server.url("throttle/" + std::to_string(kBytesPerSecond) + "/long.mp4")));
  e.player.start();
  // The speed is measured over windows of packets: sample it while the reading goes on.
  int best = 0;
  auto deadline = Clock::now() + seconds(10);
  while (Clock::now() < deadline && !e.player.parser_->source_ended_) {
    best = std::max(best, e.player.download_speed_.load());
    std::this_thread::sleep_for(milliseconds(20));
  }
  // Bytes per microsecond times 976: about kilobytes per second.
  EXPECT_GT(best, kBytesPerSecond / 1000 / 3);
  EXPECT_LT(best, kBytesPerSecond / 1000 * 3);
  e.player.stop();
}

TEST(EngineNetwork, PlaylistTextPlaysAsOneSourceAndSeeksIntoItsSecondEntry) {
  HttpServer server(NPLAYER_TEST_MEDIA_DIR);
  ASSERT_TRUE(server.running());
  std::string playlist = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n#EXTINF:3\n" +
                         testMedia("av.mp4") + "\n#EXTINF:10\n" + server.url("long.mp4") + "\n";
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(playlist));
  int duration = 0;
  e.player.getDuration(&duration);
  EXPECT_NEAR(duration, 13000, 200);
  e.player.start();
  ASSERT_TRUE(e.waitForPosition(300));
  e.player.seekTo(9000);  // six seconds into the second entry
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_SEEK_COMPLETE));
  ASSERT_TRUE(e.waitForPosition(9300));
  EXPECT_LT(e.position(), 11000);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED, seconds(20)));
  // The second entry was read from the server from some way into it, not from its start.
  bool ranged = false;
  for (const auto& r : server.requests()) ranged = ranged || (!r.range.empty() && r.range != "bytes=0-");
  EXPECT_TRUE(ranged);
}

}  // namespace
