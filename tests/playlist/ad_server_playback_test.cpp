// The playlist player with an ad tag, against a loopback ad server: the ads it resolves
// play before the main video, and what the advertisers hear is read from the server's log
// of requests (each with its arrival time), not from what the player says it sent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "AdServer.h"
#include "CommandRun.h"
#include "FfmpegCli.h"
#include "NEvents.h"
#include "PlayingPlaylist.h"

namespace {

using std::chrono::milliseconds;

int64_t nowMs() {
  return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The clips' picture interval (25 a second).
constexpr double kMainPictureMs = 40;
// Each tracking ping must reach the server within this of the moment it reports.
constexpr int64_t kPingBoundMs = 250;
// A tag that never answers is given up after 5 s; the main video, prepared meanwhile,
// starts then (bench/README.md; the bound is generous for sanitizer builds on a loaded
// machine, and still far below the 10 s a prepare would be given).
constexpr int64_t kHangingTagFirstPictureMs = 8000;
// The main video prepares beside the tag, so 1000 comes as soon as it is prepared, whatever
// the tag does (tens of ms here; generous for sanitizers under load, and far below the 5 s a
// hanging tag is given).
constexpr int64_t kPreparedBesideATagMs = 2500;

// The app's events with the wall-clock time each arrived.
class TimedListener : public RecordingListener {
 public:
  void notify(int what, int arg1, int arg2) override {
    {
      std::lock_guard<std::mutex> g(times_mutex_);
      times_.push_back({what, arg1, arg2, nowMs()});
    }
    RecordingListener::notify(what, arg1, arg2);
  }
  struct Timed {
    int what, arg1, arg2;
    int64_t at_ms;
  };
  std::vector<Timed> times() {
    std::lock_guard<std::mutex> g(times_mutex_);
    return times_;
  }

 private:
  std::mutex times_mutex_;
  std::vector<Timed> times_;
};

// An inline ad whose every tracking URL names its ad and event under /t/.
std::string trackedAd(const std::string& server, const std::string& name, const std::string& media, int sequence,
                      const std::string& extra_tracking = "") {
  std::string t = server + "t/" + name + "/";
  std::string tracking;
  for (const char* e : {"creativeView", "start", "firstQuartile", "midpoint", "thirdQuartile", "complete", "pause",
                        "resume", "mute", "unmute", "skip", "closeLinear"})
    tracking += std::string("<Tracking event=\"") + e + "\">" + t + e + "</Tracking>";
  tracking += "<Tracking event=\"progress\" offset=\"00:00:01.250\">" + t + "progress?ad=[ADPLAYHEAD]</Tracking>";
  return "<Ad id=\"" + name + "\" sequence=\"" + std::to_string(sequence) + "\"><InLine><AdSystem>test</AdSystem>"
         "<AdTitle>" + name + "</AdTitle><Impression>" + t + "impression?b=[BREAKPOSITION]</Impression>"
         "<Error>" + t + "error?code=[ERRORCODE]</Error><Creatives><Creative><Linear><Duration>00:00:02</Duration>"
         "<TrackingEvents>" + tracking + extra_tracking + "</TrackingEvents>"
         "<VideoClicks><ClickThrough>https://advertiser.example/" + name + "</ClickThrough>"
         "<ClickTracking>" + t + "click</ClickTracking></VideoClicks>"
         "<MediaFiles><MediaFile delivery=\"progressive\" type=\"video/mp4\" width=\"160\" height=\"120\" bitrate=\"300\">" +
         media + "</MediaFile></MediaFiles></Linear></Creative></Creatives></InLine></Ad>";
}

// A VMAP document of `breaks`, and one break of it with its own tracking under /t/ID/.
const char* const kVmapHead = "<vmap:VMAP xmlns:vmap=\"http://www.iab.net/videosuite/vmap\" version=\"1.0\">";
std::string vmapBreak(const std::string& server, const std::string& id, const std::string& offset,
                      const std::string& source) {
  std::string t = server + "t/" + id + "/";
  return "<vmap:AdBreak timeOffset=\"" + offset + "\" breakType=\"linear\" breakId=\"" + id + "\"><vmap:AdSource>" +
         source + "</vmap:AdSource><vmap:TrackingEvents>"
         "<vmap:Tracking event=\"breakStart\">" + t + "breakStart</vmap:Tracking>"
         "<vmap:Tracking event=\"breakEnd\">" + t + "breakEnd</vmap:Tracking>"
         "<vmap:Tracking event=\"error\">" + t + "error?code=[ERRORCODE]</vmap:Tracking>"
         "</vmap:TrackingEvents></vmap:AdBreak>";
}

// The path of a request under /t/, without its query: "red/start".
std::string pingOf(const HttpServer::Request& r) {
  std::string p = r.path.substr(3);
  return p.substr(0, p.find('?'));
}

std::vector<std::string> pings(const AdServer& server) {
  std::vector<std::string> out;
  for (const HttpServer::Request& r : server.requests("t/")) out.push_back(pingOf(r));
  return out;
}

class AdServerPlayback : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    player_.player.setListener(events_);
    player_.events = events_;
    red_ = server_.copy("red.mp4", testMedia(kAdRed.file));
    lime_ = server_.copy("lime.mp4", testMedia(kAdLime.file));
  }
  // Plays `tag` before the main video and waits for the whole data source to end.
  void playAll(const std::string& tag) {
    player_.player.setAdTagUrl(tag.c_str());
    ASSERT_TRUE(player_.play(testMedia(kMainMagenta.file), std::chrono::seconds(30)));
    ASSERT_TRUE(events_->waitFor(NPLAYER_APP_ALL_COMPLETED, std::chrono::seconds(40)));
    // The last pings (the last break's end) leave as the whole source ends.
    int sent = 0, lost = 0;
    player_.player.adPings(&sent, &lost, 5000000);
  }
  std::string b() const { return server_.url(""); }

