// Files that FFmpeg decodes (each stream it can) but whose header or one stream is odd: a
// stream that cannot be played beside one that can, a duration of 0, timestamps that start
// late, an Opus pre-roll before time 0, a fragmented file whose header claims far more
// than its fragments hold. Each plays what it holds to its end and completes; a stream left
// out is told once, with its cause. FFmpeg's own decode is the reference for what is shown
// and heard.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "FfmpegCli.h"
#include "PlayingEngine.h"
#include "TestMedia.h"

namespace {

// Room for a loaded machine beyond the clips' few seconds.
constexpr auto kEndSlack = std::chrono::seconds(20);
constexpr int A = NPLAYER_STREAM_AUDIO, V = NPLAYER_STREAM_VIDEO;
constexpr int kNoInfo = 0;

struct Case {
  const char* file;
  int streams;     // what plays
  int info;        // the one info event about the stream left out, or kNoInfo
  int info_cause;  // its arg2
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.file; }

class PlayableFile : public testing::TestWithParam<Case> {};

TEST_P(PlayableFile, PlaysWhatItHoldsToTheEnd) {
  const Case& c = GetParam();
  const std::string path = testMedia(c.file);
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(path));
  EXPECT_EQ(e.player.stream_flags_, c.streams);
  const int pictures = (c.streams & V) ? ffprobeVideoFrames(path) : 0;
  const size_t samples = (c.streams & A) ? ffmpegDecodeS16(path, e.player.pcm_channels_, e.player.pcm_sample_rate_).size() : 0;
  if (c.streams & V) ASSERT_GT(pictures, 0);
  if (c.streams & A) ASSERT_GT(samples, 0u);

  std::thread starter([&] { e.player.start(); });
  const int end = e.events->waitForAny({NPLAYER_EVENT_COMPLETED, NPLAYER_EVENT_RUN_FAILED, NPLAYER_EVENT_NETWORK_LOST},
                                       kEndSlack);
  const size_t presented = e.observer.pictures().size();
  e.player.stop();
  starter.join();
  EXPECT_EQ(end, NPLAYER_EVENT_COMPLETED);
  EXPECT_EQ(static_cast<int>(presented), pictures);
  EXPECT_EQ(e.observer.audioBytes(), static_cast<int64_t>(samples * sizeof(int16_t)));
  for (int what : {NPLAYER_EVENT_AUDIO_UNDECODABLE, NPLAYER_EVENT_VIDEO_UNDECODABLE})
    EXPECT_EQ(e.events->count(what), what == c.info ? 1 : 0) << what;
  for (const RecordedEvent& event : e.events->events())
    if (event.what == c.info) EXPECT_EQ(event.arg2, c.info_cause);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlayableFile,
    testing::Values(
        // No decoder for the sound: the pictures play on their own pace.
        Case{"undecodable_sound.mov", V, NPLAYER_EVENT_AUDIO_UNDECODABLE, NPLAYER_CAUSE_UNSUPPORTED},
        // A sound without its sample description (rate 0), and pictures without theirs (0x0).
        Case{"no_sound_description.ts", V, NPLAYER_EVENT_AUDIO_UNDECODABLE, NPLAYER_CAUSE_MALFORMED},
        Case{"no_picture_description.ts", A, NPLAYER_EVENT_VIDEO_UNDECODABLE, NPLAYER_CAUSE_MALFORMED},
        // Five pictures, the container's duration 0: unknown, not refused.
        Case{"no_duration.mp4", V, kNoInfo, 0},
        // First picture at 10 s, the container's duration counted from 0.
        Case{"late_start.mp4", A | V, kNoInfo, 0},
        // 46 packets before time 0, decoded and dropped by the decoder.
        Case{"opus_preroll.mp4", A, kNoInfo, 0},
        // 1 s of fragments under a header of 40 000 s.
        Case{"lying_fragments.mp4", A | V, kNoInfo, 0}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name = info.param.file;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace
