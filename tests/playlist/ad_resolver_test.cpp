// Resolving ad tags against a loopback ad server, and sending tracking pings to it: what
// the server saw is what counts, not what the player says it sent.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/time.h>
}

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AdHttpFetcher.h"
#include "AdResolver.h"
#include "AdServer.h"
#include "AdXml.h"
#include "NMediaSettings.h"
#include "TrackingPinger.h"

namespace {

// Each test puts documents on a loopback server, runs the real fetcher against it, and compares
// both the returned result and the server's request log. Small builders write VAST text whose
// tracking URLs carry the ad's name, so a path in a result or in the log tells which level of a
// wrapper chain it came from. The resolver tests turn a tag into ads or an error code; the pinger
// tests queue URLs and wait for the pinger to fall idle before they count. Budgets and waits are
// in microseconds, while the server logs arrivals in wall-clock milliseconds.
constexpr int64_t kUsPerMs = 1000;

// A sequence of 0 leaves the attribute out, which makes the ad a stand-alone one rather than part
// of a pod. The server argument must end in a slash, since paths are appended straight to it, and
// the name goes in unescaped, so it must hold no XML markup characters. The 2 s duration and 10%
// skip offset are what the merge test later reads as 2000 and 200 ms.
std::string inlineAd(const std::string& name, const std::string& server, int sequence = 0) {
  std::string seq = sequence ? " sequence=\"" + std::to_string(sequence) + "\"" : "";
  return "<Ad id=\"" + name + "\"" + seq + "><InLine><AdSystem>t</AdSystem>"
         "<Impression>" + server + "imp/" + name + "</Impression>"
         "<Error>" + server + "err/" + name + "?c=[ERRORCODE]</Error>"
         "<Creatives><Creative><Linear skipoffset=\"10%\"><Duration>00:00:02</Duration>"
         "<TrackingEvents><Tracking event=\"start\">" + server + "start/" + name + "</Tracking></TrackingEvents>"
         "<VideoClicks><ClickThrough>https://advertiser.example/" + name + "</ClickThrough>"
         "<ClickTracking>" + server + "click/" + name + "</ClickTracking></VideoClicks>"
         "<MediaFiles><MediaFile delivery=\"progressive\" type=\"video/mp4\" bitrate=\"500\" width=\"640\" height=\"360\">" +
         server + "media/" + name + ".mp4</MediaFile></MediaFiles></Linear></Creative></Creatives></InLine></Ad>";
}

// Carries the same kinds of tracking as the inline ad but no media file and no click-through, so
// those can come only from the inline end of a chain. The text must begin with "<Ad", because the
// pod test inserts an attribute right after those three characters.
std::string wrapperAd(const std::string& name, const std::string& server, const std::string& next) {
  return "<Ad id=\"" + name + "\"><Wrapper><AdSystem>t</AdSystem><VASTAdTagURI>" + next + "</VASTAdTagURI>"
         "<Impression>" + server + "imp/" + name + "</Impression>"
         "<Error>" + server + "err/" + name + "?c=[ERRORCODE]</Error>"
         "<Creatives><Creative><Linear><TrackingEvents><Tracking event=\"start\">" + server + "start/" + name +
         "</Tracking></TrackingEvents><VideoClicks><ClickTracking>" + server + "click/" + name +
         "</ClickTracking></VideoClicks></Linear></Creative></Creatives></Wrapper></Ad>";
}

std::string vast(const std::string& ads, const std::string& version = "4.1") {
  return "<VAST version=\"" + version + "\">" + ads + "</VAST>";
}

class AdResolverTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.running()); }

  // The resolver takes an absolute deadline on FFmpeg's relative clock, so the budget is added to
  // the present time at each call and successive calls do not share it. The resolver is new each
  // time; the fetcher is the fixture's.
  ResolvedBreak resolve(const std::string& url, int64_t budget_us = AdResolver::kTagDeadlineUs) {
    AdResolver resolver(&fetcher_, {4000, 640, 360});
    return resolver.resolveTag(url, av_gettime_relative() + budget_us, nullptr);
  }
  std::string base() const { return server_.url(""); }

  AdServer server_;
  AdHttpFetcher fetcher_{""};
};

