// NBlockingCall: a stop that has raised a call's interrupt wakes the thread blocked in the
// call with a real signal, and uses no handler but its own.
//
// The call here is FFmpeg's input loop (test the interrupt, wait, test again after EINTR)
// with a wait that has no step at all: a poll without a time-out on a pipe nobody writes.
// Only the wake can end it before the test writes to the pipe, so a call that left with the
// pipe unwritten was woken, whatever the timing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <ostream>
#include <future>
#include <string>
#include <thread>

#include "NBlockingCall.h"

namespace {

using std::chrono::seconds;

// How long a stop may take before the test gives up on it: far beyond any wake.
constexpr auto kGiveUp = seconds(20);

class PollingCall {
 public:
  // `before_wait` runs on the call's thread between its interrupt test and its wait.
  explicit PollingCall(std::function<void(PollingCall&)> before_wait = nullptr)
      : before_wait_(std::move(before_wait)) {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~PollingCall() {
    release();
    if (thread_.joinable()) thread_.join();
    close(fds_[0]);
    close(fds_[1]);
  }

  void start(bool block_wake = false) {
    thread_ = std::thread([this, block_wake] {
      if (block_wake) {
        sigset_t mask;
        sigemptyset(&mask);
        sigaddset(&mask, NBlockingCall::kWakeSignal);
        pthread_sigmask(SIG_BLOCK, &mask, nullptr);
      }
      NBlockingCall::Scope inside(call);
      inside_ = true;
      while (!interrupt) {
        if (before_wait_) before_wait_(*this);
        pollfd p{fds_[0], POLLIN, 0};
        const int ready = poll(&p, 1, -1);
        if (ready < 0 && errno == EINTR) ++interrupted_waits;
        if (ready > 0) break;  // the pipe: the test ended the call
      }
    });
    while (!inside_) std::this_thread::yield();
  }
  // Raises the interrupt and wakes the call, on a thread of its own; true when that returned
  // and the call had left with the pipe still unwritten.
  bool stop() {
    auto stopped = std::async(std::launch::async, [this] {
      interrupt = true;
      call.wakeUntilLeft();
      thread_.join();
    });
    if (stopped.wait_for(kGiveUp) == std::future_status::ready) return !released_;
    release();
    stopped.wait();
    return false;
  }
  // Ends the call through its pipe (the test's own way out).
  void release() {
    if (released_.exchange(true)) return;
    interrupt = true;
    const char byte = 1;
    if (write(fds_[1], &byte, 1) != 1) ADD_FAILURE() << "pipe write failed";
  }

  NBlockingCall call;
  std::atomic<bool> interrupt{false};
  std::atomic<int> interrupted_waits{0};

 private:
  std::function<void(PollingCall&)> before_wait_;
  int fds_[2];
  std::thread thread_;
  std::atomic<bool> inside_{false};
  std::atomic<bool> released_{false};
};

TEST(BlockingCall, StopWakesACallBlockedInAWaitWithoutStep) {
  PollingCall c;
  c.start();
  EXPECT_TRUE(c.stop()) << "the call left only through its pipe";
  EXPECT_GE(c.interrupted_waits, 1);
  EXPECT_GE(c.call.wakes(), 1);
}

// The wake sent between the call's test and its wait is lost: the next one must come.
TEST(BlockingCall, AWakeLostBeforeTheWaitIsSentAgain) {
  PollingCall c([](PollingCall& self) {
    while (self.call.wakes() < 2) std::this_thread::yield();  // the stop has begun meanwhile
    std::this_thread::yield();  // a system call: both signals are taken on its way back
  });
  c.start();
  EXPECT_TRUE(c.stop());
  EXPECT_GT(c.call.wakes(), 2);
}

TEST(BlockingCall, StopWithNobodyInsideReturnsWithoutSignalling) {
  NBlockingCall call;
  call.wakeUntilLeft();
  EXPECT_EQ(call.wakes(), 0);
}

void anotherHandler(int) {}

// Where the wake cannot be delivered to our handler, none is sent; the stop returns and the
// call ends by itself (here through its pipe).
struct FallBack {
  const char* name;
  bool replace_handler;  // someone installed a handler of their own after ours
  bool block_wake;       // the thread blocks the signal (a mask inherited from a VM thread)
};

void PrintTo(const FallBack& f, std::ostream* os) { *os << f.name; }

class BlockingCallFallBack : public ::testing::TestWithParam<FallBack> {};

TEST_P(BlockingCallFallBack, SendsNoSignalAndLeavesTheCallToEndItself) {
  const FallBack& f = GetParam();
  PollingCall c;
  struct sigaction ours {}, theirs {};
  theirs.sa_handler = &anotherHandler;
  sigemptyset(&theirs.sa_mask);
  if (f.replace_handler) {
    ASSERT_EQ(sigaction(NBlockingCall::kWakeSignal, &theirs, &ours), 0);
  }
  c.start(f.block_wake);
  c.interrupt = true;
  c.call.wakeUntilLeft();  // returns although the call is still inside
  EXPECT_EQ(c.call.wakes(), 0);
  c.release();
  if (f.replace_handler) {
    EXPECT_FALSE(NBlockingCall::handlerInPlace());
    ASSERT_EQ(sigaction(NBlockingCall::kWakeSignal, &ours, nullptr), 0);
  }
  EXPECT_TRUE(NBlockingCall::handlerInPlace());
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockingCallFallBack,
                         ::testing::Values(FallBack{"HandlerReplaced", true, false},
                                           FallBack{"ThreadBlocksTheSignal", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The handler goes in only where the disposition is still the default; in a fresh process,
// with the signal taken before the first call object is made.
struct Taken {
  const char* name;
  bool ignore;  // SIG_IGN, else a handler of the application's
};

void PrintTo(const Taken& t, std::ostream* os) { *os << t.name; }

class BlockingCallInstall : public ::testing::TestWithParam<Taken> {};

TEST_P(BlockingCallInstall, AnApplicationsDispositionIsKept) {
  // Forked rather than run again from the start, which a cross build's emulator would not
  // take part in; the child starts from this process, where no call object may be made yet.
  if (NBlockingCall::handlerInPlace()) GTEST_SKIP() << "an earlier test of this process made a call object";
  GTEST_FLAG_SET(death_test_style, "fast");
  const bool ignore = GetParam().ignore;
  EXPECT_EXIT(
      {
        struct sigaction app {};
        app.sa_handler = ignore ? SIG_IGN : &anotherHandler;
        sigemptyset(&app.sa_mask);
        sigaction(NBlockingCall::kWakeSignal, &app, nullptr);
        NBlockingCall call;
        struct sigaction now {};
        sigaction(NBlockingCall::kWakeSignal, nullptr, &now);
        const bool kept = now.sa_handler == app.sa_handler && !NBlockingCall::handlerInPlace();
        _exit(kept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockingCallInstall,
                         ::testing::Values(Taken{"Ignored", true}, Taken{"Handled", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
