// The demultiplexer and its read-ahead thread in a real engine on real clips. The decoders
// are not started: a sink thread per packet queue takes their place and gives every node
// back to its pool, recording what it took.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "EngineStates.h"
#include "HttpServer.h"
#include "NPacket.h"
#include "NParser.h"
#include "NPlayer.h"
#include "RecordingListener.h"
#include "TestMedia.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kGenerous = 20s;
// A stop that only has to wake and join threads ends well within this.
constexpr auto kPrompt = 3s;

// One packet as a decoder would have taken it.
struct Taken {
  int node_flags;
  int stream;
  int64_t pts;
  bool key;
};

// Drains one packet queue back into its pool on a thread of its own. hold() makes it stop
// taking, as a stalled decoder would. Like a decoder that decodes every packet, it tells the
// engine the time of each packet it takes as played.
class PacketSink {
 public:
  PacketSink(NQueue* queue, NQueue* pool, NPlayer* player) : queue_(queue), pool_(pool), player_(player) {
    thread_ = std::thread([this] { run(); });
  }
  ~PacketSink() { stop(); }

  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> g(mutex_);
      stopping_ = true;
    }
    cond_.notify_all();
    queue_->abort();
    thread_.join();
  }
  void hold() {
    std::lock_guard<std::mutex> g(mutex_);
    held_ = true;
  }
  // Takes one packet per `step`, as a decoder paced by its output would.
  void pace(std::chrono::microseconds step) {
    std::lock_guard<std::mutex> g(mutex_);
    step_ = step;
  }
  std::vector<Taken> taken() {
    std::lock_guard<std::mutex> g(mutex_);
    return taken_;
  }
  // The serial of the last flush marker taken (0: none yet).
  int lastFlushTaken() {
    std::lock_guard<std::mutex> g(mutex_);
    return last_flush_;
  }
  // Packets taken after the last flush marker.
  std::vector<Taken> sinceLastFlush() {
    std::vector<Taken> all = taken();
    std::vector<Taken> out;
    for (const Taken& t : all) {
      if (t.node_flags & NODE_FLAG_FLUSH) out.clear();
      else out.push_back(t);
    }
    return out;
  }
  size_t count() {
    std::lock_guard<std::mutex> g(mutex_);
    return taken_.size();
  }
  // End markers taken, and how many packets had been taken before the last of them.
  int ends() {
    std::lock_guard<std::mutex> g(mutex_);
    return ends_;
  }
  size_t endsAfter() {
    std::lock_guard<std::mutex> g(mutex_);
    return ends_after_;
  }

 private:
  void run() {
    for (;;) {
      {
        std::unique_lock<std::mutex> g(mutex_);
        cond_.wait(g, [&] { return !held_ || stopping_; });
        if (stopping_) return;
        if (step_.count() > 0) {
          cond_.wait_for(g, step_, [&] { return stopping_; });
          if (stopping_) return;
        }
      }
      node* n = queue_->get(true);
      if (!n) return;
      if (n->flags == NODE_FLAG_END) {  // no packet: the source has been read to its end
        pool_->put(n);
        std::lock_guard<std::mutex> g(mutex_);
        ++ends_;
        ends_after_ = taken_.size();
        continue;
      }
      const auto* p = static_cast<const NPacket*>(n->data);
      Taken t{n->flags, p ? p->stream_index : -1, p ? p->pts : AV_NOPTS_VALUE,
              p && (p->flags & AV_PKT_FLAG_KEY)};
      const int flush_serial = (n->flags & NODE_FLAG_FLUSH) ? static_cast<int>(n->pts) : 0;
      pool_->put(n);
      if (t.stream >= 0 && t.pts != AV_NOPTS_VALUE)
        player_->notePlayed(static_cast<double>(av_rescale_q(t.pts, player_->time_bases_[t.stream], AVRational{1, 1000})));
      std::lock_guard<std::mutex> g(mutex_);
      taken_.push_back(t);
      if (flush_serial != 0) last_flush_ = flush_serial;
    }
  }

  NQueue* queue_;
  NQueue* pool_;
  NPlayer* player_;
  std::mutex mutex_;
  std::condition_variable cond_;
  bool held_ = false;
  std::chrono::microseconds step_{0};
  bool stopping_ = false;
  std::vector<Taken> taken_;
  int ends_ = 0;
  size_t ends_after_ = 0;
  int last_flush_ = 0;
  std::thread thread_;
};

