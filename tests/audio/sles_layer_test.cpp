// The OpenSL ES-shaped layer on its own: objects and interfaces, format checks, the
// real-time device (pacing, callback thread, capture, timeline), failure switches and
// destruction while playing.
#include <SLES/NSLDevice.h>
#include <SLES/NSLPacing.h>
#include <SLES/OpenSLES.h>
#include <SLES/OpenSLES_Android.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

// Buffer sizes in bytes are built from this: a mono frame takes 2 bytes and a stereo frame 4, so
// 4410 stereo frames are 17640 bytes.
constexpr int kBytesPerSample = 2;
// Long enough for a callback to arrive on a loaded machine, short enough to fail a hang.
constexpr auto kEventTimeout = std::chrono::seconds(10);

// Engine and output mix for a test, and a player made to measure.
struct Player {
  // Only the object is ever destroyed. The two interfaces below belong to it and must not be used
  // once it is gone.
  SLObjectItf object = nullptr;
  SLPlayItf play = nullptr;
  SLAndroidSimpleBufferQueueItf queue = nullptr;
};

// The defaults describe a format the layer accepts, so a test changes only the field it is about.
// A mask has to match the channel count: going to mono means changing both.
struct PcmLayout {
  SLuint32 channels = 2;
  // OpenSL ES gives PCM rates in millihertz, so 44.1 kHz is 44100000 here.
  SLuint32 milli_hz = SL_SAMPLINGRATE_44_1;
  SLuint32 bits = SL_PCMSAMPLEFORMAT_FIXED_16;
  SLuint32 container = SL_PCMSAMPLEFORMAT_FIXED_16;
  SLuint32 mask = SL_SPEAKER_FRONT_LEFT | SL_SPEAKER_FRONT_RIGHT;
  SLuint32 endianness = SL_BYTEORDER_LITTLEENDIAN;
  // The capacity of the queue. With the default of 1, a second buffer is accepted only after the
  // first has completed, which is how the callback chains below refill it.
  SLuint32 buffers = 1;
  SLuint32 locator = SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE;
};

// Brings up a realized engine and output mix for each test and keeps a list of the players made on
// them. Tests get players from makePlayer() or create(), and whatever is still on the list at the
// end is destroyed before the mix and the engine it depends on.
class SlesLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The failure switches are global to the process, so one left on by an earlier test would
    // otherwise break the calls that follow.
    nsl_fail_reset();
    ASSERT_EQ(SL_RESULT_SUCCESS, slCreateEngine(&engine_object_, 0, nullptr, 0, nullptr, nullptr));
    ASSERT_EQ(SL_RESULT_SUCCESS, (*engine_object_)->Realize(engine_object_, SL_BOOLEAN_FALSE));
    ASSERT_EQ(SL_RESULT_SUCCESS,
              (*engine_object_)->GetInterface(engine_object_, SL_IID_ENGINE, &engine_));
    // The mix has no volume interface. Asking for it as optional must still give a mix; a later
    // test asks for it as required and expects a refusal.
    const SLInterfaceID ids[] = {SL_IID_VOLUME};
    const SLboolean req[] = {SL_BOOLEAN_FALSE};
    ASSERT_EQ(SL_RESULT_SUCCESS, (*engine_)->CreateOutputMix(engine_, &mix_, 1, ids, req));
    ASSERT_EQ(SL_RESULT_SUCCESS, (*mix_)->Realize(mix_, SL_BOOLEAN_FALSE));
  }

  void TearDown() override {
    nsl_fail_reset();
    nsl_set_output_latency_ms(0);
    for (SLObjectItf p : players_) (*p)->Destroy(p);
    // The null checks matter because GoogleTest runs TearDown even when an ASSERT in SetUp has
    // failed, with the mix or the engine not yet made.
    if (mix_ != nullptr) (*mix_)->Destroy(mix_);
    if (engine_object_ != nullptr) (*engine_object_)->Destroy(engine_object_);
  }

  // Creates a player without realizing it and returns the layer's own result, so that refusals can
  // be tested. A null `mix` means the fixture's mix. Only a successful player joins players_, so a
  // refused one leaves nothing to destroy.
  SLresult create(const PcmLayout& layout, SLObjectItf* out, SLObjectItf mix = nullptr,
                  bool volume = false) {
    SLDataLocator_AndroidSimpleBufferQueue locator = {layout.locator, layout.buffers};
    SLDataFormat_PCM pcm = {SL_DATAFORMAT_PCM, layout.channels, layout.milli_hz, layout.bits,
                            layout.container,    layout.mask,     layout.endianness};
    SLDataSource source = {&locator, &pcm};
    SLDataLocator_OutputMix mix_locator = {SL_DATALOCATOR_OUTPUTMIX, mix ? mix : mix_};
    SLDataSink sink = {&mix_locator, nullptr};
    // Both ids are always listed; the count passed below, 1 or 2, decides whether the volume
    // interface is asked for at all.
    const SLInterfaceID ids[] = {SL_IID_BUFFERQUEUE, SL_IID_VOLUME};
    const SLboolean req[] = {SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE};
    const SLresult r =
        (*engine_)->CreateAudioPlayer(engine_, out, &source, &sink, volume ? 2 : 1, ids, req);
    if (r == SL_RESULT_SUCCESS) players_.push_back(*out);
    return r;
  }

  // Gives a realized player, still stopped and with no callback registered. EXPECT is used because
  // ASSERT can only return from a void function.
  Player makePlayer(const PcmLayout& layout = PcmLayout(), bool volume = false) {
    Player p;
    EXPECT_EQ(SL_RESULT_SUCCESS, create(layout, &p.object, nullptr, volume));
    EXPECT_EQ(SL_RESULT_SUCCESS, (*p.object)->Realize(p.object, SL_BOOLEAN_FALSE));
    EXPECT_EQ(SL_RESULT_SUCCESS, (*p.object)->GetInterface(p.object, SL_IID_PLAY, &p.play));
    EXPECT_EQ(SL_RESULT_SUCCESS,
              (*p.object)->GetInterface(p.object, SL_IID_ANDROIDSIMPLEBUFFERQUEUE, &p.queue));
    return p;
  }

  void destroy(Player& p) {
    // The object leaves the list first, so TearDown does not destroy it a second time. It must be
    // on the list: erasing end() is undefined. Clearing `p` afterwards drops the interfaces that
    // died with the object.
    players_.erase(std::find(players_.begin(), players_.end(), p.object));
    (*p.object)->Destroy(p.object);
    p = Player();
  }

  SLObjectItf engine_object_ = nullptr;
  SLEngineItf engine_ = nullptr;
  SLObjectItf mix_ = nullptr;
  // Players made through create() that TearDown still has to destroy. A test that destroys one in
  // another way must take it off this list.
  std::vector<SLObjectItf> players_;
};

