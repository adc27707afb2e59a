// Sources whose timestamps begin after 0: an MP4 muxed 10 s late, and an MPEG-TS clip
// (about 1.4 s, as the muxer writes it). What the app sees counts from the source's start,
// as ffprobe's start_time gives it: the duration, the position at the first picture, a pause
// mark, a seek target (also one made while the source is still being prepared), and the
// end. Pictures are checked by their own times, which FFmpeg lists, and the observer
// reports them as the streams stamp them. A seek from the source itself (the read-ahead has
// moved on) shows the target's picture and every one after it, whether or not the
// container's seek lands on a key picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FfmpegCli.h"
#include "HttpServer.h"
#include "NTimeOrigin.h"
#include "PlayingEngine.h"
#include "TestMedia.h"

namespace {

// Room for a loaded machine beyond the clips' few seconds.
constexpr auto kEventSlack = std::chrono::seconds(20);
// The position read just after a picture: that picture's time, plus the time the listener
// or the test's read and a loaded machine take (far below an origin of 1.4 s).
constexpr int kFirstPictureReadSlackMs = 700;
// The duration as the streams' own end minus the start: within a millisecond's rounding.
constexpr double kDurationSlackMs = 2;
// Pictures are matched by their time, which the engine passes through in double precision.
constexpr double kPictureTimeSlackMs = 0.5;
// The position at the mark: the sound decoded ahead of what is heard (two PCM blocks).
constexpr int kMarkPositionSlackMs = 250;
constexpr int kMarkMs = 1500;  // app time of the pause mark, inside both clips
constexpr int kSeekMs = 500;   // app time of the seek made at the mark
// The clips' picture interval (25 per second): the picture a seek lands on may be the one
// that covers the target rather than the first at or after it.
constexpr double kFrameIntervalMs = 40;

// What ffprobe says of a source: its start, where its streams end, and its pictures' and
// key pictures' times.
struct Probe {
  double start_ms = 0;
  double end_ms = 0;
  std::vector<double> pictures_ms;
  std::vector<double> keys_ms;
  // The first key picture at or after `media_ms`; the last picture when none.
  double keyFrom(double media_ms) const {
    for (double t : keys_ms)
      if (t >= media_ms) return t;
    return pictures_ms.empty() ? -1 : pictures_ms.back();
  }
  // The first picture at or after `app_ms` on the app's time, as media time.
  double pictureAt(int app_ms) const {
    for (double t : pictures_ms)
      if (t - start_ms >= app_ms) return t;
    return -1;
  }
};

// The numbers (seconds, as ms) of each line ffprobe prints for `entries`; with `only` set,
// of the lines that hold it.
std::vector<double> ffprobeNumbers(const std::string& entries, const std::string& path, const char* only = nullptr) {
  const std::string command = "ffprobe -v error " + entries + " -of csv=p=0 '" + path + "' 2>/dev/null";
  std::vector<double> numbers;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return numbers;
  char line[256];
  while (fgets(line, sizeof line, pipe)) {
    if (only && !strstr(line, only)) continue;
    double a = 0, b = 0;
    const int n = sscanf(line, "%lf,%lf", &a, &b);
    if (n >= 1) numbers.push_back(a * 1000);
    if (n == 2) numbers.push_back(b * 1000);
  }
  pclose(pipe);
  return numbers;
}

Probe probe(const std::string& path) {
  Probe p;
  p.start_ms = ffprobeStartMs(path);
  // Each stream's start and duration, in that order.
  const std::vector<double> streams = ffprobeNumbers("-show_entries stream=start_time,duration", path);
  for (size_t i = 0; i + 1 < streams.size(); i += 2) p.end_ms = std::max(p.end_ms, streams[i] + streams[i + 1]);
  p.pictures_ms = ffprobeNumbers("-select_streams v:0 -show_entries frame=pts_time", path);
  std::sort(p.pictures_ms.begin(), p.pictures_ms.end());
  p.keys_ms = ffprobeNumbers("-select_streams v:0 -show_entries packet=pts_time,flags", path, ",K");
  std::sort(p.keys_ms.begin(), p.keys_ms.end());
  return p;
}

// The duration from the start, from the container's own figure, the origin and the streams'
// end (ms; -1 unknown).
TEST(SourceOriginRule, DurationCountsFromTheStart) {
  struct Row {
    int64_t container, origin, streams_end, duration;
  } rows[] = {
      {3000, 0, 3000, 3000},       // starts at 0: as stated
      {13000, 9976, 13000, 3024},  // an MP4 muxed 10 s late states its end
      {3023, 1400, 4423, 3023},    // MPEG-TS states its span
      {3023, 1400, -1, 3023},      // no stream says where it ends: as stated
      {3040, 40, 3040, 3040},      // an origin of a frame: as stated either way
      {0, 9976, 13000, 0},         // unknown stays unknown
      {-1, 0, -1, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(NTimeOrigin::durationFrom(r.container, r.origin, r.streams_end), r.duration)
        << r.container << " " << r.origin << " " << r.streams_end;
  EXPECT_EQ(NTimeOrigin::originOf(AV_NOPTS_VALUE), 0);
  EXPECT_EQ(NTimeOrigin::originOf(-21333), 0);  // an encoder's priming before 0
  EXPECT_EQ(NTimeOrigin::originOf(1400000), 1400);
}

class SourceOrigin : public testing::TestWithParam<const char*> {};

TEST_P(SourceOrigin, AppTimesCountFromTheSourcesStart) {
  const std::string path = testMedia(GetParam());
  const Probe source = probe(path);
  ASSERT_GT(source.start_ms, 1000) << "the clip must start late";
  ASSERT_GT(source.pictureAt(kMarkMs), 0);

  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(path));
  EXPECT_NEAR(e.player.duration(), source.end_ms - source.start_ms, kDurationSlackMs);

  e.player.setPresentedEvent(true);
  e.player.setPauseMark(kMarkMs);
  ASSERT_EQ(e.player.start(), NPLAYER_STATE_PREPARED);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_FIRST_PRESENTED, kEventSlack));
  const int first_position = e.position();
  const double first_picture_app_ms = source.pictures_ms.front() - source.start_ms;
  EXPECT_LE(first_position, first_picture_app_ms + kFirstPictureReadSlackMs);

