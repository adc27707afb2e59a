// NRendererAudioOpenSLES: plays the engine's PCM through OpenSL ES with an Android simple
// buffer queue of one buffer. The chain is driven by the queue's completion callback, primed
// once by start(): each pass gives the previous node back to pcm_pool_, waits for the next
// node in pcm_queue_ and enqueues its bytes without copying. Each hand-over anchors the
// engine's heard-position clock (NAudioClock), which reads the play interface's position to
// know what has been heard; sound decoded before a seek's flush is given back unplayed.
//
// Threads: open() on the owner's thread (a primed engine's prime(), under the engine lock),
// before start() when at all; start() on the engine's caller thread (without the engine
// lock); hold() on the video renderer's thread and resume() on the caller's, both under the
// engine's output_hold_lock_; it sets the output up (unless open() has) and runs the priming pass on a thread of its own, waiting for it at most
// kPrimingWaitMs: a stream whose first sound is late, or never comes, must not hold the
// caller (the playlist player calls start() under its lock). AudioPlayerCallback() on the
// priming thread for the first pass and on the platform's callback thread after it; stop()
// and the destructor on the engine's stopping thread. priming_lock_ guards priming_ and
// primed_.
// Reads from the engine: stopped_, flush_serial_, pcm_channels_, pcm_sample_rate_, observer_,
// the PCM queue and pool, and the volume the application set (volume_left_, volume_right_,
// volume_changes_), which each pass hands to the player's volume interface when it changed.
#pragma once

#include <SLES/OpenSLES.h>
#include <SLES/OpenSLES_Android.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "IRendererAudio.h"

class NPlayer;

class NRendererAudioOpenSLES final : public IRendererAudio {
 public:
  // Longest wait of start() for the first PCM node to reach the device.
  static constexpr int kPrimingWaitMs = 500;

  // The rates a platform mixer takes (Hz); sound at another rate is resampled to the
  // nearest of them before it reaches the output.
  static constexpr int kMinRateHz = 8000;
  static constexpr int kMaxRateHz = 192000;
  // The output plays mono or stereo; wider layouts are downmixed to stereo.
  static constexpr int kMaxChannels = 2;

  // The rate and channel count the output plays a stream of `rate` Hz and `channels`
  // channels at; 0 when it cannot be played at all. Pure.
  static int outputRate(int rate);
  static int outputChannels(int channels);
  // The volume interface's level (millibels) and stereo position (permille, 0 when the
  // gains are equal) for linear gains left and right in [0, 1], as Android's
  // MediaPlayer.setVolume takes them: the louder side sets the level, the position
  // attenuates the other. Pure.
  static void volumeSettings(float left, float right, SLmillibel* level, SLpermille* position);

  NRendererAudioOpenSLES(NPlayer* player, int channels, int sample_rate, int sample_format);
  ~NRendererAudioOpenSLES() override;

  // The platform's engine, mix and player, playing an empty queue; once (later calls give
  // the first one's answer).
  bool open() override;
  void start() override;
  void stop() override;
  // The player's play state to paused and back: the platform keeps the buffer in the device
  // and plays it on from the sample it stopped at, and its position stands still meanwhile.
  void hold() override;
  void resume() override;

  int createEngine();
  int createBufferQueueAudioPlayer(int channels, int sample_rate);
  static void AudioPlayerCallback(SLAndroidSimpleBufferQueueItf queue, void* context);

  NPlayer* player_;
  int sample_rate_;
  int channels_;
  int sample_format_;
  SLObjectItf engine_object_ = nullptr;
  SLEngineItf engine_ = nullptr;
  SLObjectItf output_mix_object_ = nullptr;
  SLObjectItf player_object_ = nullptr;
  SLPlayItf play_ = nullptr;
  SLAndroidSimpleBufferQueueItf buffer_queue_ = nullptr;
  SLVolumeItf volume_ = nullptr;  // null when the platform offers none: volume stays full

 private:
  void joinPriming();
  void hearThroughDevice();
  // Hands the engine's volume to volume_ if it changed since the last time. Set-up and the
  // callback passes only, which never overlap.
  void applyVolume();

  int applied_volume_changes_ = -1;
  bool open_tried_ = false;  // open() and start() run one after the other, never at once
  bool opened_ = false;

  std::mutex priming_lock_;
  std::condition_variable priming_done_;
  std::thread priming_;
  bool primed_ = false;
};