  AdServer server_;
  PlayingPlaylist player_;
  TimedListener* events_ = new TimedListener;  // owned by the player
  std::string red_, lime_;
};

TEST_F(AdServerPlayback, APodPlaysInOrderAndEachPingArrivesOnceInOrderOnTime) {
  playAll(server_.put("pod.xml", "<VAST version=\"4.1\">" + trackedAd(b(), "lime", lime_, 2) +
                                     trackedAd(b(), "red", red_, 1) + "</VAST>"));
  EXPECT_EQ("rgm", player_.colourRuns());
  const std::vector<std::string> expected = {
      "red/impression", "red/creativeView", "red/start", "red/firstQuartile", "red/midpoint", "red/progress",
      "red/thirdQuartile", "red/complete", "lime/impression", "lime/creativeView", "lime/start",
      "lime/firstQuartile", "lime/midpoint", "lime/progress", "lime/thirdQuartile", "lime/complete"};
  std::vector<std::string> seen = pings(server_);
  // The three pings of an impression (Impression, creativeView, start) are sent at one
  // moment and may arrive in any order; every other one has a moment of its own.
  auto sortedWithin = [](std::vector<std::string> v) {
    for (size_t first : {0, 8})
      if (v.size() >= first + 3) std::sort(v.begin() + static_cast<long>(first), v.begin() + static_cast<long>(first) + 3);
    return v;
  };
  EXPECT_EQ(sortedWithin(expected), sortedWithin(seen));

  // Each milestone's pings against the moment the app heard the milestone.
  std::map<std::string, int64_t> arrived;
  std::string query_of_progress, query_of_impression;
  for (const HttpServer::Request& r : server_.requests("t/")) {
    arrived[pingOf(r)] = r.at_ms;
    if (pingOf(r) == "red/progress") query_of_progress = r.path;
    if (pingOf(r) == "red/impression") query_of_impression = r.path;
  }
  const char* names[] = {"start", "firstQuartile", "midpoint", "thirdQuartile", "complete"};
  for (const TimedListener::Timed& e : events_->times()) {
    if (e.what != NPLAYER_APP_AD_PROGRESS) continue;
    std::string key = std::string(e.arg1 == 0 ? "red/" : "lime/") + names[e.arg2];
    ASSERT_TRUE(arrived.count(key)) << key;
    EXPECT_LE(std::llabs(arrived[key] - e.at_ms), kPingBoundMs) << key;
  }
  EXPECT_NE(std::string::npos, query_of_impression.find("b=1"));
  // Heard at 1.25 s: [ADPLAYHEAD] says so, within a progress tick or two.
  EXPECT_NE(std::string::npos, query_of_progress.find("ad=00%3A00%3A01.")) << query_of_progress;
  int sent = 0, lost = 0;
  player_.player.adPings(&sent, &lost);
  EXPECT_EQ(16, sent);
  EXPECT_EQ(0, lost);
}

