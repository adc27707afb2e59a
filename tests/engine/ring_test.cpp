// The read-ahead ring on its own: capacity, blocking hand-over between one producer and one
// consumer, skipping to a slot, and clearing.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "NPacket.h"
#include "NParser.h"
#include "Nbuffer.h"

namespace {

using namespace std::chrono_literals;

// Long enough for a thread that is going to block to have reached its wait.
constexpr auto kBlockedFor = 50ms;
constexpr auto kGenerous = 10s;

TEST(Ring, HoldsOneRecordLessThanItsSlots) {
  Nbuffer<NPacket> ring(NParser::kRingSlots);
  NPacket packet;
  npacket_blank(&packet);
  for (unsigned int i = 0; i + 1 < NParser::kRingSlots; ++i) {
    ASSERT_FALSE(ring.full()) << i;
    packet.pts = i;
    ring.put(packet);
  }
  EXPECT_TRUE(ring.full());
  EXPECT_EQ(ring.size(), NParser::kRingSlots - 1);
  EXPECT_EQ(ring.get()->pts, 0);
  EXPECT_FALSE(ring.full());
}

TEST(Ring, PutWaitsWhileFullAndGoesOnAfterAGet) {
  Nbuffer<int> ring(4);
  for (int i = 0; i < 3; ++i) ring.put(i);
  ASSERT_TRUE(ring.full());
  auto producer = std::async(std::launch::async, [&] { return *ring.put(3); });
  EXPECT_EQ(producer.wait_for(kBlockedFor), std::future_status::timeout);
  EXPECT_EQ(*ring.get(), 0);
  ASSERT_EQ(producer.wait_for(kGenerous), std::future_status::ready);
  EXPECT_EQ(producer.get(), 3);
  for (int expected : {1, 2, 3}) EXPECT_EQ(*ring.get(), expected);
  EXPECT_TRUE(ring.empty());
}

TEST(Ring, GetWaitsWhileEmptyAndGoesOnAfterAPut) {
  Nbuffer<int> ring(4);
  auto consumer = std::async(std::launch::async, [&] { return *ring.get(); });
  EXPECT_EQ(consumer.wait_for(kBlockedFor), std::future_status::timeout);
  ring.put(7);
  ASSERT_EQ(consumer.wait_for(kGenerous), std::future_status::ready);
  EXPECT_EQ(consumer.get(), 7);
}

// A wait of more than 2.15 s takes the deadline's nanoseconds, whatever the clock's, past
// what a 32-bit long holds.
TEST(Ring, WaitForARecordOfSecondsWaitsItOut) {
  Nbuffer<int> ring(4);
  constexpr long kWaitUs = 2200000;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(ring.waitNotEmpty(kWaitUs));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::microseconds(kWaitUs) - 100ms);
}

// A stop wakes the demultiplexer's wait for the next packet, which would otherwise run its
// whole time out (NParser::kRingEmptyWaitUs) on every release.
TEST(Ring, WakeEndsAWaitForARecordAtOnce) {
  Nbuffer<int> ring(4);
  constexpr long kLongWaitUs = 60000000;
  auto waiter = std::async(std::launch::async, [&] { return ring.waitNotEmpty(kLongWaitUs); });
  EXPECT_EQ(waiter.wait_for(kBlockedFor), std::future_status::timeout);
  ring.wake();
  ASSERT_EQ(waiter.wait_for(kGenerous), std::future_status::ready);
  EXPECT_FALSE(waiter.get());
}

// A wake is no lasting state: the records still flow, and a wait begun after it waits for a
// record as before.
TEST(Ring, AfterAWakeWaitsAndHandOversGoOnAsBefore) {
  Nbuffer<int> ring(4);
  ring.wake();
  auto waiter = std::async(std::launch::async, [&] { return ring.waitNotEmpty(60000000); });
  EXPECT_EQ(waiter.wait_for(kBlockedFor), std::future_status::timeout);
  ring.put(5);
  ASSERT_EQ(waiter.wait_for(kGenerous), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(*ring.get(), 5);
}

// Capacity 5 with the read position moved to 3, then four records put: they lie in slots
// 3, 4, 0 and 1, so every walk below wraps.
struct WrappedRing {
  Nbuffer<int> ring{5};
  std::vector<int*> slots;
  std::vector<int> discarded;
  WrappedRing() {
    for (int i = 0; i < 3; ++i) ring.put(-1);
    for (int i = 0; i < 3; ++i) ring.get();
    for (int i = 10; i < 14; ++i) slots.push_back(ring.put(i));
  }
  auto discarder() {
    return [this](int& record) { discarded.push_back(record); };
  }
};

TEST(Ring, SeekDiscardsUpToTheSlotAcrossTheWrap) {
  WrappedRing w;
  EXPECT_EQ(w.ring.buffer_seek(w.slots[2], w.discarder()), 1);
  EXPECT_EQ(w.discarded, (std::vector<int>{10, 11}));
  EXPECT_EQ(*w.ring.get(), 12);
  EXPECT_EQ(w.ring.size(), 1u);
}

TEST(Ring, SeekToTheReadPositionOrOutsideTheRingDiscardsNothing) {
  WrappedRing w;
  int elsewhere = 0;
  w.ring.buffer_seek(w.slots[0], w.discarder());
  w.ring.buffer_seek(&elsewhere, w.discarder());
  EXPECT_TRUE(w.discarded.empty());
  EXPECT_EQ(w.ring.size(), 4u);
}

TEST(Ring, SeekToAFreeSlotStopsAtTheWritePosition) {
  WrappedRing w;
  int* free_slot = w.slots[3] + 1;  // slot 2: after the write position, before the read one
  w.ring.buffer_seek(free_slot, w.discarder());
  EXPECT_EQ(w.discarded, (std::vector<int>{10, 11, 12, 13}));
  EXPECT_TRUE(w.ring.empty());
}

TEST(Ring, ClearDiscardsEveryRecordAndTheRingGoesOn) {
  WrappedRing w;
  w.ring.clear(w.discarder());
  EXPECT_EQ(w.discarded, (std::vector<int>{10, 11, 12, 13}));
  EXPECT_TRUE(w.ring.empty());
  w.ring.put(20);
  EXPECT_EQ(*w.ring.get(), 20);
}

TEST(Ring, ForEachVisitsTheRecordsOldestFirst) {
  WrappedRing w;
  std::vector<int> seen;
  w.ring.forEach([&](int& record) { seen.push_back(record); });
  EXPECT_EQ(seen, (std::vector<int>{10, 11, 12, 13}));
}

}  // namespace
