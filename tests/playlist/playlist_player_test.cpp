// The playlist player with real engines on real clips: the order of items by their colours
// and tones, the application's events, the countdown, time-outs, release and re-use.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "HttpServer.h"
#include "IEGL.h"
#include "PlayingPlaylist.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// Generous bound for a whole short playlist on a loaded machine or under a sanitizer.
const auto kPlayTimeout = seconds(60);

std::vector<RecordedEvent> expectedRoad(int pre_ads, int post_ads) {
  std::vector<RecordedEvent> road{{NPLAYER_APP_PREPARED, 0, 0}};
  for (int i = 0; i < pre_ads; ++i) {
    road.push_back({NPLAYER_APP_AD_STARTED, i, 0});
    road.push_back({NPLAYER_APP_AD_COMPLETED, i, 0});
  }
  road.push_back({NPLAYER_APP_STARTED, 0, 0});
  road.push_back({NPLAYER_APP_MAIN_COMPLETED, 0, 0});
  road.push_back({NPLAYER_APP_COMPLETED, 0, 0});
  for (int i = 0; i < post_ads; ++i) {
    road.push_back({NPLAYER_APP_AD_STARTED, i, 0});
    road.push_back({NPLAYER_APP_AD_COMPLETED, i, 0});
  }
  road.push_back({NPLAYER_APP_ALL_COMPLETED, 0, 0});
  return road;
}

// The countdown values sent while each ad played: an ad's window ends with its 1012.
std::vector<std::vector<int>> countdownsPerAd(const std::vector<RecordedEvent>& events) {
  std::vector<std::vector<int>> per_ad(1);
  for (const auto& e : events) {
    if (e.what == NPLAYER_APP_AD_COUNTDOWN) per_ad.back().push_back(e.arg1);
    if (e.what == NPLAYER_APP_AD_COMPLETED) per_ad.emplace_back();
  }
  per_ad.pop_back();
  return per_ad;
}

struct Road {
  const char* name;
  std::vector<Clip> pre_ads;
  std::vector<Clip> post_ads;  // added before start
  std::string colours;
};
// Its name in test listings (GoogleTest prints parameters as raw bytes otherwise).
void PrintTo(const Road& r, std::ostream* out) { *out << r.name; }

class PlaylistRoad : public ::testing::TestWithParam<Road> {};

// Each item plays in order, seen in its colour, with the application's events in order.
TEST_P(PlaylistRoad, ItemsPlayInOrderWithTheirEvents) {
  const Road& road = GetParam();
  PlayingPlaylist p;
  std::string source = road.pre_ads.empty()
                           ? testMedia(kMainMagenta.file)
                           : playlistText(road.pre_ads, testMedia(kMainMagenta.file), 6);
  for (const Clip& ad : road.post_ads)
    ASSERT_EQ(p.player.addPostADUrl(testMedia(ad.file).c_str()), 0);
  ASSERT_TRUE(p.play(source));
  ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_ALL_COMPLETED, kPlayTimeout));
  EXPECT_EQ(p.milestones(), expectedRoad(road.pre_ads.size(), road.post_ads.size()));
  EXPECT_EQ(p.colourRuns(), road.colours);
  EXPECT_EQ(p.events->count(NPLAYER_APP_PREPARED), 1);
  // Positions are the main video's, and they move on.
  std::vector<int> positions;
  for (const auto& e : p.events->events())
    if (e.what == NPLAYER_APP_POSITION) positions.push_back(e.arg1);
  ASSERT_GE(positions.size(), 5u);
  EXPECT_LT(positions.front(), positions.back());
  EXPECT_LE(positions.back(), kMainMagenta.seconds * 1000 + 100);
  // Local files: no buffered share, speed or buffering reports.
  for (int what : {NPLAYER_APP_BUFFERED_PERCENT, NPLAYER_APP_DOWNLOAD_SPEED,
                   NPLAYER_APP_BUFFERING_START, NPLAYER_APP_BUFFERING_END})
    EXPECT_EQ(p.events->count(what), 0) << what;
}

