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
#include "NTime.h"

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
// The output plays 16-bit samples (SL_PCMSAMPLEFORMAT_FIXED_16).
constexpr int64_t kBytesPerSample = 2;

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

void NRendererAudioOpenSLES::gainSettings(SLmillibel app_level, int gain_mb, SLmillibel max_level,
                                          SLmillibel* level, double* sample_gain) {
  *sample_gain = 1.0;
  *level = app_level;
  if (app_level <= SL_MILLIBEL_MIN || gain_mb == 0) return;
  const int64_t total = static_cast<int64_t>(app_level) + gain_mb;
  if (total <= max_level) {
    *level = static_cast<SLmillibel>(std::max<int64_t>(total, SL_MILLIBEL_MIN));
    return;
  }
  *level = max_level;
  *sample_gain = std::pow(10.0, static_cast<double>(total - max_level) / kMillibelsPerDecade);
}

void NRendererAudioOpenSLES::amplify(int16_t* samples, size_t count, double gain) {
  if (gain == 1.0) return;
  for (size_t i = 0; i < count; ++i) {
    const double v = std::round(samples[i] * gain);
    samples[i] = static_cast<int16_t>(std::clamp<double>(v, std::numeric_limits<int16_t>::min(),
                                                         std::numeric_limits<int16_t>::max()));
  }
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

// A refusal means the sound would never come back: the caller fails playback.
bool NRendererAudioOpenSLES::resume() {
  SLPlayItf play = __atomic_load_n(&play_, __ATOMIC_ACQUIRE);
  if (play == nullptr || player_->stopped_) return true;
  return (*play)->SetPlayState(play, SL_PLAYSTATE_PLAYING) == SL_RESULT_SUCCESS;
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
  if (volume_ != nullptr && (*volume_)->GetMaxVolumeLevel(volume_, &max_level_) != SL_RESULT_SUCCESS) max_level_ = 0;
  applyVolume();  // the first sound already plays at the app's volume
  if ((*play_)->SetPlayState(play_, SL_PLAYSTATE_PLAYING) != SL_RESULT_SUCCESS) return -1;
  return 0;
}

// One pass: hand back the node the device has finished with, wait for the next piece of
// sound and give its bytes to the device. Runs on the device's callback thread (the first
// pass on start()'s caller); passes never overlap, since each is asked for only when the one
// buffer has played.
void NRendererAudioOpenSLES::AudioPlayerCallback(SLAndroidSimpleBufferQueueItf queue,
                                                 void* context) {
  NPlayer* player = static_cast<NPlayer*>(context);
  if (player->stopped_ || player->pcm_queue_ == nullptr || player->pcm_pool_ == nullptr) return;
  // The engine builds no other output than this one.
  if (auto* output = static_cast<NRendererAudioOpenSLES*>(player->audio_renderer_)) output->applyVolume();
  Piece piece;
  if (nextPiece(player, &piece)) handOver(player, queue, piece);
}

int32_t NRendererAudioOpenSLES::bytesBeforeCue(double cue_ms, double pts_ms, double speed, int32_t size,
                                               int channels, int rate) {
  if (cue_ms < 0 || size <= 0 || channels <= 0 || rate <= 0) return size;
  const int64_t frame_bytes = static_cast<int64_t>(channels) * kBytesPerSample;
  const int64_t frames = size / frame_bytes;
  const double device_ms = (cue_ms - pts_ms) / (speed > 0 ? speed : 1.0);
  const double before = std::round(device_ms * rate / kMsPerSecond);
  if (!(before < static_cast<double>(frames))) return size;  // the cue is not inside it
  if (!(before > 0)) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(before) * frame_bytes);
}

bool NRendererAudioOpenSLES::nextPiece(NPlayer* p, Piece* out) {
  for (;;) {
    node* pcm = p->playing_pcm_node_;
    // Handed over whole (and played, since this pass was asked for), or decoded before a
    // seek's flush: back to the pool.
    if (pcm == nullptr || p->playing_pcm_offset_ >= pcm->size || pcm->flags != p->flush_serial_) {
      p->pcm_pool_->put(pcm);  // nothing in the first pass
      p->playing_pcm_node_ = nullptr;
      p->playing_pcm_offset_ = 0;
      // Every node back: the sound may be over, which the demultiplexer's end waits for.
      if (p->pcm_pool_->length() == p->pcm_pool_->nodeCount()) p->signalPipeline();
      pcm = nextCurrentNode(p);
      if (pcm == nullptr) return false;  // aborted: the chain ends
      p->playing_pcm_node_ = pcm;
      // Once per node, as it is taken: whatever pieces it is handed over in.
      if (auto* output = static_cast<NRendererAudioOpenSLES*>(p->audio_renderer_))
        amplify(static_cast<int16_t*>(pcm->data), static_cast<size_t>(pcm->size) / sizeof(int16_t),
                output->sample_gain_);
    }
    const int32_t offset = p->playing_pcm_offset_;
    out->bytes = static_cast<const uint8_t*>(pcm->data) + offset;
    out->speed = pcm->speed > 0 ? pcm->speed : 1.0;
    out->pts_ms = pcm->pts + NAudioClock::pcmDurationMs(offset, p->pcm_channels_, p->pcm_sample_rate_) * out->speed;
    const int cue = cueFor(p, pcm);
    out->size = bytesBeforeCue(cue, out->pts_ms, out->speed, pcm->size - offset, p->pcm_channels_,
                               p->pcm_sample_rate_);
    if (out->size > 0) return true;
    if (!waitAtCue(p, pcm, cue)) return false;
  }
}