// Three levels in three VAST versions, so the merge is also shown to work across versions.
TEST_F(AdResolverTest, MergesEveryWrappersTrackingIntoTheInlineAd) {
  const std::string b = base();
  server_.put("inline.xml", vast(inlineAd("in", b), "2.0"));
  server_.put("w2.xml", vast(wrapperAd("w2", b, b + "inline.xml"), "3.0"));
  std::string tag = server_.put("w1.xml", vast(wrapperAd("w1", b, b + "w2.xml")));

  ResolvedBreak brk = resolve(tag);
  ASSERT_EQ(VAST_ERROR_NONE, brk.error);
  ASSERT_EQ(1u, brk.ads.size());
  const ResolvedAd& ad = brk.ads[0];
  EXPECT_EQ(VAST_ERROR_NONE, ad.error);
  EXPECT_EQ(b + "media/in.mp4", ad.media_url);
  EXPECT_EQ(2000, ad.duration_ms);
  EXPECT_EQ(200, ad.skip_ms);  // 10 % of the duration
  // Outermost wrapper first, inline ad last. The tracking list follows the same order, which is
  // why its index 2 is the inline ad's start URL.
  EXPECT_EQ((std::vector<std::string>{b + "imp/w1", b + "imp/w2", b + "imp/in"}), ad.impressions);
  EXPECT_EQ(3u, ad.errors.size());
  ASSERT_EQ(3u, ad.tracking.size());
  EXPECT_EQ(b + "start/in", ad.tracking[2].url);
  EXPECT_EQ(3u, ad.click_tracking.size());
  EXPECT_EQ("https://advertiser.example/in", ad.click_through);
  // The server was asked for the three documents, in order, once each.
  std::vector<HttpServer::Request> asked = server_.requests();
  ASSERT_EQ(3u, asked.size());
  EXPECT_EQ("/w1.xml", asked[0].path);
  EXPECT_EQ("/w2.xml", asked[1].path);
  EXPECT_EQ("/inline.xml", asked[2].path);
}

// The document lists sequence 3, an ad without one, then 1 and 2. The pod comes out as 1, 2, 3 and
// the ad without a sequence is left out.
TEST_F(AdResolverTest, PlaysAPodInSequenceOrderElseTheFirstStandAloneAd) {
  const std::string b = base();
  // Inserting at index 3 lands just behind "<Ad", giving <Ad sequence="2" id="b">. The inline ad
  // behind this wrapper has no sequence of its own and takes the wrapper's place in the pod.
  std::string pod = server_.put("pod.xml", vast(inlineAd("c", b, 3) + inlineAd("solo", b) + inlineAd("a", b, 1) +
                                                wrapperAd("b", b, b + "b.xml").insert(3, " sequence=\"2\"")));
  server_.put("b.xml", vast(inlineAd("b-inline", b)));
  ResolvedBreak brk = resolve(pod);
  ASSERT_EQ(3u, brk.ads.size());
  EXPECT_EQ(b + "media/a.mp4", brk.ads[0].media_url);
  EXPECT_EQ(b + "media/b-inline.mp4", brk.ads[1].media_url);
  EXPECT_EQ(b + "media/c.mp4", brk.ads[2].media_url);

  std::string stand_alone = server_.put("solo.xml", vast(inlineAd("first", b) + inlineAd("second", b)));
  brk = resolve(stand_alone);
  ASSERT_EQ(1u, brk.ads.size());
  EXPECT_EQ(b + "media/first.mp4", brk.ads[0].media_url);
}