// Records callbacks: how many, on which threads, whether two ever overlapped; and can
// enqueue the next of a list of buffers from inside the callback.
struct CallbackLog {
  // Guards the plain fields below. A test that reads them while callbacks may still come has to
  // hold it too.
  std::mutex mutex;
  std::condition_variable cond;
  int calls = 0;
  std::vector<std::thread::id> threads;
  // Atomic and counted before the mutex is taken: under the lock two callbacks could never be seen
  // inside together, and an overlap would go unnoticed.
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  // Borrowed, not owned: the vectors must stay alive and unmoved while their buffers are queued.
  // Null means that callbacks are only counted.
  std::vector<std::vector<uint8_t>>* chain = nullptr;  // buffers to enqueue one by one
  size_t next = 0;
  std::vector<SLresult> enqueue_results;

  static void callback(SLAndroidSimpleBufferQueueItf queue, void* context) {
    auto* log = static_cast<CallbackLog*>(context);
    // fetch_add returns the count before the addition, so anything but 0 means another callback
    // has entered and not yet left.
    if (log->inside.fetch_add(1) != 0) log->overlapped = true;
    std::lock_guard<std::mutex> guard(log->mutex);
    if (log->chain != nullptr && log->next < log->chain->size()) {
      // One buffer goes in for each one completed. When the chain runs out the callback only
      // counts, so ten buffers with the first enqueued by the test give ten calls but nine results
      // here.
      std::vector<uint8_t>& b = (*log->chain)[log->next++];
      log->enqueue_results.push_back(
          (*queue)->Enqueue(queue, b.data(), static_cast<SLuint32>(b.size())));
    }
    ++log->calls;
    log->threads.push_back(std::this_thread::get_id());
    log->inside.fetch_sub(1);
    log->cond.notify_all();
  }

  // Waits until `n` calls have come since the log was made, not `n` more from now. Calls that came
  // before the wait count at once; false means the timeout passed first.
  bool waitCalls(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, kEventTimeout, [&] { return calls >= n; });
  }
};

