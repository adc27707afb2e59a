// Adaptive HLS as a user meets it, through the nplayer command over the loopback server,
// with --frames telling by the centre colour which rendition each picture came from.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "CommandRun.h"
#include "HlsRenditions.h"
#include "HttpServer.h"
#include "RecordedRun.h"

namespace {

constexpr int kSeconds = 12;

// Light enough that the loopback affords the best one from the start even on a busy machine.
const std::vector<RenditionSpec> kSpecs = {
    {"hi", 640, 360, 500, "red", {255, 0, 0}},
    {"mid", 320, 180, 200, "lime", {0, 255, 0}},
    {"lo", 160, 90, 80, "blue", {0, 0, 255}},
};

// The best rendition's segments 2 and 3 are gone (404). Before, the demuxer passed over
// them: four seconds of pictures missing. Now the next rendition fills them in, from the
// picture after the last one shown, without a seam, and the run completes. With the sound
// apart (EXT-X-MEDIA), the sound goes over to the next rendition's audio group at the same
// time, without a hole, and the group left is fetched no further.
TEST(NplayerAdaptiveHls, LostSegmentsAreFilledFromAnotherRendition) {
  for (const bool separate_audio : {false, true}) {
    SCOPED_TRACE(separate_audio ? "sound apart" : "sound in the segments");
    const std::string dir = tempMediaPath(separate_audio ? "renditions_lost_apart" : "renditions_lost");
    ASSERT_TRUE(separate_audio ? makeHlsRenditionsWithAudioGroups(dir, kSpecs, {{"a_hi", 128}, {"a_lo", 48}},
                                                                  {0, 1, 1}, kSeconds)
                               : makeHlsRenditions(dir, kSpecs, kSeconds));
    std::remove((dir + "/" + renditionSegment("hi", 2)).c_str());
    std::remove((dir + "/" + renditionSegment("hi", 3)).c_str());
    HttpServer server(dir);
    ASSERT_TRUE(server.running());
    RecordedRun r = runNplayerRecorded(server.url("master.m3u8"), "adaptive_lost");
    ASSERT_TRUE(r.logs_read) << r.run.output;
    EXPECT_EQ(r.run.status, 0) << r.run.output;
    const RenditionsShown shown = renditionsShown(kSpecs, r.frames);
    expectEveryPictureOnceInOrder(shown, kSeconds);
    ASSERT_GE(shown.by_slot.size(), 4u);
    EXPECT_EQ(shown.by_slot[0], 0) << "the best rendition first\n" << r.run.output;
    EXPECT_EQ(shown.by_slot[2], 1) << "the lost segment from the next best";
    EXPECT_EQ(shown.changes, 1) << "and no way back to the one that lost segments";
    EXPECT_GT(longestSoundHoleMs(r.heard), -1) << "sound heard";
    EXPECT_LT(longestSoundHoleAtChangesMs(r.heard, shown), kSpliceSoundHoleMs) << "no hole in the sound at a switch";
    const std::vector<EventLine> events = eventsOf(r.run.output);
    int told = 0;
    for (const EventLine& e : events) told += e.what == NPLAYER_EVENT_RENDITION_CHANGED ? 1 : 0;
    EXPECT_EQ(told, 1);
    EXPECT_NE(r.run.output.find("renditions=1"), std::string::npos) << r.run.output;
    if (separate_audio) {
      // The first group up to the video's first packet after the hole, where the demuxer
      // finds it (it keeps the sound in step meanwhile); the second one from the hole on,
      // and its first segment's start, read by the open.
      std::map<std::string, int> counts = segmentRequests(server);
      const int hole_end_slot = 4;
      EXPECT_GE(counts["a_hi"], 2) << "the first group until the switch";
      EXPECT_LE(counts["a_hi"], hole_end_slot + 1);
      EXPECT_GE(counts["a_lo"], renditionSegments(dir, "a_lo") - 2) << "the second one from there";
      EXPECT_LE(counts["a_lo"], renditionSegments(dir, "a_lo") + 1);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

}  // namespace
