// Sources as muxers lay them out, played whole and at once: sound written in chunks of up to
// a second ahead of the matching pictures (as phones write them), and an MPEG-1 program
// stream whose reference pictures carry no presentation time. The clips are made by the
// ffmpeg command (tools/make_test_media.sh); ffprobe's count of the pictures FFmpeg decodes,
// and the frame rate the clip was made at, are the reference.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "FfmpegCli.h"
#include "PlayingEngine.h"
#include "TestMedia.h"

namespace {

using Clock = std::chrono::steady_clock;

// The first picture of a local file is on the surface within this of start(): generous
// for a loaded machine, far below the seconds a held-back stream took.
constexpr auto kFirstPictureBound = std::chrono::milliseconds(200);
// Room for a loaded machine beyond the clip's own length.
constexpr auto kEndSlack = std::chrono::seconds(20);

// When each picture was presented, besides its time.
class TimingObserver final : public NPlaybackObserver {
 public:
  void onPicturePresented(double pts_ms) override {
    std::lock_guard<std::mutex> g(mutex_);
    pictures_.push_back(pts_ms);
    if (pictures_.size() == 1) first_at_ = Clock::now();
  }
  void onAudioEnqueued(double, int) override {}
  std::vector<double> pictures() {
    std::lock_guard<std::mutex> g(mutex_);
    return pictures_;
  }
  Clock::time_point firstAt() {
    std::lock_guard<std::mutex> g(mutex_);
    return first_at_;
  }

 private:
  std::mutex mutex_;
  std::vector<double> pictures_;
  Clock::time_point first_at_{};
};

struct Played {
  std::vector<double> pictures;
  Clock::duration first_picture_after_start{};
};

// Plays `path` to its end without a surface (setting one up on a loaded machine takes long
// enough to make the first pictures late), timing the first picture from start().
Played playWhole(const std::string& path) {
  Played played;
  PlayingEngine e(false);
  TimingObserver timing;
  e.player.setObserver(&timing);
  EXPECT_TRUE(e.prepare(path));
  const Clock::time_point started = Clock::now();
  e.player.start();
  int duration = 0;
  e.player.getDuration(&duration);
  EXPECT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED, std::chrono::milliseconds(duration) + kEndSlack));
  played.pictures = timing.pictures();
  if (!played.pictures.empty()) played.first_picture_after_start = timing.firstAt() - started;
  e.player.stop();
  return played;
}

struct Layout {
  const char* clip;
};

void PrintTo(const Layout& l, std::ostream* out) { *out << l.clip; }

class Interleave : public testing::TestWithParam<Layout> {};

// The sound of a second comes in the file before its pictures: a demultiplexer that waits
// for room in the sound's queue before it routes those pictures starts seconds late and
// shows every other picture late enough to be skipped.
TEST_P(Interleave, StartsAtOnceAndShowsEveryPicture) {
  const std::string path = testMedia(GetParam().clip);
  const int frames = ffprobeVideoFrames(path);
  ASSERT_GT(frames, 0);
  const Played played = playWhole(path);
  EXPECT_EQ(static_cast<int>(played.pictures.size()), frames);
  ASSERT_FALSE(played.pictures.empty());
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(played.first_picture_after_start).count(),
            kFirstPictureBound.count());
  for (size_t i = 1; i < played.pictures.size(); ++i)
    EXPECT_LT(played.pictures[i - 1], played.pictures[i]) << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(Chunks, Interleave,
                         testing::Values(Layout{"chunked.mov"}, Layout{"chunked_video_first.mov"}),
                         [](const testing::TestParamInfo<Layout>& info) {
                           return std::string(info.param.clip).substr(0, std::string(info.param.clip).find('.'));
                         });

// Only the B-pictures of this stream carry a presentation time; the decoder infers the
// others', except the last reference picture's, drained at the end with none. Each picture
// is presented at its place on the clip's 25 fps grid, the last one included.
TEST(ProgramStream, EveryPictureHasItsTimeOnTheFrameGrid) {
  constexpr double kFrameMs = 1000.0 / 25;
  const std::string path = testMedia("mpeg1_ps.mpg");
  const int frames = ffprobeVideoFrames(path);
  ASSERT_GT(frames, 0);
  const Played played = playWhole(path);
  ASSERT_EQ(static_cast<int>(played.pictures.size()), frames);
  const double start = played.pictures.front();
  EXPECT_GT(start, 0);  // the stream's times begin above 0
  for (size_t i = 0; i < played.pictures.size(); ++i)
    EXPECT_NEAR(played.pictures[i], start + static_cast<double>(i) * kFrameMs, 1.0) << "picture " << i;
}

}  // namespace