// Fills a buffer with bytes that climb by 7 and wrap at 256: seed 3 gives 3, 10, 17 and so on. As
// 7 shares no factor with 256, a run repeats only after 256 bytes, so lost, shifted or swapped
// data shows up in a comparison.
std::vector<uint8_t> pattern(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> b(bytes);
  for (size_t i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// The timeline is shared by all players, so a test picks out its own stretches by serial number,
// in the order the timeline holds them.
std::vector<NSLPlaySegment> segmentsOf(uint32_t serial) {
  std::vector<NSLPlaySegment> mine;
  for (const NSLPlaySegment& s : nsl_timeline())
    if (s.player == serial) mine.push_back(s);
  return mine;
}

// Reads four bytes from the highest down: 80 BB 00 00 becomes 0x0000BB80, which is 48000. The cast
// to uint8_t keeps a negative char from spreading its sign bits over the result. `at + 3` must lie
// inside the string.
uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

uint16_t le16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// ---- Timing decisions ----

TEST(SlesPacing, DurationAndFramesPlayed) {
  // Durations round up: 1 frame at 44100 Hz is 22.7 us and counts as 23, and 1024 frames at 48000
  // Hz are 21333.3 us and count as 21334. A rate of 0 gives 0 instead of a division by zero.
  struct Case {
    int64_t frames;
    int rate;
    int64_t duration_us;
  } cases[] = {{44100, 44100, 1000000}, {1, 44100, 23}, {1024, 48000, 21334},
               {0, 44100, 0},           {100, 0, 0},   {8000, 8000, 1000000}};
  for (const Case& c : cases)
    EXPECT_EQ(c.duration_us, nsl_duration_us(c.frames, c.rate)) << c.frames << "@" << c.rate;

  // The count is held between 0 and the buffer's length. 4410 frames from 1000 us at 44100 Hz last
  // 100 ms: 50000 us in, 2205 have played; before the start it is 0, and long after the end still
  // 4410.
  struct Played {
    int64_t begin, frames;
    int rate;
    int64_t t, expected;
  } played[] = {{1000, 4410, 44100, 500, 0},      {1000, 4410, 44100, 1000, 0},
                {1000, 4410, 44100, 51000, 2205}, {1000, 4410, 44100, 101000, 4410},
                {1000, 4410, 44100, 999999, 4410}, {0, 10, 0, 5, 0}};
  for (const Played& p : played)
    EXPECT_EQ(p.expected, nsl_frames_played(p.begin, p.frames, p.rate, p.t)) << p.t;
}

TEST(SlesPacing, WhenAnIdleBufferBegins) {
  // A refill within the grace time continues from the previous end, so the delay of a callback
  // leaves no gap in the timeline. The grace runs from `seen`, not from the end itself, and its
  // limit is included; one microsecond later the buffer begins at `now`.
  struct Case {
    bool after_completion;
    int64_t previous_end, seen, now, expected;
  } cases[] = {
      {false, 0, 0, 5000, 5000},                                      // first buffer
      {true, 100000, 100200, 100300, 100000},                         // refill in the callback
      {true, 100000, 100200, 100200 + kNslRefillGraceUs, 100000},     // just in time
      {true, 100000, 100200, 100201 + kNslRefillGraceUs, 100201 + kNslRefillGraceUs},  // underrun
      {false, 100000, 100200, 100300, 100300},                        // after pause or clear
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, nsl_begin_us(c.after_completion, c.previous_end, c.seen, c.now));
}

// ---- Objects and interfaces ----

TEST_F(SlesLayer, ObjectsRealizeOnceAndOfferTheirInterfacesById) {
  // A second engine, because the fixture's own is already realized and could not show the state
  // before that.
  SLObjectItf engine = nullptr;
  ASSERT_EQ(SL_RESULT_SUCCESS, slCreateEngine(&engine, 0, nullptr, 0, nullptr, nullptr));
  SLEngineItf itf = nullptr;
  SLuint32 state = 0;
  EXPECT_EQ(SL_RESULT_SUCCESS, (*engine)->GetState(engine, &state));
  EXPECT_EQ(SL_OBJECT_STATE_UNREALIZED, state);
  EXPECT_EQ(SL_RESULT_PRECONDITIONS_VIOLATED, (*engine)->GetInterface(engine, SL_IID_ENGINE, &itf));
  // An asynchronous Realize is refused and leaves the object unrealized, which is why the
  // synchronous one after it still succeeds.
  EXPECT_EQ(SL_RESULT_FEATURE_UNSUPPORTED, (*engine)->Realize(engine, SL_BOOLEAN_TRUE));
  EXPECT_EQ(SL_RESULT_SUCCESS, (*engine)->Realize(engine, SL_BOOLEAN_FALSE));
  EXPECT_EQ(SL_RESULT_PRECONDITIONS_VIOLATED, (*engine)->Realize(engine, SL_BOOLEAN_FALSE));
  EXPECT_EQ(SL_RESULT_SUCCESS, (*engine)->GetInterface(engine, SL_IID_ENGINE, &itf));
  EXPECT_NE(nullptr, itf);
  SLPlayItf wrong = nullptr;
  EXPECT_EQ(SL_RESULT_FEATURE_UNSUPPORTED, (*engine)->GetInterface(engine, SL_IID_PLAY, &wrong));
  (*engine)->Destroy(engine);

  // A required interface the mix does not have refuses the mix; an optional one does not.
  const SLInterfaceID volume[] = {SL_IID_VOLUME};
  const SLboolean required[] = {SL_BOOLEAN_TRUE};
  SLObjectItf mix = nullptr;
  EXPECT_EQ(SL_RESULT_FEATURE_UNSUPPORTED, (*engine_)->CreateOutputMix(engine_, &mix, 1, volume, required));

  Player p = makePlayer();
  // Both queue ids must lead to the very same interface pointer, so code may ask by either name.
  SLAndroidSimpleBufferQueueItf by_generic_id = nullptr;
  EXPECT_EQ(SL_RESULT_SUCCESS,
            (*p.object)->GetInterface(p.object, SL_IID_BUFFERQUEUE, &by_generic_id));
  EXPECT_EQ(p.queue, by_generic_id);
  EXPECT_NE(static_cast<const void*>(p.queue), static_cast<const void*>(p.play));
  // This player was made without asking for volume. `wrong` is only somewhere for the call to
  // write; its type does not matter because the call must fail.
  EXPECT_EQ(SL_RESULT_FEATURE_UNSUPPORTED, (*p.object)->GetInterface(p.object, SL_IID_VOLUME, &wrong));
  SLuint32 play_state = 0;
  EXPECT_EQ(SL_RESULT_SUCCESS, (*p.play)->GetPlayState(p.play, &play_state));
  EXPECT_EQ(SL_PLAYSTATE_STOPPED, play_state);
  // Players have a serial number other than 0; for an object that is not a player, such as the
  // mix, the answer is 0.
  EXPECT_NE(0u, nsl_player_serial(p.object));
  EXPECT_EQ(0u, nsl_player_serial(mix_));

  // The queue interface exists only when asked for at creation.
  SLDataLocator_AndroidSimpleBufferQueue locator = {SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE, 1};
  SLDataFormat_PCM pcm = {SL_DATAFORMAT_PCM, 1, SL_SAMPLINGRATE_48, 16, 16,
                          SL_SPEAKER_FRONT_CENTER, SL_BYTEORDER_LITTLEENDIAN};
  SLDataSource source = {&locator, &pcm};
  SLDataLocator_OutputMix out = {SL_DATALOCATOR_OUTPUTMIX, mix_};
  SLDataSink sink = {&out, nullptr};
  SLObjectItf bare = nullptr;
  // Made directly rather than through create(), which always asks for the queue. It is therefore
  // not on players_ and has to be destroyed at the end of this test.
  ASSERT_EQ(SL_RESULT_SUCCESS, (*engine_)->CreateAudioPlayer(engine_, &bare, &source, &sink, 0, nullptr, nullptr));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*bare)->Realize(bare, SL_BOOLEAN_FALSE));
  SLAndroidSimpleBufferQueueItf none = nullptr;
  EXPECT_EQ(SL_RESULT_FEATURE_UNSUPPORTED,
            (*bare)->GetInterface(bare, SL_IID_ANDROIDSIMPLEBUFFERQUEUE, &none));
  (*bare)->Destroy(bare);
}

