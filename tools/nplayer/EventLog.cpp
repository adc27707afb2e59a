#include "EventLog.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "NEvents.h"

const char* eventName(int what) {
  switch (what) {
    case NPLAYER_EVENT_SEEK_COMPLETE: return "seek-complete";
    case NPLAYER_EVENT_PREPARED: return "prepared";
    case NPLAYER_EVENT_COMPLETED: return "completed";
    case NPLAYER_EVENT_RUN_FAILED: return "run-failed";
    case NPLAYER_EVENT_NETWORK_LOST: return "network-lost";
    case NPLAYER_EVENT_OPEN_FAILED: return "open-failed";
    case NPLAYER_EVENT_PREPARE_FAILED: return "prepare-failed";
    case NPLAYER_EVENT_SEEK_FAILED: return "seek-failed";
    case NPLAYER_EVENT_STARTED: return "started";
    case NPLAYER_EVENT_VIDEO_SIZE: return "video-size";
    case NPLAYER_EVENT_AD_COUNTDOWN: return "ad-countdown";
    case NPLAYER_EVENT_VIDEO_UNDECODABLE: return "video-undecodable";
    case NPLAYER_EVENT_FIRST_PRESENTED: return "first-presented";
    case NPLAYER_EVENT_PAUSE_MARK: return "pause-mark";
    default: return "event";
  }
}

const char* breakKindName(int kind) {
  switch (kind) {
    case NPLAYER_BREAK_PRE_ROLL: return "pre-roll";
    case NPLAYER_BREAK_MID_ROLL: return "mid-roll";
    case NPLAYER_BREAK_POST_ROLL: return "post-roll";
    default: return "?";
  }
}

const char* adMilestoneName(int milestone) {
  switch (milestone) {
    case NPLAYER_AD_MILESTONE_IMPRESSION: return "impression";
    case NPLAYER_AD_MILESTONE_FIRST_QUARTILE: return "first quartile";
    case NPLAYER_AD_MILESTONE_MIDPOINT: return "midpoint";
    case NPLAYER_AD_MILESTONE_THIRD_QUARTILE: return "third quartile";
    case NPLAYER_AD_MILESTONE_COMPLETE: return "complete";
    default: return "milestone ?";
  }
}

