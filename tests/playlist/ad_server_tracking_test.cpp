// What AdTracking pings for each event the player tells, as a table: the ads of a break
// with one URL per tracking event, a sequence of events in, the URLs pinged out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AdTracking.h"
#include "NEvents.h"

namespace {

// Builds an ad whose URLs all carry its name, so an expected ping shows both which ad and which
// tracking it came from. The error and the 50% URLs also hold bracketed macros, which must be
// filled in by the time they are pinged.
ResolvedAd ad(const std::string& name) {
  ResolvedAd a;
  a.media_url = "http://cdn/" + name + ".mp4";
  a.duration_ms = 4000;
  a.impressions = {"http://t/" + name + "/imp"};
  a.errors = {"http://t/" + name + "/err?c=[ERRORCODE]&a=[ASSETURI]"};
  for (const char* e : {"creativeView", "start", "firstQuartile", "midpoint", "thirdQuartile", "complete", "pause",
                        "resume", "mute", "unmute", "skip", "closeLinear"})
    a.tracking.push_back({e, "http://t/" + name + "/" + e});
  // Of the last two values one is an offset in milliseconds and the other a percentage, with -1
  // for the one not used. Here 50% of 4000 ms is 2000 ms, so heard(1000) is too early and
  // heard(2100) pings it, with [ADPLAYHEAD] as 00:00:02.100, its colons percent-encoded.
  a.tracking.push_back({"progress", "http://t/" + name + "/p50?at=[ADPLAYHEAD]", -1, 50});
  a.tracking.push_back({"progress", "http://t/" + name + "/p1s", 1000, -1});
  a.click_tracking = {"http://t/" + name + "/click"};
  a.click_through = "https://landing/" + name;
  return a;
}

enum Step { kEvent, kHeard, kPause, kResume, kMute, kUnmute, kClose };
struct Input {
  Step step;
  // For kHeard, `what` holds the heard position in milliseconds; the steps made by act() leave all
  // three at 0.
  int what = 0, arg1 = 0, arg2 = 0;
};
Input ev(int what, int arg1, int arg2 = 0) { return {kEvent, what, arg1, arg2}; }
Input heard(int ms) { return {kHeard, ms}; }
Input act(Step s) { return {s}; }

// Index 0 is ad "a", 1 is "b", and 5 lies outside the list. A start event alone pings nothing:
// impression, creativeView and start wait for milestone 0, which is why the pause and close rows,
// having no progress event, expect none of them.
TEST(AdServerTracking, PingsEachTrackingOnceAtItsMoment) {
  const int kStarted = NPLAYER_APP_AD_STARTED, kProgress = NPLAYER_APP_AD_PROGRESS;
  struct Case {
    const char* what;
    std::vector<Input> inputs;
    std::vector<std::string> pinged;
    // Events that event() hands back for the app to get ahead of the one passed in.
    std::vector<AdProgress::Event> told_before;
  } cases[] = {
      {"milestones once each, in order",
       {ev(kStarted, 0), ev(kProgress, 0, 0), ev(kProgress, 0, 0), ev(kProgress, 0, 1), heard(1000), heard(2100),
        ev(kProgress, 0, 2), ev(kProgress, 0, 3), ev(kProgress, 0, 4), heard(3000)},
       {"http://t/a/imp", "http://t/a/creativeView", "http://t/a/start", "http://t/a/firstQuartile", "http://t/a/p1s",
        "http://t/a/p50?at=00%3A00%3A02.100", "http://t/a/midpoint", "http://t/a/thirdQuartile", "http://t/a/complete"},
       {}},
      {"nothing before an ad starts, nor for an ad of another list",
       {act(kPause), act(kResume), ev(kProgress, 0, 0), ev(kStarted, 5), ev(kProgress, 5, 0)}, {}, {}},
      {"pause and resume in pairs, mute and unmute on a change",
       {ev(kStarted, 1), act(kResume), act(kPause), act(kPause), act(kResume), act(kPause), act(kResume), act(kMute),
        act(kMute), act(kUnmute)},
       {"http://t/b/pause", "http://t/b/resume", "http://t/b/pause", "http://t/b/resume", "http://t/b/mute",
        "http://t/b/unmute"},
       {}},
      {"skip ends the ad: nothing after it",
       {ev(kStarted, 0), ev(NPLAYER_APP_AD_VIEWER_SKIPPED, 0), ev(kProgress, 0, 4), act(kClose)},
       {"http://t/a/skip"},
       {}},
      {"close during an ad",
       {ev(kStarted, 1), act(kClose), act(kClose)}, {"http://t/b/closeLinear"}, {}},
      {"once its break has ended, the next break's indexes are not its ads'",
       {ev(kStarted, 0), ev(NPLAYER_APP_AD_COMPLETED, 0), ev(NPLAYER_APP_BREAK_ENDED, NPLAYER_BREAK_PRE_ROLL),
        ev(kStarted, 0), ev(kProgress, 0, 0), ev(NPLAYER_APP_AD_SKIPPED, 1, NPLAYER_CAUSE_IO)},
       {},
       {}},
      {"a failed ad: its code to its Error URL and to the app before 1055",
       {ev(NPLAYER_APP_AD_SKIPPED, 1, NPLAYER_CAUSE_TIMED_OUT)},
       {"http://t/b/err?c=402&a=http%3A%2F%2Fcdn%2Fb.mp4"},
       {{NPLAYER_APP_AD_ERROR, 1, 402}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> pinged;
    // A new tracker for each row, so no pause, mute or ended ad carries over. It writes to
    // `pinged` by reference, so `pinged` is declared first and outlives it.
    AdTracking tracking([&](const std::string& url) { pinged.push_back(url); });
    // Set once per row: after NPLAYER_APP_BREAK_ENDED no new list follows, so index 0 must no
    // longer reach ad "a".
    tracking.setBreak(1, {ad("a"), ad("b")}, nullptr);
    // Gathers over all inputs of the row, not per event.
    AdProgress::Events before;
    for (const Input& in : c.inputs) {
      switch (in.step) {
        case kEvent: tracking.event(in.what, in.arg1, in.arg2, &before); break;
        case kHeard: tracking.adHeard(in.what); break;
        case kPause: tracking.paused(); break;
        case kResume: tracking.resumed(); break;
        case kMute: tracking.volume(true); break;
        case kUnmute: tracking.volume(false); break;
        case kClose: tracking.closed(); break;
      }
    }
    EXPECT_EQ(c.pinged, pinged) << c.what;
    EXPECT_EQ(c.told_before, before) << c.what;
  }
}

}  // namespace