INSTANTIATE_TEST_SUITE_P(
    Playlist, PlaylistRoad,
    ::testing::Values(Road{"PlainSource", {}, {}, "m"}, Road{"OnePreAd", {kAdRed}, {}, "rm"},
                      Road{"TwoPreAdsOnePostAd", {kAdRed, kAdLime}, {kPostYellow}, "rgmy"},
                      Road{"TwoPostAds", {}, {kPostYellow, kAdBlue}, "myb"}),
    [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

// The whole of every item is presented, pictures and sound, before the next one begins.
TEST(PlaylistPlayer, EveryItemPlaysToItsLastPictureAndSoundBeforeTheNext) {
  const std::vector<Clip> items{kAdRed, kAdLime, kMainMagenta, kPostYellow};
  std::string wav = testMedia("playlist_capture.wav");
  nsl_timeline_clear();
  ASSERT_TRUE(nsl_capture_start(wav.c_str()));
  {
    PlayingPlaylist p;
    ASSERT_EQ(p.player.addPostADUrl(testMedia(kPostYellow.file).c_str()), 0);
    ASSERT_TRUE(p.play(playlistText({kAdRed, kAdLime}, testMedia(kMainMagenta.file), 6)));
    ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_ALL_COMPLETED, kPlayTimeout));
    std::vector<double> last_pictures = p.observer.lastPictureMs();
    ASSERT_EQ(last_pictures.size(), items.size());
    constexpr double kFrameMs = 40;  // the clips' 25 fps
    for (size_t i = 0; i < items.size(); ++i)
      EXPECT_GE(last_pictures[i], items[i].seconds * 1000 - 2 * kFrameMs) << items[i].file;
  }
  ASSERT_GT(nsl_capture_stop(), 0);

  std::vector<PlayedSound> sounds = playedSounds();
  ASSERT_EQ(sounds.size(), items.size());
  std::ifstream file(wav, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
  constexpr size_t kWavHeaderBytes = 44;
  ASSERT_GT(bytes.size(), kWavHeaderBytes);
  std::vector<int16_t> samples((bytes.size() - kWavHeaderBytes) / 2);
  memcpy(samples.data(), bytes.data() + kWavHeaderBytes, samples.size() * 2);
  int64_t offset = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].file);
    // All of the item's sound, give or take an AAC frame at its edges.
    constexpr int64_t kEdgeFrames = 2048;
    EXPECT_GE(sounds[i].frames, items[i].seconds * sounds[i].rate - kEdgeFrames);
    if (i > 0) {
      EXPECT_LE(sounds[i - 1].end_us, sounds[i].begin_us + 5000);
    }
    // Its own tone, away from the edges.
    int64_t quarter = sounds[i].frames / 4;
    if (offset + sounds[i].frames <= static_cast<int64_t>(samples.size() / 2)) {
      EXPECT_NEAR(toneHz(samples, offset + quarter, offset + 3 * quarter, sounds[i].rate),
                  items[i].tone_hz, items[i].tone_hz * 0.05);
    }
    offset += sounds[i].frames;
  }
}

// A post-roll ad added while the main video plays is preloaded and follows it.
TEST(PlaylistPlayer, PostAdAddedDuringTheMainVideoFollowsIt) {
  PlayingPlaylist p;
  ASSERT_TRUE(p.play(playlistText({kAdRed}, testMedia(kMainMagenta.file), 6)));
  ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_STARTED, kPlayTimeout));
  ASSERT_EQ(p.player.addPostADUrl(testMedia(kPostYellow.file).c_str()), 0);
  ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_ALL_COMPLETED, kPlayTimeout));
  EXPECT_EQ(p.milestones(), expectedRoad(1, 1));
  EXPECT_EQ(p.colourRuns(), "rmy");
}

TEST(PlaylistPlayer, PostAdSlotsAreTenAndEmptyTextIsRefused) {
  VantoPlayer player;
  EXPECT_EQ(player.addPostADUrl(""), -1);
  EXPECT_EQ(player.addPostADUrl(nullptr), -1);
  for (int i = 0; i < VantoPlayer::kMaxAds; ++i) EXPECT_EQ(player.addPostADUrl("x.mp4"), 0);
  EXPECT_EQ(player.addPostADUrl("x.mp4"), -1);
}

