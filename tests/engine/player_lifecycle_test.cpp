// The engine's state machine and preparation on real FFmpeg: every test clip and every
// real-world file prepares with the right streams, or fails with its event.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NPlayer.h"
#include "NRendererAudioOpenSLES.h"
#include "RecordingListener.h"
#include "TestMedia.h"

namespace {

struct Engine {
  NPlayer player;
  RecordingListener* events = new RecordingListener;  // owned by the player
  Engine() { player.setListener(events, nullptr); }
  ~Engine() { player.release(); }
};

struct PrepareCase {
  std::string path;
  int event;         // 1000, 1006 or 1007
  int streams;       // NPLAYER_STREAM_* bits when prepared
  int width, height;
  int duration_ms;   // expected within kDurationSlackMs; -1: don't check
};
// Its name in test listings (GoogleTest prints parameters as raw bytes otherwise).
void PrintTo(const PrepareCase& c, std::ostream* out) {
  *out << c.path.substr(c.path.rfind('/') + 1) << " -> " << c.event;
}

// Containers round durations differently; a few frames either way is the same clip.
constexpr int kDurationSlackMs = 150;
// Beyond the end of every clip the state walk plays.
constexpr int kPastTheEndMs = 60000;
// Polls of 5 ms for the demultiplexer's last state change, after its last event.
constexpr int kStatePolls = 400;
constexpr int A = NPLAYER_STREAM_AUDIO, V = NPLAYER_STREAM_VIDEO;

std::vector<PrepareCase> prepareCases() {
  return {
      {testMedia("av.mp4"), 1000, A | V, 320, 240, 3000},
      {testMedia("av.ts"), 1000, A | V, 320, 240, 3000},
      {testMedia("audio.m4a"), 1000, A, 0, 0, 3000},
      {testMedia("audio.mp3"), 1000, A, 0, 0, 3000},
      {testMedia("video.mp4"), 1000, V, 320, 240, 3000},
      {testMedia("two_audio.mp4"), 1000, A | V, 320, 240, 3000},
      {testMedia("pcm_s16.wav"), 1000, A, 0, 0, 3000},
      {testMedia("pcm_f32.wav"), 1000, A, 0, 0, 3000},
      {testMedia("raw.h264"), 1000, V, 320, 240, -1},  // video without a known duration
      {testMedia("three_frames.mp4"), 1000, V, 320, 240, 120},
      {testMedia("odd.mp4"), 1000, V, 318, 178, 3000},
      {testMedia("quad.mp4"), 1000, V, 320, 240, 3000},
      {testMedia("missing.mp4"), 1006, 0, 0, 0, -1},
      {testMedia("slow_rate.mp4"), 1007, 0, 0, 0, -1},  // below one frame per second
      {testMedia("big_frames.flac"), 1000, A, 0, 0, 3000},
      {realMedia("sample.mp4"), 1000, A | V, 1080, 720, 1024},
      {realMedia("sample_audio_only.mp4"), 1000, A, 0, 0, 1089},
      {realMedia("bear-vbr-xing-header.mp3"), 1000, A, 0, 0, 2808},
      {realMedia("play-trimmed.mp3"), 1006, 0, 0, 0, -1},
      {realMedia("sd-hls0000000000.ts"), 1000, A | V, 640, 360, 2500},
      {realMedia("bbb_960x540_60fps_vp8.webm"), 1000, A | V, 960, 540, 1012},
      {realMedia("sample_with_vorbis_audio.mkv"), 1000, A | V, 1080, 720, 1072},
      {realMedia("bear-vp9-odd-dimensions.webm"), 1000, V, 161, 121, 1001},
      {realMedia("invalid-bitstream.webm"), 1000, V, 320, 240, 2000},
      {realMedia("sample.flv"), 1000, A | V, 1080, 720, 1136},
      {realMedia("bbb_176x144_128kbps_15fps_h263.3gp"), 1000, V, 176, 144, 1000},
      {realMedia("sample_ac3_aac.mp4"), 1000, A, 0, 0, 298},
      {realMedia("sample_video_only.mp4"), 1000, V, 1080, 720, 1001},
      {realMedia("broken.mp4"), 1006, 0, 0, 0, -1},
  };
}

class PrepareTest : public testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareTest, PreparesWithTheRightStreamsOrFailsWithItsEvent) {
  const PrepareCase& c = GetParam();
  Engine e;
  ASSERT_EQ(e.player.setDataSource(c.path.c_str()), 0);
  int result = e.player.prepare();
  ASSERT_EQ(e.events->whats(), std::vector<int>{c.event}) << c.path;
  if (c.event != NPLAYER_EVENT_PREPARED) {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(e.player.state(), NPLAYER_STATE_ERROR);
    return;
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(e.player.state(), NPLAYER_STATE_PREPARED);
  EXPECT_EQ(e.player.stream_flags_, c.streams) << c.path;
  int width = -1, height = -1, duration = -1, position = 0;
  e.player.getVideoWidth(&width);
  e.player.getVideoHeight(&height);
  e.player.getDuration(&duration);
  e.player.getCurrentPosition(&position);
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
  if (c.duration_ms >= 0) {
    EXPECT_NEAR(duration, c.duration_ms, kDurationSlackMs) << c.path;
  }
  EXPECT_EQ(position, 0);  // the start, before the first decoded packet
  // Audio only: the video decoder exists, the renderer does not; and the other way round.
  EXPECT_NE(e.player.audio_decoder_, nullptr);
  EXPECT_NE(e.player.video_decoder_, nullptr);
  EXPECT_EQ(e.player.video_renderer_ != nullptr, (c.streams & V) != 0);
  EXPECT_EQ(e.player.audio_renderer_ != nullptr, (c.streams & A) != 0);
  EXPECT_EQ(e.player.clock_stream_index_,
            (c.streams & A) ? e.player.audio_stream_index_ : e.player.video_stream_index_);
  EXPECT_EQ(e.player.seek_stream_index_,
            (c.streams & V) ? e.player.video_stream_index_ : e.player.audio_stream_index_);
}

INSTANTIATE_TEST_SUITE_P(Media, PrepareTest, testing::ValuesIn(prepareCases()),
                         [](const testing::TestParamInfo<PrepareCase>& info) {
                           std::string name = info.param.path.substr(info.param.path.rfind('/') + 1);
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// How a caller brings an engine playing av.mp4 into `state`.
bool bringTo(Engine& e, int state) {
  const std::string clip = testMedia("av.mp4");
  switch (state) {
    case NPLAYER_STATE_IDLE:
      return true;
    case NPLAYER_STATE_ERROR:
      return e.player.setDataSource("") == -1;
    case NPLAYER_STATE_INITIALIZED:
      return e.player.setDataSource(clip.c_str()) == 0;
    case NPLAYER_STATE_PREPARED:
      return bringTo(e, NPLAYER_STATE_INITIALIZED) && e.player.prepare() == 0;
    case NPLAYER_STATE_STARTED:
      return bringTo(e, NPLAYER_STATE_PREPARED) && e.player.start() == NPLAYER_STATE_PREPARED &&
             e.events->waitFor(NPLAYER_EVENT_STARTED);
    case NPLAYER_STATE_PAUSED:
      if (!bringTo(e, NPLAYER_STATE_STARTED)) return false;
      e.player.pause();
      return true;
    case NPLAYER_STATE_STOPPED:
      if (!bringTo(e, NPLAYER_STATE_STARTED)) return false;
      e.player.stop();
      return true;
    case NPLAYER_STATE_COMPLETED: {
      // A seek past the end ends playback at once.
      if (!bringTo(e, NPLAYER_STATE_STARTED)) return false;
      e.player.seekTo(kPastTheEndMs);
      if (!e.events->waitFor(NPLAYER_EVENT_COMPLETED, std::chrono::seconds(20))) return false;
      for (int i = 0; i < kStatePolls && e.player.state() != NPLAYER_STATE_COMPLETED; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return e.player.state() == NPLAYER_STATE_COMPLETED;
    }
  }
  return false;
}

// Every call in every state a caller can bring an engine to: the state the call leaves and
// the events it sends before it returns (start's result too).
TEST(PlayerStateMachine, EachCallInEachState) {
  enum Call { kSetSource, kSetEmptySource, kPrepare, kStart, kPause, kStop, kReset };
  constexpr int kNoResult = -1;
  struct Case {
    int state;
    Call call;
    int next;
    std::vector<int> events;
    int start_result;
  };
  const int IDLE = NPLAYER_STATE_IDLE, INITIALIZED = NPLAYER_STATE_INITIALIZED,
            PREPARED = NPLAYER_STATE_PREPARED, STARTED = NPLAYER_STATE_STARTED,
            PAUSED = NPLAYER_STATE_PAUSED, STOPPED = NPLAYER_STATE_STOPPED,
            COMPLETED = NPLAYER_STATE_COMPLETED, ERROR = NPLAYER_STATE_ERROR;
  const Case cases[] = {
      {IDLE, kSetSource, INITIALIZED, {}, kNoResult},
      {IDLE, kSetEmptySource, ERROR, {1006}, kNoResult},
      {IDLE, kPrepare, ERROR, {1007}, kNoResult},
      {IDLE, kStart, IDLE, {1002}, 0},
      {IDLE, kPause, IDLE, {}, kNoResult},
      {IDLE, kStop, IDLE, {}, kNoResult},
      {INITIALIZED, kSetSource, ERROR, {1006}, kNoResult},
      {INITIALIZED, kPrepare, PREPARED, {1000}, kNoResult},
      {INITIALIZED, kStart, INITIALIZED, {1002}, 0},
      {INITIALIZED, kReset, IDLE, {}, kNoResult},
      {PREPARED, kPrepare, ERROR, {1007}, kNoResult},
      {PREPARED, kStart, STARTED, {1030}, 8},  // 1017 follows once the sound has begun
      {PREPARED, kPause, PREPARED, {}, kNoResult},
      {PREPARED, kStop, PREPARED, {}, kNoResult},
      {PREPARED, kReset, IDLE, {}, kNoResult},
      {STARTED, kStart, STARTED, {}, 32},
      {STARTED, kPause, PAUSED, {}, kNoResult},
      {STARTED, kStop, STOPPED, {}, kNoResult},  // a stop is no end of the media
      {STARTED, kReset, IDLE, {}, kNoResult},        // a reset ends it without 1001
      {STARTED, kSetSource, ERROR, {1006}, kNoResult},
      {PAUSED, kStart, STARTED, {}, 64},
      {PAUSED, kPause, PAUSED, {}, kNoResult},
      {PAUSED, kStop, STOPPED, {}, kNoResult},
      {COMPLETED, kStart, STARTED, {}, 256},  // again from the start, no 4 and no 1017
      {COMPLETED, kPause, COMPLETED, {}, kNoResult},
      {COMPLETED, kStop, STOPPED, {}, kNoResult},
      {COMPLETED, kReset, IDLE, {}, kNoResult},
      {STOPPED, kStart, STOPPED, {1002}, 0},
      {STOPPED, kStop, STOPPED, {}, kNoResult},
      {STOPPED, kReset, IDLE, {}, kNoResult},
      {ERROR, kSetSource, ERROR, {1006}, kNoResult},
      {ERROR, kPrepare, ERROR, {1007}, kNoResult},
      {ERROR, kStart, ERROR, {1002}, 0},
      {ERROR, kReset, IDLE, {}, kNoResult},
  };
  const std::string clip = testMedia("av.mp4");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << ", call " << c.call);
    Engine e;
    ASSERT_TRUE(bringTo(e, c.state));
    ASSERT_EQ(e.player.state(), c.state);
    e.events->clear();
    int result = kNoResult;
    switch (c.call) {
      case kSetSource: e.player.setDataSource(clip.c_str()); break;
      case kSetEmptySource: e.player.setDataSource(""); break;
      case kPrepare: e.player.prepare(); break;
      case kStart: result = e.player.start(); break;
      case kPause: e.player.pause(); break;
      case kStop: e.player.stop(); break;
      case kReset: e.player.reset(); break;
    }
    EXPECT_EQ(e.player.state(), c.next);
    // 1017 comes from the start thread once the sound has begun, which may be before the
    // events are read: it is no event of the call's own.
    std::vector<int> sent = e.events->whats();
    if (c.call == kStart)
      sent.erase(std::remove(sent.begin(), sent.end(), int{NPLAYER_EVENT_STARTED}), sent.end());
    EXPECT_EQ(sent, c.events);
    EXPECT_EQ(result, c.start_result);
  }
}

TEST(PlayerStateMachine, TransitionsAreTheDiagramsArrows) {
  const int all[] = {NPLAYER_STATE_ERROR,   NPLAYER_STATE_IDLE,    NPLAYER_STATE_INITIALIZED,
                     NPLAYER_STATE_PREPARING, NPLAYER_STATE_PREPARED, NPLAYER_STATE_STARTED,
                     NPLAYER_STATE_PAUSED,  NPLAYER_STATE_STOPPED, NPLAYER_STATE_COMPLETED};
  // Reset and a refused call lead anywhere into IDLE and ERROR.
  for (int from : all) {
    EXPECT_TRUE(isStateTransition(from, NPLAYER_STATE_IDLE)) << from;
    EXPECT_TRUE(isStateTransition(from, NPLAYER_STATE_ERROR)) << from;
  }
  struct Case { int from, to; bool allowed; };
  const Case cases[] = {
      {NPLAYER_STATE_IDLE, NPLAYER_STATE_INITIALIZED, true},
      {NPLAYER_STATE_INITIALIZED, NPLAYER_STATE_PREPARING, true},
      {NPLAYER_STATE_PREPARING, NPLAYER_STATE_PREPARED, true},
      {NPLAYER_STATE_PREPARED, NPLAYER_STATE_PAUSED, true},
      {NPLAYER_STATE_PAUSED, NPLAYER_STATE_STARTED, true},
      {NPLAYER_STATE_STARTED, NPLAYER_STATE_PAUSED, true},
      {NPLAYER_STATE_STARTED, NPLAYER_STATE_COMPLETED, true},
      {NPLAYER_STATE_COMPLETED, NPLAYER_STATE_STOPPED, true},
      {NPLAYER_STATE_ERROR, NPLAYER_STATE_STOPPED, true},  // a start that failed half-way
      {NPLAYER_STATE_COMPLETED, NPLAYER_STATE_STARTED, true},  // a seek after the end
      // No arrow: a state skipped, a way back, a used engine used again without a reset.
      {NPLAYER_STATE_IDLE, NPLAYER_STATE_PREPARED, false},
      {NPLAYER_STATE_PREPARED, NPLAYER_STATE_STARTED, false},
      {NPLAYER_STATE_PREPARED, NPLAYER_STATE_STOPPED, false},
      {NPLAYER_STATE_STOPPED, NPLAYER_STATE_PAUSED, false},
      {NPLAYER_STATE_STOPPED, NPLAYER_STATE_COMPLETED, false},
      {NPLAYER_STATE_ERROR, NPLAYER_STATE_PREPARED, false},
      {NPLAYER_STATE_IDLE, 16, false},  // there is no state 16
  };
  for (const Case& c : cases) EXPECT_EQ(isStateTransition(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

#ifndef NDEBUG
TEST(PlayerStateMachineDeathTest, DebugBuildsStopAtAChangeTheDiagramLacks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  NPlayer player;
  EXPECT_DEATH(player.setState(NPLAYER_STATE_STARTED), "diagram");
}
#endif

TEST(PlayerLifecycle, DataSourceRefusals) {
  Engine e;
  EXPECT_EQ(e.player.setDataSource(""), -1);
  EXPECT_EQ(e.player.state(), NPLAYER_STATE_ERROR);
  EXPECT_EQ(e.player.setDataSource(testMedia("av.mp4").c_str()), -1);  // no reset in between
  EXPECT_EQ(e.events->whats(), (std::vector<int>{1006, 1006}));
  e.player.reset();
  EXPECT_EQ(e.player.state(), NPLAYER_STATE_IDLE);
  EXPECT_EQ(e.player.setDataSource(testMedia("av.mp4").c_str()), 0);
  EXPECT_EQ(e.player.state(), NPLAYER_STATE_INITIALIZED);
}

TEST(PlayerLifecycle, PrepareInTheWrongStateFailsWith1007) {
  Engine e;
  EXPECT_EQ(e.player.prepare(), -1);
  EXPECT_EQ(e.events->whats(), std::vector<int>{1007});
}

TEST(PlayerLifecycle, StartOutsidePreparedIsRefused) {
  Engine e;
  EXPECT_EQ(e.player.start(), 0);
  EXPECT_EQ(e.events->whats(), std::vector<int>{1002});
  EXPECT_EQ(e.player.state(), NPLAYER_STATE_IDLE);
}

TEST(PlayerLifecycle, StopBeforeStartAndResetOfAPreparedEngine) {
  Engine e;
  ASSERT_EQ(e.player.setDataSource(testMedia("av.mp4").c_str()), 0);
  ASSERT_EQ(e.player.prepare(), 0);
  e.player.stop();  // nothing runs: returns at once and leaves the state
  EXPECT_EQ(e.player.state(), NPLAYER_STATE_PREPARED);
  e.player.reset();
  EXPECT_EQ(e.player.state(), NPLAYER_STATE_IDLE);
  EXPECT_EQ(e.player.format_context_, nullptr);
  EXPECT_EQ(e.player.parser_, nullptr);
  EXPECT_EQ(e.player.pcm_pool_, nullptr);
  int width = -1;
  e.player.getVideoWidth(&width);
  EXPECT_EQ(width, 0);
  // The engine can be used again for a new source.
  ASSERT_EQ(e.player.setDataSource(testMedia("audio.m4a").c_str()), 0);
  EXPECT_EQ(e.player.prepare(), 0);
}

TEST(PlayerLifecycle, PrepareAsyncReportsOnItsOwnThread) {
  Engine e;
  ASSERT_EQ(e.player.setDataSource(testMedia("av.mp4").c_str()), 0);
  ASSERT_EQ(e.player.prepareAsync(), 0);
  EXPECT_TRUE(e.events->waitFor(NPLAYER_EVENT_PREPARED));
  e.player.release();
  EXPECT_EQ(e.player.state(), NPLAYER_STATE_IDLE);
  EXPECT_FALSE(e.player.prepare_thread_started_);
}

TEST(PlayerPositions, GettersBeforePrepareWriteZero) {
  Engine e;
  int duration = -1, position = -1, buffered = -1, width = -1, height = -1;
  e.player.getDuration(&duration);
  e.player.getCurrentPosition(&position);
  e.player.getBufferredPosition(&buffered);
  e.player.getVideoWidth(&width);
  e.player.getVideoHeight(&height);
  EXPECT_EQ(duration | position | buffered | width | height, 0);
}

TEST(PlayerPositions, SetCurrentPositionKeepsOnlyPositiveTimes) {
  struct Case { double ms; int64_t expected; };
  for (Case c : {Case{0.0, -1}, Case{-5.0, -1}, Case{1234.9, 1234}, Case{0.5, 0}}) {
    NPlayer player;
    player.setCurrentPosition(c.ms);
    EXPECT_EQ(player.current_position_, c.expected) << c.ms;
  }
}

TEST(PlayerPositions, BufferedPositionTable) {
  struct Case { int64_t pts; AVRational tb; int64_t position; int64_t expected; };
  const Case cases[] = {
      {61500, {1, 1000}, 0, 61500},        // milliseconds are taken as they are
      {5535000, {1, 90000}, 0, 61000},     // finer time bases give whole seconds
      {5535000, {1, 90000}, 70000, 70000}, // never behind the playback position
      {0, {1, 90000}, 1234, 1234},         // a seek under way: the playback position
      {999, {1, 1000}, 0, 999},
      {100, {1, 25}, 0, 4000},             // coarse time bases are converted too (AVI)
      {101, {1, 25}, 0, 4040},
      {75, {1, 25}, 5000, 5000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NPlayer::bufferedPosition(c.pts, c.tb, c.position), c.expected) << c.pts;
}

TEST(PlayerPositions, InterruptCallbacksAndFileDuration) {
  EXPECT_EQ(NPlayer::check_interrupt(nullptr), 1);
  EXPECT_EQ(NPlayer::interrupt_cb(), 1);
  EXPECT_EQ(NPlayer::default_interrupt_cb(), 0);
  NPlayer player;
  EXPECT_EQ(NPlayer::check_interrupt(&player), 0);
  player.interrupt_ = true;
  EXPECT_EQ(NPlayer::check_interrupt(&player), 1);
  EXPECT_EQ(NPlayer::getFileDuration(""), 0);
  EXPECT_EQ(NPlayer::getFileDuration(nullptr), 0);
  EXPECT_EQ(NPlayer::getFileDuration(realMedia("broken.mp4").c_str()), 0);
  EXPECT_NEAR(NPlayer::getFileDuration(testMedia("av.mp4").c_str()), 3000, kDurationSlackMs);
}

// start() returns at once, also when the first sound is slow to come or never comes (the
// sound of noised_audio.mp4 never decodes); 1017 follows when playback has begun.
TEST(PlayerStart, ReturnsAtOnceAndReportsTheBeginningAfterwards) {
  // Far below the audio output's priming bound, which start() used to wait out.
  constexpr auto kAtOnce = std::chrono::milliseconds(NRendererAudioOpenSLES::kPrimingWaitMs / 2);
  for (const char* clip : {"av.mp4", "noised_audio.mp4"}) {
    SCOPED_TRACE(clip);
    Engine e;
    ASSERT_EQ(e.player.setDataSource(testMedia(clip).c_str()), 0);
    ASSERT_EQ(e.player.prepare(), 0);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(e.player.start(), NPLAYER_STATE_PREPARED);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kAtOnce);
    EXPECT_TRUE(e.events->waitFor(NPLAYER_EVENT_STARTED));
    EXPECT_EQ(e.events->count(NPLAYER_EVENT_STARTED), 1);
  }
}

}  // namespace