TEST_F(SlesLayer, RefusesFormatsAndSinksAPlatformWouldRefuse) {
  SLObjectItf unrealized_mix = nullptr;
  ASSERT_EQ(SL_RESULT_SUCCESS, (*engine_)->CreateOutputMix(engine_, &unrealized_mix, 0, nullptr, nullptr));
  // Each row changes the accepted default layout. Values that make no sense, such as zero
  // channels, a zero rate or zero buffers, are invalid parameters; well-formed formats that cannot
  // be played are unsupported content. A rate of 44100 is the second kind, as it means 44.1 Hz.
  struct Case {
    const char* what;
    std::function<void(PcmLayout&)> change;
    SLresult expected;
    bool unrealized_sink = false;
  } cases[] = {
      {"stereo front pair", [](PcmLayout&) {}, SL_RESULT_SUCCESS},
      {"mono centre", [](PcmLayout& s) { s.channels = 1; s.mask = SL_SPEAKER_FRONT_CENTER; }, SL_RESULT_SUCCESS},
      {"stereo with centre mask", [](PcmLayout& s) { s.mask = SL_SPEAKER_FRONT_CENTER; }, SL_RESULT_CONTENT_UNSUPPORTED},
      {"mono with pair mask", [](PcmLayout& s) { s.channels = 1; }, SL_RESULT_CONTENT_UNSUPPORTED},
      {"six channels, centre mask", [](PcmLayout& s) { s.channels = 6; s.mask = SL_SPEAKER_FRONT_CENTER; }, SL_RESULT_CONTENT_UNSUPPORTED},
      {"no channels", [](PcmLayout& s) { s.channels = 0; s.mask = 0; }, SL_RESULT_PARAMETER_INVALID},
      {"8-bit", [](PcmLayout& s) { s.bits = s.container = SL_PCMSAMPLEFORMAT_FIXED_8; }, SL_RESULT_CONTENT_UNSUPPORTED},
      {"32-bit container", [](PcmLayout& s) { s.container = 32; }, SL_RESULT_CONTENT_UNSUPPORTED},
      {"zero rate", [](PcmLayout& s) { s.milli_hz = 0; }, SL_RESULT_PARAMETER_INVALID},
      {"rate in Hz, not mHz", [](PcmLayout& s) { s.milli_hz = 44100; }, SL_RESULT_CONTENT_UNSUPPORTED},
      {"big-endian", [](PcmLayout& s) { s.endianness = SL_BYTEORDER_BIGENDIAN; }, SL_RESULT_CONTENT_UNSUPPORTED},
      {"no buffers", [](PcmLayout& s) { s.buffers = 0; }, SL_RESULT_PARAMETER_INVALID},
      {"unknown locator", [](PcmLayout& s) { s.locator = SL_DATALOCATOR_OUTPUTMIX; }, SL_RESULT_PARAMETER_INVALID},
      {"unrealized mix", [](PcmLayout&) {}, SL_RESULT_PRECONDITIONS_VIOLATED, true},
  };
  for (const Case& c : cases) {
    // A fresh layout for each row, so that no change carries over into the next one.
    PcmLayout layout;
    c.change(layout);
    SLObjectItf player = nullptr;
    EXPECT_EQ(c.expected, create(layout, &player, c.unrealized_sink ? unrealized_mix : nullptr)) << c.what;
  }
  (*unrealized_mix)->Destroy(unrealized_mix);
}

TEST_F(SlesLayer, QueueHoldsAtMostNumBuffersAndOnlyPlaysWhilePlaying) {
  PcmLayout layout;
  layout.buffers = 2;
  Player p = makePlayer(layout);
  const uint32_t serial = nsl_player_serial(p.object);
  std::vector<uint8_t> a = pattern(4410 * 4, 1), b = pattern(4410 * 4, 2);  // 0.1 s each
  // Refused buffers must not take up a slot: after these two failures the queue still has room for
  // both real ones.
  EXPECT_EQ(SL_RESULT_PARAMETER_INVALID, (*p.queue)->Enqueue(p.queue, nullptr, 4));
  EXPECT_EQ(SL_RESULT_PARAMETER_INVALID, (*p.queue)->Enqueue(p.queue, a.data(), 0));
  EXPECT_EQ(SL_RESULT_SUCCESS, (*p.queue)->Enqueue(p.queue, a.data(), static_cast<SLuint32>(a.size())));
  EXPECT_EQ(SL_RESULT_SUCCESS, (*p.queue)->Enqueue(p.queue, b.data(), static_cast<SLuint32>(b.size())));
  // The capacity is 2, so the third buffer is turned away and the count read below stays at 2.
  EXPECT_EQ(SL_RESULT_BUFFER_INSUFFICIENT, (*p.queue)->Enqueue(p.queue, a.data(), static_cast<SLuint32>(a.size())));
  SLAndroidSimpleBufferQueueState state{};
  EXPECT_EQ(SL_RESULT_SUCCESS, (*p.queue)->GetState(p.queue, &state));
  EXPECT_EQ(2u, state.count);

  // Stopped and paused devices play nothing: no stretch begins.
  EXPECT_EQ(SL_RESULT_SUCCESS, (*p.play)->SetPlayState(p.play, SL_PLAYSTATE_PAUSED));
  EXPECT_TRUE(segmentsOf(serial).empty());
  // An unknown state is refused and the player stays paused. The callback is then refused too,
  // since it can be registered only while the player is stopped; this is why the other tests
  // register before they start playing.
  EXPECT_EQ(SL_RESULT_PARAMETER_INVALID, (*p.play)->SetPlayState(p.play, 7));
  EXPECT_EQ(SL_RESULT_PRECONDITIONS_VIOLATED,
            (*p.queue)->RegisterCallback(p.queue, &CallbackLog::callback, nullptr));

  // Clear resets the index as well as the count.
  EXPECT_EQ(SL_RESULT_SUCCESS, (*p.queue)->Clear(p.queue));
  EXPECT_EQ(SL_RESULT_SUCCESS, (*p.queue)->GetState(p.queue, &state));
  EXPECT_EQ(0u, state.count);
  EXPECT_EQ(0u, state.index);
}

// ---- The real-time device ----

