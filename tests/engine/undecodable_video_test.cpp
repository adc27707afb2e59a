// A picture stream that never gives a picture, played through the real outputs. Alone, it
// is an error with its cause, never a completion; beside sound, the sound plays whole and
// the engine says the pictures could not be decoded. FFmpeg's own decode of the sound is
// the reference for how much of it is heard.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "FfmpegCli.h"
#include "PlayingEngine.h"
#include "TestMedia.h"

namespace {

// Room for a loaded machine beyond the clips' few seconds.
constexpr auto kEndSlack = std::chrono::seconds(20);

const RecordedEvent* find(const std::vector<RecordedEvent>& events, int what) {
  for (const RecordedEvent& e : events)
    if (e.what == what) return &e;
  return nullptr;
}

// Every packet of this VP9 stream is refused by the decoder, and the file has no sound.
TEST(UndecodableVideo, WithoutSoundIsAnErrorWithItsCause) {
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(realMedia("invalid-bitstream.webm")));
  ASSERT_EQ(e.player.start(), NPLAYER_STATE_PREPARED);
  ASSERT_EQ(e.events->waitForAny({NPLAYER_EVENT_RUN_FAILED, NPLAYER_EVENT_COMPLETED}, kEndSlack),
            NPLAYER_EVENT_RUN_FAILED);
  const std::vector<RecordedEvent> events = e.events->events();
  EXPECT_EQ(find(events, NPLAYER_EVENT_RUN_FAILED)->arg2, NPLAYER_CAUSE_MALFORMED);
  e.player.stop();
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_COMPLETED), 0);
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_VIDEO_UNDECODABLE), 0);
  EXPECT_TRUE(e.observer.pictures().empty());
}

// Every byte of every picture packet changed beside an intact tone: the tone is heard to
// its end, without first waiting out the sound's bound on the first picture.
TEST(UndecodableVideo, WithSoundThePicturesAreReportedAndTheSoundPlaysWhole) {
  const std::string path = testMedia("noised_video.mp4");
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(path));
  const int channels = e.player.pcm_channels_;
  const std::vector<int16_t> reference = ffmpegDecodeS16(path, channels, e.player.pcm_sample_rate_);
  ASSERT_FALSE(reference.empty());
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(e.player.start(), NPLAYER_STATE_PREPARED);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED, kEndSlack));
  const auto took = std::chrono::steady_clock::now() - started;
  const std::vector<RecordedEvent> events = e.events->events();
  const RecordedEvent* undecodable = find(events, NPLAYER_EVENT_VIDEO_UNDECODABLE);
  ASSERT_NE(undecodable, nullptr);
  EXPECT_NE(undecodable->arg2, NPLAYER_CAUSE_UNKNOWN);
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_RUN_FAILED), 0);
  EXPECT_TRUE(e.observer.pictures().empty());
  const int64_t reference_bytes = static_cast<int64_t>(reference.size() * sizeof(int16_t));
  EXPECT_EQ(e.observer.audioBytes(), reference_bytes);
  // The 3 s clip plays in about its own length: the sound does not wait for a picture.
  int duration = 0;
  e.player.getDuration(&duration);
  EXPECT_LT(took, std::chrono::milliseconds(duration) + std::chrono::seconds(2));
}

}  // namespace
