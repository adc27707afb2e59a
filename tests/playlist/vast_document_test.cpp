// Reading ad servers' documents: VAST 2 to 4 and VMAP 1, the limits that keep a hostile
// document harmless, times and offsets, the media file choice and the macros of URLs.
// Documents follow the shapes of the VAST 4.1 and VMAP 1.0 examples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AdMacros.h"
#include "AdTime.h"
#include "AdXml.h"
#include "MediaFileChoice.h"
#include "VastParser.h"
#include "VmapParser.h"
#include "VmapSchedule.h"

namespace {

// A sample carrying details the parser has to cope with: spaces inside the Impression's CDATA,
// line breaks around a MediaFile's CDATA, a macro whose closing bracket touches the CDATA end, a
// second creative without a Linear, and a media file that needs an apiFramework. The expected
// values in ReadsAnInlineAdWithItsLinearCreative are tied to this text, so change both together.
const char* const kInline41 = R"(<?xml version="1.0" encoding="UTF-8"?>
<VAST version="4.1" xmlns="http://www.iab.com/VAST">
  <Ad id="20001" sequence="1">
    <InLine>
      <AdSystem version="1">iabtechlab</AdSystem>
      <Error><![CDATA[https://example.com/error?code=[ERRORCODE]]]></Error>
      <Impression id="Impression-ID"><![CDATA[ https://example.com/track/impression ]]></Impression>
      <AdTitle>iabtechlab video ad</AdTitle>
      <Creatives>
        <Creative id="5480" sequence="1">
          <Linear skipoffset="00:00:05">
            <Duration>00:00:16.500</Duration>
            <TrackingEvents>
              <Tracking event="start"><![CDATA[https://example.com/tracking/start]]></Tracking>
              <Tracking event="progress" offset="00:00:10"><![CDATA[https://example.com/tracking/progress-10]]></Tracking>
              <Tracking event="progress" offset="25%"><![CDATA[https://example.com/tracking/progress-25]]></Tracking>
              <Tracking event="progress"><![CDATA[https://example.com/tracking/no-offset]]></Tracking>
            </TrackingEvents>
            <VideoClicks>
              <ClickThrough id="blog"><![CDATA[https://iabtechlab.com]]></ClickThrough>
              <ClickTracking><![CDATA[https://example.com/click]]></ClickTracking>
            </VideoClicks>
            <MediaFiles>
              <MediaFile id="5241" delivery="progressive" type="video/mp4" bitrate="2000" width="1280" height="720"
                minBitrate="1500" maxBitrate="2500" scalable="1" maintainAspectRatio="1" codec="H.264">
                <![CDATA[https://example.com/video-1280.mp4]]>
              </MediaFile>
              <MediaFile delivery="progressive" type="application/javascript" apiFramework="VPAID">
                <![CDATA[https://example.com/vpaid.js]]></MediaFile>
            </MediaFiles>
          </Linear>
        </Creative>
        <Creative><CompanionAds/></Creative>
      </Creatives>
    </InLine>
  </Ad>
</VAST>)";

// Builds a well-formed document exactly `depth` elements deep, the VAST root counting as the first
// level. nested(3) gives the root with two E elements, one inside the other; a depth of 1 or less
// gives the bare root.
std::string nested(int depth) {
  std::string open, close;
  for (int i = 0; i < depth - 1; ++i) {
    open += "<E>";
    close = "</E>" + close;
  }
  return "<VAST version=\"4.1\">" + open + close + "</VAST>";
}

// The ASSERT lines guard the indexing below them: a list of the wrong length ends the test before
// an element that isn't there is read.
TEST(VastParser, ReadsAnInlineAdWithItsLinearCreative) {
  VastDocument doc;
  ASSERT_EQ(VAST_ERROR_NONE, VastParser::parse(kInline41, &doc));
  ASSERT_EQ(1u, doc.ads.size());
  const VastAd& ad = doc.ads[0];
  EXPECT_EQ(1, ad.sequence);
  EXPECT_FALSE(ad.wrapper);
  // The sample has a space on each side of this URL inside its CDATA, so the match also shows that
  // the text is trimmed.
  EXPECT_EQ(std::vector<std::string>{"https://example.com/track/impression"}, ad.impressions);
  // In the sample three closing brackets stand in a row. CDATA ends at the last two with the angle
  // bracket, so the first one belongs to the macro and must survive.
  EXPECT_EQ(std::vector<std::string>{"https://example.com/error?code=[ERRORCODE]"}, ad.errors);
  ASSERT_TRUE(ad.has_linear);
  // 16 seconds and a fraction of .500 make 16 * 1000 + 500 ms.
  EXPECT_EQ(16500, ad.linear.duration_ms);
  EXPECT_EQ(5000, ad.linear.skip_ms);
  // The parser keeps the VPAID file along with the mp4. Turning down what can't be played is left
  // to MediaFileChoice, tested further down.
  ASSERT_EQ(2u, ad.linear.media_files.size());
  EXPECT_EQ("https://example.com/video-1280.mp4", ad.linear.media_files[0].url);
  EXPECT_EQ(2000, ad.linear.media_files[0].bitrate_kbps);
  EXPECT_EQ("VPAID", ad.linear.media_files[1].api_framework);
  // The progress event without an offset has no moment and is not kept.
  ASSERT_EQ(3u, ad.linear.tracking.size());
  // Tracking events keep document order: start is at 0, the 10-second progress at 1 and the 25%
  // one at 2. A clock offset lands in offset_ms, a share in offset_percent.
  EXPECT_EQ(10000, ad.linear.tracking[1].offset_ms);
  EXPECT_EQ(25, ad.linear.tracking[2].offset_percent);
  EXPECT_EQ("https://iabtechlab.com", ad.linear.click_through);
  EXPECT_EQ(std::vector<std::string>{"https://example.com/click"}, ad.linear.click_tracking);
}

// A wrapper has no media of its own: what counts is the address of the next document and the
// tracking it adds to the ad found there.
TEST(VastParser, ReadsAVast2WrapperAndAnEmptyResponsesError) {
  VastDocument doc;
  ASSERT_EQ(VAST_ERROR_NONE, VastParser::parse(R"(<VAST version="2.0"><Ad id="w"><Wrapper>
      <AdSystem>x</AdSystem><VASTAdTagURI> http://127.0.0.1/next.xml </VASTAdTagURI>
      <Impression>http://127.0.0.1/w-imp</Impression>
      <Creatives><Creative><Linear><TrackingEvents>
        <Tracking event="complete">http://127.0.0.1/w-complete</Tracking></TrackingEvents></Linear></Creative></Creatives>
      </Wrapper></Ad></VAST>)", &doc));
  ASSERT_EQ(1u, doc.ads.size());
  EXPECT_TRUE(doc.ads[0].wrapper);
  // Unlike the first sample, this URL is plain text without CDATA, and its surrounding spaces are
  // trimmed as well.
  EXPECT_EQ("http://127.0.0.1/next.xml", doc.ads[0].tag_uri);
  ASSERT_EQ(1u, doc.ads[0].linear.tracking.size());
  EXPECT_EQ("complete", doc.ads[0].linear.tracking[0].event);

  // The same doc is passed again on purpose. It still holds the wrapper ad from the first parse,
  // so the empty ads list below proves that parse replaces old content instead of adding to it.
  ASSERT_EQ(VAST_ERROR_NONE, VastParser::parse(R"(<VAST version="3.0"><Error>http://127.0.0.1/e?c=[ERRORCODE]</Error></VAST>)", &doc));
  EXPECT_TRUE(doc.ads.empty());
  EXPECT_EQ(1u, doc.errors.size());
}

// Each row pairs a text with the code expected for it: broken or forbidden XML, a root other than
// VAST, or an unsupported version. The accepted rows pin the limits from the other side, so a
// check that became too strict would fail here too.
TEST(VastParser, RefusesWhatIsNotAPlayableVastDocumentWithItsCode) {
  // Fully expanded, this would be only "ha" four times, far below the size limit. Its refusal
  // therefore has to come from the entity declarations and not from its length.
  const std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE VAST [<!ENTITY a "ha"><!ENTITY b "&a;&a;&a;&a;">]>
      <VAST version="4.1"><Ad><InLine><AdTitle>&b;</AdTitle></InLine></Ad></VAST>)";
  // The whole document is expected to fail, not to parse with an empty or filled-in Error address.
  const std::string external = R"(<?xml version="1.0"?><!DOCTYPE VAST [<!ENTITY x SYSTEM "file:///etc/passwd">]>
      <VAST version="4.1"><Error>&x;</Error></VAST>)";
  // The size row puts kMaxBytes characters inside a comment, so the tags around them push the text
  // over the limit. The two depth rows sit on either side of kMaxDepth: the limit itself passes,
  // one level more fails.
  struct Case {
    const char* what;
    std::string text;
    VAST_ERROR error;
  } cases[] = {
      {"empty", "", VAST_ERROR_XML},
      {"not XML", "#EXTM3U\nhttp://x/a.mp4\n", VAST_ERROR_XML},
      {"unclosed", "<VAST version=\"4.1\"><Ad>", VAST_ERROR_XML},
      {"entity expansion", laughs, VAST_ERROR_XML},
      {"external entity", external, VAST_ERROR_XML},
      {"over 1 MB", "<VAST version=\"4.1\"><!--" + std::string(AdXml::kMaxBytes, 'x') + "--></VAST>", VAST_ERROR_XML},
      {"65 deep", nested(AdXml::kMaxDepth + 1), VAST_ERROR_XML},
      {"64 deep", nested(AdXml::kMaxDepth), VAST_ERROR_NONE},
      {"a VMAP where VAST is due", "<vmap:VMAP xmlns:vmap=\"x\" version=\"1.0\"/>", VAST_ERROR_NOT_VAST},
      {"other root", "<html><body/></html>", VAST_ERROR_NOT_VAST},
      {"no version", "<VAST/>", VAST_ERROR_VERSION},
      {"version 1", "<VAST version=\"1.0\"/>", VAST_ERROR_VERSION},
      {"version 5", "<VAST version=\"5.0\"/>", VAST_ERROR_VERSION},
      {"version 4.2", "<VAST version=\"4.2\"/>", VAST_ERROR_NONE},
  };
  for (const Case& c : cases) {
    // A fresh document for each row, so nothing left by an earlier case can affect the next.
    VastDocument doc;
    EXPECT_EQ(c.error, VastParser::parse(c.text, &doc)) << c.what;
  }
}

// Parsing takes two steps here: AdXml turns the text into a tree, then VmapParser reads from the
// root element. The tree must outlive that second step, because a pugixml node is only a handle
// into its document.
TEST(VmapParser, ReadsBreaksWithTheirSourcesOffsetsAndTracking) {
  pugi::xml_document xml;
  ASSERT_TRUE(AdXml::parse(R"(<vmap:VMAP xmlns:vmap="http://www.iab.net/videosuite/vmap" version="1.0">
    <vmap:AdBreak timeOffset="start" breakType="linear" breakId="preroll">
      <vmap:AdSource id="pre" allowMultipleAds="false" followRedirects="true">
        <vmap:VASTAdData><VAST version="3.0"><Ad id="1"><InLine/></Ad></VAST></vmap:VASTAdData>
      </vmap:AdSource>
      <vmap:TrackingEvents>
        <vmap:Tracking event="breakStart">http://127.0.0.1/bs</vmap:Tracking>
        <vmap:Tracking event="breakEnd">http://127.0.0.1/be</vmap:Tracking>
        <vmap:Tracking event="error">http://127.0.0.1/err?c=[ERRORCODE]</vmap:Tracking>
      </vmap:TrackingEvents>
    </vmap:AdBreak>
    <vmap:AdBreak timeOffset="00:00:15.250" breakType="nonlinear,linear" breakId="mid">
      <vmap:AdSource><vmap:AdTagURI templateType="vast3"><![CDATA[http://127.0.0.1/mid.xml]]></vmap:AdTagURI></vmap:AdSource>
    </vmap:AdBreak>
    <vmap:AdBreak timeOffset="50%" breakType="nonlinear" breakId="overlay"/>
    <vmap:AdBreak timeOffset="#2" breakType="linear"/>
    <vmap:AdBreak timeOffset="soon" breakType="linear" breakId="unreadable"/>
    <vmap:AdBreak timeOffset="end" breakType="linear" breakId="postroll"/>
  </vmap:VMAP>)", &xml));
  VmapDocument doc;
  ASSERT_EQ(0, VmapParser::parseElement(xml.document_element(), &doc));
  // Six breaks go in and five come out: the one with the offset "soon" is dropped. The postroll
  // after it therefore sits at index 4.
  ASSERT_EQ(5u, doc.breaks.size());
  const VmapBreak& pre = doc.breaks[0];
  EXPECT_EQ(AdOffset::kStart, pre.offset.kind);
  EXPECT_TRUE(pre.linear);
  ASSERT_TRUE(pre.has_inline);
  // An Ad with an empty InLine still counts as a readable document, so the break carries one ad
  // and no error.
  EXPECT_EQ(VAST_ERROR_NONE, pre.inline_error);
  EXPECT_EQ(1u, pre.inline_vast.ads.size());
  EXPECT_EQ(1u, pre.break_start.size());
  EXPECT_EQ(1u, pre.break_end.size());
  EXPECT_EQ(1u, pre.error.size());
  EXPECT_EQ(15250, doc.breaks[1].offset.ms);
  // The breakType is the list "nonlinear,linear"; having linear among its entries is enough.
  EXPECT_TRUE(doc.breaks[1].linear);
  EXPECT_EQ("http://127.0.0.1/mid.xml", doc.breaks[1].tag_uri);
  EXPECT_EQ(AdOffset::kPercent, doc.breaks[2].offset.kind);
  // A nonlinear break is kept in the document with its flag off. Leaving it out of playback is the
  // job of VmapSchedule.
  EXPECT_FALSE(doc.breaks[2].linear);
  EXPECT_EQ(AdOffset::kPosition, doc.breaks[3].offset.kind);
  EXPECT_EQ(AdOffset::kEnd, doc.breaks[4].offset.kind);
}

// Fields that don't apply to the kind read stay at -1, and unreadable text gives kNone with both
// at -1. For example " 01:02:03.5 " is 3600000 + 120000 + 3500 = 3723500 ms, and 12.5% ends up as
// 12.
TEST(AdTime, ReadsClockTimesAndShares) {
  struct Case {
    const char* text;
    AdOffset::Kind kind;
    int64_t ms;
    int value;
  } cases[] = {
      {"00:00:05", AdOffset::kTime, 5000, -1},
      {" 01:02:03.5 ", AdOffset::kTime, 3723500, -1},
      {"00:00:00.123456", AdOffset::kTime, 123, -1},
      {"25%", AdOffset::kPercent, -1, 25},
      {"12.5%", AdOffset::kPercent, -1, 12},
      {"101%", AdOffset::kNone, -1, -1},
      {"00:60:00", AdOffset::kNone, -1, -1},
      {"5", AdOffset::kNone, -1, -1},
      {"00:00:05x", AdOffset::kNone, -1, -1},
      {"", AdOffset::kNone, -1, -1},
  };
  for (const Case& c : cases) {
    AdOffset offset = AdTime::offset(c.text);
    EXPECT_EQ(c.kind, offset.kind) << c.text;
    EXPECT_EQ(c.ms, offset.ms) << c.text;
    EXPECT_EQ(c.value, offset.value) << c.text;
  }
  // Milliseconds are padded to three digits: 3723004 ms leaves a remainder of 4, written as .004.
  EXPECT_EQ("01:02:03.004", AdTime::format(3723004));
}

// Makes a candidate that passes the address check, since its URL is https; rows that need a
// refusal for another reason change one field afterwards. The URL is built from type, bitrate and
// width, not from height.
VastMediaFile file(const char* type, int kbps, int w, int h, const char* delivery = "progressive") {
  VastMediaFile f;
  f.url = std::string("https://cdn.example/") + type + "/" + std::to_string(kbps) + "/" + std::to_string(w);
  f.type = type;
  f.delivery = delivery;
  f.bitrate_kbps = kbps;
  f.width = w;
  f.height = h;
  return f;
}

TEST(MediaFileChoice, TakesTheHighestBitrateUnderTheCapThenTheNearestSize) {
  // Type, bitrate and size are those of an ordinary mp4, so only api_framework can be the reason
  // it is refused.
  VastMediaFile vpaid = file("video/mp4", 500, 640, 360);
  vpaid.api_framework = "VPAID";
  VastMediaFile local = file("video/mp4", 500, 640, 360);
  local.url = "file:///sdcard/ad.mp4";
  // `cap` is in kbps and `chosen` is an index into `files`, with -1 when none will do. With files
  // of 800 and 3000, a cap of 4000 picks the 3000 one and a cap of 1000 picks the 800 one; when
  // both exceed the cap, as 9000 and 5000 do over 4000, the lower wins.
  struct Case {
    const char* what;
    std::vector<VastMediaFile> files;
    int cap;
    int chosen;
  } cases[] = {
      {"under the cap wins over over it", {file("video/mp4", 6000, 1920, 1080), file("video/mp4", 2500, 1280, 720)}, 4000, 1},
      {"highest under the cap", {file("video/mp4", 800, 640, 360), file("video/webm", 3000, 1280, 720)}, 4000, 1},
      {"a lower cap", {file("video/mp4", 800, 640, 360), file("video/webm", 3000, 1280, 720)}, 1000, 0},
      {"all over: the lowest", {file("video/mp4", 9000, 1920, 1080), file("video/mp4", 5000, 1280, 720)}, 4000, 1},
      {"same bitrate: nearest the surface", {file("video/mp4", 1000, 1920, 1080), file("video/mp4", 1000, 640, 360)}, 4000, 1},
      {"3gp, flv, audio ads", {file("video/3gpp", 100, 176, 144), file("video/x-flv", 200, 320, 240), file("audio/mpeg", 128, 0, 0)}, 4000, 1},
      {"HLS only when streaming", {file("application/x-mpegURL", 2000, 1280, 720)}, 4000, -1},
      {"HLS streaming", {file("application/x-mpegURL", 2000, 1280, 720, "streaming")}, 4000, 0},
      {"VPAID, Flash, JavaScript never", {vpaid, file("application/x-shockwave-flash", 300, 640, 360), file("application/javascript", 1, 1, 1)}, 4000, -1},
      {"not http(s)", {local}, 4000, -1},
      {"none", {}, 4000, -1},
  };
  // The surface is 640x360 in every row, which decides the case of two files at 1000 kbps: the
  // 640x360 one matches it exactly.
  for (const Case& c : cases) EXPECT_EQ(c.chosen, MediaFileChoice::choose(c.files, c.cap, 640, 360)) << c.what;
}

// Values are percent-encoded as they go in, so the colons of a playhead become %3A and an asset
// address can't break the query around it. Macros that are recognised but have no value to give,
// such as [DEVICEUA], become -1.
TEST(AdMacros, FillsKnownMacrosEncodedAndMarksTheRest) {
  AdMacroValues v;
  v.error_code = 403;
  v.ad_playhead_ms = 5250;
  v.content_playhead_ms = 3723004;
  v.asset_uri = "https://cdn.example/a b.mp4?x=1&y=2";
  v.break_position = 2;
  v.timestamp = "2027-01-04T01:02:03.456Z";
  v.cache_busting = "01234567";
  // Brackets that don't form an uppercase, closed macro must come through untouched: an IPv6 host,
  // [lower] and an unclosed [ERRORCODE. In [[ERRORCODE]] only the inner pair is replaced, which
  // leaves [403].
  struct Case {
    const char* url;
    const char* expanded;
  } cases[] = {
      {"http://t/e?c=[ERRORCODE]&cb=[CACHEBUSTING]", "http://t/e?c=403&cb=01234567"},
      {"http://t/p?ad=[ADPLAYHEAD]&c=[CONTENTPLAYHEAD]&m=[MEDIAPLAYHEAD]",
       "http://t/p?ad=00%3A00%3A05.250&c=01%3A02%3A03.004&m=01%3A02%3A03.004"},
      {"http://t/a?u=[ASSETURI]&b=[BREAKPOSITION]&t=[TIMESTAMP]",
       "http://t/a?u=https%3A%2F%2Fcdn.example%2Fa%20b.mp4%3Fx%3D1%26y%3D2&b=2&t=2027-01-04T01%3A02%3A03.456Z"},
      {"http://t/x?d=[DEVICEUA]&l=[LIMITADTRACKING]", "http://t/x?d=-1&l=-1"},
      {"http://[::1]:80/x?[lower]&[ERRORCODE", "http://[::1]:80/x?[lower]&[ERRORCODE"},
      {"http://t/e?c=[[ERRORCODE]]", "http://t/e?c=[403]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expanded, AdMacros::expand(c.url, v)) << c.url;

  // With nothing filled in, a known macro whose value is missing becomes -2, as distinct from the
  // -1 above.
  AdMacroValues none;
  EXPECT_EQ("http://t/e?c=-2&a=-2", AdMacros::expand("http://t/e?c=[ERRORCODE]&a=[ADPLAYHEAD]", none));
  // Cache busting is the exception: left unset, it is generated, so only its shape of eight digits
  // can be checked.
  std::string digits = AdMacros::expand("[CACHEBUSTING]", none);
  EXPECT_EQ(8u, digits.size());
  EXPECT_EQ(std::string::npos, digits.find_first_not_of("0123456789"));
  // The length of a form such as 2027-01-04T01:02:03.456Z, with milliseconds and a final Z.
  EXPECT_EQ(24u, AdMacros::timestampNow().size());
}

// The breaks are listed out of order so that the sorting shows. Results are grouped as pre-rolls,
// cues by time, then post-rolls, and breaks that fall in the same place keep their document order.
TEST(VmapSchedule, PlacesEachBreakBeforeInsideOrAfterTheMainVideo) {
  auto at = [](const char* offset, bool linear = true) {
    VmapBreak b;
    b.offset = AdTime::breakOffset(offset);
    b.linear = linear;
    return b;
  };
  VmapDocument doc;
  // The expected `index` values are positions in this list, so inserting or moving an entry means
  // renumbering them. Two entries appear in neither result: "#2" at 5, which gets no place, and
  // the nonlinear break at 6. "#1" counts as a pre-roll, and "100%" is a post-roll even when the
  // duration is unknown.
  doc.breaks = {at("end"), at("00:05:00"), at("50%"), at("start"), at("00:01:00"), at("#2"),
                at("00:02:00", false), at("00:00:00"), at("100%"), at("#1"), at("00:20:00")};
  using K = ScheduledBreak;
  struct Expected {
    K::Kind kind;
    int64_t at_ms;
    size_t index;
  };
  // An ASSERT inside a lambda leaves only the lambda, so a wrong count for one duration doesn't
  // stop the check of the next. It also keeps the loop from reading past the shorter list.
  auto check = [&](int64_t duration_ms, std::vector<Expected> expected) {
    std::vector<ScheduledBreak> got = VmapSchedule::breaks(doc, duration_ms);
    ASSERT_EQ(expected.size(), got.size()) << duration_ms;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(expected[i].kind, got[i].kind) << duration_ms << " #" << i;
      // at_ms is compared for mid-rolls alone; the zeros given for pre-rolls and post-rolls are
      // fillers and claim nothing.
      if (got[i].kind == K::kMidRoll) EXPECT_EQ(expected[i].at_ms, got[i].at_ms) << duration_ms << " #" << i;
      EXPECT_EQ(expected[i].index, got[i].index) << duration_ms << " #" << i;
    }
  };
  // A 10-minute main video: 50 % is a cue at 5:00 (after the 5:00 one, in document order),
  // 20:00 is past its end.
  check(600000, {{K::kPreRoll, 0, 3}, {K::kPreRoll, 0, 7}, {K::kPreRoll, 0, 9}, {K::kMidRoll, 60000, 4},
                 {K::kMidRoll, 300000, 1}, {K::kMidRoll, 300000, 2}, {K::kPostRoll, 0, 0},
                 {K::kPostRoll, 0, 8}, {K::kPostRoll, 0, 10}});
  // Its duration unknown: the share has no place yet, the late time stays a cue.
  check(-1, {{K::kPreRoll, 0, 3}, {K::kPreRoll, 0, 7}, {K::kPreRoll, 0, 9}, {K::kMidRoll, 60000, 4},
             {K::kMidRoll, 300000, 1}, {K::kMidRoll, 1200000, 10}, {K::kPostRoll, 0, 0}, {K::kPostRoll, 0, 8}});
}

}  // namespace