TEST_F(SlesLayer, PlaysInRealTimeWithCallbacksOnOneOtherThreadNeverOverlapping) {
  constexpr int kBuffers = 10;
  constexpr int kFramesPerBuffer = 2205;  // 50 ms at 44.1 kHz: 0.5 s in all
  Player p = makePlayer();
  const uint32_t serial = nsl_player_serial(p.object);
  std::vector<std::vector<uint8_t>> chain;
  for (int i = 0; i < kBuffers; ++i)
    chain.push_back(pattern(kFramesPerBuffer * 2 * kBytesPerSample, static_cast<uint8_t>(i)));
  CallbackLog log;
  log.chain = &chain;
  // The test enqueues chain[0] itself to set things going, so the callback carries on from the
  // second buffer.
  log.next = 1;
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.queue)->RegisterCallback(p.queue, &CallbackLog::callback, &log));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.play)->SetPlayState(p.play, SL_PLAYSTATE_PLAYING));

  const auto started = std::chrono::steady_clock::now();
  // Taken before the first Enqueue, so it is a lower bound for when the first stretch can begin.
  const int64_t started_us = nsl_now_us();
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.queue)->Enqueue(p.queue, chain[0].data(), static_cast<SLuint32>(chain[0].size())));
  ASSERT_TRUE(log.waitCalls(kBuffers));
  const auto took = std::chrono::steady_clock::now() - started;
  // The ten buffers last 500 ms. The lower bound catches a device that completes buffers without
  // waiting for them to play; the upper one leaves room for a loaded machine.
  EXPECT_GE(took, milliseconds(450));
  EXPECT_LT(took, milliseconds(2000));

  std::lock_guard<std::mutex> guard(log.mutex);
  EXPECT_FALSE(log.overlapped);
  EXPECT_EQ(kBuffers - 1, static_cast<int>(log.enqueue_results.size()));
  for (SLresult r : log.enqueue_results) EXPECT_EQ(SL_RESULT_SUCCESS, r);
  for (std::thread::id id : log.threads) {
    EXPECT_NE(std::this_thread::get_id(), id);
    EXPECT_EQ(log.threads.front(), id);
  }

  const std::vector<NSLPlaySegment> segments = segmentsOf(serial);
  ASSERT_EQ(static_cast<size_t>(kBuffers), segments.size());
  for (size_t i = 0; i < segments.size(); ++i) {
    EXPECT_EQ(kFramesPerBuffer, segments[i].frames);
    EXPECT_EQ(44100, segments[i].rate);
    if (i > 0) {
      // Starts are at least one buffer length apart, so stretches never overlap. Equality is not
      // demanded, because a late refill may leave a gap.
      EXPECT_GE(segments[i].begin_us - segments[i - 1].begin_us,
                nsl_duration_us(kFramesPerBuffer, 44100));
    }
  }
  EXPECT_GE(segments.front().begin_us, started_us);
  const int64_t last_end = segments.back().begin_us + nsl_duration_us(kFramesPerBuffer, 44100);
  EXPECT_EQ(0, nsl_frames_played_at(segments.front().begin_us, serial));
  // Half a buffer is 1102 frames, or 24988.7 us, rounded up to 24989. That converts back to 1102
  // frames; rounded down to 24988 it would give 1101.
  EXPECT_EQ(kFramesPerBuffer / 2,
            nsl_frames_played_at(segments.front().begin_us + nsl_duration_us(kFramesPerBuffer / 2, 44100), serial));
  EXPECT_EQ(kBuffers * kFramesPerBuffer, nsl_frames_played_at(last_end, serial));
  SLAndroidSimpleBufferQueueState state{};
  (*p.queue)->GetState(p.queue, &state);
  // The index counts completed buffers, all ten of them by now.
  EXPECT_EQ(static_cast<SLuint32>(kBuffers), state.index);
}

TEST_F(SlesLayer, CaptureIsByteExactAcrossAPauseInsideABuffer) {
  PcmLayout layout;
  layout.channels = 1;
  layout.mask = SL_SPEAKER_FRONT_CENTER;
  layout.milli_hz = SL_SAMPLINGRATE_48;
  // Room for both buffers before playing starts, so no refill depends on the callback and the
  // captured data can be foretold exactly.
  layout.buffers = 2;
  Player p = makePlayer(layout);
  const uint32_t serial = nsl_player_serial(p.object);
  const std::string path = ::testing::TempDir() + "sles_capture_" + std::to_string(getpid()) + ".wav";
  ASSERT_TRUE(nsl_capture_start(path.c_str()));
  // Only one capture can run at a time; the second start is refused and must not disturb the
  // first.
  EXPECT_FALSE(nsl_capture_start(path.c_str()));

  // Long enough that the pause after about 20 ms falls inside this buffer.
  std::vector<uint8_t> first = pattern(24000 * kBytesPerSample, 3);  // 500 ms
  // 480 frames are 960 bytes, and the extra one makes 961. The timeline counts whole frames, so it
  // shows 480, while the capture has to keep the odd byte.
  std::vector<uint8_t> second = pattern(480 * kBytesPerSample + 1, 9);  // 10 ms and an odd byte
  CallbackLog log;
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.queue)->RegisterCallback(p.queue, &CallbackLog::callback, &log));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.queue)->Enqueue(p.queue, first.data(), static_cast<SLuint32>(first.size())));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.queue)->Enqueue(p.queue, second.data(), static_cast<SLuint32>(second.size())));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.play)->SetPlayState(p.play, SL_PLAYSTATE_PLAYING));
  std::this_thread::sleep_for(milliseconds(20));  // let part of the first buffer play
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.play)->SetPlayState(p.play, SL_PLAYSTATE_PAUSED));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.play)->SetPlayState(p.play, SL_PLAYSTATE_PLAYING));
  ASSERT_TRUE(log.waitCalls(2));
  const int64_t data_bytes = nsl_capture_stop();
  EXPECT_EQ(-1, nsl_capture_stop());

  // The pause split the first buffer into two stretches that add up to it.
  const std::vector<NSLPlaySegment> segments = segmentsOf(serial);
  // Two stretches for the split first buffer and one for the second.
  ASSERT_EQ(3u, segments.size());
  EXPECT_GT(segments[0].frames, 0);
  EXPECT_LT(segments[0].frames, 24000);
  EXPECT_EQ(24000, segments[0].frames + segments[1].frames);
  EXPECT_EQ(480, segments[2].frames);

  std::ifstream in(path, std::ios::binary);
  const std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  std::string expected(first.begin(), first.end());
  expected.append(second.begin(), second.end());
  // 48000 and 961 bytes make 48961. With the 44-byte header and one byte of padding the file is
  // 49006 bytes, and its RIFF size field, which leaves out the first 8, holds 48998. The data
  // chunk's own size does not count the padding.
  ASSERT_EQ(static_cast<int64_t>(expected.size()), data_bytes);
  ASSERT_EQ(44 + expected.size() + 1, wav.size());  // RIFF pads the odd data chunk
  EXPECT_EQ("RIFF", wav.substr(0, 4));
  EXPECT_EQ(wav.size() - 8, le32(wav, 4));
  EXPECT_EQ("WAVEfmt ", wav.substr(8, 8));
  EXPECT_EQ(1, le16(wav, 20));         // PCM
  EXPECT_EQ(1, le16(wav, 22));         // channels
  EXPECT_EQ(48000u, le32(wav, 24));    // rate
  EXPECT_EQ(96000u, le32(wav, 28));    // bytes per second
  EXPECT_EQ(16, le16(wav, 34));        // bits
  EXPECT_EQ("data", wav.substr(36, 4));
  EXPECT_EQ(expected.size(), le32(wav, 40));
  EXPECT_TRUE(wav.compare(44, expected.size(), expected) == 0);
}

// ---- Output latency ----