TEST_F(AdServerPlayback, AMissingMediaFileGivesItsCodeToTheErrorUrlAndTheAppThenTheNextAdPlays) {
  playAll(server_.put("pod.xml", "<VAST version=\"3.0\">" + trackedAd(b(), "gone", b() + "missing.mp4", 1) +
                                     trackedAd(b(), "red", red_, 2) + "</VAST>"));
  EXPECT_EQ("rm", player_.colourRuns());
  std::vector<HttpServer::Request> errors = server_.requests("t/gone/error");
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ("/t/gone/error?code=401", errors[0].path);
  // 1056 with the VAST code comes just before the 1055 that passes the ad over.
  std::vector<RecordedEvent> seen = player_.milestones();
  auto skipped = std::find_if(seen.begin(), seen.end(), [](const RecordedEvent& e) { return e.what == NPLAYER_APP_AD_SKIPPED; });
  ASSERT_NE(seen.end(), skipped);
  ASSERT_NE(seen.begin(), skipped);
  EXPECT_EQ((RecordedEvent{NPLAYER_APP_AD_ERROR, 0, 401}), *(skipped - 1));
  EXPECT_EQ(1u, server_.requests("t/red/complete").size());
}

TEST_F(AdServerPlayback, ATagThatFailsNeverHoldsTheMainVideo) {
  struct Case {
    const char* what;
    std::string tag;
    int code;
    const char* error_ping;  // the Error URL's request, when the failure names one
  } cases[] = {
      {"hangs", server_.url("hang/tag.xml"), 301, nullptr},
      {"broken", server_.put("broken.xml", "<VAST version=\"4.1\"><Ad>"), 100, nullptr},
      {"empty with an Error", server_.put("empty.xml", "<VAST version=\"4.1\"><Error>" + b() + "t/empty/error?code=[ERRORCODE]</Error></VAST>"), 303, "/t/empty/error?code=303"},
      {"no ad", server_.url("nothing.xml"), 301, nullptr},
  };
  for (const Case& c : cases) {
    PlayingPlaylist player;
    auto* events = new TimedListener;
    player.player.setListener(events);
    player.events = events;
    player.player.setAdTagUrl(c.tag.c_str());
    int64_t began = nowMs();
    ASSERT_TRUE(player.play(testMedia(kMainMagenta.file), std::chrono::seconds(30))) << c.what;
    ASSERT_TRUE(events->waitFor(NPLAYER_APP_STARTED, std::chrono::seconds(10))) << c.what;
    int64_t started = 0, prepared = 0;
    for (const TimedListener::Timed& e : events->times()) {
      if (e.what == NPLAYER_APP_STARTED && !started) started = e.at_ms;
      if (e.what == NPLAYER_APP_PREPARED && !prepared) prepared = e.at_ms;
    }
    EXPECT_LT(prepared - began, kPreparedBesideATagMs) << c.what;
    EXPECT_LT(started - began, kHangingTagFirstPictureMs) << c.what;
    std::vector<RecordedEvent> seen = events->events();
    EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), RecordedEvent{NPLAYER_APP_AD_ERROR, -1, c.code})) << c.what;
    if (c.error_ping) {
      for (int i = 0; i < 100 && server_.requests("t/empty/").empty(); ++i) usleep(20000);
      ASSERT_EQ(1u, server_.requests("t/empty/").size());
      EXPECT_EQ(c.error_ping, server_.requests("t/empty/")[0].path);
    }
  }
}