// What FFmpeg itself reads from a source, per stream.
struct StreamPackets {
  std::vector<int64_t> pts;
  int keys = 0;
};
std::map<int, StreamPackets> readDirectly(const std::string& path) {
  std::map<int, StreamPackets> out;
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0) return out;
  avformat_find_stream_info(context, nullptr);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(context, packet) >= 0) {
    StreamPackets& s = out[packet->stream_index];
    s.pts.push_back(packet->pts);
    s.keys += (packet->flags & AV_PKT_FLAG_KEY) != 0;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&context);
  return out;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kGenerous) {
  const auto end = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A prepared engine whose demultiplexer runs with sinks in place of the decoders.
class Engine {
 public:
  explicit Engine(const std::string& url) : listener_(new RecordingListener) {
    player_.setListener(listener_, nullptr);
    player_.setDataSource(url.c_str());
    prepared_ = player_.prepare() == 0;
  }
  ~Engine() {
    shutDown();
    player_.reset();
  }

  // The pipeline runs as after start(), in `state`; the demultiplexer is started by run().
  // Without `every_queue`, as in the engine, nothing reads the queue of a stream the
  // source lacks.
  void open(int state, bool every_queue = true) {
    player_.stopped_ = false;
    enterState(player_, state);
    if (every_queue || player_.audio_stream_index_ >= 0)
      audio_ = std::make_unique<PacketSink>(player_.audio_packet_queue_, player_.audio_packet_pool_, &player_);
    if (every_queue || player_.video_stream_index_ >= 0)
      video_ = std::make_unique<PacketSink>(player_.video_packet_queue_, player_.video_packet_pool_, &player_);
  }
  void run() { ASSERT_EQ(player_.parser_->start(), 0); }
  void play(int state = NPLAYER_STATE_STARTED, bool every_queue = true) {
    open(state, every_queue);
    run();
  }
  void shutDown() {
    player_.stop();
    audio_.reset();
    video_.reset();
  }
  // Waits until every packet of the source read directly has reached a sink.
  bool waitForAll(const std::map<int, StreamPackets>& direct) {
    size_t audio = 0, video = 0;
    if (player_.audio_stream_index_ >= 0) audio = direct.at(player_.audio_stream_index_).pts.size();
    if (player_.video_stream_index_ >= 0) video = direct.at(player_.video_stream_index_).pts.size();
    return waitUntil([&] { return packetsOf(*audio_).size() >= audio && packetsOf(*video_).size() >= video; });
  }
  static std::vector<Taken> packetsOf(PacketSink& sink) {
    std::vector<Taken> out;
    for (const Taken& t : sink.taken())
      if (!(t.node_flags & NODE_FLAG_FLUSH)) out.push_back(t);
    return out;
  }
  int64_t msOf(int64_t pts, int stream) const {
    const AVRational tb = player_.time_bases_[stream];
    return av_rescale(pts, 1000LL * tb.num, tb.den);
  }
  int buffered() {
    int out = 0;
    player_.getBufferredPosition(&out);
    return out;
  }
  bool keyEntriesEmpty() {
    NParser* parser = player_.parser_;
    std::lock_guard<std::mutex> hold(parser->wait_lock_);
    return parser->key_packets_queue_.empty();
  }

  NPlayer player_;
  RecordingListener* listener_;  // owned by player_
  bool prepared_ = false;
  std::unique_ptr<PacketSink> audio_;
  std::unique_ptr<PacketSink> video_;
};

std::vector<int64_t> ptsOf(const std::vector<Taken>& taken, int stream) {
  std::vector<int64_t> out;
  for (const Taken& t : taken)
    if (t.stream == stream) out.push_back(t.pts);
  return out;
}

// ---- Playing a source out ----

class PlayOut : public ::testing::TestWithParam<const char*> {};

TEST_P(PlayOut, EveryPacketReachesItsQueueAndTheEndIsReportedOnce) {
  const std::string path = testMedia(GetParam());
  const auto direct = readDirectly(path);
  Engine e(path);
  ASSERT_TRUE(e.prepared_);
  e.play();
  ASSERT_TRUE(e.listener_->waitFor(NPLAYER_EVENT_COMPLETED));
  ASSERT_TRUE(e.waitForAll(direct));
  EXPECT_TRUE(waitUntil([&] { return e.player_.state() == NPLAYER_STATE_COMPLETED; }));

  const int audio = e.player_.audio_stream_index_;
  const int video = e.player_.video_stream_index_;
  const auto audio_taken = Engine::packetsOf(*e.audio_);
  const auto video_taken = Engine::packetsOf(*e.video_);
  // Same packets in the same order as FFmpeg reads them, the last ones included; a
  // second audio stream's packets reach no queue.
  EXPECT_EQ(ptsOf(audio_taken, audio).size(), audio_taken.size());
  EXPECT_EQ(ptsOf(video_taken, video).size(), video_taken.size());
  if (audio >= 0) {
    EXPECT_EQ(ptsOf(audio_taken, audio), direct.at(audio).pts);
  }
  if (video >= 0) {
    EXPECT_EQ(ptsOf(video_taken, video), direct.at(video).pts);
  }
  int video_keys = 0;
  for (const auto* list : {&audio_taken, &video_taken}) {
    for (const Taken& t : *list) {
      EXPECT_EQ(t.node_flags, t.key ? NODE_FLAG_KEY : NODE_FLAG_PACKET);
      video_keys += t.key && t.stream == video;
    }
  }
  if (video >= 0) {
    EXPECT_EQ(video_keys, direct.at(video).keys);
  }
  EXPECT_TRUE(e.keyEntriesEmpty());
  // Each stream's decoder is told of the end once, after its last packet; a stream the
  // engine does not play is told nothing.
  for (auto [sink, stream] : {std::pair{e.audio_.get(), audio}, std::pair{e.video_.get(), video}}) {
    EXPECT_EQ(sink->ends(), stream >= 0 ? 1 : 0) << stream;
    if (stream >= 0) {
      EXPECT_EQ(sink->endsAfter(), sink->count()) << stream;
    }
  }

  e.shutDown();
  EXPECT_EQ(e.listener_->count(NPLAYER_EVENT_COMPLETED), 1);
  EXPECT_EQ(e.listener_->count(NPLAYER_EVENT_NETWORK_LOST), 0);
}

INSTANTIATE_TEST_SUITE_P(Clips, PlayOut,
                         ::testing::Values("av.mp4", "av.ts", "audio.m4a", "audio.mp3",
                                           "video.mp4", "two_audio.mp4"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '.') c = '_';
                           return name;
                         });