TEST_F(AdResolverTest, GivesEachFailureItsVastCodeWithTheErrorUrlsOfEveryLevel) {
  const std::string b = base();
  // Six wrappers in a row: the sixth is over the limit.
  for (int i = 0; i < 6; ++i) {
    // Each wrapper points at the next number, so chain0 to chain5 are the six wrappers and chain5
    // names the inline ad in chain6. The six Error URLs expected are one from each wrapper, the
    // refused sixth included.
    server_.put("chain" + std::to_string(i) + ".xml",
                vast(wrapperAd("c" + std::to_string(i), b, b + "chain" + std::to_string(i + 1) + ".xml")));
  }
  server_.put("chain6.xml", vast(inlineAd("deep", b)));
  // The same empty document is tried at two depths: behind a wrapper it fails that wrapper's ad
  // and names its Error URL, while as the tag itself it fails the whole break and has no Error URL
  // to name.
  server_.put("empty-after-wrapper.xml", vast(wrapperAd("we", b, b + "empty.xml")));
  server_.put("empty.xml", vast("", "3.0"));
  // No document is put under missing.xml. A failed fetch is expected to give the same code as one
  // that runs out of time.
  server_.put("to-404.xml", vast(wrapperAd("w404", b, b + "missing.xml")));
  server_.put("to-html.xml", vast(wrapperAd("whtml", b, b + "page.html")));
  // Well-formed XML with the wrong root element, to tell "not VAST" apart from the XML error of
  // broken.xml.
  server_.put("page.html", "<html><body>nothing</body></html>");
  server_.put("no-uri.xml", vast("<Ad><Wrapper><AdSystem>x</AdSystem><Error>" + b + "err/nouri</Error></Wrapper></Ad>"));
  server_.put("nonlinear.xml", vast("<Ad><InLine><Error>" + b + "err/nl</Error><Creatives><Creative><NonLinearAds/>"
                                    "</Creative></Creatives></InLine></Ad>"));
  server_.put("vpaid.xml", vast("<Ad><InLine><Error>" + b + "err/vp</Error><Creatives><Creative><Linear><Duration>"
                                "00:00:10</Duration><MediaFiles><MediaFile delivery=\"progressive\" type=\"application/"
                                "javascript\" apiFramework=\"VPAID\">" + b + "v.js</MediaFile></MediaFiles></Linear>"
                                "</Creative></Creatives></InLine></Ad>"));
  server_.put("broken.xml", "<VAST version=\"4.1\"><Ad>");
  // Ten bytes over the size limit; the table expects the code that unparsable XML gets.
  server_.put("big.xml", std::string(AdXml::kMaxBytes + 10, ' '));
  // Each row sets just one of the two errors, and that decides where error_urls is counted: on the
  // break when the tag failed, otherwise on its single ad.
  struct Case {
    const char* tag;
    VAST_ERROR tag_error;  // the whole tag, or
    VAST_ERROR ad_error;   // its one ad
    size_t error_urls;     // Error URLs the failure names
  } cases[] = {
      {"chain0.xml", VAST_ERROR_NONE, VAST_ERROR_WRAPPER_LIMIT, 6},
      {"empty-after-wrapper.xml", VAST_ERROR_NONE, VAST_ERROR_NO_ADS, 1},
      {"empty.xml", VAST_ERROR_NO_ADS, VAST_ERROR_NONE, 0},
      {"to-404.xml", VAST_ERROR_NONE, VAST_ERROR_WRAPPER_TIMEOUT, 1},
      {"to-html.xml", VAST_ERROR_NONE, VAST_ERROR_NOT_VAST, 1},
      {"no-uri.xml", VAST_ERROR_NONE, VAST_ERROR_WRAPPER, 1},
      {"nonlinear.xml", VAST_ERROR_NONE, VAST_ERROR_LINEARITY, 1},
      {"vpaid.xml", VAST_ERROR_NONE, VAST_ERROR_NO_MEDIA, 1},
      {"broken.xml", VAST_ERROR_XML, VAST_ERROR_NONE, 0},
      {"big.xml", VAST_ERROR_XML, VAST_ERROR_NONE, 0},
      {"nothing-here.xml", VAST_ERROR_WRAPPER_TIMEOUT, VAST_ERROR_NONE, 0},
  };
  for (const Case& c : cases) {
    ResolvedBreak brk = resolve(server_.url(c.tag));
    EXPECT_EQ(c.tag_error, brk.error) << c.tag;
    // A failed tag yields no ads, so the loop must move on before it reads ads[0].
    if (c.tag_error != VAST_ERROR_NONE) {
      EXPECT_TRUE(brk.ads.empty()) << c.tag;
      EXPECT_EQ(c.error_urls, brk.error_urls.size()) << c.tag;
      continue;
    }
    ASSERT_EQ(1u, brk.ads.size()) << c.tag;
    EXPECT_EQ(c.ad_error, brk.ads[0].error) << c.tag;
    EXPECT_EQ(c.error_urls, brk.ads[0].errors.size()) << c.tag;
  }
  // The chain stopped at the sixth wrapper: its target was never asked for.
  EXPECT_TRUE(server_.requests("chain6.xml").empty());
}