TEST_F(AdServerPlayback, TheViewersActionsReachTheAdvertiserAndAReleaseClosesTheAd) {
  std::string tag = server_.put("one.xml", "<VAST version=\"4.0\">" + trackedAd(b(), "red", red_, 0) + "</VAST>");
  player_.player.setAdTagUrl(tag.c_str());
  EXPECT_EQ("", player_.player.onAdClicked());  // no ad plays
  ASSERT_TRUE(player_.play(testMedia(kMainMagenta.file), std::chrono::seconds(30)));
  ASSERT_TRUE(events_->waitFor(NPLAYER_APP_AD_PROGRESS));  // the impression
  EXPECT_EQ("https://advertiser.example/red", player_.player.onAdClicked());
  player_.player.pause();
  player_.player.pause();  // a second pause while paused is no new pause
  player_.player.start();
  player_.player.setVolume(0, 0);
  player_.player.setVolume(1, 1);
  ASSERT_TRUE(events_->waitFor(NPLAYER_APP_AD_PROGRESS, std::chrono::seconds(10), 2));  // first quartile
  player_.player.release();
  // A release never waits on the pings; they still go out from the pinger's threads.
  const std::vector<std::string> expected = {"red/click", "red/pause", "red/resume", "red/mute", "red/unmute",
                                             "red/closeLinear"};
  std::vector<std::string> actions;
  for (int i = 0; i < 200 && actions.size() < expected.size(); ++i) {
    usleep(20000);
    actions.clear();
    for (const std::string& p : pings(server_))
      if (std::find(expected.begin(), expected.end(), p) != expected.end()) actions.push_back(p);
  }
  EXPECT_EQ(expected, actions);
  EXPECT_TRUE(server_.requests("t/red/complete").empty());
}

TEST_F(AdServerPlayback, AVmapPreRollBreakPlaysWithItsBreakTrackingAndAFailedBreakTellsVmapsCodes) {
  auto brk = [&](const std::string& id, const std::string& offset, const std::string& source) {
    return vmapBreak(b(), id, offset, source);
  };
  const std::string vmap_head = kVmapHead;
  playAll(server_.put("schedule.xml", vmap_head +
                                          brk("pre", "start", "<vmap:VASTAdData><VAST version=\"3.0\">" +
                                                                  trackedAd(b(), "red", red_, 0) + "</VAST></vmap:VASTAdData>") +
                                          "</vmap:VMAP>"));
  EXPECT_EQ("rm", player_.colourRuns());
  std::vector<std::string> seen = pings(server_);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ("pre/breakStart", seen.front());
  EXPECT_EQ("pre/breakEnd", seen.back());
  EXPECT_EQ(1u, server_.requests("t/red/complete").size());

  PlayingPlaylist failing;
  auto* events = new TimedListener;
  failing.player.setListener(events);
  failing.events = events;
  // Beside it a break of a type this player never plays: 1003 to its error tracking, its
  // ads never fetched.
  std::string banner = brk("banner", "00:00:01", "<vmap:AdTagURI>" + b() + "banner.xml</vmap:AdTagURI>");
  banner.replace(banner.find("breakType=\"linear\""), 18, "breakType=\"nonlinear\"");
  std::string tag = server_.put("failing.xml", vmap_head + brk("gone", "00:00:00", "<vmap:AdTagURI>" + b() +
                                                                                     "missing.xml</vmap:AdTagURI>") +
                                                   banner + "</vmap:VMAP>");
  failing.player.setAdTagUrl(tag.c_str());
  ASSERT_TRUE(failing.play(testMedia(kMainMagenta.file), std::chrono::seconds(30)));
  ASSERT_TRUE(events->waitFor(NPLAYER_APP_STARTED));
  for (int i = 0; i < 100 && server_.requests("t/gone/").empty(); ++i) usleep(20000);
  std::vector<HttpServer::Request> error = server_.requests("t/gone/");
  ASSERT_EQ(1u, error.size());
  EXPECT_EQ("/t/gone/error?code=1008", error[0].path);
  for (int i = 0; i < 100 && server_.requests("t/banner/").empty(); ++i) usleep(20000);
  std::vector<HttpServer::Request> unsupported = server_.requests("t/banner/");
  ASSERT_EQ(1u, unsupported.size());
  EXPECT_EQ("/t/banner/error?code=1003", unsupported[0].path);
  EXPECT_TRUE(server_.requests("banner.xml").empty());
  std::vector<RecordedEvent> told = events->events();
  EXPECT_NE(told.end(), std::find(told.begin(), told.end(), RecordedEvent{NPLAYER_APP_AD_ERROR, -1, 301}));
}

