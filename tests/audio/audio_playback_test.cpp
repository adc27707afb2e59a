// Sound through the whole engine and the real-time device: pacing, position, pause, and
// the captured WAV against what the decoder produced.
#include <SLES/NSLDevice.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "EngineStates.h"
#include "FfmpegCli.h"
#include "NDecoderAudio.h"
#include "NParser.h"
#include "PlayingEngine.h"
#include "TestMedia.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::vector<int16_t> readWavSamples(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
  constexpr size_t kWavHeaderBytes = 44;
  std::vector<int16_t> samples;
  if (bytes.size() < kWavHeaderBytes) return samples;
  samples.resize((bytes.size() - kWavHeaderBytes) / 2);
  memcpy(samples.data(), bytes.data() + kWavHeaderBytes, samples.size() * 2);
  return samples;
}

// What the decoder makes of a clip, without the device: the engine's pipeline with the
// test thread taking the output's place.
std::vector<int16_t> decodeAll(const std::string& path) {
  NPlayer player;
  player.setListener(new RecordingListener, nullptr);
  EXPECT_EQ(player.setDataSource(path.c_str()), 0);
  EXPECT_EQ(player.prepare(), 0);
  player.stopped_ = false;
  enterState(player, NPLAYER_STATE_STARTED);
  player.parser_->start();
  player.audio_decoder_->start();
  std::vector<int16_t> pcm;
  for (;;) {
    node* n = player.pcm_queue_->get(false);
    if (n) {
      const int16_t* s = static_cast<const int16_t*>(n->data);
      pcm.insert(pcm.end(), s, s + n->size / 2);
      player.pcm_pool_->put(n);
      continue;
    }
    if (player.state() == NPLAYER_STATE_COMPLETED && player.pcm_queue_->length() == 0 &&
        player.audio_packet_pool_->length() == player.audio_packet_pool_->nodeCount())
      break;
    std::this_thread::yield();
  }
  player.release();
  return pcm;
}

// Real time, with room for a loaded machine: the clip never plays faster than it lasts.
constexpr double kClipSeconds = 3.0;
constexpr double kTooFastSeconds = 2.7;
constexpr double kTooSlowSeconds = 15.0;

TEST(AudioPlayback, AudioOnlyClipPlaysInRealTimeToItsEnd) {
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(testMedia("audio.m4a")));
  auto t0 = Clock::now();
  ASSERT_EQ(e.player.start(), NPLAYER_STATE_PREPARED);
  ASSERT_TRUE(e.waitForPosition(1000));
  int early = e.position();
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED, std::chrono::seconds(20)));
  e.drain();
  double took = secondsSince(t0);
  EXPECT_GT(took, kTooFastSeconds);
  EXPECT_LT(took, kTooSlowSeconds);
  EXPECT_GT(e.position(), early);
  // 1001 is sent just before the demultiplexer sets the state.
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (e.player.state() != NPLAYER_STATE_COMPLETED && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(e.player.state(), NPLAYER_STATE_COMPLETED);
  auto whats = e.events->whats();
  EXPECT_EQ(whats, (std::vector<int>{1000, 1030, 1017, 1001}));
  ASSERT_GE(whats.size(), 2u);
  EXPECT_EQ(e.events->events()[1], (RecordedEvent{1030, 0, 0}));  // no picture: no size
}

TEST(AudioPlayback, PauseSilencesAndResumeContinues) {
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(testMedia("audio.m4a")));
  nsl_timeline_clear();
  ASSERT_EQ(e.player.start(), NPLAYER_STATE_PREPARED);
  ASSERT_TRUE(e.waitForPosition(800));
  e.player.pause();
  EXPECT_EQ(e.player.state(), NPLAYER_STATE_PAUSED);
  // What was queued before the pause still plays out; then the device falls silent.
  std::this_thread::sleep_for(milliseconds(400));
  int64_t frames = nsl_frames_played_at(nsl_now_us());
  int position = e.position();
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(nsl_frames_played_at(nsl_now_us()), frames);
  EXPECT_EQ(e.position(), position);
  EXPECT_EQ(e.player.start(), NPLAYER_STATE_PAUSED);
  ASSERT_TRUE(e.waitForPosition(position + 500));
  EXPECT_GT(nsl_frames_played_at(nsl_now_us()), frames);
  EXPECT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED));
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_STARTED), 1);  // resuming sends nothing
}

