// The message queue between real threads: order, blocking receives, wake-ups without a
// message and the exiting state. Leaks of queued records show under LeakSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "NMsgQueue.h"

namespace {

// How long a receive must stay pending to count as blocked. It only guards against a
// receive that returns at once; a longer wait would prove nothing more.
constexpr auto kBlockedProbe = std::chrono::milliseconds(50);
// Upper bound for a receive that has been given its wake-up.
constexpr auto kWakeBound = std::chrono::seconds(10);

std::future<int> recvAsync(NMsgQueue& queue) {
  return std::async(std::launch::async, [&queue] { return queue.recv(); });
}

bool pending(std::future<int>& f) { return f.wait_for(kBlockedProbe) == std::future_status::timeout; }

int resultOf(std::future<int>& f) {
  EXPECT_EQ(f.wait_for(kWakeBound), std::future_status::ready);
  return f.get();
}

TEST(NMsgQueue, ReceivesInSendOrder) {
  NMsgQueue queue;
  for (int msg : {1, 2, 3}) queue.send(msg);
  EXPECT_EQ(queue.recv(), 1);
  EXPECT_EQ(queue.recv(), 2);
  EXPECT_EQ(queue.recv(), 3);
}

TEST(NMsgQueue, KeepsEachSendersOrderAcrossThreads) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 500;
  NMsgQueue queue;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&queue, s] {
      for (int i = 0; i < kPerSender; ++i) queue.send(s * kPerSender + i);
    });
  }
  std::vector<int> last(kSenders, -1);
  for (int n = 0; n < kSenders * kPerSender; ++n) {
    int msg = queue.recv();
    ASSERT_GE(msg, 0);
    int sender = msg / kPerSender;
    EXPECT_GT(msg, last[sender]);
    last[sender] = msg;
  }
  for (auto& t : senders) t.join();
}

TEST(NMsgQueue, RecvOnEmptyQueueWaitsForTheNextSend) {
  NMsgQueue queue;
  auto received = recvAsync(queue);
  EXPECT_TRUE(pending(received));
  queue.send(42);
  EXPECT_EQ(resultOf(received), 42);
}

TEST(NMsgQueue, PostWithoutMessageWakesWithNoMessageAndLeavesNoCount) {
  NMsgQueue queue;
  auto woken = recvAsync(queue);
  EXPECT_TRUE(pending(woken));
  queue.post();
  EXPECT_EQ(resultOf(woken), NMsgQueue::kNoMessage);
  auto next = recvAsync(queue);
  EXPECT_TRUE(pending(next));
  queue.send(7);
  EXPECT_EQ(resultOf(next), 7);
}

// Discarding keeps the other messages in order, from any position in the list, and the
// queue goes on taking messages at its end afterwards.
TEST(NMsgQueue, DiscardTakesOutOnlyTheStaleMessagesAndKeepsTheRestInOrder) {
  const struct {
    std::vector<int> sent;
    std::vector<int> kept;
  } cases[] = {
      {{}, {}},
      {{1, 3}, {}},
      {{2, 4}, {2, 4}},
      {{1, 2, 3, 4, 5}, {2, 4}},
      {{2, 1, 1, 4, 3}, {2, 4}},
  };
  for (const auto& c : cases) {
    NMsgQueue queue;
    for (int m : c.sent) queue.send(m);
    const int gone = queue.discard([](int m) { return m % 2 == 1; });
    EXPECT_EQ(gone, static_cast<int>(c.sent.size() - c.kept.size()));
    queue.send(100);
    std::vector<int> received;
    while (received.empty() || received.back() != 100) {
      int m = queue.recv();  // a discarded message's wake-up comes without a message
      if (m != NMsgQueue::kNoMessage) received.push_back(m);
    }
    std::vector<int> expected = c.kept;
    expected.push_back(100);
    EXPECT_EQ(received, expected);
  }
}

TEST(NMsgQueue, ExitingLeavesQueuedMessagesForTheDestructor) {
  NMsgQueue queue;
  queue.send(1);
  queue.send(2);
  queue.exit();
  // Three counts (two messages, one exit): each receive now gives no message.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(queue.recv(), NMsgQueue::kNoMessage);
  auto later = recvAsync(queue);
  EXPECT_TRUE(pending(later));
  queue.send(3);
  EXPECT_EQ(resultOf(later), NMsgQueue::kNoMessage);
}

TEST(NMsgQueue, SecondRecvAfterExitWaitsForAnotherWakeUp) {
  NMsgQueue queue;
  queue.exit();
  EXPECT_EQ(queue.recv(), NMsgQueue::kNoMessage);
  auto second = recvAsync(queue);
  EXPECT_TRUE(pending(second));
  queue.post();
  EXPECT_EQ(resultOf(second), NMsgQueue::kNoMessage);
}

TEST(NMsgQueue, ExitReleasesAWaitingReceiver) {
  NMsgQueue queue;
  auto waiting = recvAsync(queue);
  EXPECT_TRUE(pending(waiting));
  queue.exit();
  EXPECT_EQ(resultOf(waiting), NMsgQueue::kNoMessage);
}

TEST(NMsgQueue, DestroyingAQueueWithMessagesFreesThem) {
  constexpr int kQueued = 1000;
  auto* queue = new NMsgQueue;
  for (int i = 0; i < kQueued; ++i) queue->send(i);
  EXPECT_EQ(queue->recv(), 0);
  delete queue;  // LeakSanitizer reports any record left behind
}

}  // namespace
