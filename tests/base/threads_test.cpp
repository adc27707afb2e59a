// Locks, semaphores and worker threads, on real POSIX threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "NLock.h"
#include "NSemaphore.h"
#include "NThread.h"

namespace {

// Runs trylock on a thread of its own, where a lock held by the test thread is contended.
int trylockFromOtherThread(NLock& lock) {
  int result = -1;
  std::thread other([&] {
    result = lock.trylock();
    if (result == 0) lock.unlock();
  });
  other.join();
  return result;
}

TEST(NLockTest, RecursiveLockTakenTwiceIsFreeAfterTwoUnlocks) {
  NLock lock(NLOCK_TYPE_RECURSIVE);
  ASSERT_EQ(lock.lock(), 0);
  ASSERT_EQ(lock.lock(), 0);
  EXPECT_EQ(lock.unlock(), 0);
  EXPECT_EQ(trylockFromOtherThread(lock), EBUSY);
  EXPECT_EQ(lock.unlock(), 0);
  EXPECT_EQ(trylockFromOtherThread(lock), 0);
}

TEST(NLockTest, NormalLockIsHeldUntilUnlocked) {
  NLock lock(NLOCK_TYPE_NORMAL);
  ASSERT_EQ(lock.lock(), 0);
  EXPECT_EQ(trylockFromOtherThread(lock), EBUSY);
  ASSERT_EQ(lock.unlock(), 0);
  EXPECT_EQ(trylockFromOtherThread(lock), 0);
}

TEST(NSemaphoreTest, TrywaitOnZeroFailsAndLeavesCountAtZero) {
  NSemaphore sem(0);
  EXPECT_EQ(sem.trywait(), -1);
  EXPECT_EQ(sem.count(), 0u);
}

TEST(NSemaphoreTest, PostWithoutWaiterRaisesCountAndLaterWaitReturns) {
  NSemaphore sem(0);
  sem.post();
  sem.post();
  EXPECT_EQ(sem.count(), 2u);
  sem.wait();  // would hang the test if the unit were lost
  EXPECT_EQ(sem.trywait(), 0);
  EXPECT_EQ(sem.count(), 0u);
}

TEST(NSemaphoreTest, WaitBlocksUntilAnotherThreadPosts) {
  NSemaphore sem(0);
  NSemaphore woke(0);
  std::thread waiter([&] {
    sem.wait();
    woke.post();
  });
  EXPECT_EQ(woke.trywait(), -1);  // nothing to take yet
  sem.post();
  woke.wait();
  waiter.join();
  EXPECT_EQ(sem.count(), 0u);
}

// A worker whose body runs until stop() releases it, the way engine threads block on their
// queues until the owner aborts them.
class BlockingThread : public NThread {
 public:
  BlockingThread() : NThread("blocking") {}
  void stop() override {
    if (!running()) return;
    release_.post();
    wait();
  }
  void handleRun() override {
    release_.wait();
    ran_.store(true);
  }
  bool ran() const { return ran_.load(); }

 private:
  NSemaphore release_{0};
  std::atomic<bool> ran_{false};
};

// A worker that ends by itself, like the demultiplexer at the end of its source.
class FinishingThread : public NThread {
 public:
  FinishingThread() : NThread("finishing") {}
  void stop() override { wait(); }
  void handleRun() override { finished_.post(); }
  NSemaphore finished_{0};
};

TEST(NThreadTest, WaitOnNeverStartedThreadReturnsAtOnce) {
  BlockingThread thread;
  EXPECT_FALSE(thread.running());
  thread.wait();
  thread.stop();
  EXPECT_FALSE(thread.running());
  EXPECT_FALSE(thread.ran());
  EXPECT_STREQ(thread.name(), "blocking");
}

TEST(NThreadTest, ThreadThatFinishedByItselfIsStillJoinedAndSecondWaitReturns) {
  FinishingThread thread;
  ASSERT_EQ(thread.start(), 0);
  thread.finished_.wait();
  EXPECT_TRUE(thread.running());  // joinable until its owner joins it
  thread.stop();
  EXPECT_FALSE(thread.running());
  thread.wait();
  EXPECT_FALSE(thread.running());
}

// What the system's thread list shows for a worker: its name, cut to the kernel's 15
// characters when longer.
class NamedThread : public NThread {
 public:
  explicit NamedThread(const char* name) : NThread(name) {}
  void stop() override { wait(); }
  void handleRun() override { pthread_getname_np(pthread_self(), shown_, sizeof shown_); }
  char shown_[32] = {};
};

TEST(NThreadTest, WorkerRunsUnderItsNameCutToTheKernelsLength) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {{"video renderer", "video renderer"},
               {"playlist event thread", "playlist event "}};
  for (const auto& c : cases) {
    NamedThread thread(c.name);
    ASSERT_EQ(thread.start(), 0);
    thread.stop();
    EXPECT_STREQ(thread.shown_, c.shown);
  }
}

// Repeated so that some stops land before the new thread has begun to run.
constexpr int kImmediateStopRounds = 200;

TEST(NThreadTest, StopRightAfterStartWakesAndJoinsTheThread) {
  for (int i = 0; i < kImmediateStopRounds; ++i) {
    BlockingThread thread;
    ASSERT_EQ(thread.start(), 0);
    EXPECT_TRUE(thread.running());
    thread.stop();
    EXPECT_FALSE(thread.running());
    EXPECT_TRUE(thread.ran());
  }
}

}  // namespace
