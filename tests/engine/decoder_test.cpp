// The decoder threads on real FFmpeg, with the outputs' places taken by the test thread:
// it drains the PCM and picture queues back into their pools.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "EngineStates.h"
#include "NDecoderAudio.h"
#include "NDecoderVideo.h"
#include "NParser.h"
#include "NPicturePlanes.h"
#include "NPlayer.h"
#include "RecordingListener.h"
#include "TestMedia.h"

namespace {

// Runs the demultiplexer and the decoders of a prepared engine by hand (no outputs).
struct Pipeline {
  NPlayer player;
  RecordingListener* events = new RecordingListener;

  explicit Pipeline(const std::string& path) {
    player.setListener(events, nullptr);
    EXPECT_EQ(player.setDataSource(path.c_str()), 0);
    EXPECT_EQ(player.prepare(), 0);
    player.stopped_ = false;
    enterState(player, NPLAYER_STATE_STARTED);
    EXPECT_EQ(player.parser_->start(), 0);
    if (player.stream_flags_ & NPLAYER_STREAM_AUDIO) {
      EXPECT_EQ(player.audio_decoder_->start(), 0);
    }
    if (player.stream_flags_ & NPLAYER_STREAM_VIDEO) {
      EXPECT_EQ(player.video_decoder_->start(), 0);
    }
  }
  ~Pipeline() { player.release(); }