TEST(AudioPlayback, CapturedWavIsTheDecodedToneByteForByte) {
  std::vector<int16_t> decoded = decodeAll(testMedia("audio.m4a"));
  ASSERT_FALSE(decoded.empty());
  std::string wav = tempMediaPath("tone_capture.wav");
  {
    PlayingEngine e(false);
    ASSERT_TRUE(e.prepare(testMedia("audio.m4a")));
    ASSERT_TRUE(nsl_capture_start(wav.c_str()));
    e.player.start();
    ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED));
    e.drain();
    // The last block in the device plays out before the engine stops.
    std::this_thread::sleep_for(milliseconds(200));
    e.player.stop();
    ASSERT_GT(nsl_capture_stop(), 0);
  }
  std::vector<int16_t> played = readWavSamples(wav);
  ASSERT_EQ(played.size(), decoded.size());
  EXPECT_TRUE(played == decoded);
  // A 1 kHz tone: 2000 zero crossings a second on the left channel, over the clip's length.
  int crossings = 0;
  for (size_t i = 2; i < played.size(); i += 2) crossings += (played[i - 2] < 0) != (played[i] < 0);
  double seconds = static_cast<double>(played.size()) / 2.0 / 44100.0;
  EXPECT_NEAR(seconds, kClipSeconds, 0.1);
  EXPECT_NEAR(crossings / seconds, 2000.0, 40.0);
}

// What the device played of audio.m4a, with `setup` applied to the engine before its start.
std::vector<int16_t> playedWith(const std::string& name, const std::function<void(NPlayer&)>& setup) {
  std::string wav = tempMediaPath(name + ".wav");
  {
    PlayingEngine e(false);
    EXPECT_TRUE(e.prepare(testMedia("audio.m4a")));
    setup(e.player);
    EXPECT_TRUE(nsl_capture_start(wav.c_str()));
    e.player.start();
    EXPECT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED));
    e.drain();
    std::this_thread::sleep_for(milliseconds(200));
    e.player.stop();
    EXPECT_GT(nsl_capture_stop(), 0);
  }
  std::vector<int16_t> played = readWavSamples(wav);
  std::remove(wav.c_str());
  return played;
}

// setVolume reaches the device through the output's volume interface: what plays is the
// decoded tone with each channel scaled by its own gain.
TEST(AudioPlayback, VolumeScalesEachChannelOfWhatTheDevicePlays) {
  std::vector<int16_t> decoded = decodeAll(testMedia("audio.m4a"));
  ASSERT_FALSE(decoded.empty());
  constexpr float kLeft = 0.5f;
  constexpr float kRight = 0.25f;
  std::vector<int16_t> played = playedWith("tone_volume", [&](NPlayer& p) { p.setVolume(kLeft, kRight); });
  ASSERT_EQ(played.size(), decoded.size());
  int16_t peak_decoded = 0;
  int16_t peak_left = 0;
  int16_t peak_right = 0;
  for (size_t i = 0; i + 1 < played.size(); i += 2) {
    // The level goes to the platform in whole millibels: within 0.2 % and a rounding step.
    ASSERT_NEAR(decoded[i] * kLeft, played[i], std::abs(decoded[i]) * 0.002 + 1) << i;
    ASSERT_NEAR(decoded[i + 1] * kRight, played[i + 1], std::abs(decoded[i + 1]) * 0.002 + 1) << i;
    peak_decoded = std::max<int16_t>(peak_decoded, std::abs(decoded[i]));
    peak_left = std::max<int16_t>(peak_left, std::abs(played[i]));
    peak_right = std::max<int16_t>(peak_right, std::abs(played[i + 1]));
  }
  ASSERT_GT(peak_decoded, 1000);  // a tone, not silence
  EXPECT_NEAR(static_cast<double>(peak_left) / peak_decoded, kLeft, 0.01);
  EXPECT_NEAR(static_cast<double>(peak_right) / peak_decoded, kRight, 0.01);
}