// A duration a little off is still the end, and so is one far beyond what the file holds
// when nothing else says data is missing (its index ends with what was read, no read
// failed): the source is read to its end and completes. A file whose index promises more
// than its data holds is an error (EndOfSource, EndOfPicture).
TEST(Parser, ASourceShorterThanItsDurationIsReadToItsEnd) {
  struct Case { int64_t overstated_us; int end_event; int cause; } cases[] = {
      {AV_TIME_BASE, NPLAYER_EVENT_COMPLETED, 0},
      {10 * AV_TIME_BASE, NPLAYER_EVENT_COMPLETED, 0},
  };
  const std::string path = testMedia("av.mp4");
  const auto direct = readDirectly(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.overstated_us);
    Engine e(path);
    ASSERT_TRUE(e.prepared_);
    e.player_.format_context_->duration += c.overstated_us;
    e.play();
    ASSERT_EQ(e.listener_->waitForAny({NPLAYER_EVENT_COMPLETED, NPLAYER_EVENT_RUN_FAILED, NPLAYER_EVENT_NETWORK_LOST}),
              c.end_event);
    ASSERT_TRUE(e.waitForAll(direct));
    for (const RecordedEvent& event : e.listener_->events())
      if (event.what == c.end_event) { EXPECT_EQ(event.arg2, c.cause); }
    EXPECT_EQ(e.listener_->count(NPLAYER_EVENT_NETWORK_LOST), 0);
    const int end_state = c.end_event == NPLAYER_EVENT_COMPLETED ? NPLAYER_STATE_COMPLETED : NPLAYER_STATE_ERROR;
    EXPECT_TRUE(waitUntil([&] { return e.player_.state() == end_state; }));
    e.shutDown();
    EXPECT_EQ(e.listener_->count(NPLAYER_EVENT_COMPLETED), c.end_event == NPLAYER_EVENT_COMPLETED ? 1 : 0);
  }
}

