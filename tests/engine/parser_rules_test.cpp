// The demultiplexer's decisions without threads: which buffered key packet a seek lands on,
// what a failed read leads to, and the download speed.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "NPacket.h"
#include "NParser.h"
#include "NPlayer.h"

namespace {

// One packet to place in the ring, with its pts in the time base of the case that uses it.
struct Buffered {
  int64_t pts;
  bool key;
};

struct SeekCase {
  std::string name;
  AVRational time_base;
  std::vector<Buffered> ring;  // video packets, oldest first
  int64_t seek_ms;
  // Whether buffer_seek() is expected to return 1; when it is false, lands_on is not looked at.
  bool served;
  int64_t lands_on;  // pts of the next packet taken, when served
  // False makes stream 0 the audio stream and records no key entries, so a target inside the ring
  // is still refused.
  bool has_video = true;
};
// Its name in test listings (GoogleTest prints parameters as raw bytes otherwise).
void PrintTo(const SeekCase& c, std::ostream* out) { *out << c.name; }

// Key packets one second apart in a 1/1000 time base, where a pts equals its milliseconds.
const std::vector<Buffered> kThreeKeys = {{1000, true}, {1500, false}, {2000, true},
                                          {2500, false}, {3000, true}, {3500, false}};

// Moves a ring to a finer time base: with factor 90 the key at 2000 ms becomes 180000 ticks of
// 1/90000 s. A seek to 2400 ms is then 216000 ticks, nearer to 180000 than to 270000.
std::vector<Buffered> scaled(const std::vector<Buffered>& ring, int64_t factor) {
  std::vector<Buffered> out = ring;
  for (auto& b : out) b.pts *= factor;
  return out;
}

class BufferSeek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(BufferSeek, LandsOnTheNearerKeyPacketOrEmptiesTheRing) {
  const SeekCase& c = GetParam();
  // Neither zero nor a pts in the table, so a restored position can be told from a cleared one.
  constexpr int64_t kReadAheadPts = 123456;
  NPlayer player;
  AVRational time_bases[1] = {c.time_base};
  player.time_bases_ = time_bases;
  player.video_stream_index_ = c.has_video ? 0 : -1;
  player.audio_stream_index_ = c.has_video ? -1 : 0;
  player.seek_position_ = c.seek_ms;
  {
    NParser parser("nparser", &player);
    for (const Buffered& b : c.ring) {
      NPacket packet;
      npacket_blank(&packet);
      packet.stream_index = 0;
      packet.pts = packet.alt_pts = b.pts;
      packet.flags = b.key ? AV_PKT_FLAG_KEY : 0;
      // The key queue holds the address of the ring's own slot, not of the local packet, which is
      // gone after this iteration.
      NPacket* slot = parser.packet_buffer_.put(packet);
      if (b.key && c.has_video) parser.key_packets_queue_.push_back(slot);
    }
    // As at the start of a seek: the buffered position is saved and cleared.
    parser.saved_buffered_pts_ = kReadAheadPts;
    player.buffered_pts_ = 0;

    EXPECT_EQ(parser.buffer_seek(), c.served ? 1 : 0);
    if (c.served) {
      EXPECT_EQ(player.buffered_pts_, kReadAheadPts);
      ASSERT_FALSE(parser.key_packets_queue_.empty());
      NPacket* next = parser.packet_buffer_.get();
      // Entries of the key packets passed over must go along with the packets: the front entry has
      // to be the very slot taken next.
      EXPECT_EQ(parser.key_packets_queue_.front(), next);
      EXPECT_EQ(next->pts, c.lands_on);
    } else {
      EXPECT_EQ(player.buffered_pts_, 0);
      EXPECT_TRUE(parser.packet_buffer_.empty());
      EXPECT_TRUE(parser.key_packets_queue_.empty());
    }
  }
  // The array lives on this stack, so the player lets go of it before its destructor runs.
  player.time_bases_ = nullptr;
}

// Both ends of the key range are served (1000 and 3000), one millisecond outside is not. At 1500
// both keys are 500 away and the earlier wins. A lone key packet is refused even when the target
// is exactly on it, and one key without a time refuses the whole seek, though 1400 lies between
// two timed ones.
INSTANTIATE_TEST_SUITE_P(
    Table, BufferSeek,
    ::testing::Values(
        SeekCase{"NearerEarlier", {1, 1000}, kThreeKeys, 1400, true, 1000},
        SeekCase{"NearerLater", {1, 1000}, kThreeKeys, 1600, true, 2000},
        SeekCase{"HalfwayTakesTheEarlier", {1, 1000}, kThreeKeys, 1500, true, 1000},
        SeekCase{"OnTheOldest", {1, 1000}, kThreeKeys, 1000, true, 1000},
        SeekCase{"OnTheNewest", {1, 1000}, kThreeKeys, 3000, true, 3000},
        SeekCase{"BeforeTheOldest", {1, 1000}, kThreeKeys, 999, false, 0},
        SeekCase{"AfterTheNewest", {1, 1000}, kThreeKeys, 3001, false, 0},
        SeekCase{"OneKeyPacketOnly", {1, 1000}, {{1000, true}, {1500, false}}, 1000, false, 0},
        SeekCase{"NinetyKilohertz", {1, 90000}, scaled(kThreeKeys, 90), 2400, true, 180000},
        SeekCase{"AudioOnly", {1, 1000}, kThreeKeys, 2000, false, 0, false},
        SeekCase{"AKeyPacketWithoutTime", {1, 1000},
                 {{1000, true}, {AV_NOPTS_VALUE, true}, {3000, true}}, 1400, false, 0}),
    [](const auto& info) { return info.param.name; });

struct FailureCase {
  int64_t since_progress_us;
  bool caught_up;
  bool near_end;
  NParser::ReadFailureAction action;
};

// The limit itself still retries; one microsecond more decides. Until playback has caught up,
// near_end changes nothing; after that it alone chooses between a quiet end and a lost one.
TEST(ReadFailure, RetriesUntilNoProgressForThirtySecondsThenWaitsForPlayback) {
  const int64_t limit = NParser::kNoProgressLimitUs;
  const FailureCase cases[] = {
      {0, true, false, NParser::kRetryLater},
      {limit, true, false, NParser::kRetryLater},
      {limit + 1, false, false, NParser::kWaitForPlayback},
      {limit + 1, false, true, NParser::kWaitForPlayback},
      {limit + 1, true, true, NParser::kEndQuietly},
      {limit + 1, true, false, NParser::kEndLost},
  };
  for (const FailureCase& c : cases) {
    EXPECT_EQ(NParser::readFailureAction(c.since_progress_us, c.caught_up, c.near_end), c.action)
        << c.since_progress_us << " caught_up=" << c.caught_up << " near_end=" << c.near_end;
  }
}

// The product comes before the division, truncated: 1000 * 976 / 3000 gives 325. In the last case
// bytes times 976 would not fit in 64 bits, and the result must stop at INT_MAX instead of
// wrapping.
TEST(DownloadSpeed, IsBytesPerMicrosecondTimes976) {
  struct {
    int64_t bytes;
    int64_t elapsed_us;
    int speed;
  } cases[] = {
      {50 * 1000, 50000, 976},  // 50 packets of 1000 bytes in 50 ms
      {25000, 50000, 488},
      {1000, 3000, 325},        // 325.33 truncated
      {0, 50000, 0},
      {1000, 0, 976000},        // a window of no time counts as one microsecond
      {INT64_MAX / 2, 1, INT_MAX},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NParser::downloadSpeed(c.bytes, c.elapsed_us), c.speed) << c.bytes << "/" << c.elapsed_us;
}

}  // namespace
