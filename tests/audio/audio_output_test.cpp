// The engine's audio output on the real-time device: the callback chain primed by start(),
// one buffer in the device, every PCM node played once and handed back once, stopping while
// a pass waits, failure of each platform step, and the PCM format it declares.
// The test plays the audio decoder's part: it takes nodes from pcm_pool_ and fills them
// into pcm_queue_.
#include <SLES/NSLDevice.h>
#include <SLES/NSLPacing.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NPlaybackObserver.h"
#include "NPlayer.h"
#include "NQueue.h"
#include "NRendererAudioOpenSLES.h"
#include "RecordingListener.h"

namespace {

using std::chrono::milliseconds;

constexpr int kBytesPerSample = 2;
// Long enough for the device to play a few buffers on a loaded machine.
constexpr auto kPlayTimeout = std::chrono::seconds(10);
// How often a condition without an event of its own is looked at.
constexpr auto kPollPeriod = milliseconds(2);

bool waitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kPlayTimeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollPeriod);
  }
  return true;
}

// The device's capture file at `path` (removed here) holds `captured` bytes, which are the
// blocks' bytes in order, after its 44-byte WAV header.
constexpr size_t kWavHeaderBytes = 44;
void expectCaptureHolds(const std::string& path, int64_t captured,
                        const std::vector<std::vector<uint8_t>>& blocks) {
  std::ifstream in(path, std::ios::binary);
  const std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  std::string expected;
  for (const auto& b : blocks) expected.append(b.begin(), b.end());
  ASSERT_EQ(static_cast<int64_t>(expected.size()), captured);
  ASSERT_EQ(kWavHeaderBytes + expected.size(), wav.size());
  EXPECT_TRUE(wav.compare(kWavHeaderBytes, expected.size(), expected) == 0) << "played bytes differ";
}

std::vector<uint8_t> pcmBlock(int frames, int channels, uint8_t seed) {
  std::vector<uint8_t> b(static_cast<size_t>(frames) * channels * kBytesPerSample);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(seed * 31 + i * 3);
  return b;
}

class RecordingObserver : public NPlaybackObserver {
 public:
  void onPicturePresented(double) override {}
  void onAudioEnqueued(double pts_ms, int bytes) override {
    std::lock_guard<std::mutex> guard(mutex_);
    enqueued_.push_back({pts_ms, bytes});
  }
  std::vector<std::pair<double, int>> enqueued() {
    std::lock_guard<std::mutex> guard(mutex_);
    return enqueued_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<double, int>> enqueued_;
};

std::vector<NSLPlaySegment> segmentsOf(SLObjectItf player_object) {
  const uint32_t serial = nsl_player_serial(player_object);
  std::vector<NSLPlaySegment> mine;
  for (const NSLPlaySegment& s : nsl_timeline())
    if (serial != 0 && s.player == serial) mine.push_back(s);
  return mine;
}

// An engine with only what the output uses: the PCM pool and queue, stopped_, a listener.
class AudioOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    nsl_fail_reset();
    player_.pcm_pool_ = new NQueue(NQUEUE_TYPE_POOL, NPlayer::kPcmPoolSize, NQUEUE_TYPE_PCM);
    player_.pcm_queue_ = new NQueue(NQUEUE_TYPE_PCM, 0, NQUEUE_TYPE_PACKET);
    player_.stopped_ = false;
    // Each set-up is a playback of its own: a failure reported in an earlier one (which
    // the engine reports once per playback) is not carried over.
    player_.playback_failed_ = false;
    player_.setListener(&listener_, nullptr);
  }

  // The engine's order: stopped_, the output's stop(), its deletion, the playing node back
  // to the pool, the queues.
  void TearDown() override {
    player_.stopped_ = true;
    if (output_ != nullptr) {
      output_->stop();
      delete output_;
      output_ = nullptr;
    }
    if (player_.playing_pcm_node_ != nullptr && player_.playing_pcm_node_->data != nullptr)
      player_.pcm_pool_->put(player_.playing_pcm_node_);
    player_.playing_pcm_node_ = nullptr;
    delete player_.pcm_queue_;
    delete player_.pcm_pool_;
    player_.pcm_queue_ = nullptr;
    player_.pcm_pool_ = nullptr;
    player_.setObserver(nullptr);
    player_.setListener(nullptr, nullptr);
    nsl_fail_reset();
  }

  NRendererAudioOpenSLES* makeOutput(int channels = 2, int rate = 44100) {
    output_ = new NRendererAudioOpenSLES(&player_, channels, rate, AV_SAMPLE_FMT_FLTP);
    return output_;
  }

  // What the audio decoder does with one block of PCM.
  void feed(const std::vector<uint8_t>& bytes, double pts) {
    node* n = player_.pcm_pool_->get(true);
    ASSERT_NE(nullptr, n);
    n->data = const_cast<uint8_t*>(bytes.data());
    n->size = static_cast<int32_t>(bytes.size());
    n->pts = pts;
    player_.pcm_queue_->put(n);
  }

  RecordingListener listener_;
  NPlayer player_;
  NRendererAudioOpenSLES* output_ = nullptr;
};