// The hang is tried behind a wrapper, where the ad carries the error, and at the tag itself, where
// the break does.
TEST_F(AdResolverTest, AHangingServerCostsNoMoreThanTheTagsBudget) {
  const std::string b = base();
  std::string tag = server_.put("to-hang.xml", vast(wrapperAd("wh", b, b + "hang/x.xml")));
  constexpr int64_t kBudgetUs = 1500 * kUsPerMs;
  // A loaded machine may be late to notice; the bound is what matters, not its figure.
  constexpr int64_t kLateUs = 1500 * kUsPerMs;
  int64_t began = av_gettime_relative();
  ResolvedBreak brk = resolve(tag, kBudgetUs);
  int64_t took = av_gettime_relative() - began;
  ASSERT_EQ(1u, brk.ads.size());
  EXPECT_EQ(VAST_ERROR_WRAPPER_TIMEOUT, brk.ads[0].error);
  // The lower bound shows the resolver really waited for the server instead of failing early: with
  // a 1500 ms budget the call must take from 1400 to under 3000 ms.
  EXPECT_GE(took, kBudgetUs - 100 * kUsPerMs);
  EXPECT_LT(took, kBudgetUs + kLateUs);

  began = av_gettime_relative();
  brk = resolve(server_.url("hang/tag.xml"), kBudgetUs);
  EXPECT_EQ(VAST_ERROR_WRAPPER_TIMEOUT, brk.error);
  EXPECT_LT(av_gettime_relative() - began, kBudgetUs + kLateUs);
}

TEST_F(AdResolverTest, ALoadedTagIsVastOrVmapByItsContentAndALocalFileMayBeOne) {
  const std::string b = base();
  // Neither this path nor "ad" has an extension, so only the content can tell the two kinds apart.
  // The raw string is split to let the server's address in. The break's own tag, pre.xml, is not
  // put on the server; the schedule need only list the break.
  std::string vmap = server_.put("schedule", R"(<vmap:VMAP xmlns:vmap="http://www.iab.net/videosuite/vmap" version="1.0">
      <vmap:AdBreak timeOffset="start" breakType="linear"><vmap:AdSource><vmap:AdTagURI>)" + b +
                                                 R"(pre.xml</vmap:AdTagURI></vmap:AdSource></vmap:AdBreak></vmap:VMAP>)");
  server_.put("ad", vast(inlineAd("x", b)));
  AdResolver resolver(&fetcher_, {4000, 640, 360});
  // One deadline covers the four loads below together, unlike resolve(), which starts a new one
  // per call.
  int64_t deadline = av_gettime_relative() + AdResolver::kTagDeadlineUs;
  AdTagAnswer answer = resolver.loadTag(vmap, deadline, nullptr);
  EXPECT_TRUE(answer.vmap);
  EXPECT_EQ(1u, answer.schedule.breaks.size());
  answer = resolver.loadTag(server_.url("ad"), deadline, nullptr);
  EXPECT_FALSE(answer.vmap);
  EXPECT_EQ(1u, answer.vast.ads.size());
  // The same document as before, named by its path in the server's directory instead of by URL.
  answer = resolver.loadTag(server_.root() + "/ad", deadline, nullptr);
  EXPECT_EQ(1u, answer.vast.ads.size());
  // A document's own wrapper may not name a file: only the app's tag may.
  server_.put("to-file.xml", vast(wrapperAd("wf", b, server_.root() + "/ad")));
  answer = resolver.loadTag(server_.url("to-file.xml"), deadline, nullptr);
  ASSERT_EQ(1u, answer.vast.ads.size());
  EXPECT_EQ(VAST_ERROR_WRAPPER_TIMEOUT, answer.vast.ads[0].error);
}

class TrackingPingerTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.running()); }
  AdServer server_;
  // Shared with the pinger, whose pings can still be going out after it is destroyed, as the
  // release test shows.
  std::shared_ptr<AdHttpFetcher> fetcher_ = std::make_shared<AdHttpFetcher>("");
};