// The countdown counts this player's ads only, with two playlists playing at once.
TEST(PlaylistPlayer, CountdownOfTwoPlayersAtOnceCountsEachOnesOwnAds) {
  PlayingPlaylist three_ads;
  PlayingPlaylist one_ad;
  ASSERT_TRUE(three_ads.play(playlistText({kAdRed, kAdLime, kAdBlue}, testMedia(kMainMagenta.file), 6)));
  ASSERT_TRUE(one_ad.play(playlistText({kAdBlue}, testMedia(kMainMagenta.file), 6)));
  ASSERT_TRUE(one_ad.events->waitFor(NPLAYER_APP_STARTED, kPlayTimeout));
  ASSERT_TRUE(three_ads.events->waitFor(NPLAYER_APP_STARTED, kPlayTimeout));

  auto many = countdownsPerAd(three_ads.events->events());
  auto single = countdownsPerAd(one_ad.events->events());
  ASSERT_EQ(many.size(), 3u);
  ASSERT_EQ(single.size(), 1u);
  // While ad i plays, the count holds the ads after it (2 s each) and its own rest.
  const int after[] = {4, 2, 0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(many[i].empty()) << i;
    for (int v : many[i]) {
      EXPECT_GE(v, after[i]) << "ad " << i;
      EXPECT_LE(v, after[i] + 2) << "ad " << i;
    }
  }
  ASSERT_FALSE(single[0].empty());
  for (int v : single[0]) EXPECT_LE(v, 2);
  EXPECT_EQ(three_ads.player.overplusAdTimes(), 0);
}

// A main engine that never prepares: 1010 once. An ad engine: passed over once, timed out
// (1055), and the main video that follows is the first item prepared.
TEST(PlaylistPlayer, PrepareTimeOutsAreReportedOnce) {
  HttpServer server(testMedia(""));
  ASSERT_TRUE(server.running());
  struct Case { std::string source; int timeout_event, quiet_event, prepared; } cases[] = {
      {server.url("hang/" + std::string(kMainMagenta.file)), NPLAYER_APP_PREPARE_TIMEOUT,
       NPLAYER_APP_AD_PREPARE_TIMEOUT, 0},
      {playlistText({kAdRed}, testMedia(kMainMagenta.file), 6, {server.url("hang/ad_red.mp4")}),
       NPLAYER_APP_AD_SKIPPED, NPLAYER_APP_PREPARE_TIMEOUT, 1},
  };
  // Both at once, so the wait for a second report is spent once.
  PlayingPlaylist players[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(players[i].player.setDataSource(cases[i].source.c_str()), 0);
    players[i].player.setEGL(players[i].egl);
    players[i].player.prepareAsync();
  }
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(players[i].events->waitFor(cases[i].timeout_event, seconds(30))) << i;
  // A further period of the longer time-out passes without a second report.
  EXPECT_FALSE(players[0].events->waitFor(cases[0].timeout_event, seconds(11), 2));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(players[i].events->count(cases[i].timeout_event), 1) << i;
    EXPECT_EQ(players[i].events->count(cases[i].quiet_event), 0) << i;
    EXPECT_EQ(players[i].events->count(NPLAYER_APP_PREPARED), cases[i].prepared) << i;
  }
  for (const auto& e : players[1].events->events())
    if (e.what == NPLAYER_APP_AD_SKIPPED) { EXPECT_EQ(e.arg2, NPLAYER_CAUSE_TIMED_OUT); }
}

// A bad data source: 1006 and -1; every operation then addresses nothing.
TEST(PlaylistPlayer, BadDataSourceReportsAndAddressesNothing) {
  const char* sources[] = {"", nullptr};
  for (const char* source : sources) {
    PlayingPlaylist p;
    EXPECT_EQ(p.player.setDataSource(source), -1);
    EXPECT_EQ(p.events->count(NPLAYER_APP_OPEN_FAILED), 1);
    EXPECT_EQ(p.player.phase(), -1);
    int position = 0, duration = 7;
    p.player.getCurrentPosition(&position);
    p.player.getDuration(&duration);
    EXPECT_EQ(position, 0);  // idle: as Android's player
    EXPECT_EQ(duration, 0);
    EXPECT_FALSE(p.player.isPlaying());
    EXPECT_EQ(p.player.start(), 0);
  }
}