TEST_F(AudioOutput, PlaysEveryNodeOnceInOrderWithOneBufferInTheDevice) {
  constexpr int kBlocks = 8;
  constexpr int kFrames = 1024;  // about 23 ms at 44.1 kHz
  std::vector<std::vector<uint8_t>> blocks;
  for (int i = 0; i < kBlocks; ++i) blocks.push_back(pcmBlock(kFrames, 2, static_cast<uint8_t>(i)));
  RecordingObserver observer;
  player_.setObserver(&observer);
  const std::string path = ::testing::TempDir() + "audio_output_" + std::to_string(getpid()) + ".wav";
  ASSERT_TRUE(nsl_capture_start(path.c_str()));

  makeOutput();
  std::thread decoder([&] {
    for (int i = 0; i < kBlocks; ++i) feed(blocks[i], 1000.0 + i * 23);
  });
  output_->start();
  decoder.join();
  // The last node goes back to the pool when the device asks for one more, which then waits.
  ASSERT_TRUE(waitUntil([&] { return player_.pcm_pool_->length() == NPlayer::kPcmPoolSize; }));
  output_->stop();  // releases the pass that waits for PCM
  const int64_t captured = nsl_capture_stop();
  const std::vector<NSLPlaySegment> segments = segmentsOf(output_->player_object_);
  delete output_;
  output_ = nullptr;

  EXPECT_EQ(0, listener_.count(NPLAYER_EVENT_RUN_FAILED));
  EXPECT_EQ(nullptr, player_.playing_pcm_node_);
  EXPECT_EQ(NPlayer::kPcmPoolSize, player_.pcm_pool_->length());
  EXPECT_EQ(0, player_.pcm_queue_->length());

  const std::vector<std::pair<double, int>> enqueued = observer.enqueued();
  ASSERT_EQ(static_cast<size_t>(kBlocks), enqueued.size());
  for (int i = 0; i < kBlocks; ++i) {
    EXPECT_DOUBLE_EQ(1000.0 + i * 23, enqueued[i].first);
    EXPECT_EQ(static_cast<int>(blocks[i].size()), enqueued[i].second);
  }

  // One buffer at a time: each stretch begins no earlier than the previous one ended.
  ASSERT_EQ(static_cast<size_t>(kBlocks), segments.size());
  for (size_t i = 0; i < segments.size(); ++i) {
    EXPECT_EQ(kFrames, segments[i].frames);
    if (i > 0) {
      EXPECT_GE(segments[i].begin_us, segments[i - 1].begin_us + nsl_duration_us(kFrames, 44100));
    }
  }

  expectCaptureHolds(path, captured, blocks);
}

TEST_F(AudioOutput, StartReturnsOnceTheFirstNodeIsInTheDevice) {
  std::vector<uint8_t> block = pcmBlock(4410, 2, 1);  // 100 ms
  makeOutput();
  std::atomic<bool> started{false};
  std::thread starter([&] {
    output_->start();
    started = true;
  });
  std::this_thread::sleep_for(milliseconds(50));  // a start() that does not wait returns now
  EXPECT_FALSE(started);
  feed(block, 0);
  starter.join();
  // The first pass handed nothing back: one node plays, the other is still free.
  EXPECT_EQ(1, player_.pcm_pool_->length());
  const std::vector<NSLPlaySegment> segments = segmentsOf(output_->player_object_);
  ASSERT_EQ(1u, segments.size());
  EXPECT_EQ(4410, segments[0].frames);
  EXPECT_EQ(44100, segments[0].rate);
  EXPECT_EQ(0, listener_.count(NPLAYER_EVENT_RUN_FAILED));
}