TEST_F(TrackingPingerTest, EachPingArrivesOnceWithTheAppsAgentAndNoCookie) {
  NMediaSettings::setUserAgent("AdTestAgent/1.0");
  TrackingPinger pinger(fetcher_);
  // A URL that is not HTTP is refused at once and counts as neither sent nor lost, so the totals
  // at the end stay at 3 and 0.
  EXPECT_FALSE(pinger.ping("file:///etc/passwd"));
  EXPECT_FALSE(pinger.ping("ftp://127.0.0.1/x"));
  // The wall clock, not the relative one, because the server stamps requests with it. The check
  // below leaves 5 ms for the two readings to disagree.
  const auto sent_at = std::chrono::system_clock::now();
  for (const char* event : {"impression", "start", "firstQuartile"}) ASSERT_TRUE(pinger.ping(server_.url(std::string("t/") + event)));
  ASSERT_TRUE(pinger.waitIdle(10000 * kUsPerMs));
  // The agent is a process-wide setting, so it is put back for later tests, but only once the
  // pinger is idle and no ping can still pick up the change.
  NMediaSettings::setUserAgent("");
  std::vector<HttpServer::Request> seen = server_.requests("t/");
  ASSERT_EQ(3u, seen.size());
  int64_t sent_ms = std::chrono::duration_cast<std::chrono::milliseconds>(sent_at.time_since_epoch()).count();
  for (const HttpServer::Request& r : seen) {
    EXPECT_EQ("AdTestAgent/1.0", r.user_agent);
    EXPECT_EQ("", r.cookie);
    EXPECT_GE(r.at_ms, sent_ms - 5);
  }
  // A 404 is a server that heard the ping.
  EXPECT_EQ(3, pinger.sent());
  EXPECT_EQ(0, pinger.lost());
}

TEST_F(TrackingPingerTest, PingsToOneServerArriveInTheOrderGiven) {
  constexpr int kPings = 24;
  TrackingPinger pinger(fetcher_);
  std::vector<std::string> given;
  for (int i = 0; i < kPings; ++i) {
    given.push_back("/o/" + std::to_string(i));
    // Paths are kept with their leading slash, as the server logs them, while url() wants them
    // without: "/o/7" is sent as "o/7".
    ASSERT_TRUE(pinger.ping(server_.url(given.back().substr(1))));
  }
  ASSERT_TRUE(pinger.waitIdle(20000 * kUsPerMs));
  std::vector<std::string> arrived;
  for (const HttpServer::Request& r : server_.requests("o/")) arrived.push_back(r.path);
  EXPECT_EQ(given, arrived);
}

TEST_F(TrackingPingerTest, RetriesWhatTheNetworkDroppedAndCountsTheRestLost) {
  constexpr int64_t kShortRetryUs = 3000 * kUsPerMs;
  // The shortened retry time lets the ping to the dead port be given up well within the 20 s wait
  // below.
  TrackingPinger pinger(fetcher_, kShortRetryUs);
  ASSERT_TRUE(pinger.ping(server_.url("flaky/2/t/retried")));
  ASSERT_TRUE(pinger.ping("http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/t/nobody"));
  ASSERT_TRUE(pinger.waitIdle(20000 * kUsPerMs));
  // Two resets, then the answer: three tries, one ping sent; the dead port's ping lost.
  EXPECT_EQ(3u, server_.requests("flaky/2/t/retried").size());
  EXPECT_EQ(1, pinger.sent());
  EXPECT_EQ(1, pinger.lost());
}

TEST_F(TrackingPingerTest, ReleaseNeverWaitsAndGivesPendingPingsOneSecond) {
  auto pinger = std::make_unique<TrackingPinger>(fetcher_);
  // Taken before the pinger goes, so that the outcome of its last pings can still be read after it
  // is destroyed.
  std::shared_ptr<const TrackingPinger::Counters> counters = pinger->counters();
  ASSERT_TRUE(pinger->ping(server_.url("hang/t/held")));
  // Another host name for the same server: pings to one host go one after another, so a
  // ping to the hanging one's host would wait behind it.
  std::string quick = server_.url("t/quick");
  quick.replace(quick.find("127.0.0.1"), 9, "localhost");
  ASSERT_TRUE(pinger->ping(quick));
  // The hanging one is in flight before the pinger goes.
  for (int i = 0; i < 500 && server_.requests("hang/t/held").empty(); ++i) usleep(10000);
  int64_t began = av_gettime_relative();
  pinger.reset();
  // The held ping is still hanging at this point, so a destructor that waited for it would overrun
  // the 200 ms.
  EXPECT_LT(av_gettime_relative() - began, 200 * kUsPerMs);
  // Polls for up to 3 s until both pings are settled. The quick one ends as sent and the hanging
  // one, out of time, as lost.
  for (int i = 0; i < 300 && counters->sent + counters->lost < 2; ++i) usleep(10000);
  EXPECT_EQ(1, counters->sent.load());
  EXPECT_EQ(1, counters->lost.load());
  EXPECT_EQ(1u, server_.requests("t/quick").size());
}

}  // namespace