// release() returns at once in every phase, and the player then goes down promptly.
TEST(PlaylistPlayer, ReleaseInEachPhase) {
  struct Case { const char* name; int wait_for; int wait_count; } cases[] = {
      {"preparing", -1, 0},
      {"pre-roll ad", NPLAYER_APP_AD_STARTED, 1},
      {"main video", NPLAYER_APP_STARTED, 1},
      {"post-roll ad", NPLAYER_APP_AD_STARTED, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = std::make_unique<PlayingPlaylist>();
    ASSERT_EQ(p->player.addPostADUrl(testMedia(kPostYellow.file).c_str()), 0);
    std::string source = playlistText({kAdRed}, testMedia(kMainMagenta.file), 6);
    if (c.wait_for < 0) {
      ASSERT_EQ(p->player.setDataSource(source.c_str()), 0);
      p->player.setEGL(p->egl);
      p->player.prepareAsync();
    } else {
      ASSERT_TRUE(p->play(source));
      ASSERT_TRUE(p->events->waitFor(c.wait_for, kPlayTimeout, c.wait_count));
    }
    auto t0 = Clock::now();
    p->player.release();
    EXPECT_LT(Clock::now() - t0, milliseconds(250));
    p.reset();
    EXPECT_LT(Clock::now() - t0, seconds(5));
  }
}

// A seek past the end lands at the end: the seek completes, then the main video, once
// each; a post-roll ad then plays to its end.
TEST(PlaylistPlayer, SeekPastTheEndReportsTheSeekThenCompletionOnce) {
  // Room for a second report to show up, had the engine sent one.
  constexpr auto kNoSecondReport = seconds(1);
  for (bool post_ad : {false, true}) {
    SCOPED_TRACE(post_ad);
    PlayingPlaylist p;
    if (post_ad) {
      ASSERT_EQ(p.player.addPostADUrl(testMedia(kPostYellow.file).c_str()), 0);
    }
    ASSERT_TRUE(p.play(testMedia(kMainMagenta.file)));
    ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_POSITION, kPlayTimeout));
    if (post_ad) {
      ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_POSITION, kPlayTimeout, 6));  // preloaded
    }
    p.player.seekTo(60000);
    ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_ALL_COMPLETED, kPlayTimeout));
    EXPECT_FALSE(p.events->waitFor(NPLAYER_APP_MAIN_COMPLETED, kNoSecondReport, 2));
    std::vector<int> ends;
    for (const auto& e : p.milestones())
      if (e.what == NPLAYER_APP_SEEK_COMPLETE || e.what == NPLAYER_APP_MAIN_COMPLETED ||
          e.what == NPLAYER_APP_COMPLETED || e.what == NPLAYER_APP_ALL_COMPLETED ||
          e.what == NPLAYER_APP_AD_COMPLETED)
        ends.push_back(e.what);
    if (post_ad)
      EXPECT_EQ(ends, (std::vector<int>{4, 1018, 1001, 1012, 1019}));
    else
      EXPECT_EQ(ends, (std::vector<int>{4, 1018, 1001, 1019}));
  }
}

// A stop half-way through the main video is no end of the media: nothing reports one.
TEST(PlaylistPlayer, StopHalfWayReportsNoCompletion) {
  // Room for the completion events to show up, had the engine reported its end.
  constexpr auto kNoReport = seconds(1);
  PlayingPlaylist p;
  ASSERT_TRUE(p.play(testMedia(kMainMagenta.file)));
  ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_POSITION, kPlayTimeout, 5));  // a second in
  p.player.stop();
  EXPECT_FALSE(p.events->waitFor(NPLAYER_APP_ALL_COMPLETED, kNoReport));
  EXPECT_EQ(p.events->count(NPLAYER_APP_MAIN_COMPLETED), 0);
  EXPECT_EQ(p.events->count(NPLAYER_APP_COMPLETED), 0);
}

