// NRendererAudioOpenSLES: plays the engine's PCM through OpenSL ES with an Android simple
// buffer queue of one buffer. The chain is driven by the queue's completion callback, primed
// once by start(): each pass gives the previous node back to pcm_pool_, waits for the next
// node in pcm_queue_ and enqueues its bytes without copying. Each hand-over anchors the
// engine's heard-position clock (NAudioClock); sound decoded before a seek's flush is given
// back unplayed.
//
// Threads: start() on the engine's caller thread (without the engine lock; it blocks until
// the first buffer is in the device); AudioPlayerCallback() on the platform's callback
// thread; stop() and the destructor on the engine's stopping thread.
#pragma once

#include <SLES/OpenSLES.h>
#include <SLES/OpenSLES_Android.h>

#include "IRendererAudio.h"

class NPlayer;

class NRendererAudioOpenSLES final : public IRendererAudio {
 public:
  NRendererAudioOpenSLES(NPlayer* player, int channels, int sample_rate, int sample_format);
  ~NRendererAudioOpenSLES() override;

  void start() override;
  void stop() override;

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
};
