// nplayer: plays one source through the engine on this machine, with the real-time audio
// device and, unless --no-video-output, a headless drawing surface. A playlist with ads,
// or any source with --post-ad, plays through the playlist player instead.
//   nplayer play [SOURCE] [options]      (see usageText())
// Exit status: 0 played to its end, 1 an error event ended playback, 2 bad usage.
#include <SLES/NSLDevice.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ActionSchedule.h"
#include "DemoClip.h"
#include "EventLog.h"
#include "FrameLog.h"
#include "NHeadlessEGL.h"
#include "NPlayer.h"
#include "Options.h"
#include "PlaybackStats.h"
#include "PlaybackRun.h"
#include "PlaylistSession.h"
#include "PrepareWait.h"

namespace {

using Clock = std::chrono::steady_clock;

// Progress line refresh on a terminal.
constexpr int64_t kProgressEveryMs = 250;
constexpr int kBytesPerS16 = 2;

bool isErrorEvent(int what) {
  return what == NPLAYER_EVENT_RUN_FAILED || what == NPLAYER_EVENT_NETWORK_LOST ||
         what == NPLAYER_EVENT_OPEN_FAILED || what == NPLAYER_EVENT_PREPARE_FAILED ||
         what == NPLAYER_EVENT_SEEK_FAILED;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One source through one engine. Runs on the main thread, which owns every member; the
// engine's threads reach it only through the event log and the stats observer.
class Session {
 public:
  Session(const Options& options, Clock::time_point t0) : options_(options), t0_(t0) {}
  int run(const std::string& source);

 private:
  bool prepare(const std::string& source);
  void playLoop();
  void progress(int position);
  void summary();

  const Options& options_;
  const Clock::time_point t0_;
  NPlayer player_;
  EventLog* log_ = nullptr;  // owned by player_
  std::unique_ptr<NHeadlessEGL> egl_;
  std::unique_ptr<PlaybackStats> stats_;
  std::unique_ptr<FrameLog> frames_;  // --frames, in front of stats_
  std::unique_ptr<ActionSchedule> schedule_;
  size_t seen_ = 0;
  bool completed_ = false;
  bool failed_ = false;
  int64_t prepared_ms_ = -1;
  int64_t start_us_ = 0;
  int64_t last_progress_ms_ = -kProgressEveryMs;
};

bool Session::prepare(const std::string& source) {
  log_ = new EventLog(t0_, options_.porcelain);
  player_.setListener(log_, nullptr);
  if (options_.video_output) {
    egl_ = std::make_unique<NHeadlessEGL>(options_.surface_width, options_.surface_height);
    player_.setEGL(egl_.get());
  }
  player_.setVideoOrientation(options_.orientation);
  player_.setVideoScalingMode(options_.scaling);
  player_.setTrustedCertificates(options_.ca_file.c_str());
  if (player_.setDataSource(source.c_str()) != 0) return false;
  player_.setLooping(options_.loop_ms > 0);
  player_.setPlaybackSpeed(static_cast<float>(options_.speed));
  if (player_.prepareAsync() != 0) return false;
  return waitForPrepared(*log_, &seen_, NPLAYER_EVENT_PREPARED, isErrorEvent, &prepared_ms_);
}

int Session::run(const std::string& source) {
  if (!prepare(source)) {
    player_.release();
    return 1;
  }
  int channels = player_.pcm_channels_;
  stats_ = std::make_unique<PlaybackStats>(channels * kBytesPerS16);
  frames_ = std::make_unique<FrameLog>(stats_.get());
  player_.setObserver(frames_.get());
  if (egl_ && !options_.frames.empty()) egl_->setCentreReader(frames_->centreReader());
  ActionSchedule::Controls controls{[this](int to_ms) { player_.seekTo(to_ms); }, [this] { player_.pause(); },
                                    [this] { player_.start(); }};
  schedule_ = std::make_unique<ActionSchedule>(options_, *log_, controls, egl_.get(), ActionSchedule::kSayOnce,
                                               true);
  PlaybackRun playback(options_, *log_);
  // The engine reports the end once the last sample has played and the last picture has
  // been presented, so nothing is cut off by stopping it right away.
  playback.play([this] { player_.start(); }, [this] { playLoop(); }, [this] { player_.stop(); });
  start_us_ = playback.startUs();
  summary();
  player_.setObserver(nullptr);
  player_.release();
  playback.writeFrames(*frames_);
  return completed_ && !failed_ ? 0 : 1;
}

void Session::playLoop() {
  while (!completed_) {
    for (const LoggedEvent& e : log_->since(seen_, schedule_->loopStep())) {
      ++seen_;
      if (e.what == NPLAYER_EVENT_COMPLETED) completed_ = true;
      if (isErrorEvent(e.what)) failed_ = true;
    }
    // A failed seek is followed by the end of playback; other failures end it here.
    if (failed_ && !completed_) {
      bool seek_failure = false;
      for (const LoggedEvent& e : log_->since(0, std::chrono::milliseconds(0)))
        seek_failure = seek_failure || e.what == NPLAYER_EVENT_SEEK_FAILED;
      if (!seek_failure) break;
    }
    if (options_.loop_ms > 0 && log_->sinceStartMs() >= options_.loop_ms) player_.setLooping(false);
    int position = 0;
    player_.getCurrentPosition(&position);
    schedule_->step(position);
    progress(position);
  }
  if (log_->tty()) log_->print("\n");
}

// The progress line, on a terminal only.
void Session::progress(int position) {
  int64_t now = log_->sinceStartMs();
  if (!log_->tty() || now - last_progress_ms_ < kProgressEveryMs) return;
  int duration = 0, buffered = 0;
  player_.getDuration(&duration);
  player_.getBufferredPosition(&buffered);
  // Before the first decoded sound the engine's position is -1: show it as the start.
  log_->print("%s%7.2f / %.2f s  buffered %.2f s  pictures %d", log_->lineStart(), std::max(position, 0) / 1000.0,
              duration / 1000.0, buffered / 1000.0, stats_->pictures());
  last_progress_ms_ = now;
}

void Session::summary() {
  std::vector<PresentedPicture> pictures = stats_->presented();
  std::vector<EnqueuedAudio> blocks = stats_->enqueued();
  int rate = player_.pcm_sample_rate_;
  std::vector<double> offsets;
  if (rate > 0 && !blocks.empty()) {
    for (const PresentedPicture& p : pictures) {
      double heard = PlaybackStats::heardAt(blocks, nsl_frames_played_at(p.at_us), rate, options_.speed);
      if (heard >= 0) offsets.push_back(p.pts_ms - heard);
    }
  }
  OffsetSummary offset = PlaybackStats::summarize(offsets);
  int64_t first = stats_->firstPictureUs();
  double audio_ms =
      rate > 0 ? static_cast<double>(nsl_frames_played_at(nsl_now_us())) * 1000.0 / rate : 0;
  double wall_s = std::chrono::duration<double>(Clock::now() - t0_).count();
  std::ostringstream line;
  line << "completed=" << (completed_ && !failed_ ? 1 : 0) << " pictures=" << pictures.size()
       << " prepared_ms=" << prepared_ms_ << " first_picture_ms=" << (first < 0 ? -1 : (first - start_us_) / 1000)
       << " av_offset_mean_ms=" << offset.mean_ms << " av_offset_p95_ms=" << offset.p95_ms
       << " audio_ms=" << static_cast<int64_t>(audio_ms) << " cpu_s=" << cpuSeconds() << " wall_s=" << wall_s;
  log_->printSummary(line.str());
}

// The data source: a path or URL as it stands, or the text of FILE for @FILE.
bool resolveSource(const Options& options, std::string* source, std::string* error) {
  if (options.source.empty()) {
    *source = demoClip(error);
    return !source->empty();
  }
  if (options.source[0] != '@') {
    *source = options.source;
    return true;
  }
  // The demo playlist is made on its first use, like the demo clip.
  if (options.source.substr(1) == demoFolder() + "/ads.txt" && demoPlaylist(error).empty()) return false;
  std::ifstream file(options.source.substr(1), std::ios::binary);
  if (!file) {
    *error = "cannot read " + options.source.substr(1);
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  *source = text.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Clock::time_point t0 = Clock::now();
  Options options;
  std::string error;
  if (!parseOptions(argc - 1, argv + 1, &options, &error)) {
    fprintf(stderr, "nplayer: %s\n%s", error.c_str(), usageText());
    return 2;
  }
  nsl_set_output_latency_ms(options.audio_latency_ms);  // before any audio player is made
  std::string source;
  if (!resolveSource(options, &source, &error)) {
    fprintf(stderr, "nplayer: %s\n", error.c_str());
    return 1;
  }
  if (wantsPlaylistPlayer(source, options)) return runPlaylistSession(options, source, t0);
  Session session(options, t0);
  return session.run(source);
}
