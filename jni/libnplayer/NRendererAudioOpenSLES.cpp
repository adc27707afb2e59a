#include "NRendererAudioOpenSLES.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

extern "C" {
#include <libavutil/time.h>
}

#include "NAudioClock.h"
#include "NPlaybackObserver.h"
#include "NPlayer.h"
#include "NThread.h"

namespace {

// One buffer in the device: the next pass is asked for only when it has played, so passes
// never overlap and only the previous pass's node is ever handed back.
constexpr SLuint32 kDeviceBuffers = 1;
// The platform counts sample rates in milliHertz.
constexpr SLuint32 kMilliHertzPerHertz = 1000;
// The largest rate in Hz whose milliHertz value still fits the platform's field.
constexpr int64_t kMaxRateHz = std::numeric_limits<SLuint32>::max() / kMilliHertzPerHertz;
// Only a stereo stream gets the front pair; everything else is declared as the centre.
constexpr int kStereoChannels = 2;
// Millibels per decade of amplitude (20 dB is ten times the amplitude).
constexpr double kMillibelsPerDecade = 2000.0;
// The stereo position's full swing either side.
constexpr double kPermilleRange = 1000.0;

// A rate the field cannot carry is passed as 0, which the platform refuses, rather than
// wrapped into some other rate.
SLuint32 toMilliHertz(int sample_rate) {
  if (sample_rate <= 0 || sample_rate > kMaxRateHz) return 0;
  return static_cast<SLuint32>(sample_rate) * kMilliHertzPerHertz;
}

}  // namespace

int NRendererAudioOpenSLES::outputRate(int rate) {
  if (rate <= 0) return 0;
  return std::min(std::max(rate, kMinRateHz), kMaxRateHz);
}

int NRendererAudioOpenSLES::outputChannels(int channels) {
  if (channels <= 0) return 0;
  return std::min(channels, kMaxChannels);
}

void NRendererAudioOpenSLES::volumeSettings(float left, float right, SLmillibel* level,
                                            SLpermille* position) {
  const double l = std::clamp(static_cast<double>(left), 0.0, 1.0);
  const double r = std::clamp(static_cast<double>(right), 0.0, 1.0);
  const double loud = std::max(l, r);
  *position = 0;
  if (!(loud > 0)) {
    *level = SL_MILLIBEL_MIN;
    return;
  }
  const double mb = std::round(kMillibelsPerDecade * std::log10(loud));
  *level = static_cast<SLmillibel>(std::max<double>(mb, SL_MILLIBEL_MIN));
  // The quieter side as a share of the louder: a balance towards the louder side.
  if (r < l) *position = static_cast<SLpermille>(-std::lround(kPermilleRange * (1.0 - r / l)));
  if (l < r) *position = static_cast<SLpermille>(std::lround(kPermilleRange * (1.0 - l / r)));
}

NRendererAudioOpenSLES::NRendererAudioOpenSLES(NPlayer* player, int channels, int sample_rate,
                                               int sample_format)
    : player_(player),
      sample_rate_(sample_rate),
      channels_(channels),
      sample_format_(sample_format) {}

// Destroying the player waits for a callback pass still running on the device thread; the
// engine has stopped this output first, so such a pass is not blocked on pcm_queue_.
NRendererAudioOpenSLES::~NRendererAudioOpenSLES() {
  joinPriming();  // the priming pass uses the player's buffer queue
  player_->audio_clock_.setDevicePosition(nullptr);  // the play interface goes with the player
  if (player_object_ != nullptr) {
    (*player_object_)->Destroy(player_object_);
    player_object_ = nullptr;
    play_ = nullptr;
    buffer_queue_ = nullptr;
  }
  if (output_mix_object_ != nullptr) {
    (*output_mix_object_)->Destroy(output_mix_object_);
    output_mix_object_ = nullptr;
  }
  if (engine_object_ != nullptr) {
    (*engine_object_)->Destroy(engine_object_);
    engine_object_ = nullptr;
    engine_ = nullptr;
  }
}

bool NRendererAudioOpenSLES::open() {
  if (open_tried_) return opened_;
  open_tried_ = true;
  opened_ = createEngine() == 0 && createBufferQueueAudioPlayer(channels_, sample_rate_) == 0;
  if (opened_) hearThroughDevice();
  return opened_;
}

void NRendererAudioOpenSLES::start() {
  if (!open()) {
    player_->failPlayback(NPLAYER_EVENT_RUN_FAILED);
    return;
  }
  // The priming pass blocks until the first PCM node is in the device or pcm_queue_ is
  // aborted; usually that is a matter of milliseconds, and start() returns with the sound
  // playing.
  std::unique_lock<std::mutex> hold(priming_lock_);
  priming_ = std::thread([this] {
    NThread::nameCurrent("audio output");
    AudioPlayerCallback(buffer_queue_, player_);
    std::lock_guard<std::mutex> done(priming_lock_);
    primed_ = true;
    priming_done_.notify_all();
  });
  priming_done_.wait_for(hold, std::chrono::milliseconds(kPrimingWaitMs), [this] { return primed_; });
}