TEST(Parser, KeyEntriesKeepUpWithATakerThatFollowsTheReaderClosely) {
  // The sinks take every packet at once, so the demultiplexer takes key packets as soon as
  // they are in the ring; every entry must be there by then and gone afterwards.
  constexpr int kRuns = 5;
  const std::string path = testMedia("long.mp4");
  const auto direct = readDirectly(path);
  for (int run = 0; run < kRuns; ++run) {
    Engine e(path);
    ASSERT_TRUE(e.prepared_);
    e.play();
    ASSERT_TRUE(e.listener_->waitFor(NPLAYER_EVENT_COMPLETED));
    ASSERT_TRUE(e.waitForAll(direct));
    int keys = 0;
    for (const Taken& t : Engine::packetsOf(*e.video_)) keys += t.node_flags == NODE_FLAG_KEY;
    EXPECT_EQ(keys, direct.at(e.player_.video_stream_index_).keys) << run;
    EXPECT_TRUE(e.keyEntriesEmpty()) << run;
  }
}

TEST(Parser, BufferedPositionIsTheLastVideoTimeReadInTheStreamsTimeBase) {
  // av.avi's video counts in frames (1/25); av.mp4's in 1/12800, reported in whole seconds.
  struct Case { const char* clip; bool whole_seconds; } cases[] = {{"av.avi", false}, {"av.mp4", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    const std::string path = testMedia(c.clip);
    const auto direct = readDirectly(path);
    Engine e(path);
    ASSERT_TRUE(e.prepared_);
    const int video = e.player_.video_stream_index_;
    const std::vector<int64_t>& pts = direct.at(video).pts;
    int64_t last_ms = e.msOf(*std::max_element(pts.begin(), pts.end()), video);
    if (c.whole_seconds) last_ms -= last_ms % 1000;
    e.play(NPLAYER_STATE_PAUSED);  // the whole clip is read ahead, nothing is played
    ASSERT_TRUE(waitUntil([&] { return e.player_.parser_->source_ended_.load(); }));
    EXPECT_EQ(e.buffered(), last_ms);
  }
}

// ---- Seeking ----

// long.mp4 has a video key packet every second.
constexpr int64_t kKeyIntervalMs = 1000;

TEST(Parser, SeekInsideTheRingKeepsTheBufferedPositionAndLandsOnTheNearerKeyPacket) {
  const std::string path = testMedia("long.mp4");
  const auto direct = readDirectly(path);
  Engine e(path);
  ASSERT_TRUE(e.prepared_);
  e.play(NPLAYER_STATE_PAUSED);
  // Paused, the whole clip is read ahead and nothing reaches the queues.
  ASSERT_TRUE(waitUntil([&] { return e.player_.parser_->source_ended_.load(); }));
  EXPECT_EQ(e.audio_->count() + e.video_->count(), 0u);
  const int buffered = e.buffered();
  ASSERT_GT(buffered, 5000);

  e.player_.seekTo(4600);  // 5 s is nearer than the 4 s a backward source seek would give
  ASSERT_TRUE(e.listener_->waitFor(NPLAYER_EVENT_SEEK_COMPLETE));
  EXPECT_EQ(e.buffered(), buffered);
  enterState(e.player_, NPLAYER_STATE_STARTED);
  ASSERT_TRUE(e.listener_->waitFor(NPLAYER_EVENT_COMPLETED));

  const int video = e.player_.video_stream_index_;
  ASSERT_TRUE(waitUntil([&] {
    const auto after = e.video_->sinceLastFlush();
    return !after.empty() && after.back().pts == direct.at(video).pts.back();
  }));
  const auto after = e.video_->sinceLastFlush();
  EXPECT_EQ(after.front().node_flags, NODE_FLAG_KEY);
  EXPECT_EQ(e.msOf(after.front().pts, video), 5 * kKeyIntervalMs);
  EXPECT_EQ(e.listener_->count(NPLAYER_EVENT_SEEK_FAILED), 0);
}

TEST(Parser, SeekBeforeTheRingSeeksTheSourceAndReadsOnToTheEnd) {
  const std::string path = testMedia("long.mp4");
  const auto direct = readDirectly(path);
  Engine e(path);
  ASSERT_TRUE(e.prepared_);
  e.play(NPLAYER_STATE_PAUSED);
  ASSERT_TRUE(waitUntil([&] { return e.player_.parser_->source_ended_.load(); }));
  e.player_.seekTo(8000);  // served from the ring, which then begins at 8 s
  ASSERT_TRUE(e.listener_->waitFor(NPLAYER_EVENT_SEEK_COMPLETE));
  e.player_.seekTo(4600);  // before the ring: the source seeks back to the key at 4 s
  ASSERT_TRUE(e.listener_->waitFor(NPLAYER_EVENT_SEEK_COMPLETE, kGenerous, 2));
  enterState(e.player_, NPLAYER_STATE_STARTED);
  ASSERT_TRUE(e.listener_->waitFor(NPLAYER_EVENT_COMPLETED));

  const int video = e.player_.video_stream_index_;
  const std::vector<int64_t>& all = direct.at(video).pts;
  std::vector<int64_t> from_key;
  for (int64_t pts : all)
    if (e.msOf(pts, video) >= 4 * kKeyIntervalMs) from_key.push_back(pts);
  ASSERT_TRUE(waitUntil([&] { return e.video_->sinceLastFlush().size() >= from_key.size(); }));
  EXPECT_EQ(ptsOf(e.video_->sinceLastFlush(), video), from_key);
  EXPECT_EQ(e.listener_->count(NPLAYER_EVENT_SEEK_FAILED), 0);
}

TEST(Parser, RepeatedSeeksLoseNeitherTheEndNorTheKeyPacketTheyLandOn) {
  // Each seekTo flushes on the caller's thread while the demultiplexer may be flushing for
  // the seek before. Seeks come in bursts, as from a user dragging a seek bar.
  constexpr int kRuns = 1;
  constexpr int kSeeks = 40;
  constexpr auto kDecoderStep = 2ms;
  constexpr int kTargetSpanMs = 2500;  // within both clips
  for (const char* clip : {"audio.m4a", "long.mp4"}) {
    for (int run = 0; run < kRuns; ++run) {
      SCOPED_TRACE(std::string(clip) + " run " + std::to_string(run));
      Engine e(testMedia(clip));
      ASSERT_TRUE(e.prepared_);
      e.open(NPLAYER_STATE_STARTED, false);
      for (PacketSink* sink : {e.audio_.get(), e.video_.get()})
        if (sink) sink->pace(kDecoderStep);
      e.run();
      for (int i = 0; i < kSeeks; ++i) {
        e.player_.seekTo((i * 997) % kTargetSpanMs);
        std::this_thread::sleep_for(std::chrono::microseconds((i * 331) % 3000));
      }
      ASSERT_TRUE(waitUntil([&] { return !e.player_.seeking_; }));
      if (e.video_) {
        // A packet the demultiplexer queued after a caller's flush and before its own lies
        // between the two markers; what counts is what follows the seek's own flush.
        const int last_flush = e.player_.flush_serial_;
        ASSERT_TRUE(waitUntil([&] {
          return e.video_->lastFlushTaken() == last_flush && !e.video_->sinceLastFlush().empty();
        }));
        EXPECT_EQ(e.video_->sinceLastFlush().front().node_flags, NODE_FLAG_KEY);
      }
      ASSERT_TRUE(e.listener_->waitFor(NPLAYER_EVENT_COMPLETED));
      // A queue nobody reads holds at most the one marker of the last flush.
      NQueue* unread = e.video_ ? nullptr : e.player_.video_packet_queue_;
      if (unread) {
        EXPECT_LE(unread->length(), 1);
      }
    }
  }
}

TEST(Parser, FlushesAtOnceLeaveOneMarkerInEachPacketQueue) {
  constexpr int kRounds = 300;
  Engine e(testMedia("audio.m4a"));
  ASSERT_TRUE(e.prepared_);
  e.player_.stopped_ = false;  // no thread runs: only the two flushes touch the queues
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<bool> go{false};
    auto flusher = [&] {
      while (!go) std::this_thread::yield();
      e.player_.flush();
    };
    std::thread a(flusher), b(flusher);
    go = true;
    a.join();
    b.join();
    ASSERT_EQ(e.player_.video_packet_queue_->length(), 1) << "round " << round;
    ASSERT_EQ(e.player_.audio_packet_queue_->length(), 1) << "round " << round;
  }
  e.player_.stopped_ = true;
}

