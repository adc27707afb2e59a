// NRendererAudioOpenSLES: plays the engine's PCM through OpenSL ES with an Android simple
// buffer queue of one buffer. The chain is driven by the queue's completion callback, primed
// once by start(): each pass gives the previous node back to pcm_pool_, waits for the next
// node in pcm_queue_ and enqueues its bytes without copying. Each hand-over anchors the
// engine's heard-position clock (NAudioClock), which reads the play interface's position to
// know what has been heard; sound decoded before a seek's flush is given back unplayed.
//
// A pause mark (NPlayer::soundCueMs) stops the feed at its time: the node that holds the
// cue is handed over only up to it (whole frames), and the pass then waits at the cue until
// the engine is started again after the mark, the mark is moved away while playing, a flush
// makes the sound stale, or the engine stops. The rest of the node is the next piece handed
// over, so the sound goes on from the first sample after the cue, nothing lost or repeated.
// The device so plays exactly to the cue, and whatever its latency, what it still holds
// drains to the cue while the picture at the mark waits to be taken.
//
// Threads: open() on the owner's thread (a primed engine's prime(), under the engine lock),
// before start() when at all; start() on the engine's caller thread (without the engine
// lock); hold() on the video renderer's thread and resume() on the caller's, both under the
// engine's output_hold_lock_. start() sets the output up (unless open() has) and runs the
// priming pass on a thread of its own, waiting for it at most kPrimingWaitMs: a stream whose
// first sound is late, or never comes, must not hold the caller (the playlist player calls
// start() under its lock). AudioPlayerCallback() and the pass's helpers run on the priming
// thread for the first pass and on the platform's callback thread after it; they own the
// engine's playing_pcm_node_, playing_pcm_offset_ and sound_passed_cue_ms_ and write
// sound_cue_ms_. stop() and the destructor on the engine's stopping thread. priming_lock_
// guards priming_ and primed_.
// Reads from the engine: stopped_, state_, flush_serial_, the pause mark (soundCueMs, the
// mark taken: pause_mark_), pcm_channels_, pcm_sample_rate_, observer_, the PCM queue and
// pool, and the volume piece (volume_: the application's volume with the loudness gain,
// and their count of changes), which each pass hands to the player's volume interface when
// it changed. A gain beyond the interface's highest level (an ad lifted to the
// programme's loudness) scales each PCM node in place as the pass takes it: the node is the
// engine's own copy, so the output still copies nothing.
#pragma once

#include <SLES/OpenSLES.h>
#include <SLES/OpenSLES_Android.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "IRendererAudio.h"

class NPlayer;
struct node;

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
  // How often a pass waiting at a cue looks again besides the engine's signals: a bound on
  // a wake-up missed, not a pace.
  static constexpr int64_t kCuePollUs = 30000;
  // How long the sound waits at a cue for its picture once all before the cue has been
  // heard: pictures that have not taken the mark by then end before it (or lag far behind),
  // and the sound plays on rather than hold the end of playback for good.
  static constexpr int64_t kCuePictureGraceUs = 2000000;

  // The rate and channel count the output plays a stream of `rate` Hz and `channels`
  // channels at; 0 when it cannot be played at all. Pure.
  static int outputRate(int rate);
  static int outputChannels(int channels);
  // The volume interface's level (millibels) and stereo position (permille, 0 when the
  // gains are equal) for linear gains left and right in [0, 1], as Android's
  // MediaPlayer.setVolume takes them: the louder side sets the level, the position
  // attenuates the other. Pure.
  static void volumeSettings(float left, float right, SLmillibel* level, SLpermille* position);
  // The engine's loudness gain (millibels) on top of the app's level: the platform's level
  // for both, as far as its highest level max_level goes, and the linear factor the output
  // scales the samples by for the rest (1 when the platform's level suffices). A silent
  // level stays silent. Pure.
  static void gainSettings(SLmillibel app_level, int gain_mb, SLmillibel max_level, SLmillibel* level,
                           double* sample_gain);
  // `count` samples scaled by `gain` in place, rounded and held within 16 bits. Pure.
  static void amplify(int16_t* samples, size_t count, double gain);
  // Of `size` bytes of interleaved 16-bit PCM whose first sample is at pts_ms (media time,
  // played at `speed`), the whole frames before cue_ms: `size` when the cue is not inside
  // them (or cue_ms < 0), 0 when they begin at or after it. Pure.
  static int32_t bytesBeforeCue(double cue_ms, double pts_ms, double speed, int32_t size, int channels,
                                int rate);

  NRendererAudioOpenSLES(NPlayer* player, int channels, int sample_rate, int sample_format);
  ~NRendererAudioOpenSLES() override;

  // The platform's engine, mix and player, playing an empty queue; once (later calls give
  // the first one's answer).
  bool open() override;
  void start() override;
  void stop() override;
  // The player's play state to paused and back: the platform keeps the buffer in the device
  // and plays it on from the sample it stopped at, and its position stands still meanwhile.
  // At a mark the feed has already stopped at the cue, so the device is idle or nearly so.
  void hold() override;
  bool resume() override;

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
  // A stretch of a PCM node to hand to the device.
  struct Piece {
    const uint8_t* bytes = nullptr;
    int32_t size = 0;
    double pts_ms = 0;   // media time of its first sample
    double speed = 1.0;  // media time per time played
  };
  // The pass's steps (callback thread). nextPiece: the rest of the node split at a cue, or
  // the next current node, up to the cue; waits at the cue while it stands; false when the
  // chain ends (stopped, or the queue aborted).
  static bool nextPiece(NPlayer* p, Piece* out);
  static node* nextCurrentNode(NPlayer* p);  // blocks on pcm_queue_; null when aborted
  static int cueFor(const NPlayer* p, const node* pcm);  // the cue this sound stops at, or -1
  static bool waitAtCue(NPlayer* p, const node* pcm, int cue_ms);  // false when stopped
  static bool cueStands(const NPlayer* p, const node* pcm, int cue_ms);
  static void handOver(NPlayer* p, SLAndroidSimpleBufferQueueItf queue, const Piece& piece);

  void joinPriming();
  void hearThroughDevice();
  // Hands the engine's volume to volume_ if it changed since the last time. Set-up and the
  // callback passes only, which never overlap.
  void applyVolume();

  int applied_volume_changes_ = -1;
  SLmillibel max_level_ = 0;  // the volume interface's highest level, read at set-up
  double sample_gain_ = 1.0;  // what applyVolume left for the samples; callback passes only
  bool open_tried_ = false;  // open() and start() run one after the other, never at once
  bool opened_ = false;

  std::mutex priming_lock_;
  std::condition_variable priming_done_;
  std::thread priming_;
  bool primed_ = false;
};