// A second data source without a reset between: the first one's engines go, the second
// plays.
TEST(PlaylistPlayer, SecondDataSourceReplacesTheFirst) {
  PlayingPlaylist p;
  ASSERT_TRUE(p.play(testMedia(kMainMagenta.file)));
  ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_POSITION, kPlayTimeout));
  p.events->clear();
  ASSERT_TRUE(p.play(playlistText({kAdBlue}, testMedia(kMainMagenta.file), 6)));
  ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_ALL_COMPLETED, kPlayTimeout));
  EXPECT_EQ(p.milestones(), expectedRoad(1, 0));
}

// reset() stops the timers, and a new data source plays none of the old ads.
TEST(PlaylistPlayer, ResetPlayerReplaysWithoutTheOldAds) {
  PlayingPlaylist p;
  ASSERT_EQ(p.player.addPostADUrl(testMedia(kPostYellow.file).c_str()), 0);
  ASSERT_TRUE(p.play(playlistText({kAdRed, kAdLime}, testMedia(kMainMagenta.file), 6)));
  ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_AD_STARTED, kPlayTimeout, 2));
  p.player.reset();
  EXPECT_EQ(p.player.phase(), -1);
  EXPECT_EQ(p.player.overplusAdTimes(), 0);
  p.events->clear();
  // Nothing ticks on a reset player: no position, no preload, no stall reports.
  EXPECT_EQ(p.events->waitForAny({NPLAYER_APP_POSITION, NPLAYER_APP_STALLED, NPLAYER_APP_AD_STARTED},
                                 milliseconds(1700)),
            -1);
  ASSERT_TRUE(p.play(playlistText({kAdBlue}, testMedia(kMainMagenta.file), 6)));
  ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_ALL_COMPLETED, kPlayTimeout));
  EXPECT_EQ(p.milestones(), expectedRoad(1, 0));
  EXPECT_EQ(p.colourRuns().substr(p.colourRuns().size() - 2), "bm");
}

// A listener that holds the event thread in the first report of `held` until let go.
class HoldingListener final : public RecordingListener {
 public:
  explicit HoldingListener(int held) : held_(held) {}
  void notify(int what, int arg1, int arg2) override {
    RecordingListener::notify(what, arg1, arg2);
    if (what != held_) return;
    std::unique_lock<std::mutex> g(gate_mutex_);
    gate_.wait(g, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard<std::mutex> g(gate_mutex_);
      open_ = true;
    }
    gate_.notify_all();
  }

 private:
  const int held_;
  std::mutex gate_mutex_;
  std::condition_variable gate_;
  bool open_ = false;
};

// What the old source's engines sent before a reset never reaches the app afterwards, and
// is not taken for the next source's: here the main video's two completion reports of a
// seek past the end, while the app's listener holds the event thread in the report of the
// start (both reports still queued) or in the first report's 1001 (its 1019 still to come,
// the second report queued).
TEST(PlaylistPlayer, ResetDropsWhatTheOldSourceStillHadToReport) {
  for (int held_on : {NPLAYER_APP_STARTED, NPLAYER_APP_COMPLETED}) {
    SCOPED_TRACE(held_on);
    PlayingPlaylist p;
    auto* held = new HoldingListener(held_on);  // owned by the player
    p.player.setListener(held);
    // Let go before the player goes down, also when an assertion ends the case early.
    std::unique_ptr<HoldingListener, void (*)(HoldingListener*)> let_go(
        held, [](HoldingListener* h) { h->open(); });
    ASSERT_EQ(p.player.setDataSource(testMedia(kMainMagenta.file).c_str()), 0);
    p.player.prepareAsync();
    ASSERT_TRUE(held->waitFor(NPLAYER_APP_PREPARED, kPlayTimeout));
    p.player.start();
    ASSERT_TRUE(held->waitFor(NPLAYER_APP_STARTED, kPlayTimeout));
    p.player.seekTo(60000);
    ASSERT_TRUE(held->waitFor(held_on, kPlayTimeout));
    // The engine stops playing only after it has sent both reports. Watched on the engine
    // itself: the player shows only what its event thread, held here, has published.
    IPlaylistEngine* engine = p.engines.last();
    ASSERT_NE(engine, nullptr);
    const auto deadline = Clock::now() + kPlayTimeout;
    while (engine->state() == NPLAYER_STATE_STARTED && Clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(10));
    ASSERT_NE(engine->state(), NPLAYER_STATE_STARTED);
    p.player.reset();
    held->clear();
    ASSERT_EQ(p.player.setDataSource(testMedia(kAdBlue.file).c_str()), 0);
    p.player.prepareAsync();
    held->open();
    ASSERT_TRUE(held->waitFor(NPLAYER_APP_PREPARED, kPlayTimeout));
    p.player.start();
    ASSERT_TRUE(held->waitFor(NPLAYER_APP_ALL_COMPLETED, kPlayTimeout));
    EXPECT_EQ(PlayingPlaylist::milestonesOf(held->events()), expectedRoad(0, 0));
    EXPECT_EQ(p.colourRuns().back(), 'b');  // the new source was played, not skipped
  }
}