TEST_F(AudioOutput, StartReturnsWithinItsBoundWhenNoSoundComesAndTheFirstNodePlaysLater) {
  makeOutput();
  auto started = std::async(std::launch::async, [&] { output_->start(); });
  // The bound is kPrimingWaitMs; a loaded machine may add to it, but not seconds.
  EXPECT_EQ(std::future_status::ready, started.wait_for(std::chrono::seconds(3)));
  std::vector<uint8_t> block = pcmBlock(441, 2, 1);
  feed(block, 0);
  started.get();
  ASSERT_TRUE(waitUntil([&] { return segmentsOf(output_->player_object_).size() == 1; }));
  EXPECT_EQ(0, listener_.count(NPLAYER_EVENT_RUN_FAILED));
  player_.stopped_ = true;
  output_->stop();
}

TEST_F(AudioOutput, StopWhileThePrimingPassWaitsEndsTheChainSilently) {
  makeOutput();
  std::thread starter([&] { output_->start(); });
  // The buffer queue is published just before the priming pass begins to wait.
  ASSERT_TRUE(waitUntil(
      [&] { return __atomic_load_n(&output_->buffer_queue_, __ATOMIC_ACQUIRE) != nullptr; }));
  player_.stopped_ = true;
  output_->stop();
  starter.join();
  EXPECT_EQ(nullptr, player_.playing_pcm_node_);
  EXPECT_EQ(NPlayer::kPcmPoolSize, player_.pcm_pool_->length());
  EXPECT_TRUE(segmentsOf(output_->player_object_).empty());
  EXPECT_EQ(0, listener_.count(NPLAYER_EVENT_RUN_FAILED));
}

TEST_F(AudioOutput, APassAfterStoppedTouchesNeitherQueue) {
  std::vector<uint8_t> block = pcmBlock(64, 2, 1);
  feed(block, 0);
  node* held = player_.pcm_pool_->get(false);
  ASSERT_NE(nullptr, held);
  player_.playing_pcm_node_ = held;
  player_.stopped_ = true;
  NRendererAudioOpenSLES::AudioPlayerCallback(nullptr, &player_);
  EXPECT_EQ(held, player_.playing_pcm_node_);
  EXPECT_EQ(0, player_.pcm_pool_->length());
  EXPECT_EQ(1, player_.pcm_queue_->length());
  player_.playing_pcm_node_ = nullptr;
  player_.pcm_pool_->put(held);
}

TEST_F(AudioOutput, EachFailingPlatformStepReportsRunFailedOnce) {
  struct Case {
    const char* call;
    int skip;  // calls of that name that succeed first
    bool engine, mix, player;  // objects left for the destructor
  } cases[] = {
      {"slCreateEngine", 0, false, false, false}, {"Realize", 0, true, false, false},
      {"GetInterface", 0, true, false, false},    {"CreateOutputMix", 0, true, false, false},
      {"Realize", 1, true, true, false},          {"CreateAudioPlayer", 0, true, true, false},
      {"Realize", 2, true, true, true},           {"GetInterface", 1, true, true, true},
      {"GetInterface", 2, true, true, true},      {"RegisterCallback", 0, true, true, true},
      {"SetPlayState", 0, true, true, true},      {"Enqueue", 0, true, true, true},
  };
  std::vector<uint8_t> block = pcmBlock(441, 2, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " after " + std::to_string(c.skip));
    TearDown();
    SetUp();
    listener_.clear();
    feed(block, 0);
    nsl_fail_next(c.call, c.skip);
    makeOutput()->start();
    EXPECT_EQ(std::vector<int>{NPLAYER_EVENT_RUN_FAILED}, listener_.whats());
    EXPECT_EQ(c.engine, output_->engine_object_ != nullptr);
    EXPECT_EQ(c.mix, output_->output_mix_object_ != nullptr);
    EXPECT_EQ(c.player, output_->player_object_ != nullptr);
    const bool reached_the_pass = std::string(c.call) == "Enqueue";
    // A failed Enqueue keeps its node recorded for the engine's reset; earlier failures
    // never took one.
    EXPECT_EQ(reached_the_pass, player_.playing_pcm_node_ != nullptr);
    EXPECT_EQ(reached_the_pass ? 0 : 1, player_.pcm_queue_->length());
    player_.stopped_ = true;
    output_->stop();
    EXPECT_TRUE(player_.pcm_queue_->aborted());
    // The destructor destroys what was made, player first and engine last.
    nsl_destroyed_clear();
    delete output_;
    output_ = nullptr;
    std::vector<std::string> expected;
    if (c.player) expected.push_back("AudioPlayer");
    if (c.mix) expected.push_back("OutputMix");
    if (c.engine) expected.push_back("Engine");
    std::vector<const char*> log = nsl_destroyed();
    EXPECT_EQ(expected, std::vector<std::string>(log.begin(), log.end()));
  }
}

