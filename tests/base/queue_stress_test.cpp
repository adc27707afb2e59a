// Queues and allocators under concurrent use; meant to be run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "IAllocator.h"
#include "NPacket.h"
#include "NQueue.h"

namespace {

// Engines preparing and resetting at once, several per thread kind.
constexpr int kFactoryThreads = 6;
constexpr int kFactoryRounds = 2000;

TEST(QueueStressTest, ConcurrentGetAndDestroyOfAllocatorsKeepCountsConsistent) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kFactoryThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kFactoryRounds; ++i) {
        const auto kind = static_cast<NALLOCATOR_TYPE>(1 + (t + i) % 3);
        IAllocator* a = NAllocatorFactory::GetAllocator(kind);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->kind_, kind);
        if (i % 4 == 0) {
          NQueue pool(NQUEUE_TYPE_POOL, 2, NQUEUE_TYPE_PCM);
          NQueue queue(NQUEUE_TYPE_PCM, 0, NQUEUE_TYPE_PCM);
          EXPECT_FALSE(queue.aborted());
        }
        NAllocatorFactory::DestoryAllocator(a);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(NAVPacketAllocator::Allocator, nullptr);
  EXPECT_EQ(NAudioPCMAllocator::Allocator, nullptr);
  EXPECT_EQ(NVideoYUVAllocator::Allocator, nullptr);
}

// Enough items for many rounds of the pool through both threads.
constexpr int kItems = 20000;
// A small pool, so the producer keeps waiting on the consumer.
constexpr int kPoolNodes = 4;

// Producer and consumer through a PCM pool and queue: every item arrives, in order, with the
// bytes the producer wrote.
TEST(QueueStressTest, PcmItemsArriveInOrderThroughSmallPool) {
  NQueue pool(NQUEUE_TYPE_POOL, kPoolNodes, NQUEUE_TYPE_PCM);
  NQueue queue(NQUEUE_TYPE_PCM, 0, NQUEUE_TYPE_PCM);
  std::thread producer([&] {
    int value = 0;
    for (int i = 0; i < kItems; ++i) {
      node* n = pool.get(true);
      if (n == nullptr) {
        ADD_FAILURE() << "pool gave no node";
        return;
      }
      value = i;
      n->data = &value;
      n->size = sizeof(value);
      queue.put(n);
    }
  });
  int received = 0;
  bool in_order = true;
  for (int i = 0; i < kItems; ++i) {
    node* n = queue.get(true);
    if (n == nullptr) break;
    int value;
    memcpy(&value, n->data, sizeof(value));
    in_order = in_order && value == i;
    ++received;
    pool.put(n);
  }
  producer.join();
  EXPECT_TRUE(in_order);
  EXPECT_EQ(received, kItems);
  EXPECT_EQ(pool.length(), kPoolNodes);
}

// Producer, consumer and a third thread that keeps moving queued packets back to the pool
// (the engine's flush). No node may be lost or appear twice.
TEST(QueueStressTest, PacketPipelineWithConcurrentFlushLosesNoNode) {
  NQueue pool(NQUEUE_TYPE_POOL, kPoolNodes, NQUEUE_TYPE_PACKET);
  NQueue queue(NQUEUE_TYPE_PACKET, 0, NQUEUE_TYPE_PACKET);
  std::atomic<bool> producing{true};
  std::thread producer([&] {
    for (int i = 0; i < kItems; ++i) {
      NPacket pkt;
      npacket_blank(&pkt);
      node* n = pool.get(true);
      if (n == nullptr || av_new_packet(&pkt, 32) != 0) {
        ADD_FAILURE() << "no node or no packet";
        break;
      }
      pkt.pts = i;
      n->data = &pkt;
      n->flags = (i % 10 == 0) ? NODE_FLAG_KEY : NODE_FLAG_PACKET;
      queue.put(n);
    }
    producing.store(false);
  });
  std::thread flusher([&] {
    while (producing.load()) {
      queue.flush();
      NQueue::flush(&queue, &pool);
      std::this_thread::yield();
    }
  });
  std::thread consumer([&] {
    int64_t last = -1;
    while (node* n = queue.get(true)) {
      const int64_t pts = static_cast<NPacket*>(n->data)->pts;
      EXPECT_GT(pts, last);
      last = pts;
      pool.put(n);
    }
  });
  producer.join();
  flusher.join();
  queue.abort();
  consumer.join();
  EXPECT_EQ(pool.length() + queue.length(), kPoolNodes);
}

}  // namespace