  // Drains `queue` into `pool` until the source has been played out, calling fn on each node.
  // Meant for one output queue per engine.
  template <typename Fn>
  void drain(NQueue* queue, NQueue* pool, Fn fn) {
    for (;;) {
      node* n = queue->get(false);
      if (n) {
        fn(n);
        pool->put(n);
        continue;
      }
      // Played out: the demultiplexer has ended and every packet node is back in its pool,
      // so the decoders have queued all they will.
      if (player.state() == NPLAYER_STATE_COMPLETED && queue->length() == 0 &&
          player.audio_packet_pool_->length() == player.audio_packet_pool_->nodeCount() &&
          player.video_packet_pool_->length() == player.video_packet_pool_->nodeCount())
        break;
      std::this_thread::yield();
    }
  }
};

constexpr int kBytesPerS16 = 2;

TEST(AudioDecoder, PcmIsSigned16BitOfTheStreamsLength) {
  struct Case { const char* clip; int rate; int channels; double tolerance; };
  // AAC and MP3 add encoder delay; PCM must come out to the sample.
  for (Case c : {Case{"pcm_s16.wav", 44100, 2, 0.0}, Case{"pcm_f32.wav", 44100, 2, 0.0},
                 Case{"audio.m4a", 44100, 2, 0.05}, Case{"audio.mp3", 44100, 1, 0.05},
                 Case{"big_frames.flac", 48000, 2, 0.0}}) {
    Pipeline p(testMedia(c.clip));
    EXPECT_EQ(p.player.audio_channels_, c.channels);
    EXPECT_EQ(p.player.audio_sample_rate_, c.rate);
    int64_t bytes = 0;
    int largest = 0;
    p.drain(p.player.pcm_queue_, p.player.pcm_pool_, [&](node* n) {
      EXPECT_EQ(n->size % (c.channels * kBytesPerS16), 0);
      bytes += n->size;
      largest = std::max(largest, n->size);
    });
    double expected = 3.0 * c.rate * c.channels * kBytesPerS16;
    EXPECT_NEAR(static_cast<double>(bytes), expected, expected * c.tolerance + 1) << c.clip;
    // However large a decoded frame, no PCM block is larger than the decode buffer.
    EXPECT_LE(largest, NPlayer::kAudioBufferSize) << c.clip;
    EXPECT_EQ(p.events->count(NPLAYER_EVENT_COMPLETED), 1);
  }
}

TEST(AudioDecoder, SixteenBitPcmComesOutByteForByte) {
  std::ifstream wav(testMedia("pcm_s16.wav"), std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(wav)), {});
  // The samples follow the "data" chunk header.
  auto at = std::search(file.begin(), file.end(), std::begin("data"), std::end("data") - 1);
  ASSERT_NE(at, file.end());
  std::vector<char> expected(at + 8, file.end());
  std::vector<char> got;
  Pipeline p(testMedia("pcm_s16.wav"));
  p.drain(p.player.pcm_queue_, p.player.pcm_pool_, [&](node* n) {
    got.insert(got.end(), static_cast<char*>(n->data), static_cast<char*>(n->data) + n->size);
  });
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

// Limited-range BT.601 values of the quadrant clip's colours.
struct Yuv { int y, u, v; };
constexpr Yuv kRed{81, 90, 240}, kGreen{145, 54, 34}, kBlue{41, 240, 110}, kWhite{235, 128, 128};
constexpr int kYuvTolerance = 3;

TEST(VideoDecoder, PicturesAreYuv420WithTheQuadrantColours) {
  Pipeline p(testMedia("quad.mp4"));
  const int w = p.player.video_width_, h = p.player.video_height_;
  ASSERT_EQ(p.player.picture_size_, w * h * 3 / 2);
  int pictures = 0;
  double last_pts = -1;
  p.drain(p.player.picture_queue_, p.player.picture_pool_, [&](node* n) {
    ASSERT_EQ(n->size, w * h * 3 / 2);
    EXPECT_GT(n->pts, last_pts);
    last_pts = n->pts;
    const NPicturePlanes planes = picturePlanes(n, w, h);
    auto sample = [&](int plane, int x, int yy) { return planes.data[plane][yy * planes.stride[plane] + x]; };
    auto at = [&](int x, int yy) { return Yuv{sample(0, x, yy), sample(1, x / 2, yy / 2), sample(2, x / 2, yy / 2)}; };
    struct Probe { int x, y; Yuv want; };
    for (Probe probe : {Probe{w / 4, h / 4, kRed}, Probe{3 * w / 4, h / 4, kGreen},
                        Probe{w / 4, 3 * h / 4, kBlue}, Probe{3 * w / 4, 3 * h / 4, kWhite}}) {
      Yuv got = at(probe.x, probe.y);
      EXPECT_NEAR(got.y, probe.want.y, kYuvTolerance);
      EXPECT_NEAR(got.u, probe.want.u, kYuvTolerance);
      EXPECT_NEAR(got.v, probe.want.v, kYuvTolerance);
    }
    ++pictures;
  });
  EXPECT_EQ(pictures, 75);  // 3 s at 25 fps, every picture
}

TEST(AudioDecoder, TwoEnginesDecodingAtOnceBothMoveTheirPosition) {
  Pipeline a(testMedia("audio.m4a"));
  Pipeline b(testMedia("pcm_s16.wav"));
  std::thread other([&] { b.drain(b.player.pcm_queue_, b.player.pcm_pool_, [](node*) {}); });
  a.drain(a.player.pcm_queue_, a.player.pcm_pool_, [](node*) {});
  other.join();
  EXPECT_GT(a.player.current_position_, 2500);
  EXPECT_GT(b.player.current_position_, 2500);
}

TEST(VideoDecoder, CountdownTable) {
  struct Case { int64_t position, duration; int ad_seconds; int32_t mark; bool sent; int arg1; int32_t mark_after; };
  const Case cases[] = {
      {-1, 20000, 0, -1000, true, 20, -1},       // the first test passes at once
      {500, 20000, 0, -1, false, 0, -1},         // within 900 ms of the mark: no test
      {899, 20000, 15, -1, true, 34, 899},       // seconds of advertising still to come
      {18500, 20000, 0, 17000, true, 1, 18500},  // 1500 ms left gives 1
      {19001, 20000, 0, 18000, false, 0, 19001}, // 999 ms left sends nothing
  };
  for (const Case& c : cases) {
    int32_t mark = c.mark;
    int arg1 = 0;
    EXPECT_EQ(NDecoderVideo::countdown(c.position, c.duration, c.ad_seconds, &mark, &arg1), c.sent)
        << c.position;
    EXPECT_EQ(mark, c.mark_after) << c.position;
    if (c.sent) {
      EXPECT_EQ(arg1, c.arg1) << c.position;
    }
  }
}

TEST(VideoDecoder, SkipSettingsTable) {
  struct Case { int value; AVDiscard loop, idct, frame; };
  const Case cases[] = {
      {0, AVDISCARD_DEFAULT, AVDISCARD_DEFAULT, AVDISCARD_DEFAULT},
      {1, AVDISCARD_DEFAULT, AVDISCARD_ALL, AVDISCARD_NONREF},
      {3, AVDISCARD_DEFAULT, AVDISCARD_DEFAULT, AVDISCARD_NONREF},
      {9, AVDISCARD_DEFAULT, AVDISCARD_DEFAULT, AVDISCARD_DEFAULT},
  };
  AVCodecContext* codec = avcodec_alloc_context3(nullptr);
  for (const Case& c : cases) {
    NDecoderVideo::applySkip(codec, c.value);
    EXPECT_EQ(codec->skip_loop_filter, c.loop);
    EXPECT_EQ(codec->skip_idct, c.idct);
    EXPECT_EQ(codec->skip_frame, c.frame);
  }
  avcodec_free_context(&codec);
}

}  // namespace
