#include "NBlockingCall.h"

namespace {

// Does nothing: its running is the whole point, since it makes the wait fail with EINTR.
void onWake(int) {}

bool installWakeHandler() {
  struct sigaction current {};
  if (sigaction(NBlockingCall::kWakeSignal, nullptr, &current) != 0) return false;
  // Anything but the default is someone else's: an ignore and a handler alike.
  if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) return false;
  struct sigaction wake {};
  wake.sa_handler = &onWake;
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;  // no SA_RESTART: an interrupted read must fail, not wait on
  return sigaction(NBlockingCall::kWakeSignal, &wake, nullptr) == 0;
}

bool callerBlocksWake() {
  sigset_t mask;
  sigemptyset(&mask);
  if (pthread_sigmask(SIG_BLOCK, nullptr, &mask) != 0) return true;
  return sigismember(&mask, NBlockingCall::kWakeSignal) == 1;
}

// Asked once per thread rather than at every scope, which the read-ahead enters for each
// packet: the threads that make these calls keep the mask they started with.
bool callerTakesWake() {
  thread_local const bool takes = !callerBlocksWake();
  return takes;
}

}  // namespace

NBlockingCall::Scope::Scope(NBlockingCall& call)
    : call_(call), thread_(pthread_self()), wakeable_(callerTakesWake()) {
  std::lock_guard<std::mutex> hold(call_.lock_);
  next_ = call_.inside_;
  call_.inside_ = this;
}

NBlockingCall::Scope::~Scope() {
  // Told under the lock: once the stopping thread sees the list empty it may free `call_`.
  std::lock_guard<std::mutex> hold(call_.lock_);
  for (Scope** link = &call_.inside_; *link; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  call_.left_.notify_all();
}

NBlockingCall::NBlockingCall() {
  static const bool installed = installWakeHandler();
  (void)installed;  // whether it is in place is asked at every wake: it may be replaced
}

bool NBlockingCall::handlerInPlace() {
  struct sigaction now {};
  if (sigaction(kWakeSignal, nullptr, &now) != 0) return false;
  return !(now.sa_flags & SA_SIGINFO) && now.sa_handler == &onWake;
}

void NBlockingCall::wakeUntilLeft() {
  std::unique_lock<std::mutex> hold(lock_);
  while (inside_ != nullptr) {
    if (!wakeAll()) return;
    left_.wait_for(hold, kWakeStep, [this] { return inside_ == nullptr; });
  }
}

bool NBlockingCall::wakeAll() {
  // A signal without our handler would be ignored at best; a thread that blocks it would
  // keep it pending and meet it later, somewhere else.
  if (!handlerInPlace()) return false;
  // Nor can a thread wait here for itself to leave.
  for (Scope* s = inside_; s; s = s->next_)
    if (!s->wakeable_ || pthread_equal(s->thread_, pthread_self())) return false;
  // Each thread is still inside its scope, which it leaves only under lock_: it is alive.
  for (Scope* s = inside_; s; s = s->next_) {
    pthread_kill(s->thread_, kWakeSignal);
    ++wakes_;
  }
  return true;
}

int NBlockingCall::wakes() {
  std::lock_guard<std::mutex> hold(lock_);
  return wakes_;
}