TEST_F(AdServerPlayback, AVmapsMidRollAndPostRollBreaksAreFetchedAsTheyAreDueAndPlayWhereTheyStand) {
  auto brk = [&](const std::string& id, const std::string& offset, const std::string& source) {
    return vmapBreak(b(), id, offset, source);
  };
  const std::string head = kVmapHead;
  server_.put("mid.xml", "<VAST version=\"4.1\">" + trackedAd(b(), "red", red_, 0) + "</VAST>");
  player_.player.addPostADUrl(testMedia(kPostYellow.file).c_str());  // the app's own, after the schedule's
  playAll(server_.put("schedule.xml",
                      head + brk("post", "end", "<vmap:VASTAdData><VAST version=\"3.0\">" + trackedAd(b(), "lime", lime_, 0) +
                                                    "</VAST></vmap:VASTAdData>") +
                          brk("mid", "00:00:02.000", "<vmap:AdTagURI templateType=\"vast3\">" + b() + "mid.xml</vmap:AdTagURI>") +
                          "</vmap:VMAP>"));
  // The main video, the mid-roll's red at 2 s, the main video again, the post-roll's lime,
  // the app's own post-roll.
  EXPECT_EQ("mrmgy", player_.colourRuns());
  std::vector<std::string> breaks;
  for (const std::string& p : pings(server_))
    if (p.find("break") != std::string::npos) breaks.push_back(p);
  EXPECT_EQ((std::vector<std::string>{"mid/breakStart", "mid/breakEnd", "post/breakStart", "post/breakEnd"}), breaks);
  EXPECT_EQ(1u, server_.requests("t/red/complete").size());
  EXPECT_EQ(1u, server_.requests("t/lime/complete").size());
  // [BREAKPOSITION] of each.
  EXPECT_NE(std::string::npos, server_.requests("t/red/impression")[0].path.find("b=2"));
  EXPECT_NE(std::string::npos, server_.requests("t/lime/impression")[0].path.find("b=3"));
  // The mid-roll's tag was fetched once, after the schedule, not before it was due.
  std::vector<HttpServer::Request> all = server_.requests();
  ASSERT_EQ(1u, server_.requests("mid.xml").size());
  EXPECT_EQ("/schedule.xml", all.front().path);
}

// A main video whose timestamps begin late (MPEG-TS, near 1.4 s): its break's offset counts
// from the video's start, as the app's positions do, so the break comes after the pictures
// of its first 2 s, not 1.4 s early.
TEST_F(AdServerPlayback, AMidRollOfAMainVideoThatStartsLateStandsAtItsOffsetFromTheStart) {
  const std::string main = testMedia("main_magenta.ts");
  const double start_ms = ffprobeStartMs(main);
  ASSERT_GT(start_ms, 1000) << "the clip must start late";
  player_.player.setAdTagUrl(
      server_
          .put("late.xml", std::string(kVmapHead) +
                               vmapBreak(b(), "mid", "00:00:02.000",
                                         "<vmap:VASTAdData><VAST version=\"3.0\">" + trackedAd(b(), "red", red_, 0) +
                                             "</VAST></vmap:VASTAdData>") +
                               "</vmap:VMAP>")
          .c_str());
  ASSERT_TRUE(player_.play(main, std::chrono::seconds(30)));
  ASSERT_TRUE(events_->waitFor(NPLAYER_APP_ALL_COMPLETED, std::chrono::seconds(40)));
  EXPECT_EQ("mrm", player_.colourRuns());
  // The main video's last picture before the break is the one just before its 2 s.
  const std::vector<double> last = player_.observer.lastPictureMs();
  ASSERT_FALSE(last.empty());
  EXPECT_LT(last[0], start_ms + 2000);
  EXPECT_GE(last[0], start_ms + 2000 - 2 * kMainPictureMs);
}