// The loudness gain rides on the app's volume: down through the platform's level, and up
// past the level's top (0 mB, the most it takes) by the output scaling the samples itself.
// Each case against FFmpeg's own decode of the clip.
TEST(AudioPlayback, LoudnessGainCombinesWithTheVolumeAboveAndBelowTheLevelsTop) {
  const std::vector<int16_t> reference = ffmpegDecodeS16(testMedia("audio.m4a"), 2, 44100);
  ASSERT_FALSE(reference.empty());
  const struct {
    float volume;
    int gain_mb;
  } kCases[] = {
      {1.0f, -1200},  // an ad 12 dB too loud: the level alone
      {1.0f, 600},    // 6 dB too quiet: past the level's top, in the samples
      {0.5f, 1200},   // the app's -6 dB with +12 dB: the level at its top, +6 dB in the samples
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.gain_mb);
    const double factor = c.volume * std::pow(10.0, c.gain_mb / 2000.0);
    std::vector<int16_t> played = playedWith("tone_gain", [&](NPlayer& p) {
      p.setVolume(c.volume, c.volume);
      p.setLoudnessGain(c.gain_mb);
    });
    ASSERT_EQ(played.size(), reference.size());
    // A cross build's decode may be a step off the host's reference, and the gain scales
    // that step too.
    const double slack = kReferenceSampleSlack * std::max(factor, 1.0) + 2;
    for (size_t i = 0; i < played.size(); ++i)
      ASSERT_NEAR(reference[i] * factor, played[i], std::abs(reference[i]) * factor * 0.003 + slack) << i;
  }
}

TEST(AudioPlayback, SoundThatNeverDecodesWithoutAPictureFailsWith1002AndNeverCompletes) {
  // FFmpeg's own decode of this clip gives no samples.
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(testMedia("noised_audio.m4a")));
  auto started = std::async(std::launch::async, [&] { return e.player.start(); });
  ASSERT_EQ(started.wait_for(std::chrono::seconds(3)), std::future_status::ready)
      << "start() waited for sound that never comes";
  EXPECT_EQ(started.get(), NPLAYER_STATE_PREPARED);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_RUN_FAILED, std::chrono::seconds(10)));
  // Had the demultiplexer gone on, the undecoded packets would have been read to the end
  // and completed well within this.
  EXPECT_FALSE(e.events->waitFor(NPLAYER_EVENT_COMPLETED, std::chrono::seconds(1)));
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_COMPLETED), 0);
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_RUN_FAILED), 1);
  for (const RecordedEvent& event : e.events->events())
    if (event.what == NPLAYER_EVENT_RUN_FAILED) { EXPECT_EQ(event.arg2, NPLAYER_CAUSE_MALFORMED); }  // nothing plays
  EXPECT_EQ(e.player.state(), NPLAYER_STATE_ERROR);
  e.player.stop();
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_COMPLETED), 0);
}

TEST(AudioPlayback, AFailingDeviceReportsRunFailed) {
  nsl_fail_next("CreateAudioPlayer");
  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(testMedia("audio.m4a")));
  e.player.start();
  EXPECT_TRUE(e.events->waitFor(NPLAYER_EVENT_RUN_FAILED));
  nsl_fail_reset();
  e.player.stop();
  EXPECT_EQ(e.player.state(), NPLAYER_STATE_STOPPED);
}

}  // namespace