TEST(Parser, TheEndTestIgnoresTheQueueOfAStreamTheSourceLacks) {
  // Markers left in the video queue of an audio-only source, which no decoder reads.
  Engine e(testMedia("audio.m4a"));
  ASSERT_TRUE(e.prepared_);
  e.open(NPLAYER_STATE_STARTED, false);
  for (int i = 0; i < 2; ++i) {
    node* marker = e.player_.video_packet_pool_->get(false);
    ASSERT_NE(marker, nullptr);
    marker->flags = NODE_FLAG_FLUSH;
    marker->data = &NPlayer::flush_pkt;
    e.player_.video_packet_queue_->put(marker);
  }
  e.run();
  EXPECT_TRUE(e.listener_->waitFor(NPLAYER_EVENT_COMPLETED));
}

TEST(Parser, ASeekAfterTheEndPlaysFromItsTarget) {
  const std::string path = testMedia("av.mp4");
  const auto direct = readDirectly(path);
  Engine e(path);
  ASSERT_TRUE(e.prepared_);
  e.play();
  ASSERT_TRUE(e.listener_->waitFor(NPLAYER_EVENT_COMPLETED));
  ASSERT_TRUE(waitUntil([&] { return e.player_.state() == NPLAYER_STATE_COMPLETED; }));
  e.player_.seekTo(1000);
  ASSERT_TRUE(e.listener_->waitFor(NPLAYER_EVENT_SEEK_COMPLETE));
  EXPECT_FALSE(e.player_.seeking_);
  // Played again from the key packet at 1 s to the end, which is reported again.
  ASSERT_TRUE(e.listener_->waitFor(NPLAYER_EVENT_COMPLETED, kGenerous, 2));
  const int video = e.player_.video_stream_index_;
  std::vector<int64_t> from_target;
  for (int64_t pts : direct.at(video).pts)
    if (e.msOf(pts, video) >= kKeyIntervalMs) from_target.push_back(pts);
  ASSERT_TRUE(waitUntil([&] { return e.video_->sinceLastFlush().size() >= from_target.size(); }));
  EXPECT_EQ(ptsOf(e.video_->sinceLastFlush(), video), from_target);
  EXPECT_EQ(e.video_->sinceLastFlush().front().node_flags, NODE_FLAG_KEY);
  EXPECT_TRUE(waitUntil([&] { return e.player_.state() == NPLAYER_STATE_COMPLETED; }));
}

