// NBlockingCall: the threads that are inside a blocking call which polls an interrupt
// between waits of its own (FFmpeg's input: it asks its interrupt callback only every
// 100 ms poll step), so that a stopping thread, once it has raised that interrupt, can cut
// the wait short instead of sitting out the step.
//
// The cut is a signal (kWakeSignal) sent to each such thread, with a handler that does
// nothing: the poll, sleep or read it interrupts fails with EINTR, and a call of that kind
// goes back to its interrupt test, sees the interrupt and gives up. A signal that comes
// between the call's test and its wait is lost, so it is sent again every kWakeStep until
// the thread has left. The handler is installed once per process, without SA_RESTART (a
// blocking read of a pipe must fail rather than go on waiting), and only while the
// signal's disposition is still the default: an application's or a virtual machine's
// handler is never replaced. When the handler is not ours (never installed, or replaced
// since), or a thread inside blocks the signal, no signal is sent and the call ends on
// its own, as it did before.
//
// Owns nothing but its list of the threads inside. Scope runs on the thread that makes the
// call; wakeUntilLeft() on the stopping thread, after it has raised the call's interrupt.
// lock_ guards inside_ and wakes_; left_ carries every departure.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

class NBlockingCall {
 public:
  // Its default action is to ignore it, so a stray one ends no process; HotSpot, ART,
  // bionic and glibc use it for nothing, and the kernel sends it only to a socket's owner.
  static constexpr int kWakeSignal = SIGURG;
  // A wake lost just before the call began its wait is made good this much later.
  static constexpr std::chrono::microseconds kWakeStep{2000};

  // The calling thread is inside the blocking call for the scope's life. Never blocks but
  // for lock_, which a wakeUntilLeft() holds only between its signals.
  class Scope {
   public:
    explicit Scope(NBlockingCall& call);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    friend class NBlockingCall;
    NBlockingCall& call_;
    pthread_t thread_;
    bool wakeable_;  // the thread did not block kWakeSignal at its first scope
    Scope* next_ = nullptr;
  };

  NBlockingCall();
  NBlockingCall(const NBlockingCall&) = delete;
  NBlockingCall& operator=(const NBlockingCall&) = delete;

  // Signals every thread inside, every kWakeStep, until none is left; returns at once when
  // none is inside. Returns without waiting when the signal cannot be sent (see above):
  // the caller's join then waits for the call to end by itself.
  void wakeUntilLeft();
  // Signals sent so far; any thread.
  int wakes();
  // The wake handler is installed and still the signal's; any thread.
  static bool handlerInPlace();

 private:
  bool wakeAll();  // under lock_: true when every thread inside was signalled

  std::mutex lock_;
  std::condition_variable left_;
  Scope* inside_ = nullptr;  // lock_
  int wakes_ = 0;            // lock_
};