// Waits (polling, as a player's clock does) until the play interface says `ms` were heard.
SLmillisecond waitPosition(SLPlayItf play, SLmillisecond ms) {
  // Returns the last position read. That is less than `ms` if the timeout passed or GetPosition
  // failed, so callers compare the result themselves.
  SLmillisecond position = 0;
  const auto deadline = std::chrono::steady_clock::now() + kEventTimeout;
  while ((*play)->GetPosition(play, &position) == SL_RESULT_SUCCESS && position < ms &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(2));
  return position;
}

// A buffer completes when it has played, and is heard the latency later: the position, the
// timeline and the heard capture say when it is heard; a stop starts the position again.
TEST_F(SlesLayer, OutputLatencyDelaysWhatIsHeardButNotWhatPlays) {
  constexpr int kLatencyMs = 200;
  nsl_set_output_latency_ms(kLatencyMs);
  PcmLayout layout;
  layout.channels = 1;
  layout.mask = SL_SPEAKER_FRONT_CENTER;
  layout.milli_hz = SL_SAMPLINGRATE_48;
  Player p = makePlayer(layout);
  const uint32_t serial = nsl_player_serial(p.object);
  // nsl_first_heard_us() is compared with this player's first stretch below, so stretches of
  // earlier tests have to go first.
  nsl_timeline_clear();
  const std::string path = ::testing::TempDir() + "sles_heard_" + std::to_string(getpid()) + ".wav";
  ASSERT_TRUE(nsl_heard_start(path.c_str()));

  const std::vector<uint8_t> first = pattern(4800 * kBytesPerSample, 3);   // 100 ms
  const std::vector<uint8_t> second = pattern(2400 * kBytesPerSample, 5);  // 50 ms
  CallbackLog log;
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.queue)->RegisterCallback(p.queue, &CallbackLog::callback, &log));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.play)->SetPlayState(p.play, SL_PLAYSTATE_PLAYING));
  const int64_t started_us = nsl_now_us();
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.queue)->Enqueue(p.queue, first.data(), static_cast<SLuint32>(first.size())));
  ASSERT_TRUE(log.waitCalls(1));
  // A starting value that cannot pass for the expected 0 if the call leaves it untouched.
  SLmillisecond position = 99;
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.play)->GetPosition(p.play, &position));
  // The callback comes after about 100 ms, while the first sample is heard only after 200 ms, so
  // the position must still be 0.
  EXPECT_EQ(0u, position) << "played, but not heard yet";
  EXPECT_GE(waitPosition(p.play, 100), 100u);
  // The end of 100 ms of sound is heard 300 ms after the start; 5 ms are allowed for rounding and
  // timing, which makes the bound 295000 us.
  EXPECT_GE(nsl_now_us() - started_us, (100 + kLatencyMs - 5) * 1000);

  std::this_thread::sleep_for(milliseconds(50));  // the device runs dry: silence is heard
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.queue)->Enqueue(p.queue, second.data(), static_cast<SLuint32>(second.size())));
  ASSERT_TRUE(log.waitCalls(2));
  // The position counts sound only: 100 ms and 50 ms make 150, and the silence in between adds
  // nothing.
  EXPECT_GE(waitPosition(p.play, 150), 150u);
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.play)->SetPlayState(p.play, SL_PLAYSTATE_STOPPED));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.play)->GetPosition(p.play, &position));
  EXPECT_EQ(0u, position);
  const int64_t data_bytes = nsl_heard_stop();

  const std::vector<NSLPlaySegment> segments = segmentsOf(serial);
  ASSERT_EQ(2u, segments.size());
  // The timeline gives the time a stretch is heard, so its beginning already includes the latency.
  EXPECT_GE(segments[0].begin_us, started_us + kLatencyMs * 1000);
  EXPECT_EQ(segments[0].begin_us, nsl_first_heard_us());

  // Heard: the first buffer from sample 0, silence while the device stood dry, the second.
  std::ifstream in(path, std::ios::binary);
  const std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  ASSERT_EQ(static_cast<int64_t>(wav.size()) - 44, data_bytes);
  EXPECT_EQ(48000u, le32(wav, 24));
  EXPECT_EQ(1, le16(wav, 22));
  ASSERT_GT(wav.size(), 44 + first.size());
  EXPECT_TRUE(wav.compare(44, first.size(), std::string(first.begin(), first.end())) == 0);
  // Skips whole zero samples after the first buffer to find where the second begins. The second
  // pattern starts with the bytes 5 and 12, so its first sample is not zero and cannot be taken
  // for silence.
  size_t at = 44 + first.size();
  while (at + 1 < wav.size() && wav[at] == 0 && wav[at + 1] == 0) at += kBytesPerSample;
  const int64_t silent_frames = static_cast<int64_t>(at - 44 - first.size()) / kBytesPerSample;
  // 48 frames make a millisecond. If the stretches begin 350 ms apart, that is 16800 frames, less
  // the 4800 of the first buffer: 12000 frames, or 250 ms of silence.
  const int64_t expected_silence =
      (segments[1].begin_us - segments[0].begin_us) * 48 / 1000 - 4800;
  EXPECT_GE(silent_frames, 45 * 48);
  // Times are in whole microseconds and the silence in whole frames, so two frames of rounding are
  // accepted.
  EXPECT_LE(std::llabs(silent_frames - expected_silence), 2) << silent_frames;
  ASSERT_GE(wav.size(), at + second.size());
  EXPECT_TRUE(wav.compare(at, second.size(), std::string(second.begin(), second.end())) == 0);
}

// ---- Volume ----

