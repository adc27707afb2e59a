// The engine's hooks for ad tracking on real clips: the first picture presented (the first
// sound heard, without pictures) is told once, only by an engine asked to; the heard
// position follows playback, close to the decoded one.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "PlayingEngine.h"
#include "TestMedia.h"

namespace {

constexpr int kPacketSlackMs = 200;
constexpr int kDownstreamMs = 1000;

struct Case {
  const char* name;
  const char* file;
  bool surface;
  bool asked;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class FirstPresented : public testing::TestWithParam<Case> {};

TEST_P(FirstPresented, ToldOnceWhenAskedAndHeardFollowsPlayback) {
  const Case& c = GetParam();
  PlayingEngine e(c.surface);
  e.player.setPresentedEvent(c.asked);
  EXPECT_EQ(e.player.heardPositionMs(), -1) << "nothing opened";
  ASSERT_TRUE(e.prepare(testMedia(c.file)));
  ASSERT_EQ(e.player.start(), NPLAYER_STATE_PREPARED);
  if (c.asked) {
    ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_FIRST_PRESENTED));
    if (c.surface) { EXPECT_FALSE(e.observer.pictures().empty()) << "told before any picture"; }
  }
  ASSERT_TRUE(e.waitForPosition(1000));
  int last_heard = -1;
  for (int i = 0; i < 20; ++i) {
    int decoded = e.position();
    int heard = e.player.heardPositionMs();
    if (heard >= 0) {
      // The decoded position moves by packets (every other one); what is heard may lie a
      // packet ahead of it, and behind it by no more than the sound on its way out.
      EXPECT_LE(heard, e.position() + kPacketSlackMs);
      EXPECT_GE(heard, decoded - kDownstreamMs) << "heard far behind what was decoded";
      EXPECT_GE(heard, last_heard);
      last_heard = heard;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(last_heard, 500);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED, std::chrono::seconds(20)));
  e.drain();
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_FIRST_PRESENTED), c.asked ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Clips, FirstPresented,
                         testing::Values(Case{"Picture", "av.mp4", true, true},
                                         Case{"SoundOnly", "audio.m4a", false, true},
                                         Case{"NotAsked", "av.mp4", true, false}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
