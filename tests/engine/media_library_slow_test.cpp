// The media layer against connections that stop delivering: a stall shorter than the read
// time-out is waited out, a network outage longer than a read can wait fails reads until
// the network is back, after which reads go on at the same offset and end where the file
// does, and a connection that stops for good makes reads fail (never end) after a bounded
// time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HttpServer.h"
#include "MediaReading.h"
#include "TestMedia.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// The layer's read time-out is 5 s; these bounds leave room for a busy machine.
constexpr auto kTimeoutAtLeast = seconds(4);
// A dead connection costs three time-outs per read: the read, the reconnect's unanswered
// request, and the old connection tried once more.
constexpr auto kDeadReadAtMost = seconds(40);
// Where the misbehaviour starts: about the middle of long.ts (611752 bytes).
const std::string kOffset = "300000";
// Longer than the three time-outs one read waits through (15 s), so that reads really fail.
constexpr int kOutageSeconds = 20;
// How long the outage test retries failed reads before it gives up on the source.
constexpr auto kRetryAtMost = seconds(60);

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class MediaLibrarySlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    OpenedSource local(testMedia("long.ts"));
    ASSERT_EQ(0, local.result);
    whole_ = readAll(local.context);
  }

  // The byte offset of each Range the server saw after the first request.
  std::vector<long> laterRangeOffsets() {
    std::vector<long> offsets;
    std::vector<HttpServer::Request> requests = server_.requests();
    for (size_t i = 1; i < requests.size(); ++i) {
      const std::string& range = requests[i].range;
      offsets.push_back(range.rfind("bytes=", 0) == 0 ? atol(range.c_str() + 6) : -1);
    }
    return offsets;
  }

  HttpServer server_{NPLAYER_TEST_MEDIA_DIR};
  ReadSummary whole_;
};

TEST_F(MediaLibrarySlowTest, StallShorterThanTheTimeoutIsWaitedOut) {
  OpenedSource source(server_.url("stall/" + kOffset + "/3/long.ts"));
  ASSERT_EQ(0, source.result);
  auto began = Clock::now();
  ReadSummary summary = readAll(source.context);
  RecordProperty("read_seconds", std::to_string(secondsSince(began)));
  EXPECT_EQ(AVERROR_EOF, summary.last_result);
  EXPECT_EQ(whole_.packets, summary.packets);
  EXPECT_GE(Clock::now() - began, seconds(2));
  EXPECT_TRUE(laterRangeOffsets().empty()) << "no reconnect was needed";
}

TEST_F(MediaLibrarySlowTest, StallLongerThanTheTimeoutFailsReadsUntilTheNetworkIsBack) {
  // The network stops, new requests included: reads fail (never end) after the time-outs,
  // and reads retried once it is back deliver the rest from the same offset. The reconnect
  // tried during the outage failed, which costs FFmpeg's HTTP input its idea of the file's
  // size; the end must still be the end, with no request past it.
  OpenedSource source(
      server_.url("stall/" + kOffset + "/" + std::to_string(kOutageSeconds) + "/long.ts"));
  ASSERT_EQ(0, source.result);
  auto began = Clock::now();
  int packets = 0, failures = 0, last = 0;
  while (Clock::now() - began < kRetryAtMost) {
    ReadSummary summary = readAll(source.context);
    packets += summary.packets;
    last = summary.last_result;
    if (last == AVERROR_EOF) break;
    ++failures;
  }
  RecordProperty("read_seconds", std::to_string(secondsSince(began)));
  EXPECT_EQ(AVERROR_EOF, last);
  EXPECT_EQ(whole_.packets, packets);
  EXPECT_GE(failures, 1);
  EXPECT_GE(Clock::now() - began, seconds(kOutageSeconds - 1));
  std::vector<long> offsets = laterRangeOffsets();
  ASSERT_FALSE(offsets.empty());
  EXPECT_GT(offsets.back(), 0);
  EXPECT_LE(offsets.back(), atol(kOffset.c_str()));
}

TEST_F(MediaLibrarySlowTest, ConnectionCutForGoodFailsReadsAfterTheTimeoutAndNeverEnds) {
  OpenedSource source(server_.url("cut/" + kOffset + "/long.ts"));
  ASSERT_EQ(0, source.result);
  ReadSummary before = readAll(source.context);
  EXPECT_LT(before.last_result, 0);
  EXPECT_NE(AVERROR_EOF, before.last_result);
  EXPECT_GT(before.packets, 0);
  EXPECT_LT(before.packets, whole_.packets);

  // Packets still buffered come out; then every read blocks for the time-out and fails.
  auto began = Clock::now();
  ReadSummary again = readAll(source.context);
  double took = secondsSince(began);
  RecordProperty("second_failure_seconds", std::to_string(took));
  EXPECT_NE(AVERROR_EOF, again.last_result);
  EXPECT_LT(again.last_result, 0);
  EXPECT_EQ(0, again.packets);
  EXPECT_GE(Clock::now() - began, kTimeoutAtLeast);
  EXPECT_LT(Clock::now() - began, kDeadReadAtMost);
}

}  // namespace