// A seek at or past the end lands there: it completes, and then playback does, once each.
TEST(Parser, SeekToOrPastTheDurationWhilePlayingCompletesTheSeekThenPlaybackOnce) {
  for (int beyond_ms : {0, 5000}) {
    SCOPED_TRACE(beyond_ms);
    Engine e(testMedia("av.mp4"));
    ASSERT_TRUE(e.prepared_);
    int duration = 0;
    e.player_.getDuration(&duration);
    e.open(NPLAYER_STATE_STARTED);
    e.player_.seekTo(duration + beyond_ms);
    e.run();
    ASSERT_TRUE(e.listener_->waitFor(NPLAYER_EVENT_COMPLETED));
    ASSERT_TRUE(waitUntil([&] { return e.player_.state() == NPLAYER_STATE_COMPLETED; }));
    e.shutDown();
    EXPECT_EQ(e.listener_->whats(), (std::vector<int>{NPLAYER_EVENT_PREPARED, NPLAYER_EVENT_SEEK_COMPLETE,
                                                      NPLAYER_EVENT_COMPLETED}));
  }
}

// Before the start is the start: the seek is carried out from there and completes.
TEST(Parser, SeekToANegativeTimeSeeksToTheStart) {
  const std::string path = testMedia("long.mp4");
  const auto direct = readDirectly(path);
  Engine e(path);
  ASSERT_TRUE(e.prepared_);
  e.play(NPLAYER_STATE_PAUSED);
  e.player_.seekTo(5000);
  ASSERT_TRUE(e.listener_->waitFor(NPLAYER_EVENT_SEEK_COMPLETE));
  e.player_.seekTo(-500);
  ASSERT_TRUE(e.listener_->waitFor(NPLAYER_EVENT_SEEK_COMPLETE, kGenerous, 2));
  EXPECT_EQ(e.player_.seek_position_, 0);
  enterState(e.player_, NPLAYER_STATE_STARTED);
  const int video = e.player_.video_stream_index_;
  ASSERT_TRUE(waitUntil([&] { return !e.video_->sinceLastFlush().empty(); }));
  EXPECT_EQ(e.video_->sinceLastFlush().front().pts, direct.at(video).pts.front());
  EXPECT_EQ(e.listener_->count(NPLAYER_EVENT_SEEK_FAILED), 0);
}