  // The mark pauses before the first picture at or after it, and tells that picture's time.
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_PAUSE_MARK, kEventSlack));
  const double mark_picture = source.pictureAt(kMarkMs);
  const std::vector<double> before_mark = e.observer.pictures();
  ASSERT_FALSE(before_mark.empty());
  const auto mark_index = std::find(source.pictures_ms.begin(), source.pictures_ms.end(), mark_picture);
  ASSERT_NE(mark_index, source.pictures_ms.begin());
  EXPECT_NEAR(before_mark.back(), *(mark_index - 1), kPictureTimeSlackMs);
  for (const RecordedEvent& event : e.events->events())
    if (event.what == NPLAYER_EVENT_PAUSE_MARK) EXPECT_NEAR(event.arg1, mark_picture - source.start_ms, 1);
  EXPECT_NEAR(e.position(), kMarkMs, kMarkPositionSlackMs);

  // A seek lands at the source's start plus the target: its first picture is the one there,
  // or (where the container's seek lands between key pictures, as MPEG-TS's may) the next
  // key picture.
  e.player.seekTo(kSeekMs);
  // The target, or the key picture after it that a seek within what was read ahead lands on.
  EXPECT_GE(e.position(), kSeekMs);
  EXPECT_LE(e.position(), source.keyFrom(source.start_ms + kSeekMs) - source.start_ms + 1);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_SEEK_COMPLETE, kEventSlack));
  const size_t seen = e.observer.pictures().size();
  EXPECT_EQ(e.player.start(), NPLAYER_STATE_PAUSED);
  ASSERT_EQ(e.events->waitForAny({NPLAYER_EVENT_COMPLETED, NPLAYER_EVENT_RUN_FAILED}, kEventSlack),
            NPLAYER_EVENT_COMPLETED);
  const std::vector<double> pictures = e.observer.pictures();
  ASSERT_GT(pictures.size(), seen);
  const double target = source.start_ms + kSeekMs;
  EXPECT_GE(pictures[seen], source.pictureAt(kSeekMs) - kFrameIntervalMs - kPictureTimeSlackMs);
  EXPECT_LE(pictures[seen], source.keyFrom(target) + kPictureTimeSlackMs);
  EXPECT_NEAR(pictures.back(), source.pictures_ms.back(), kPictureTimeSlackMs);
  EXPECT_LE(e.position(), e.player.duration());
  e.player.stop();
}