// A break at a share of the main video is laid out once the main video is prepared (its
// duration known then) and plays at that time of it.
TEST_F(AdServerPlayback, AVmapBreakAtAShareOfTheMainVideoPlaysAtThatTimeOfIt) {
  server_.put("half.xml", "<VAST version=\"4.1\">" + trackedAd(b(), "red", red_, 0) + "</VAST>");
  playAll(server_.put("share.xml", kVmapHead +
                                       vmapBreak(b(), "half", "50%", "<vmap:AdTagURI>" + b() + "half.xml</vmap:AdTagURI>") +
                                       "</vmap:VMAP>"));
  EXPECT_EQ("mrm", player_.colourRuns());
  // The main video's last picture before the break: half of its 6 s, within a frame or two.
  std::vector<double> last = player_.observer.lastPictureMs();
  ASSERT_FALSE(last.empty());
  EXPECT_NEAR(3000.0, last[0], 100.0);
  EXPECT_EQ(1u, server_.requests("half.xml").size());
  EXPECT_EQ(1u, server_.requests("t/red/complete").size());
  EXPECT_NE(std::string::npos, server_.requests("t/red/impression")[0].path.find("b=2"));
}

// A playlist's ad entry is known for a VAST document by what its URL answers, whatever its
// name: it stands for the ads it resolves to, tracked as a tag's are; an entry that answers
// neither media nor VAST is passed over as before, with no VAST code.
TEST_F(AdServerPlayback, APlaylistEntryThatAnswersVastStandsForItsAds) {
  const std::string head = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n";
  const std::string pod = server_.put("spot.mp4", "<VAST version=\"4.1\">" + trackedAd(b(), "pod_lime", lime_, 2) +
                                                      trackedAd(b(), "pod_red", red_, 1) + "</VAST>");
  const std::string mid = server_.put("mid.mp4", "<VAST version=\"3.0\">" + trackedAd(b(), "mid_red", red_, 0) + "</VAST>");
  const std::string junk = server_.put("junk.mp4", "this is neither a video nor an ad server's document");
  struct Case {
    const char* what;
    std::string text;
    const char* colours;
    std::vector<const char*> completed;  // the ads whose complete the server heard, once each
    const char* impression_query;        // [BREAKPOSITION] of the first
  } cases[] = {
      {"a pre-roll entry, a pod before a listed ad",
       head + "#EXTINF:2,PRE_AD\n" + pod + "\n#EXTINF:2,PRE_AD\n" + testMedia(kAdBlue.file) + "\n#EXTINF:6\n" +
           testMedia(kMainMagenta.file) + "\n",
       "rgbm", {"pod_red", "pod_lime"}, "b=1"},
      {"a mid-roll entry",
       head + "#EXTINF:2\n" + testMedia(kAdBlue.file) + "\n#EXTINF:2,MID_AD\n" + mid + "\n#EXTINF:6\n" +
           testMedia(kMainMagenta.file) + "\n",
       "brm", {"mid_red"}, "b=2"},
      {"neither media nor VAST",
       head + "#EXTINF:2,PRE_AD\n" + junk + "\n#EXTINF:6\n" + testMedia(kMainMagenta.file) + "\n", "m", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayingPlaylist player;
    player.player.setMidRollsEnabled(true);
    ASSERT_TRUE(player.play(c.text, std::chrono::seconds(30)));
    ASSERT_TRUE(player.events->waitFor(NPLAYER_APP_ALL_COMPLETED, std::chrono::seconds(40)));
    int sent = 0, lost = 0;
    player.player.adPings(&sent, &lost, 5000000);
    EXPECT_EQ(c.colours, player.colourRuns());
    for (const char* ad : c.completed)
      EXPECT_EQ(1u, server_.requests(std::string("t/") + ad + "/complete").size()) << ad;
    if (c.impression_query) {
      std::vector<HttpServer::Request> impression = server_.requests(std::string("t/") + c.completed[0] + "/impression");
      ASSERT_EQ(1u, impression.size());
      EXPECT_NE(std::string::npos, impression[0].path.find(c.impression_query)) << impression[0].path;
    }
    std::vector<RecordedEvent> seen = player.events->events();
    EXPECT_EQ(1, std::count_if(seen.begin(), seen.end(), [](const RecordedEvent& e) { return e.what == NPLAYER_APP_PREPARED; }));
    EXPECT_EQ(seen.end(), std::find_if(seen.begin(), seen.end(), [](const RecordedEvent& e) { return e.what == NPLAYER_APP_AD_ERROR; }));
    if (!c.impression_query)
      EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), RecordedEvent{NPLAYER_APP_AD_SKIPPED, 0, NPLAYER_CAUSE_MALFORMED}));
  }
}