TEST(Parser, SeekToTheDurationWhilePausedIsCarriedOut) {
  const std::string path = testMedia("av.mp4");
  Engine e(path);
  ASSERT_TRUE(e.prepared_);
  int duration = 0;
  e.player_.getDuration(&duration);
  e.open(NPLAYER_STATE_PAUSED);
  e.player_.seekTo(duration);
  e.run();
  ASSERT_TRUE(e.listener_->waitFor(NPLAYER_EVENT_SEEK_COMPLETE));
  EXPECT_EQ(e.listener_->count(NPLAYER_EVENT_COMPLETED), 0);
  enterState(e.player_, NPLAYER_STATE_STARTED);
  ASSERT_TRUE(e.listener_->waitFor(NPLAYER_EVENT_COMPLETED));
  // Playback goes on from the last key packet (2 s in this 3 s clip).
  const int video = e.player_.video_stream_index_;
  ASSERT_TRUE(waitUntil([&] { return !e.video_->sinceLastFlush().empty(); }));
  const Taken first = e.video_->sinceLastFlush().front();
  EXPECT_EQ(first.node_flags, NODE_FLAG_KEY);
  EXPECT_EQ(e.msOf(first.pts, video), 2 * kKeyIntervalMs);
  EXPECT_EQ(e.listener_->count(NPLAYER_EVENT_COMPLETED), 1);
}

// ---- Stopping ----

