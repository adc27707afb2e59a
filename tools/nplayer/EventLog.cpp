/*
 * Events come in on any thread through notify(), which stamps, stores and prints them under one
 * lock and then wakes a reader blocked in since(). The list is only ever appended to, so a reader
 * can keep an index into it and ask for what came after.
 */
#include "EventLog.h"

#include <unistd.h>

#include <cstdarg>

#include "NEventCatalogue.h"

std::string appEventText(int what, int arg1, int arg2) {
  return nplayerEventText(what, arg1, arg2, NEVENT_LISTENER_APP);
}

EventLog::EventLog(Clock::time_point t0, bool porcelain, NEVENT_LISTENER listener)
    : t0_(t0), porcelain_(porcelain), listener_(listener), tty_(!porcelain && isatty(STDOUT_FILENO)) {}

int64_t EventLog::sinceStartMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0_).count();
}

void EventLog::notify(int what, int arg1, int arg2) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Stamped under the lock, so that the list and the output stay in time order.
  int64_t at = sinceStartMs();
  events_.push_back({at, what, arg1, arg2});
  if (porcelain_)
    printf("event %lld %d %d %d\n", static_cast<long long>(at), what, arg1, arg2);
  else if (what == NPLAYER_APP_POSITION || what == NPLAYER_APP_DOWNLOAD_SPEED)
    ;  // five a second: the progress line shows them
  else
    printf("%s[%7.3f s] %s (%d)\n", lineStart(), static_cast<double>(at) / 1000.0,
           nplayerEventText(what, arg1, arg2, listener_).c_str(), what);
  fflush(stdout);
  cond_.notify_all();
}

// Takes no lock itself: print() takes mutex_, which cannot be locked twice by one thread.
void EventLog::printSummary(const std::string& fields) {
  if (porcelain_)
    print("summary %s\n", fields.c_str());
  else
    print("%ssummary: %s\n", lineStart(), fields.c_str());
}

void EventLog::print(const char* format, ...) {
  std::lock_guard<std::mutex> guard(mutex_);
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  fflush(stdout);
}

int EventLog::count(int what) {
  std::lock_guard<std::mutex> guard(mutex_);
  int n = 0;
  for (const LoggedEvent& e : events_) n += e.what == what ? 1 : 0;
  return n;
}

std::vector<LoggedEvent> EventLog::since(size_t from, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(mutex_);
  // The predicate is tested before waiting, so events already stored are returned at once, and a
  // spurious wakeup goes back to waiting.
  cond_.wait_for(guard, timeout, [&] { return events_.size() > from; });
  // After a timeout `from` may lie past the end, where the iterators below would be invalid.
  if (events_.size() <= from) return {};
  return std::vector<LoggedEvent>(events_.begin() + static_cast<long>(from), events_.end());
}