// A looping pass counts from the source's start again: the position in the second pass is
// that of the picture shown, less the first pass's span and the start.
TEST_P(SourceOrigin, LoopingPassesCountFromTheStart) {
  const std::string path = testMedia(GetParam());
  const Probe source = probe(path);
  ASSERT_GT(source.pictures_ms.size(), 1u);
  const double span = source.pictures_ms.back() + kFrameIntervalMs - source.pictures_ms.front();
  const double into_second_pass = source.pictures_ms.front() + span + kSeekMs;

  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(path));
  e.player.setLooping(true);
  ASSERT_EQ(e.player.start(), NPLAYER_STATE_PREPARED);
  // Pictures are told by the observer only; it is read every few milliseconds.
  const auto deadline = std::chrono::steady_clock::now() + kEventSlack;
  double shown = -1;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::vector<double> pictures = e.observer.pictures();
    if (!pictures.empty() && pictures.back() >= into_second_pass) {
      shown = pictures.back();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const int position = e.position();
  e.player.stop();
  ASSERT_GE(shown, into_second_pass) << "no second pass";
  const double expected = shown - span - source.start_ms;
  EXPECT_NEAR(position, expected, kFirstPictureReadSlackMs);
  EXPECT_EQ(e.events->count(NPLAYER_EVENT_COMPLETED), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, SourceOrigin, testing::Values("late_start.mp4", "av.ts"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// A seek made while the source is still being opened: its target is the app's, counted
// from the source's start, which only the prepare finds.
TEST(SourceOriginSeek, SeekWhilePreparingCountsFromTheStart) {
  const Probe source = probe(testMedia("late_start.mp4"));
  ASSERT_GT(source.start_ms, 1000) << "the clip must start late";
  HttpServer server(NPLAYER_TEST_MEDIA_DIR);
  ASSERT_TRUE(server.running());
  PlayingEngine e(false);
  // Answers come late, so that the prepare is still under way when the seek is made.
  ASSERT_EQ(e.player.setDataSource(server.url("slow/0.5/late_start.mp4").c_str()), 0);
  ASSERT_EQ(e.player.prepareAsync(), 0);
  const auto deadline = std::chrono::steady_clock::now() + kEventSlack;
  while (e.player.state() < NPLAYER_STATE_PREPARING && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(e.player.state(), NPLAYER_STATE_PREPARING);
  e.player.seekTo(kMarkMs);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_PREPARED, kEventSlack));
  EXPECT_EQ(e.position(), kMarkMs);
  e.player.start();
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_SEEK_COMPLETE, kEventSlack));
  ASSERT_TRUE(e.waitForPosition(kMarkMs + 200));
  const std::vector<double> pictures = e.observer.pictures();
  e.player.stop();
  ASSERT_FALSE(pictures.empty());
  // The seek from the source lands on a key picture at or before the target.
  EXPECT_GE(pictures.front(), source.pictureAt(kMarkMs) - kFrameIntervalMs - kPictureTimeSlackMs);
  EXPECT_LE(pictures.front(), source.keyFrom(source.start_ms + kMarkMs) + kPictureTimeSlackMs);
}

// The same pictures (25 per second, a key picture every 12, B pictures between) in each
// container; MPEG-TS's seek lands on the nearest packet before the target, the others' on a
// key picture.
class AccurateSeek : public testing::TestWithParam<const char*> {
 protected:
  static constexpr int kKeyInterval = 12;
  static std::string clip(const std::string& extension) {
    const std::string path = tempMediaPath("accurate_seek." + extension);
    const std::string args = "-f lavfi -i testsrc=size=160x120:rate=25:duration=4 -c:v libx264 -preset veryfast "
                             "-pix_fmt yuv420p -bf 3 -g " + std::to_string(kKeyInterval) +
                             " -keyint_min " + std::to_string(kKeyInterval) + " -sc_threshold 0 '" + path + "'";
    return ffmpegRun(args) ? path : std::string();
  }
};

// Paused at a mark, the read-ahead has handed the whole clip on, so a seek back is the
// source's. The first picture shown after it is the first at or after the target, and none
// after that one is skipped, to the end.
TEST_P(AccurateSeek, SeekFromTheSourceShowsTheTargetAndEveryPictureAfterIt) {
  constexpr int kPauseAtMs = 2500;
  // Between key pictures (at 0, 480, 960 ms of the clip), and not on a picture's time.
  constexpr int kTargetMs = 730;
  const std::string path = clip(GetParam());
  ASSERT_FALSE(path.empty());
  const Probe source = probe(path);
  const double first = source.pictureAt(kTargetMs);
  const auto at_target = std::find(source.pictures_ms.begin(), source.pictures_ms.end(), first);
  ASSERT_NE(at_target, source.pictures_ms.end());
  ASSERT_EQ(std::count(source.keys_ms.begin(), source.keys_ms.end(), first), 0) << "the target must not be a key";

  PlayingEngine e(false);
  ASSERT_TRUE(e.prepare(path));
  e.player.setPauseMark(kPauseAtMs);
  e.player.start();
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_PAUSE_MARK, kEventSlack));
  e.player.seekTo(kTargetMs);
  ASSERT_TRUE(e.events->waitFor(NPLAYER_EVENT_SEEK_COMPLETE, kEventSlack));
  EXPECT_EQ(e.position(), kTargetMs);
  const size_t seen = e.observer.pictures().size();
  e.player.start();
  ASSERT_EQ(e.events->waitForAny({NPLAYER_EVENT_COMPLETED, NPLAYER_EVENT_RUN_FAILED}, kEventSlack),
            NPLAYER_EVENT_COMPLETED);
  const std::vector<double> pictures = e.observer.pictures();
  const std::vector<double> after(pictures.begin() + static_cast<std::ptrdiff_t>(seen), pictures.end());
  const std::vector<double> expected(at_target, source.pictures_ms.end());
  ASSERT_FALSE(after.empty());
  EXPECT_NEAR(after.front(), first, kPictureTimeSlackMs);
  ASSERT_EQ(after.size(), expected.size()) << "from " << after.front() << " to " << after.back();
  for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], expected[i], kPictureTimeSlackMs) << i;
  e.player.stop();
}

INSTANTIATE_TEST_SUITE_P(Containers, AccurateSeek, testing::Values("ts", "mp4", "mkv"));

}  // namespace