node* NRendererAudioOpenSLES::nextCurrentNode(NPlayer* p) {
  node* next = p->pcm_queue_->get(true);
  // Sound decoded before a seek's flush never plays.
  while (next != nullptr && next->flags != p->flush_serial_) {
    p->pcm_pool_->put(next);
    next = p->pcm_queue_->get(true);
  }
  return next;
}

int NRendererAudioOpenSLES::cueFor(const NPlayer* p, const node* pcm) {
  const int cue = p->soundCueMs();
  if (cue == p->sound_passed_cue_ms_ && pcm->flags == p->sound_passed_serial_) return -1;
  return cue;
}

// Everything before the cue is in the device: the pass waits on the callback thread (as it
// waits for decoded sound) while the cue stands, so that the device plays exactly to the cue
// and what it still holds is heard to the cue. A picture stream that never takes the mark
// lets the sound go on after kCuePictureGraceUs of playing time.
bool NRendererAudioOpenSLES::waitAtCue(NPlayer* p, const node* pcm, int cue_ms) {
  p->sound_cue_ms_.store(cue_ms, std::memory_order_release);
  p->signalPipeline();  // the renderer takes the mark once this much is heard
  const int64_t grace_us = static_cast<int64_t>(p->audio_clock_.unheardMs() * kUsPerMs) + kCuePictureGraceUs;
  int64_t untaken_since_us = av_gettime_relative();
  while (cueStands(p, pcm, cue_ms)) {
    const int64_t now_us = av_gettime_relative();
    if (p->pause_mark_.taken() == cue_ms || p->state() != NPLAYER_STATE_STARTED) {
      untaken_since_us = now_us;
    } else if (now_us - untaken_since_us > grace_us) {
      p->sound_passed_cue_ms_ = cue_ms;
      p->sound_passed_serial_ = pcm->flags;
      break;
    }
    p->waitPipeline(kCuePollUs, [p, pcm, cue_ms] { return !cueStands(p, pcm, cue_ms); });
  }
  p->sound_cue_ms_.store(-1, std::memory_order_release);
  return !p->stopped_;
}

// Atomics only: it is the predicate of a wait under the engine's pipeline lock.
bool NRendererAudioOpenSLES::cueStands(const NPlayer* p, const node* pcm, int cue_ms) {
  if (p->stopped_ || pcm->flags != p->flush_serial_) return false;
  // A paused engine keeps its sound where it stands, even at a mark moved away meanwhile.
  return p->soundCueMs() == cue_ms || p->state() == NPLAYER_STATE_PAUSED;
}

void NRendererAudioOpenSLES::handOver(NPlayer* p, SLAndroidSimpleBufferQueueItf queue, const Piece& piece) {
  // The device is idle (it holds one buffer), so this piece begins to play as it is handed
  // over. Anchored and counted first: its completion may start the next pass at once.
  const double block_ms = NAudioClock::pcmDurationMs(piece.size, p->pcm_channels_, p->pcm_sample_rate_);
  if (p->audio_clock_.anchor(piece.pts_ms, block_ms, av_gettime_relative(), piece.speed)) {
    p->signalPipeline();  // the sound has begun: the first picture may be shown
    // Without pictures, the first sound is what the listener is first given.
    if (!(p->stream_flags_ & NPLAYER_STREAM_VIDEO)) p->presented();
  }
  p->playing_pcm_offset_ += piece.size;
  if ((*queue)->Enqueue(queue, piece.bytes, static_cast<SLuint32>(piece.size)) != SL_RESULT_SUCCESS) {
    p->failPlayback(NPLAYER_EVENT_RUN_FAILED);
    return;
  }
  if (p->observer_ != nullptr) p->observer_->onAudioEnqueued(piece.pts_ms, piece.size);
}

void NRendererAudioOpenSLES::applyVolume() {
  const NOutputVolume& volume = player_->volume_;
  const int changes = volume.changes();
  if (changes == applied_volume_changes_) return;
  applied_volume_changes_ = changes;
  const int gain_mb = volume.loudnessGainMb();
  if (volume_ == nullptr) {
    // No level to set: the app's volume stays full, and the loudness gain is all the samples'.
    sample_gain_ = std::pow(10.0, gain_mb / kMillibelsPerDecade);
    return;
  }
  SLmillibel app_level = 0;
  SLpermille position = 0;
  volumeSettings(volume.left(), volume.right(), &app_level, &position);
  SLmillibel level = 0;
  gainSettings(app_level, gain_mb, max_level_, &level, &sample_gain_);
  // A refused setting leaves the sound as it was; the volume is a preference, not playback.
  (*volume_)->SetVolumeLevel(volume_, level);
  (*volume_)->EnableStereoPosition(volume_, position != 0 ? SL_BOOLEAN_TRUE : SL_BOOLEAN_FALSE);
  (*volume_)->SetStereoPosition(volume_, position);
}
