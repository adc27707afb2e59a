// The end of playback when the sound device stops calling back: completion still comes,
// once the outputs have stood still for longer than they could be playing.
#include <SLES/NSLDevice.h>
#include <gtest/gtest.h>

#include <chrono>

#include "FfmpegCli.h"
#include "NParser.h"
#include "NRendererAudioOpenSLES.h"
#include "PlayingEngine.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(StuckOutput, CompletionComesWithinItsBoundWhenTheDeviceStopsPlaying) {
  // Short enough that every packet fits the packet pool: the end of the source is reached
  // while the sound is still in the outputs.
  const std::string path = tempMediaPath("stuck.m4a");
  ASSERT_TRUE(ffmpegRun("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.3 -c:a aac -ac 2 '" + path + "'"));
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(path));
  std::remove(path.c_str());
  ASSERT_EQ(e.player.start(), NPLAYER_STATE_PREPARED);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_STARTED));  // the output is up
  // The platform's player stops underneath the engine, which itself goes on playing.
  auto* output = static_cast<NRendererAudioOpenSLES*>(e.player.audio_renderer_);
  const auto stuck_at = Clock::now();
  ASSERT_EQ((*output->play_)->SetPlayState(output->play_, SL_PLAYSTATE_PAUSED), SL_RESULT_SUCCESS);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED, std::chrono::seconds(40)));
  EXPECT_GT(Clock::now() - stuck_at, std::chrono::microseconds(NParser::kStuckOutputMarginUs));
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_COMPLETED), 1);
  e.player.stop();
}

}  // namespace