// The pass ends once pcm_queue_ is aborted (or the engine has stopped), so the join is
// prompt after stop(). The thread is taken out under the lock and joined outside it, since
// the pass takes the lock as it ends.
void NRendererAudioOpenSLES::joinPriming() {
  std::thread priming;
  {
    std::lock_guard<std::mutex> hold(priming_lock_);
    priming = std::move(priming_);
  }
  if (priming.joinable()) priming.join();
}

// The heard clock reads what the device says has been heard: a phone hears a block tens of
// milliseconds (a Bluetooth headset some 200 ms) after it is handed over, and the device
// counts that in. Set before the first block, so that its count and the clock's start
// together.
void NRendererAudioOpenSLES::hearThroughDevice() {
  SLPlayItf play = play_;
  player_->audio_clock_.setDevicePosition([play](int64_t* heard_ms) {
    SLmillisecond position = 0;
    if ((*play)->GetPosition(play, &position) != SL_RESULT_SUCCESS) return false;
    *heard_ms = position;
    return true;
  });
}

void NRendererAudioOpenSLES::stop() {
  // A stopped player's position starts again at 0; the clock is done with it.
  player_->audio_clock_.setDevicePosition(nullptr);
  if (player_->pcm_queue_ != nullptr) player_->pcm_queue_->abort();
  // start() may still be building the player on its own thread: read only what it has
  // published. A player published after this point is stopped by the destructor.
  SLAndroidSimpleBufferQueueItf queue = __atomic_load_n(&buffer_queue_, __ATOMIC_ACQUIRE);
  SLPlayItf play = __atomic_load_n(&play_, __ATOMIC_ACQUIRE);
  if (queue != nullptr && play != nullptr) (*play)->SetPlayState(play, SL_PLAYSTATE_STOPPED);
  // A start() that has not made its priming thread yet makes one that ends at once (the
  // engine set stopped_ first); the destructor joins that one.
  joinPriming();
}

// Read as stop() reads them: start() publishes the interfaces from its own thread.
void NRendererAudioOpenSLES::hold() {
  SLPlayItf play = __atomic_load_n(&play_, __ATOMIC_ACQUIRE);
  // A refused pause leaves the sound playing out, as an ordinary pause does.
  if (play != nullptr && !player_->stopped_) (*play)->SetPlayState(play, SL_PLAYSTATE_PAUSED);
}

void NRendererAudioOpenSLES::resume() {
  SLPlayItf play = __atomic_load_n(&play_, __ATOMIC_ACQUIRE);
  if (play == nullptr || player_->stopped_) return;
  if ((*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING) != SL_RESULT_SUCCESS)
    player_->failPlayback(NPLAYER_EVENT_RUN_FAILED);  // the sound would never come back
}

int NRendererAudioOpenSLES::createEngine() {
  if (slCreateEngine(&engine_object_, 0, nullptr, 0, nullptr, nullptr) != SL_RESULT_SUCCESS)
    return -1;
  if ((*engine_object_)->Realize(engine_object_, SL_BOOLEAN_FALSE) != SL_RESULT_SUCCESS)
    return -1;
  if ((*engine_object_)->GetInterface(engine_object_, SL_IID_ENGINE, &engine_) !=
      SL_RESULT_SUCCESS)
    return -1;
  const SLInterfaceID ids[] = {SL_IID_VOLUME};
  const SLboolean required[] = {SL_BOOLEAN_FALSE};
  if ((*engine_)->CreateOutputMix(engine_, &output_mix_object_, 1, ids, required) !=
      SL_RESULT_SUCCESS)
    return -1;
  if ((*output_mix_object_)->Realize(output_mix_object_, SL_BOOLEAN_FALSE) != SL_RESULT_SUCCESS)
    return -1;
  return 0;
}