// An IEGL that only tells when it is deleted: for the bridge ownership rules.
class DeletionFlagEGL final : public IEGL {
 public:
  explicit DeletionFlagEGL(std::atomic<bool>* deleted) : deleted_(deleted) {}
  ~DeletionFlagEGL() override { *deleted_ = true; }
  bool InitEGL() override { return false; }
  void ReleaseEGL() override {}
  void UpdateSurface() override {}
  void UpdateSize(int* width, int* height) override { *width = *height = 0; }

 private:
  std::atomic<bool>* deleted_;
};

// A replaced bridge stays while an engine uses it, and goes once none does.
TEST(PlaylistPlayer, ReplacedBridgeIsDeletedOnceNoEngineUsesIt) {
  std::atomic<bool> first_deleted{false}, second_deleted{false}, third_deleted{false};
  {
    VantoPlayer player;
    RecordingListener* events = new RecordingListener;
    player.setListener(events);
    ASSERT_EQ(player.setDataSource(testMedia(kMainMagenta.file).c_str()), 0);
    player.setEGL(new DeletionFlagEGL(&first_deleted));
    player.prepare();
    ASSERT_TRUE(events->waitFor(NPLAYER_APP_PREPARED));
    player.setEGL(new DeletionFlagEGL(&second_deleted));
    EXPECT_FALSE(first_deleted);  // the main engine draws with it
    player.setEGL(new DeletionFlagEGL(&third_deleted));
    EXPECT_TRUE(second_deleted);  // never given to an engine
    player.reset();
    player.waitIdle();  // the event thread releases the engines
    EXPECT_TRUE(first_deleted);
    EXPECT_FALSE(third_deleted);
  }
  EXPECT_TRUE(third_deleted);
}

// The user agent reaches the server, the newest of several calls that were taken; one that
// would add header lines is refused with -1 and leaves the one before in force.
TEST(PlaylistPlayer, UserAgentReachesTheServer) {
  HttpServer server(testMedia(""));
  ASSERT_TRUE(server.running());
  PlayingPlaylist p;
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(p.player.setHttpUserAgent(("agent-" + std::to_string(i)).c_str()), 0);
  for (const char* refused : {"agent\r", "agent\nX-Injected: 1", "agent\r\nX-Injected: 1"})
    EXPECT_EQ(p.player.setHttpUserAgent(refused), -1) << refused;
  ASSERT_TRUE(p.play(server.url(kMainMagenta.file)));
  ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_POSITION, kPlayTimeout));
  auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& r : requests) EXPECT_EQ(r.user_agent, "agent-19") << r.path;
  p.player.setHttpUserAgent("");
}