// A pause mark stops the feed at its time: the device is handed whole frames up to the mark
// and no further while the mark stands (the node that holds it split there), then, once the
// mark is gone, the rest from the first frame after it: every byte played once, in order.
TEST_F(AudioOutput, FeedsTheDeviceUpToThePauseMarkThenGoesOnFromTheSplit) {
  constexpr int kFrames = 1024;  // about 23.2 ms at 44.1 kHz
  constexpr int kRate = 44100;
  // Four nodes at 0, 100, 200 and 300 ms of media time (gaps between them, which the output
  // neither knows nor minds).
  constexpr double kNodeStepMs = 100;
  struct Case {
    const char* name;
    int mark_ms;
    int64_t frames_before;  // what the device plays before the mark
  } cases[] = {
      {"inside a node: split after 10 ms of it", 110, kFrames + 441},
      {"between two nodes", 150, 2 * kFrames},
      {"at a node's first sample", 200, 2 * kFrames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    player_.stream_flags_ = NPLAYER_STREAM_AUDIO | NPLAYER_STREAM_VIDEO;  // pictures take marks
    player_.pcm_channels_ = 2;
    player_.pcm_sample_rate_ = kRate;
    player_.setPauseMark(c.mark_ms);
    std::vector<std::vector<uint8_t>> blocks;
    for (int i = 0; i < 4; ++i) blocks.push_back(pcmBlock(kFrames, 2, static_cast<uint8_t>(i + 1)));
    const std::string path = ::testing::TempDir() + "audio_mark_" + std::to_string(getpid()) + ".wav";
    ASSERT_TRUE(nsl_capture_start(path.c_str()));
    makeOutput(2, kRate);
    std::thread decoder([&] {
      for (size_t i = 0; i < blocks.size(); ++i) feed(blocks[i], static_cast<double>(i) * kNodeStepMs);
    });
    output_->start();
    auto played = [&] {
      int64_t frames = 0;
      for (const NSLPlaySegment& s : segmentsOf(output_->player_object_)) frames += s.frames;
      return frames;
    };
    // The pass stands at the mark only once the device has asked for more, so all it was
    // handed by then has begun to play and is on the timeline.
    ASSERT_TRUE(waitUntil([&] { return player_.sound_cue_ms_ == c.mark_ms; })) << "the pass never stood at the mark";
    EXPECT_EQ(c.frames_before, played());

    player_.setPauseMark(-1);
    decoder.join();
    ASSERT_TRUE(waitUntil([&] { return player_.pcm_pool_->length() == NPlayer::kPcmPoolSize; }));
    output_->stop();
    const int64_t captured = nsl_capture_stop();
    EXPECT_EQ(4 * kFrames, played());
    EXPECT_EQ(-1, player_.sound_cue_ms_);

    expectCaptureHolds(path, captured, blocks);
    EXPECT_EQ(0, listener_.count(NPLAYER_EVENT_RUN_FAILED));
  }
}

TEST_F(AudioOutput, DeclaresTheChannelMaskAndTheRateInMilliHertz) {
  struct Case {
    int channels, rate;
    bool plays;  // the device refuses a mask whose bits differ from the channel count
  } cases[] = {{2, 44100, true}, {1, 48000, true}, {1, 8000, true}, {6, 48000, false},
               {2, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
    TearDown();
    SetUp();
    listener_.clear();
    std::vector<uint8_t> block = pcmBlock(c.rate > 0 ? c.rate / 100 : 100, c.channels, 2);
    feed(block, 0);
    makeOutput(c.channels, c.rate)->start();
    EXPECT_EQ(c.plays ? 0 : 1, listener_.count(NPLAYER_EVENT_RUN_FAILED));
    if (!c.plays) continue;
    const std::vector<NSLPlaySegment> segments = segmentsOf(output_->player_object_);
    ASSERT_EQ(1u, segments.size());
    EXPECT_EQ(c.rate, segments[0].rate);
    EXPECT_EQ(c.rate / 100, segments[0].frames);
  }
}

}  // namespace