TEST_F(SlesLayer, TheVolumeInterfaceScalesWhatPlaysChannelByChannel) {
  Player plain = makePlayer();
  SLVolumeItf none = nullptr;
  EXPECT_NE(SL_RESULT_SUCCESS, (*plain.object)->GetInterface(plain.object, SL_IID_VOLUME, &none));

  Player p = makePlayer(PcmLayout(), true);
  SLVolumeItf volume = nullptr;
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.object)->GetInterface(p.object, SL_IID_VOLUME, &volume));
  // Starts at a value other than the expected 0, so that the check proves the call wrote it.
  SLmillibel max = -1;
  ASSERT_EQ(SL_RESULT_SUCCESS, (*volume)->GetMaxVolumeLevel(volume, &max));
  EXPECT_EQ(0, max);
  // The level may not go above the maximum of 0, nor the position beyond 1000 permille either way.
  EXPECT_EQ(SL_RESULT_PARAMETER_INVALID, (*volume)->SetVolumeLevel(volume, 1));
  EXPECT_EQ(SL_RESULT_PARAMETER_INVALID, (*volume)->SetStereoPosition(volume, 1001));

  // level (mB), mute, stereo position enabled, position, and the gains left and right:
  // 20 dB is a tenth, -602 mB about a half; the position fades the side away from it.
  struct Row {
    SLmillibel level;
    bool mute;
    bool stereo;
    SLpermille position;
    double left;
    double right;
  };
  // Gain is 10^(mB / 2000): -602 gives 0.5 and -2000 gives 0.1. The position then scales the far
  // side: at -500 the right keeps half of its 0.5, which is 0.25, and at 1000 the left is silent.
  const Row rows[] = {
      {0, false, false, 0, 1.0, 1.0},
      {-602, false, false, 0, 0.5, 0.5},
      {-602, false, true, -500, 0.5, 0.25},
      {-2000, false, true, 1000, 0.0, 0.1},
      {0, false, false, 700, 1.0, 1.0},  // a position not enabled does nothing
      {0, true, false, 0, 0.0, 0.0},
      {SL_MILLIBEL_MIN, false, false, 0, 0.0, 0.0},
  };
  constexpr int kFrames = 441;  // 10 ms
  // The channels differ in size and sign, so swapped or mixed channels cannot pass.
  constexpr int16_t kLeft = 16000;
  constexpr int16_t kRight = -12000;
  std::vector<int16_t> samples;
  for (int i = 0; i < kFrames; ++i) samples.insert(samples.end(), {kLeft, kRight});
  const std::string path = ::testing::TempDir() + "sles_volume_" + std::to_string(getpid()) + ".wav";
  ASSERT_TRUE(nsl_capture_start(path.c_str()));
  CallbackLog log;
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.queue)->RegisterCallback(p.queue, &CallbackLog::callback, &log));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.play)->SetPlayState(p.play, SL_PLAYSTATE_PLAYING));
  int played = 0;
  // Each row's buffer is enqueued after its settings are made, and the loop waits for it to finish
  // before changing them, so a single setting covers the whole buffer.
  for (const Row& row : rows) {
    ASSERT_EQ(SL_RESULT_SUCCESS, (*volume)->SetVolumeLevel(volume, row.level));
    ASSERT_EQ(SL_RESULT_SUCCESS, (*volume)->SetMute(volume, row.mute ? SL_BOOLEAN_TRUE : SL_BOOLEAN_FALSE));
    ASSERT_EQ(SL_RESULT_SUCCESS,
              (*volume)->EnableStereoPosition(volume, row.stereo ? SL_BOOLEAN_TRUE : SL_BOOLEAN_FALSE));
    ASSERT_EQ(SL_RESULT_SUCCESS, (*volume)->SetStereoPosition(volume, row.position));
    SLmillibel level = 1;
    ASSERT_EQ(SL_RESULT_SUCCESS, (*volume)->GetVolumeLevel(volume, &level));
    EXPECT_EQ(row.level, level);
    ASSERT_EQ(SL_RESULT_SUCCESS, (*p.queue)->Enqueue(p.queue, samples.data(), samples.size() * 2));
    ASSERT_TRUE(log.waitCalls(++played));
  }
  // 7 rows of 882 samples of 2 bytes are 12348 bytes. The exact size also shows that the pauses
  // between buffers add nothing to the capture, which the row offsets below rely on.
  ASSERT_EQ(static_cast<int64_t>(sizeof(rows) / sizeof(rows[0]) * samples.size() * 2), nsl_capture_stop());
  std::ifstream in(path, std::ios::binary);
  const std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  // le16 is unsigned; the cast turns it back into a signed sample, which the right channel's
  // negative values need.
  auto sampleAt = [&](size_t i) { return static_cast<int16_t>(le16(wav, 44 + 2 * i)); };
  for (size_t r = 0; r < sizeof(rows) / sizeof(rows[0]); ++r) {
    const size_t first = r * samples.size();
    SCOPED_TRACE(r);
    for (size_t i = first; i < first + samples.size(); i += 2) {
      // Within the rounding of the millibel step (0.01 dB is 0.12 % of the amplitude).
      ASSERT_NEAR(kLeft * rows[r].left, sampleAt(i), 20);
      ASSERT_NEAR(kRight * rows[r].right, sampleAt(i + 1), 20);
    }
  }
}

// ---- Failure switches ----

TEST_F(SlesLayer, EveryNamedCallCanBeMadeToFail) {
  // This player is never started, so buffers enqueued by the calls below do not play.
  Player p = makePlayer();
  std::vector<uint8_t> b = pattern(64, 1);
  SLObjectItf made = nullptr;
  // Every call is run seven times for its switch, three of them successfully, so each must leave
  // things as it found them. Players from CreateAudioPlayer are the exception: they gather on
  // players_ until TearDown.
  const std::vector<std::pair<const char*, std::function<SLresult()>>> calls = {
      {"slCreateEngine", [&] {
         SLObjectItf e = nullptr;
         SLresult r = slCreateEngine(&e, 0, nullptr, 0, nullptr, nullptr);
         if (r == SL_RESULT_SUCCESS) (*e)->Destroy(e);
         return r;
       }},
      {"Realize", [&] {
         // A new engine each time, because an object can be realized only once.
         SLObjectItf e = nullptr;
         slCreateEngine(&e, 0, nullptr, 0, nullptr, nullptr);
         SLresult r = (*e)->Realize(e, SL_BOOLEAN_FALSE);
         (*e)->Destroy(e);
         return r;
       }},
      {"GetInterface", [&] {
         SLPlayItf play = nullptr;
         return (*p.object)->GetInterface(p.object, SL_IID_PLAY, &play);
       }},
      {"CreateOutputMix", [&] {
         SLObjectItf m = nullptr;
         SLresult r = (*engine_)->CreateOutputMix(engine_, &m, 0, nullptr, nullptr);
         if (r == SL_RESULT_SUCCESS) (*m)->Destroy(m);
         return r;
       }},
      {"CreateAudioPlayer", [&] { return create(PcmLayout(), &made); }},
      {"RegisterCallback", [&] { return (*p.queue)->RegisterCallback(p.queue, nullptr, nullptr); }},
      {"SetPlayState", [&] { return (*p.play)->SetPlayState(p.play, SL_PLAYSTATE_STOPPED); }},
      {"GetPosition", [&] {
         SLmillisecond position = 0;
         return (*p.play)->GetPosition(p.play, &position);
       }},
      {"Enqueue", [&] {
         SLresult r = (*p.queue)->Enqueue(p.queue, b.data(), static_cast<SLuint32>(b.size()));
         (*p.queue)->Clear(p.queue);
         return r;
       }},
  };
  for (const auto& [name, call] : calls) {
    // One failure with the default error and then normal service again. The form with a count,
    // used below, lets that many calls through first and fails the next with the given result.
    nsl_fail_next(name);
    EXPECT_EQ(SL_RESULT_INTERNAL_ERROR, call()) << name;
    EXPECT_EQ(SL_RESULT_SUCCESS, call()) << name << " fails only once";
    nsl_fail_next(name, 1, SL_RESULT_MEMORY_FAILURE);
    EXPECT_EQ(SL_RESULT_SUCCESS, call()) << name << " skipped";
    EXPECT_EQ(SL_RESULT_MEMORY_FAILURE, call()) << name;
    nsl_fail_always(name);
    EXPECT_EQ(SL_RESULT_INTERNAL_ERROR, call()) << name;
    EXPECT_EQ(SL_RESULT_INTERNAL_ERROR, call()) << name << " stays failing";
    nsl_fail_reset();
    EXPECT_EQ(SL_RESULT_SUCCESS, call()) << name << " after reset";
  }
}

