// The read-ahead's stall and give-up rules against a source that stops delivering: a
// stall shorter than the give-up time passes without an event; one for good ends in 1005
// once 30 s have passed and playback has caught up.
#include <gtest/gtest.h>

#include <chrono>

#include "HttpServer.h"
#include "PlayingEngine.h"
#include "TestMedia.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// stream.mp4 plays for 10 s and is read from its start to its end in one pass; its first
// 150 kB hold about two and a half seconds.
constexpr const char* kStallAfter = "150000";

TEST(EngineNetworkStall, TwentySecondStallThenResumeGoesOnWithoutAnEvent) {
  HttpServer server(NPLAYER_TEST_MEDIA_DIR);
  ASSERT_TRUE(server.running());
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(server.url(std::string("stall/") + kStallAfter + "/20/stream.mp4")));
  auto t0 = Clock::now();
  e.player.start();
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED, seconds(60)));
  EXPECT_GT(secondsSince(t0), 20.0);  // the stall held playback up
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_NETWORK_LOST), 0);
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_RUN_FAILED), 0);
  EXPECT_GE(e.position(), 9000);
}

TEST(EngineNetworkStall, StopForGoodGives1005OnceThirtySecondsHavePassed) {
  HttpServer server(NPLAYER_TEST_MEDIA_DIR);
  ASSERT_TRUE(server.running());
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(server.url(std::string("cut/") + kStallAfter + "/stream.mp4")));
  auto t0 = Clock::now();
  e.player.start();
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_NETWORK_LOST, seconds(90)));
  EXPECT_GT(secondsSince(t0), 29.0);
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_COMPLETED), 0);
  // Playback had caught up with what was read.
  int buffered = 0;
  e.player.getBufferredPosition(&buffered);
  EXPECT_GE(e.position(), buffered - 1000);
  e.player.stop();
  // The error is final: not even the stop that ends the engine reports a completion.
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_COMPLETED), 0);
}

}  // namespace
