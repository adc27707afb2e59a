// Every picture of a source is presented, and all of its sound played, before completion
// is reported: sources of fewer pictures than the picture pool holds, B-frame streams whose
// decoder holds pictures back until the end, and files cut short. Clips are made by the
// ffmpeg command; what FFmpeg decodes from them is the reference. A sparse stream's last
// pictures, which its decoder holds back, still come with their sound.
#include <SLES/NSLDevice.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FfmpegCli.h"
#include "PlayingEngine.h"

namespace {

constexpr int kFrameRate = 25;
constexpr int kAudioRate = 44100;
// Room for a loaded machine beyond the clip's own length.
constexpr auto kEndSlack = std::chrono::seconds(20);

struct Clip {
  const char* name;
  int frames;
  int b_frames;
  bool sound;
  int keep_percent;  // of the file's bytes; 100 for the whole file
};

void PrintTo(const Clip& c, std::ostream* out) { *out << c.name; }

std::string makeClip(const Clip& c) {
  const std::string whole = tempMediaPath(std::string(c.name) + "_whole.mp4");
  const std::string seconds = std::to_string(static_cast<double>(c.frames) / kFrameRate);
  std::string args = "-f lavfi -i testsrc2=size=160x120:rate=" + std::to_string(kFrameRate) + " ";
  if (c.sound) args += "-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(kAudioRate) + " -c:a aac -ac 2 ";
  args += "-frames:v " + std::to_string(c.frames) + " -t " + seconds +
          " -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 -bf " + std::to_string(c.b_frames) +
          " -movflags +faststart '" + whole + "'";
  EXPECT_TRUE(ffmpegRun(args)) << c.name;
  if (c.keep_percent >= 100) return whole;
  // Cut short: the index (first, by faststart) promises more than the data holds.
  const std::string cut = tempMediaPath(std::string(c.name) + ".mp4");
  std::ifstream in(whole, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() * c.keep_percent / 100));
  std::remove(whole.c_str());
  return cut;
}

class EndOfPicture : public testing::TestWithParam<Clip> {};

TEST_P(EndOfPicture, EveryPictureAndSampleIsOutBeforeCompletion) {
  const Clip& c = GetParam();
  const std::string path = makeClip(c);
  const int pictures = ffprobeVideoFrames(path);
  ASSERT_GT(pictures, 0);
  const std::vector<int16_t> sound = c.sound ? ffmpegDecodeS16(path, 2, kAudioRate) : std::vector<int16_t>{};
  const std::string wav = tempMediaPath(std::string(c.name) + ".wav");
  {
    // Without a surface: setting one up takes long enough on a loaded machine (or under a
    // sanitizer) for the first pictures to count as late and be skipped by the A/V sync.
    PlayingEngine e(false);
    ASSERT_TRUE(e.prepare(path));
    ASSERT_TRUE(nsl_capture_start(wav.c_str()));
    // start() waits for the first sound, which a file cut before its first sound never
    // brings; the stop below ends that wait.
    std::thread starter([&] { e.player.start(); });
    const auto timeout = std::chrono::milliseconds(1000 * c.frames / kFrameRate) + kEndSlack;
    const bool completed = e.events->waitFor(NPLAYER_EVENT_COMPLETED, timeout);
    // Taken at the completion, before anything else may come out.
    const std::vector<double> presented = e.observer.pictures();
    e.player.stop();
    starter.join();
    nsl_capture_stop();
    ASSERT_TRUE(completed);
    EXPECT_EQ(static_cast<int>(presented.size()), pictures);
    for (size_t i = 1; i < presented.size(); ++i) EXPECT_GT(presented[i], presented[i - 1]) << i;
    EXPECT_EQ(e.events->count(NPLAYER_EVENT_RUN_FAILED), 0);
  }
  std::remove(path.c_str());
  if (c.sound) {
    CapturedWav played = readCapturedWav(wav);
    EXPECT_EQ(played.frames(), static_cast<int64_t>(sound.size()) / 2);
    EXPECT_TRUE(played.samples == sound);
  }
  std::remove(wav.c_str());
}

const Clip kClips[] = {
    {"one_picture", 1, 0, true, 100},
    {"three_pictures", 3, 0, false, 100},
    {"four_pictures", 4, 0, true, 100},
    {"b_frames", 90, 3, true, 100},
    {"b_frames_video_only", 90, 3, false, 100},
    {"cut_before_the_sound", 25, 3, true, 25},
    {"cut_short", 25, 3, true, 40},
};

INSTANTIATE_TEST_SUITE_P(Clips, EndOfPicture, testing::ValuesIn(kClips),
                         [](const testing::TestParamInfo<Clip>& info) { return std::string(info.param.name); });

// Records, for each presented picture, how much sound had been heard by then (ms).
class HeardAtPicture final : public NPlaybackObserver {
 public:
  explicit HeardAtPicture(int rate) : rate_(rate) {}
  void onPicturePresented(double pts_ms) override {
    const double heard_ms = 1000.0 * static_cast<double>(nsl_frames_played_at(nsl_now_us())) / rate_;
    std::lock_guard<std::mutex> g(mutex_);
    pictures_.emplace_back(pts_ms, heard_ms);
  }
  void onAudioEnqueued(double, int) override {}
  std::vector<std::pair<double, double>> pictures() {
    std::lock_guard<std::mutex> g(mutex_);
    return pictures_;
  }

 private:
  const int rate_;
  std::mutex mutex_;
  std::vector<std::pair<double, double>> pictures_;
};

// At 1 fps the codec's reordering delay holds the last two pictures back until the end of
// the stream, seconds before the source's sound ends; they must not wait for that.
TEST(SparsePictures, LastPicturesHeldByTheCodecComeWithTheirSound) {
  constexpr int kPictures = 6;
  // Far beyond a frame interval's share of a loaded machine's wake-up latency, far below
  // the 1 s between pictures.
  constexpr double kLateBoundMs = 500;
  const std::string path = tempMediaPath("one_fps.mp4");
  ASSERT_TRUE(ffmpegRun("-f lavfi -i testsrc2=size=160x120:rate=1 -f lavfi -i sine=frequency=440:sample_rate=" +
                        std::to_string(kAudioRate) + " -t " + std::to_string(kPictures) +
                        " -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 5 -bf 3 -c:a aac -ac 2 '" + path + "'"));
  HeardAtPicture heard(kAudioRate);
  {
    PlayingEngine e(false);
    e.player.setObserver(&heard);
    ASSERT_TRUE(e.prepare(path));
    nsl_timeline_clear();
    e.player.start();
    ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_COMPLETED, std::chrono::seconds(kPictures) + kEndSlack));
    e.player.stop();
  }
  std::remove(path.c_str());
  const auto pictures = heard.pictures();
  ASSERT_EQ(static_cast<int>(pictures.size()), kPictures);
  for (const auto& [pts_ms, heard_ms] : pictures) EXPECT_LT(heard_ms, pts_ms + kLateBoundMs) << "picture at " << pts_ms;
}

}  // namespace