// Breaks at "#n" stand at the main video's n-th ad opportunity: its start, each of its
// chapters' starts (made here with the ffmpeg command), its end; one past the end has none
// and its tag is never fetched.
TEST_F(AdServerPlayback, VmapBreaksAtAPositionStandAtTheMainVideosChapters) {
  const std::string chapters = tempMediaPath("chapters.txt");
  std::ofstream(chapters) << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=one\n"
                             "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=6000\ntitle=two\n";
  const std::string main = tempMediaPath("chaptered.mp4");
  ASSERT_TRUE(ffmpegRun("-i '" + testMedia(kMainMagenta.file) + "' -i '" + chapters +
                        "' -map 0 -map_metadata 1 -map_chapters 1 -c copy '" + main + "'"));
  server_.put("second.xml", "<VAST version=\"4.1\">" + trackedAd(b(), "red", red_, 0) + "</VAST>");
  server_.put("third.xml", "<VAST version=\"4.1\">" + trackedAd(b(), "lime", lime_, 0) + "</VAST>");
  auto tagged = [&](const char* id, const char* at, const char* file) {
    return vmapBreak(b(), id, at, "<vmap:AdTagURI>" + b() + file + "</vmap:AdTagURI>");
  };
  player_.player.setAdTagUrl(server_
                                 .put("positions.xml", std::string(kVmapHead) + tagged("fourth", "#4", "fourth.xml") +
                                                           tagged("third", "#3", "third.xml") +
                                                           tagged("second", "#2", "second.xml") + "</vmap:VMAP>")
                                 .c_str());
  ASSERT_TRUE(player_.play(main, std::chrono::seconds(30)));
  ASSERT_TRUE(events_->waitFor(NPLAYER_APP_ALL_COMPLETED, std::chrono::seconds(40)));
  std::remove(main.c_str());
  std::remove(chapters.c_str());
  EXPECT_EQ("mrmg", player_.colourRuns());
  std::vector<double> last = player_.observer.lastPictureMs();
  ASSERT_FALSE(last.empty());
  EXPECT_LT(last[0], 2000.0);
  EXPECT_GE(last[0], 2000.0 - 2 * kMainPictureMs);
  EXPECT_NE(std::string::npos, server_.requests("t/red/impression")[0].path.find("b=2"));
  EXPECT_NE(std::string::npos, server_.requests("t/lime/impression")[0].path.find("b=3"));
  EXPECT_TRUE(server_.requests("fourth.xml").empty());
}

TEST_F(AdServerPlayback, TheCommandPlaysATagAndCountsItsPings) {
  std::string tag = server_.put("cmd.xml", "<VAST version=\"4.1\">" + trackedAd(b(), "red", red_, 0) + "</VAST>");
  CommandRun run = runNplayer("'" + testMedia(kMainMagenta.file) + "' --ad-tag '" + tag +
                              "' --ad-max-bitrate 1000 --no-video-output --porcelain");
  EXPECT_EQ(0, run.status) << run.output;
  // Without pictures the impression is the first sound: eight pings, none lost.
  EXPECT_NE(std::string::npos, run.output.find(" pings=8 pings_lost=0")) << run.output;
  EXPECT_EQ(8u, server_.requests("t/").size());

  CommandRun broken = runNplayer("'" + testMedia(kMainMagenta.file) + "' --ad-tag '" +
                                 server_.put("bad.xml", "<VAST version=\"9\"/>") + "' --no-video-output --porcelain");
  EXPECT_EQ(0, broken.status) << broken.output;
  std::vector<EventLine> lines = eventsOf(broken.output);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const EventLine& e) {
    return e.what == NPLAYER_APP_AD_ERROR && e.arg1 == -1 && e.arg2 == 102;
  })) << broken.output;
  EXPECT_EQ(2, runNplayer("x --ad-max-bitrate 0").status);
}

}  // namespace