std::string appEventText(int what, int arg1, int arg2) {
  auto n = [](int v) { return std::to_string(v); };
  // A figure in hundredths of its unit, with its sign; INT32_MIN is none.
  auto centi = [](int v, const char* unit) {
    if (v == INT32_MIN) return std::string("(no figure)");
    char text[32];
    snprintf(text, sizeof text, "%+.2f %s", v / 100.0, unit);
    return std::string(text);
  };
  switch (what) {
    case NPLAYER_APP_SEEK_COMPLETE: return "seek complete";
    case NPLAYER_APP_PREPARED: return "prepared";
    case NPLAYER_APP_COMPLETED: return "completed";
    case NPLAYER_APP_RUN_FAILED: return "run failed";
    case NPLAYER_APP_BUFFERING_START: return "buffering started";
    case NPLAYER_APP_BUFFERING_END: return "buffering ended";
    case NPLAYER_APP_NETWORK_LOST: return "network lost";
    case NPLAYER_APP_OPEN_FAILED: return "open failed";
    case NPLAYER_APP_PREPARE_FAILED: return "prepare failed";
    case NPLAYER_APP_SEEK_FAILED: return "seek failed";
    case NPLAYER_APP_PREPARE_TIMEOUT: return "main video not prepared in 10 s";
    case NPLAYER_APP_AD_STARTED: return "ad " + n(arg1) + " started";
    case NPLAYER_APP_AD_COMPLETED: return "ad " + n(arg1) + " completed";
    case NPLAYER_APP_AD_SKIPPED: return "ad " + n(arg1) + " skipped (cause " + n(arg2) + ")";
    case NPLAYER_APP_AD_PROGRESS: return "ad " + n(arg1) + " " + adMilestoneName(arg2);
    case NPLAYER_APP_AD_SKIPPABLE: return "ad " + n(arg1) + " skippable after " + n(arg2) + " ms";
    case NPLAYER_APP_BREAK_STARTED:
      return std::string(breakKindName(arg1)) + " break started, " + n(arg2) + " ads";
    case NPLAYER_APP_BREAK_ENDED: return std::string(breakKindName(arg1)) + " break ended";
    case NPLAYER_APP_AD_VIEWER_SKIPPED: return "ad " + n(arg1) + " skipped by the viewer";
    case NPLAYER_APP_STARTED: return "main video started";
    case NPLAYER_APP_MAIN_COMPLETED: return "main video completed";
    case NPLAYER_APP_ALL_COMPLETED: return "all played";
    case NPLAYER_APP_VIDEO_SIZE: return "video size " + n(arg1) + "x" + n(arg2);
    case NPLAYER_APP_BUFFERED_PERCENT: return "buffering " + n(arg1) + " %";
    case NPLAYER_APP_AD_COUNTDOWN: return "countdown " + n(arg1) + " s";
    case NPLAYER_APP_POSITION: return "position " + n(arg1) + " ms";
    case NPLAYER_APP_STALLED: return "stalled for 21 s";
    case NPLAYER_APP_AD_PREPARE_TIMEOUT: return "ad not prepared in 5 s";
    case NPLAYER_APP_DOWNLOAD_SPEED: return "download speed " + n(arg1);
    case NPLAYER_APP_VIDEO_UNDECODABLE: return "pictures cannot be decoded, cause " + n(arg2);
    case NPLAYER_APP_AD_LOUDNESS_GAIN: return "ad " + n(arg1) + " plays at " + centi(arg2, "dB");
    case NPLAYER_APP_AD_LOUDNESS: return "ad " + n(arg1) + " measured at " + centi(arg2, "LUFS");
    case NPLAYER_APP_AD_TRUE_PEAK: return "ad " + n(arg1) + " true peak " + centi(arg2, "dBTP");
    case NPLAYER_APP_AD_LOUDNESS_PARTIAL: return "ad " + n(arg1) + " loudness from its first " + n(arg2) + " ms only";
    default: return "event " + n(what) + " " + n(arg1) + " " + n(arg2);
  }
}

EventLog::EventLog(Clock::time_point t0, bool porcelain, Family family)
    : t0_(t0), porcelain_(porcelain), family_(family), tty_(!porcelain && isatty(STDOUT_FILENO)) {}

int64_t EventLog::sinceStartMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0_).count();
}

void EventLog::notify(int what, int arg1, int arg2) {
  std::lock_guard<std::mutex> guard(mutex_);
  int64_t at = sinceStartMs();
  events_.push_back({at, what, arg1, arg2});
  if (porcelain_)
    printf("event %lld %d %d %d\n", static_cast<long long>(at), what, arg1, arg2);
  else if (family_ == kApplicationEvents && (what == NPLAYER_APP_POSITION || what == NPLAYER_APP_DOWNLOAD_SPEED))
    ;  // five a second: the progress line shows them
  else if (family_ == kApplicationEvents)
    printf("%s[%7.3f s] %s (%d)\n", lineStart(), static_cast<double>(at) / 1000.0,
           appEventText(what, arg1, arg2).c_str(), what);
  else
    printf("%s[%7.3f s] %s (%d) %d %d\n", lineStart(), static_cast<double>(at) / 1000.0,
           eventName(what), what, arg1, arg2);
  fflush(stdout);
  cond_.notify_all();
}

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

std::vector<LoggedEvent> EventLog::since(size_t from, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(mutex_);
  cond_.wait_for(guard, timeout, [&] { return events_.size() > from; });
  if (events_.size() <= from) return {};
  return std::vector<LoggedEvent>(events_.begin() + static_cast<long>(from), events_.end());
}