int NRendererAudioOpenSLES::createBufferQueueAudioPlayer(int channels, int sample_rate) {
  SLDataLocator_AndroidSimpleBufferQueue queue_locator = {SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE,
                                                          kDeviceBuffers};
  SLDataFormat_PCM pcm = {};
  pcm.formatType = SL_DATAFORMAT_PCM;
  pcm.numChannels = channels > 0 ? static_cast<SLuint32>(channels) : 0;
  pcm.samplesPerSec = toMilliHertz(sample_rate);
  pcm.bitsPerSample = SL_PCMSAMPLEFORMAT_FIXED_16;
  pcm.containerSize = SL_PCMSAMPLEFORMAT_FIXED_16;
  pcm.channelMask = channels == kStereoChannels ? SL_SPEAKER_FRONT_LEFT | SL_SPEAKER_FRONT_RIGHT
                                                : SL_SPEAKER_FRONT_CENTER;
  pcm.endianness = SL_BYTEORDER_LITTLEENDIAN;
  SLDataSource source = {&queue_locator, &pcm};
  SLDataLocator_OutputMix mix_locator = {SL_DATALOCATOR_OUTPUTMIX, output_mix_object_};
  SLDataSink sink = {&mix_locator, nullptr};

  // The volume interface is asked for but not required: without it the sound plays at full.
  const SLInterfaceID ids[] = {SL_IID_BUFFERQUEUE, SL_IID_VOLUME};
  const SLboolean required[] = {SL_BOOLEAN_TRUE, SL_BOOLEAN_FALSE};
  if ((*engine_)->CreateAudioPlayer(engine_, &player_object_, &source, &sink, 2, ids,
                                    required) != SL_RESULT_SUCCESS)
    return -1;
  if ((*player_object_)->Realize(player_object_, SL_BOOLEAN_FALSE) != SL_RESULT_SUCCESS)
    return -1;
  // The two interfaces are published for a stop() on another thread (see stop()).
  SLPlayItf play = nullptr;
  if ((*player_object_)->GetInterface(player_object_, SL_IID_PLAY, &play) != SL_RESULT_SUCCESS)
    return -1;
  __atomic_store_n(&play_, play, __ATOMIC_RELEASE);
  SLAndroidSimpleBufferQueueItf queue = nullptr;
  if ((*player_object_)->GetInterface(player_object_, SL_IID_BUFFERQUEUE, &queue) !=
      SL_RESULT_SUCCESS)
    return -1;
  __atomic_store_n(&buffer_queue_, queue, __ATOMIC_RELEASE);
  if ((*buffer_queue_)->RegisterCallback(buffer_queue_, &AudioPlayerCallback, player_) !=
      SL_RESULT_SUCCESS)
    return -1;
  if ((*player_object_)->GetInterface(player_object_, SL_IID_VOLUME, &volume_) != SL_RESULT_SUCCESS)
    volume_ = nullptr;
  applyVolume();  // the first sound already plays at the app's volume
  if ((*play_)->SetPlayState(play_, SL_PLAYSTATE_PLAYING) != SL_RESULT_SUCCESS) return -1;
  return 0;
}

// One pass: hand back the node the device has finished with, wait for the next one and give
// its bytes to the device. Runs on the device's callback thread (the first pass on start()'s
// caller); passes never overlap, since each is asked for only when the one buffer has played.
void NRendererAudioOpenSLES::AudioPlayerCallback(SLAndroidSimpleBufferQueueItf queue,
                                                 void* context) {
  NPlayer* player = static_cast<NPlayer*>(context);
  if (player->stopped_ || player->pcm_queue_ == nullptr || player->pcm_pool_ == nullptr) return;
  // The engine builds no other output than this one.
  if (auto* output = static_cast<NRendererAudioOpenSLES*>(player->audio_renderer_)) output->applyVolume();
  player->pcm_pool_->put(player->playing_pcm_node_);  // nothing in the first pass
  player->playing_pcm_node_ = nullptr;
  // Every node back: the sound may be over, which the demultiplexer's end waits for.
  if (player->pcm_pool_->length() == player->pcm_pool_->nodeCount()) player->signalPipeline();

  node* next = player->pcm_queue_->get(true);
  // Sound decoded before a seek's flush never plays.
  while (next != nullptr && next->flags != player->flush_serial_) {
    player->pcm_pool_->put(next);
    next = player->pcm_queue_->get(true);
  }
  if (next == nullptr) return;  // aborted: the chain ends
  player->playing_pcm_node_ = next;
  // Once enqueued, the node may complete and go back to the pool on the device thread at any
  // moment, so what the observer hears of it is read first.
  const double pts = next->pts;
  const int32_t size = next->size;
  const double speed = next->speed > 0 ? next->speed : 1.0;
  // The device is idle (it holds one buffer), so this block begins to play as it is handed
  // over. Anchored first: the block's completion may start the next pass at once.
  const double block_ms = NAudioClock::pcmDurationMs(size, player->pcm_channels_, player->pcm_sample_rate_);
  if (player->audio_clock_.anchor(pts, block_ms, av_gettime_relative(), speed)) {
    player->signalPipeline();  // the sound has begun: the first picture may be shown
    // Without pictures, the first sound is what the listener is first given.
    if (!(player->stream_flags_ & NPLAYER_STREAM_VIDEO)) player->presented();
  }
  if ((*queue)->Enqueue(queue, next->data, static_cast<SLuint32>(size)) != SL_RESULT_SUCCESS) {
    player->failPlayback(NPLAYER_EVENT_RUN_FAILED);
    return;
  }
  if (player->observer_ != nullptr) player->observer_->onAudioEnqueued(pts, size);
}

void NRendererAudioOpenSLES::applyVolume() {
  const int changes = player_->volume_changes_.load(std::memory_order_acquire);
  if (volume_ == nullptr || changes == applied_volume_changes_) return;
  applied_volume_changes_ = changes;
  SLmillibel level = 0;
  SLpermille position = 0;
  volumeSettings(player_->volume_left_, player_->volume_right_, &level, &position);
  // A refused setting leaves the sound as it was; the volume is a preference, not playback.
  (*volume_)->SetVolumeLevel(volume_, level);
  (*volume_)->EnableStereoPosition(volume_, position != 0 ? SL_BOOLEAN_TRUE : SL_BOOLEAN_FALSE);
  (*volume_)->SetStereoPosition(volume_, position);
}