TEST(Parser, StopWhileWaitingForAFreeNodeReturnsPromptly) {
  Engine e(testMedia("long.mp4"));
  ASSERT_TRUE(e.prepared_);
  e.open(NPLAYER_STATE_STARTED);
  e.audio_->hold();  // a stalled audio decoder: its pool runs dry
  e.run();
  ASSERT_TRUE(waitUntil([&] { return e.player_.audio_packet_queue_->length() == NPlayer::kAudioPacketPoolSize; }));
  const auto begin = Clock::now();
  e.player_.stop();
  EXPECT_LT(Clock::now() - begin, kPrompt);
  EXPECT_EQ(e.player_.state(), NPLAYER_STATE_STOPPED);
  EXPECT_EQ(e.listener_->count(NPLAYER_EVENT_COMPLETED), 0);  // a stop is no end of the media
}

// At the end of the source the demultiplexer waits, in steps, for the outputs to play what
// is left; a stop (every release at an item's end) must not wait out the step.
TEST(Parser, StopWhileWaitingAtTheEndForTheOutputsReturnsAtOnce) {
  const std::string clip = testMedia("video.mp4");
  const size_t packets = readDirectly(clip)[0].pts.size();
  ASSERT_GT(packets, 0u);
  constexpr int kRounds = 10;
  auto stopping = Clock::duration::zero();
  for (int round = 0; round < kRounds; ++round) {
    Engine e(clip);
    ASSERT_TRUE(e.prepared_);
    e.open(NPLAYER_STATE_STARTED);
    e.video_->hold();  // the pictures still to play: the outputs stay busy
    e.run();
    // Every packet and the end marker are routed (the sink may have taken the first before
    // it held): the demultiplexer waits for the outputs.
    auto routed = [&] {
      return e.video_->count() + static_cast<size_t>(e.video_->ends()) +
             static_cast<size_t>(e.player_.video_packet_queue_->length());
    };
    ASSERT_TRUE(waitUntil([&] { return routed() == packets + 1; })) << routed() << " of " << packets + 1;
    const auto begin = Clock::now();
    e.player_.stop();
    stopping += Clock::now() - begin;
    EXPECT_EQ(e.player_.state(), NPLAYER_STATE_STOPPED);
  }
  // Waiting out the step, a stop takes half of NParser::kPollUs on average; a quarter of it
  // for every round together leaves room for a busy machine.
  const double stopping_ms = std::chrono::duration<double, std::milli>(stopping).count();
  EXPECT_LT(stopping_ms, kRounds * NParser::kPollUs / 4000.0);
}

TEST(Parser, StopWhileASeekWaitsForAStalledReadReturnsPromptly) {
  HttpServer server(testMedia(""));
  ASSERT_TRUE(server.running());
  // The connection delivers 2.5 of the clip's 3 s and then nothing, without closing; the
  // media layer waits seconds before such a read fails. What was read reaches within the
  // end margin, yet more is to come: playback must not end while the ring is empty.
  Engine e(server.url("cut/40000/audio.mp3"));
  ASSERT_TRUE(e.prepared_);
  e.play();
  // Settled: what came before the cut has been taken and the next read is blocked.
  size_t seen = 0;
  auto stable_since = Clock::now();
  ASSERT_TRUE(waitUntil([&] {
    const size_t now = e.audio_->count();
    if (now != seen || now == 0) {
      seen = now;
      stable_since = Clock::now();
    }
    return Clock::now() - stable_since > 300ms;
  }));
  e.player_.seekTo(1000);
  EXPECT_FALSE(e.listener_->waitFor(NPLAYER_EVENT_SEEK_COMPLETE, 300ms));  // waits for the park
  const auto begin = Clock::now();
  e.player_.stop();
  EXPECT_LT(Clock::now() - begin, kPrompt);
  EXPECT_EQ(e.listener_->count(NPLAYER_EVENT_SEEK_COMPLETE), 0);
  EXPECT_EQ(e.listener_->count(NPLAYER_EVENT_COMPLETED), 0);
}

}  // namespace