// A network source: the percentage rises to 100 without repeating a value, buffering
// reports come in pairs, and the download speed is reported.
TEST(PlaylistPlayer, NetworkSourceReportsPercentBufferingAndSpeed) {
  HttpServer server(testMedia(""));
  ASSERT_TRUE(server.running());
  PlayingPlaylist p;
  // Throttled to about twice the clip's bit rate, so buffering is seen filling up; in a
  // millisecond time base, so the buffered share can reach the whole duration.
  ASSERT_TRUE(p.play(server.url("throttle/60000/main_magenta.mkv")));
  ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_ALL_COMPLETED, kPlayTimeout));
  std::vector<int> percents;
  int open = 0;
  for (const auto& e : p.events->events()) {
    if (e.what == NPLAYER_APP_BUFFERED_PERCENT) percents.push_back(e.arg1);
    if (e.what == NPLAYER_APP_BUFFERING_START) {
      EXPECT_EQ(open++, 0);
    }
    if (e.what == NPLAYER_APP_BUFFERING_END) {
      EXPECT_EQ(--open, 0);
    }
  }
  EXPECT_EQ(open, 0);
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  for (size_t i = 1; i < percents.size(); ++i) EXPECT_NE(percents[i], percents[i - 1]);
  for (int v : percents) EXPECT_LE(v, 100);
  EXPECT_GT(p.events->count(NPLAYER_APP_DOWNLOAD_SPEED), 0);
}

// The app's orientation reaches every engine the player builds: a main video that follows
// an ad comes up turned as well (the ad itself is one colour and shows no turn).
TEST(PlaylistPlayer, OrientationSetBeforehandTurnsEveryItem) {
  PlayingPlaylist p;
  std::mutex mutex;
  std::string corners;  // the top-left corner's colour, one entry per run
  p.egl->setFrameReader([&](const uint8_t* rgba, int w, int h) {
    const uint8_t* px = rgba + (static_cast<size_t>(h / 4) * w + w / 4) * 4;
    char c = px[0] > 170 && px[1] > 170 && px[2] > 170 ? 'w' : colourOf(px, 1, 1);
    std::lock_guard<std::mutex> g(mutex);
    if (c != '?' && (corners.empty() || corners.back() != c)) corners += c;
  });
  constexpr int kUpsideDown = 3;
  p.player.setVideoOrientation(kUpsideDown);
  // quad.mp4: red top left, lime top right, blue bottom left, white bottom right.
  ASSERT_TRUE(p.play(playlistText({kAdRed}, testMedia("quad.mp4"), 3)));
  ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_ALL_COMPLETED, kPlayTimeout));
  p.egl->setFrameReader({});
  std::lock_guard<std::mutex> g(mutex);
  EXPECT_EQ(corners, "rw");  // the ad, then the main video upside down
}

// The app's scaling mode reaches every engine the player builds, and an unknown one is
// refused. Letterboxed on the 4:3 surface, the 4:3 ad fills it while the main video, shown
// 2:1 for its 3:2 samples, leaves black bars above and below.
TEST(PlaylistPlayer, ScalingModeSetBeforehandShapesEveryItem) {
  PlayingPlaylist p;
  std::mutex mutex;
  std::string tops;  // the colour in the top bar's place, one entry per run
  p.egl->setFrameReader([&](const uint8_t* rgba, int w, int h) {
    const uint8_t* px = rgba + (static_cast<size_t>(h / 16) * w + w / 4) * 4;
    char c = px[0] < 20 && px[1] < 20 && px[2] < 20 ? 'k' : colourOf(px, 1, 1);
    std::lock_guard<std::mutex> g(mutex);
    if (c != '?' && (tops.empty() || tops.back() != c)) tops += c;
  });
  EXPECT_EQ(p.player.setVideoScalingMode(0), -1);
  EXPECT_EQ(p.player.setVideoScalingMode(NPLAYER_SCALING_MODE_LETTERBOX), 0);
  EXPECT_EQ(p.player.setVideoScalingMode(4), -1);
  ASSERT_TRUE(p.play(playlistText({kAdRed}, testMedia("quad_sar.mp4"), 3)));
  ASSERT_TRUE(p.events->waitFor(NPLAYER_APP_ALL_COMPLETED, kPlayTimeout));
  p.egl->setFrameReader({});
  std::lock_guard<std::mutex> g(mutex);
  EXPECT_EQ(tops, "rk");  // the ad, then the bar above the main video
}

}  // namespace