// ---- Destruction ----

TEST_F(SlesLayer, DestroyWhilePlayingStopsAtOnceWithoutACallback) {
  Player p = makePlayer();
  std::vector<uint8_t> ten_seconds = pattern(441000 * 4, 5);
  CallbackLog log;
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.queue)->RegisterCallback(p.queue, &CallbackLog::callback, &log));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.play)->SetPlayState(p.play, SL_PLAYSTATE_PLAYING));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.queue)->Enqueue(p.queue, ten_seconds.data(), static_cast<SLuint32>(ten_seconds.size())));
  // Read before destroy(), which clears p.object. The timeline keeps the stretch under this serial
  // after the player is gone.
  const uint32_t serial = nsl_player_serial(p.object);
  const auto started = std::chrono::steady_clock::now();
  destroy(p);
  // Far below the buffer's ten seconds: destruction must not wait for the sound to play out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(2000));
  ten_seconds.clear();
  ten_seconds.shrink_to_fit();  // the device must not read it any more
  std::lock_guard<std::mutex> guard(log.mutex);
  EXPECT_EQ(0, log.calls);
  ASSERT_EQ(1u, segmentsOf(serial).size());
  EXPECT_LT(segmentsOf(serial)[0].frames, 441000);  // cut short
}

// A callback that stays inside until the test lets it go, so that destruction can be tried while
// it is running. It lives on the test's stack and must outlast the callback.
struct BlockingCallback {
  std::mutex mutex;
  std::condition_variable cond;
  bool entered = false;
  bool released = false;
  // Atomic, since it is written and read without the mutex.
  std::atomic<bool> returned{false};
  SLObjectItf self_destroy = nullptr;  // destroyed from inside the callback when set

  static void callback(SLAndroidSimpleBufferQueueItf, void* context) {
    auto* b = static_cast<BlockingCallback*>(context);
    // Comes before `entered` is set, so once waitEntered() succeeds, Destroy has already returned
    // inside the callback.
    if (b->self_destroy != nullptr) (*b->self_destroy)->Destroy(b->self_destroy);
    {
      std::unique_lock<std::mutex> lock(b->mutex);
      b->entered = true;
      b->cond.notify_all();
      // Waiting gives up the mutex, without which release() could never get in. If `released` is
      // already true it passes straight through.
      b->cond.wait(lock, [&] { return b->released; });
    }
    b->returned = true;  // the last touch of the context
  }

  bool waitEntered() {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, kEventTimeout, [&] { return entered; });
  }

  void release() {
    std::lock_guard<std::mutex> guard(mutex);
    released = true;
    cond.notify_all();
  }
};

TEST_F(SlesLayer, DestroyWaitsForTheCallbackInProgress) {
  Player p = makePlayer();
  std::vector<uint8_t> b = pattern(441 * 4, 1);  // 10 ms
  BlockingCallback blocker;
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.queue)->RegisterCallback(p.queue, &BlockingCallback::callback, &blocker));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.play)->SetPlayState(p.play, SL_PLAYSTATE_PLAYING));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.queue)->Enqueue(p.queue, b.data(), static_cast<SLuint32>(b.size())));
  ASSERT_TRUE(blocker.waitEntered());

  // The rule: whatever the callback waits on is released before (or while) Destroy runs.
  bool returned_when_destroyed = false;
  // Destroy runs on a thread of its own because it blocks until the callback returns, and this
  // thread has to release that callback. The plain bool may be read after join().
  std::thread destroyer([&] {
    destroy(p);
    // Sampled right after Destroy returns: true only if the callback had finished by then.
    returned_when_destroyed = blocker.returned;
  });
  std::this_thread::sleep_for(milliseconds(50));  // a Destroy that does not wait returns now
  blocker.release();
  destroyer.join();
  EXPECT_TRUE(returned_when_destroyed);
}

TEST_F(SlesLayer, DestroyFromItsOwnCallbackDoesNotDeadlock) {
  Player p = makePlayer();
  // Without this TearDown would destroy the player again.
  players_.clear();  // the callback destroys it
  std::vector<uint8_t> b = pattern(441 * 4, 1);
  BlockingCallback blocker;
  blocker.self_destroy = p.object;
  // Set before the callback is registered, so no lock is needed and the callback never blocks.
  blocker.released = true;
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.queue)->RegisterCallback(p.queue, &BlockingCallback::callback, &blocker));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.play)->SetPlayState(p.play, SL_PLAYSTATE_PLAYING));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*p.queue)->Enqueue(p.queue, b.data(), static_cast<SLuint32>(b.size())));
  // A deadlocked Destroy shows here as a timeout. The loop after it keeps `blocker` and the buffer
  // alive until the callback's last touch.
  ASSERT_TRUE(blocker.waitEntered());
  while (!blocker.returned) std::this_thread::yield();
}

}  // namespace
