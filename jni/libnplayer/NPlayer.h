// NPlayer: the playback engine for one source (a file path, a URL, or an extended playlist
// text). It opens and probes the source, picks the first audio and the first video stream,
// opens their decoders and converters, builds eight node queues and five workers, and runs
// them through the state machine below. Every outcome is reported to listener_ as an event.
//
//   IDLE --setDataSource--> INITIALIZED --prepare--> PREPARING --opened--> PREPARED (1000)
//   PREPARED --start--> PAUSED (1030) --threads up--> STARTED (1017)
//   STARTED --pause--> PAUSED --start--> STARTED
//   STARTED, PAUSED, ERROR --the demultiplexer ends--> COMPLETED (1001; at the end of the
//     source once the last sample has played and the last picture has been presented, and
//     never after an error event of the pipeline, 1002 or 1005)
//   COMPLETED --seekTo, or start() (from the start) (the demultiplexer starts again)--> STARTED
//   STARTED, PAUSED --an error event that ends playback (failPlayback)--> ERROR
//   STARTED, PAUSED, COMPLETED, ERROR --stop--> STOPPED
//   any --a refused setDataSource (1006) or prepare (1006/1007), a thread not made (1002)--> ERROR
//   any --reset / release--> IDLE
//
// These arrows are all there are: setState() checks each change against them in debug
// builds. ERROR leads to COMPLETED and STOPPED only when threads still run (a start that
// failed half-way, a refused call during playback); they are then stopped as usual.
//
// Pipeline: NParser (thread "nparser" + read-ahead thread) -> audio/video packet queues ->
// NDecoderAudio / NDecoderVideo -> PCM / picture queues -> NRendererAudioOpenSLES /
// NRendererVideo (thread "video renderer", which draws through NGraphics and egl_).
//
// Pieces with faces of their own, each with its thread and lock notes in its header:
//   pipeline_     NPipelineState    the state (the diagram above, checked at each change)
//                                   and the one wait the pipeline threads park in
//   display_      NDisplaySettings  orientation, scaling, surface and its size; the drawing
//                                   (NGraphics) is handed this piece, not the engine
//   looping_      NLooping          the looping setting and the span of a pass
//   origin_       NTimeOrigin       the source's start, 0 of every time the app sees, and
//                                   the duration from it; the engine keeps media time
//                                   inside and converts at its faces
//   pause_mark_   NPauseMark        the mark the engine pauses at, and the one taken
//   volume_       NOutputVolume     the app's volume and the loudness gain of the sound
//   audio_clock_  NAudioClock       the media time being heard
//   input_call_   NBlockingCall     the threads inside a blocking call on the input
// The rest is still this class's own board: the per-source values below, which init()
// resets, and the pipeline's flags the stages read through the engine.
//
// Threads and locks:
// - Control calls come from the owner's threads; prepare() runs on the prepare thread, and
//   the audio output's priming after a start, with 1017, on the start thread.
//   lock_ (recursive) is taken by setListener, setEGL, setTrustedCertificates,
//   setDataSource, prepare (before and after its open, never across it), start, stop,
//   reset, seekTo and the picture-size getters; none of them waits on the network.
// - interrupt_ is this engine's own abort, polled by every blocking call on its source. It
//   is raised by abort(), release(), reset() and the demultiplexer's stop, and lowered only
//   by init(), when a reset has made the engine new; the engine never touches the media
//   layer's process-wide interrupt. input_call_ lists the threads inside a blocking call
//   on the input, so that a reset or a stop wakes them when it raises interrupt_.
// - Pipeline threads never take lock_, so stop() may join them while holding it. The
//   members below are grouped by who writes them: the owner's; set by prepare() and then
//   read-only; the video decoder thread's own; the audio decoder thread's own; the audio
//   callback thread's own; and the pipeline state, atomics (so that every read sees a whole
//   value), each with its writers.
// - flush_lock_ orders the two flushes of a seek (the queue locks are taken under it), and
//   audio_start_lock_ keeps reset() from deleting an output still priming inside start().
//   output_hold_lock_ pairs a pause mark's hold of the audio output with the resume of the
//   start() after it (output_held_), whichever thread comes first.
//   The state and the pipeline's one wait are pipeline_'s (NPipelineState, lock notes
//   there): signalPipeline and waitPipeline are its signal and wait.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>
#include <string>
#include <thread>

#include "IEGL.h"
#include "IRendererAudio.h"
#include "NAudioClock.h"
#include "NBlockingCall.h"
#include "NDisplaySettings.h"
#include "NEvents.h"
#include "NLock.h"
#include "NLooping.h"
#include "NOutputVolume.h"
#include "NPacket.h"
#include "NPauseMark.h"
#include "NPipelineState.h"
#include "NPlayerListener.h"
#include "NQueue.h"
#include "NTimeOrigin.h"
#include "NVideoLayout.h"

class NParser;
class NDecoderAudio;
class NDecoderVideo;
class NRendererVideo;
class NPlaybackObserver;

// Bits of stream_flags_.
enum { NPLAYER_STREAM_AUDIO = 1, NPLAYER_STREAM_VIDEO = 2 };

class NPlayer {
 public:
  // Size of the audio decode buffer; a decoded frame never writes past it.
  static constexpr int kAudioBufferSize = 192000;
  // Nodes of the eight queues' pools: the pipeline's flow control.
  static constexpr int kAudioPacketPoolSize = 20;
  static constexpr int kVideoPacketPoolSize = 1000;
  static constexpr int kPcmPoolSize = 2;
  static constexpr int kPicturePoolSize = 6;
  // Longest wait of the end for a start's 1017: the audio output's priming bound
  // (NRendererAudioOpenSLES::kPrimingWaitMs) and room for a loaded machine.
  static constexpr int64_t kStartToldWaitUs = 2000000;

  NPlayer();
  // Releases an engine its owner forgot to release (which waits as release() does).
  virtual ~NPlayer();
  NPlayer(const NPlayer&) = delete;
  NPlayer& operator=(const NPlayer&) = delete;

  // ---- Set-up, on the owner's threads ----
  // Forwards to listener_ when set, on the calling thread: blocks for as long as the
  // listener takes.
  virtual void notify(int what, int arg1, int arg2);
  // Starting values of every member but the locks, the listeners, the observer and
  // prepare_thread_; the constructor and reset() only. Never blocks.
  void init();
  // Both take lock_ for a moment (a prepare never holds it across its open). The listeners
  // are set once, before setDataSource; the EGL bridge before every start(), since reset()
  // clears it.
  int setListener(NPlayerListener* listener, NPlayerListener* ad_listener);
  int setEGL(IEGL* egl);
  // No lock, never blocks; before start().
  void setObserver(NPlaybackObserver* observer) { observer_ = observer; }
  // The owner's count of ad seconds not yet started, which the countdown event adds to
  // this engine's own rest. Not owned; set before start(); null counts as 0. Never block.
  void setAdTimes(const std::atomic<int>* ad_times) { ad_times_ = ad_times; }
  int adTimes() const { return ad_times_ ? ad_times_->load(std::memory_order_acquire) : 0; }
  // Whether presented() sends NPLAYER_EVENT_FIRST_PRESENTED; off unless asked (an ad
  // engine, whose impression it is). Set before start(); never blocks.
  void setPresentedEvent(bool on) { presented_event_ = on; }
  // The PEM file of certificate authorities that this engine's TLS servers are verified
  // against in place of the system's store; null or empty: the system's store. Kept
  // across resets; read by the next prepare(). Takes lock_ for a moment.
  void setTrustedCertificates(const char* pem_path);
  // The highest video bandwidth (kbps, as an adaptive source's master playlist declares
  // it) to fetch; 0: no cap. Any thread, any time: the next rendition choice obeys it.
  void setMaxVideoBitrate(int kbps) { max_video_kbps_.store(kbps > 0 ? kbps : 0, std::memory_order_relaxed); }
  // Takes lock_ for a moment; nothing else blocks.
  int setDataSource(const char* url);
  // No lock. Joins an earlier prepare thread first (waits for that prepare to end), then
  // only creates the thread.
  int prepareAsync();
  // On the prepare thread (or the caller's): blocks while the source opens and is probed; a
  // network source until it answers, fails, or abort(), reset() or release() makes it give
  // up. Takes lock_ before and after the open, not across it: calls that take lock_ meanwhile
  // see PREPARING (a start() is refused, the picture size is 0) rather than wait for the
  // server. A reset, or a refused setDataSource, during the open ends it without an event of
  // its own.
  int prepare();
  int prepareAudio();  // steps of prepare(), under its lock
  int prepareVideo();

  // ---- Control, on the owner's threads ----
  // Takes lock_ (not held across a prepare's open), starts the threads and returns: the audio
  // output primes itself on start_thread_, which sends 1017 once the first sound has
  // reached the device (or the priming bound has passed). 8 from PREPARED, 64 from PAUSED,
  // 32 when started; from COMPLETED it plays again from the start (a seek to 0 that tells
  // no 4, and no 1017) and returns 256; 0 otherwise.
  int start();
  void pause();  // no lock, never blocks
  // PREPARED only (else -1, nothing changes): starts the pipeline while the engine stays
  // paused, so that the decoders queue the first pictures and the first sound; the renderer
  // holds the first picture but does not take the surface (no InitEGL, nothing presented)
  // and the audio output is set up but given no sound. NPLAYER_EVENT_PRIMED follows once both
  // are ready.
  // A later start() sends 1030 and 1017 as from PREPARED, and the first picture and sound
  // go out without waiting for any decoding. Takes lock_; starts threads, never waits on
  // them. A thread not started: 1002, ERROR, as in start().
  int prime();
  // The first picture is held ready (with video) and the first sound queued (with audio).
  // No lock, never blocks; any thread.
  bool primed();
  int resume() { return 0; }
  int suspend() { return 0; }
  // Takes lock_ and joins every pipeline thread. It waits no longer than they take to
  // leave their loops: their queues are aborted, and a read blocked on the source is made
  // to give up.
  void stop();
  // Makes the input give up (waking the thread blocked in it), stop(), joins the prepare
  // thread (whose open gives up too), waits for a start() still priming the audio output,
  // then frees everything under lock_.
  void reset();
  void release();  // abort(), then reset()
  // Makes this engine's blocking input give up at once: an open under way fails (1006) and
  // reads fail until the engine is reset. Other engines are not touched. Any thread, no
  // lock, never blocks, so an owner can call it while another thread holds the engine in
  // prepare().
  void abort();
  void lock() { lock_.lock(); }
  void unlock() { lock_.unlock(); }

  // ---- Called by the pipeline threads; none takes lock_ ----
  // The audio stream never gave any sound (audio decoder thread), for `cause`
  // (NPLAYER_CAUSE_*). With a picture the engine goes on as a source without sound and sends
  // 1066 with the cause; without one playback fails with 1002 and the cause.
  void dropAudio(int cause);
  // The video stream never gave a picture (video decoder thread), for `cause`
  // (NPLAYER_CAUSE_*). With sound the engine goes on as a source without picture and sends
  // 1061 with the cause; without, playback fails with 1002 and the cause.
  void dropVideo(int cause);
  // An error event that ends playback (pipeline threads), with its cause (NPLAYER_CAUSE_*,
  // the event's arg2): the engine enters ERROR and the demultiplexer ends without 1001,
  // since an error event is final. Blocks only while the listener takes the event.
  void failPlayback(int event, int cause = NPLAYER_CAUSE_UNKNOWN);
  // Sound or a picture decoded at pts_ms (audio and video decoders): moves played_to_ms_ on.
  // What the end of playback reads has all been played by then.
  void notePlayed(double pts_ms);
  // The audio clock paces the pictures: an audio stream was prepared and is being played.
  bool audioClock() const { return (stream_flags_ & NPLAYER_STREAM_AUDIO) && !audio_dropped_; }
  // Wakes every pipeline thread waiting in waitPipeline(): call after changing what such a
  // wait tests (state, stop, prebuffering, the first picture of a seek). Takes only
  // pipeline_'s lock, for a moment.
  void signalPipeline();
  // Waits until done() holds or timeout_us passes; true when done() holds.
  template <class Done>
  bool waitPipeline(int64_t timeout_us, Done done) {
    return pipeline_.wait(timeout_us, done);
  }
  // Every change of the state goes through these; a change the diagram above does not have
  // stops a debug build. The first form replaces whatever state there is (callers under
  // lock_, a seek after the end, the demultiplexer at its end, failPlayback); the second
  // changes only `from`, and returns whether it did (pause() without the lock, and start()
  // against the demultiplexer's end). Neither blocks: a change wakes the pipeline's waits,
  // taking pipeline_'s lock for a moment.
  void setState(int next);
  bool setState(int from, int next);
  // Paused, and not priming: the demultiplexer and the decoders take nothing meanwhile.
  bool holding() const { return state() == NPLAYER_STATE_PAUSED && !priming_; }
  // Pipeline threads, after queueing a first picture or first sound: sends
  // NPLAYER_EVENT_PRIMED once, when priming and primed() holds.
  void notePrimed();

  // ---- Queries and display settings ----
  // Take lock_ for a moment (never held across a prepare's open). The size the picture is shown at
  // upright: the stream's rotation and sample aspect ratio applied (shown_width_); 0
  // before the source is prepared. The out-parameter forms are the same values.
  int videoWidth();
  int videoHeight();
  void getVideoWidth(int* out) { *out = videoWidth(); }
  void getVideoHeight(int* out) { *out = videoHeight(); }
  // The pipeline's state and progress as values; no lock, never block; any thread.
  int state() const { return pipeline_.state(); }
  bool seeking() const { return seeking_; }
  int downloadSpeed() const { return download_speed_; }
  // Application's thread; no lock, never block (pipeline_'s lock for a moment). The renderer
  // thread picks them up, a held picture at once.
  void setVideoOrientation(int orientation);
  void changeVideoSize(int width, int height);
  // An NPLAYER_SCALING_MODE (NVideoLayout.h): 0, or -1 and no change for any other value.
  int setVideoScalingMode(int mode);
  // A new drawing surface (the platform's handle; the EGL bridge draws on it), or none (null:
  // the app's surface went away). The renderer gives the surface up at once (ReleaseEGL) and
  // drops each picture at its due time while there is none, so the sound and the pictures'
  // timing go on; a new one is taken (InitEGL) at once and shows the picture due, or the
  // held one while paused.
  void setVideoSurface(void* env, void* surface);
  // Linear gains 0..1 of the two channels (out-of-range values are clamped); the audio
  // output applies them within one buffer. Any thread, no lock, never blocks; before or
  // during playback.
  void setVolume(float left, float right);
  // A gain in millibels on top of the volume (an ad brought to the programme's loudness),
  // applied within one buffer as the volume is; beyond the platform's highest level the
  // output scales the samples itself. 0 (the default) leaves the sound as it is. Any thread.
  void setLoudnessGain(int millibels);
  // Plays the source again from its start whenever it ends, seamlessly, with no completion
  // event until looping is turned off; turning it off lets the pass being played (or, at
  // most, the next one already under way) play to its end, then the source completes. Any
  // thread, no lock, never blocks.
  void setLooping(bool looping) { looping_.set(looping); }
  bool isLooping() const { return looping_.on(); }
  NLooping& looping() { return looping_; }
  // Plays at `speed` (NAudioTempo's range, 0.5 to 2) with the pitch kept; -1 for a speed
  // out of range (nothing changes). Any thread, no lock, never blocks; before or during
  // playback, the sound following within a buffer.
  int setPlaybackSpeed(float speed);
  static bool isPlayableSpeed(float speed);  // within that range; pure
  float playbackSpeed() const { return playback_speed_; }
  // The engine pauses itself at the first picture whose time (from the source's start) is
  // at least `ms`, before presenting it, and tells NPLAYER_EVENT_PAUSE_MARK with that
  // picture's time (a playlist's mid-roll cue); -1 clears the mark. The sound is handed to
  // the device only up to the mark (see soundCueMs), so that what is heard ends at the cue
  // whatever the device's latency. Any thread, no lock, never blocks (pipeline_'s lock
  // for a moment, for a sound waiting at a mark moved away). A mark passed by a seek is met at
  // the first picture after the seek.
  void setPauseMark(int ms) {
    pause_mark_.set(ms);
    signalPipeline();
  }
  // The video renderer, before presenting the picture of media time `pts_ms`: true when it is at
  // the mark, which is then cleared, the engine paused (yielding the surface), its sound held
  // in the device where it stands and stopped at the mark (the next start() plays it on from
  // the first sample after the mark) and the event sent.
  bool takePauseMark(double pts_ms);
  // The mark the sound must not pass now (media time): the one pending, or else the one
  // taken while the engine has not been started again since; -1 for none. Engines without pictures to take
  // a mark have none. Any thread, no lock.
  int soundCueMs() const;
  // At the next pause (or the present one), the drawing gives the surface up, so that
  // another engine of the player can draw on it, and takes it again as playback goes on.
  // Any thread, no lock, never blocks.
  void yieldSurface() {
    display_.yieldSurface();
    signalPipeline();
  }
  // The display settings the drawing follows, and the stream's picture shape (set by
  // prepare). Any thread, no lock.
  NDisplaySettings& display() { return display_; }
  NPictureShape pictureShape() const {
    return NPictureShape{video_rotation_, video_sample_aspect_.num, video_sample_aspect_.den};
  }
  // The sound ends where the pictures do (the video stream's stated end) instead of with
  // the codec's last frame, whose padding can reach a frame interval past it: a player with
  // a next item ready asks for it, so that the end is told, and the next item starts, when
  // the last picture's time is over. Off after a reset. Any thread, no lock, never blocks.
  void endSoundWithPictures() { sound_ends_with_pictures_.store(true, std::memory_order_release); }
  // Where the audio decoder cuts the sound (ms, media time): the video stream's end when
  // asked for above, known, and not looping (for a playlist of segments, which states no
  // stream's end, its own stated end from the pictures' start); otherwise -1 (the whole
  // decode is played).
  double soundEndMs() const;
  static void registerAVcodec() {}  // FFmpeg 5 registers everything itself

  // ---- Positions (ms), seeking and flushing ----
  // Every time here counts from the source's start (origin_): the app's time. No lock,
  // never block; any thread. 0 before the source is prepared; the out-parameter forms are
  // the same values.
  int duration() const;
  int currentPosition() const;
  int bufferedPositionMs() const;
  void getDuration(int* out) { *out = duration(); }
  // The starts of the source's chapters after its start, in order (ms from its start): the
  // content's own cue points. Empty before the source is prepared; any thread.
  std::vector<int64_t> chapterStartsMs() const;
  void getCurrentPosition(int* out) { *out = currentPosition(); }
  void getBufferredPosition(int* out) { *out = bufferedPositionMs(); }
  // The position being heard now, from the audio clock (the position of the picture
  // presented last when pictures pace themselves); -1 while nothing is heard. Never blocks
  // for long: the audio clock's lock for a moment.
  int heardPositionMs();
  // The renderer presented a picture, or the audio output's first sound of a source
  // without pictures began: the first since start sends NPLAYER_EVENT_FIRST_PRESENTED.
  // Pipeline threads; blocks only while the listener takes the event. Only engines asked
  // to (setPresentedEvent) send it.
  void presented();
  void setCurrentPosition(double ms);  // media time (a decoded sample's or picture's)
  // Owner's thread. Takes lock_ (never held across a prepare's open) for the positions, and
  // flush_lock_ for the flush, which waits for a free packet node for each flush marker
  // (the flush has just given every queued one back). After the end it also joins the
  // ended demultiplexer and starts it again. A target before 0 is 0. A target at or past
  // the end while playing ends playback: 4, then 1001. Prepared and never started, 4 is
  // sent at once and the demultiplexer carries the seek out at the start. `told` false:
  // no 4 is sent for this seek.
  void seekTo(int ms, bool told = true);
  // The prepare, under lock_, once the source's start is known: a seek made before then
  // (its target in the app's time) gets its target on the streams' timeline.
  void convertPendingSeek();
  // Demultiplexer, as the seek it took up for `request` has landed: sends 4 unless that
  // seek has been told already or is not to be told. Blocks while the listener takes it.
  void seekLanded(int request);
  // Demultiplexer, before it tells the end: waits while a start() is still beginning
  // (its 1017 not sent yet), at most kStartToldWaitUs, so that 1001 never comes before
  // that start's 1017. Returns at once on a stop or a reset.
  void waitStartTold();
  // seekTo's flush, taken by the demultiplexer for its seek: flush_lock_ and the queue
  // locks, and a free packet node for each marker.
  void flush();
  // Demultiplexer, at the end of the seek it took up when seek_request_ was `request`:
  // clears seeking_ unless a later seekTo came meanwhile, whose seek is then still due.
  // Takes flush_lock_ (waits for a flush under way).
  void resetSeeking(int request);
  // Opens and probes `url` on the calling thread, without any lock: blocks like prepare().
  static int getFileDuration(const char* url);

  // Read-ahead tests; no lock, never block.
  bool buffer_over();
  bool buffer_over2();
  bool player_buffer_over();
  // True while decoded pictures or sound are still on their way out: packets in the
  // decoders, nodes queued for the outputs, or a picture held by the renderer. No lock; the
  // queue locks for a moment.
  bool outputsBusy();
  // The source's duration from its start (origin_), 0 when unknown. Any thread.
  int64_t durationMs() const { return origin_.durationMs(); }
  // current_position_ in the app's time: from the source's start, before the looping's
  // passes are folded back and before any bound. Any thread.
  int64_t positionMs() const { return origin_.toApp(current_position_.load()); }
  // The buffered position (ms) from the furthest timestamp read ahead, in `time_base`:
  // whole seconds for fine time bases, never behind the playback position. Pure.
  static int64_t bufferedPosition(int64_t buffered_pts, AVRational time_base, int64_t position);
  // An S16 converter from (in_layout, in_format, in_rate) to out_channels at out_rate;
  // wider layouts are downmixed with FFmpeg's default matrix. Pure.
  static SwrContext* createResampler(const AVChannelLayout* in_layout, int in_format, int in_rate,
                                     int out_rate, int out_channels);

  // Polled by FFmpeg on whatever thread is blocked in input; never block.
  static int interrupt_cb();
  static int default_interrupt_cb();
  static int check_interrupt(void* opaque);
  static void* prepareThread(void* arg);  // the prepare thread's entry: prepare()

  // An empty packet record; flush markers point at it until their queue copies it.
  static NPacket flush_pkt;

  // ---- Owner's threads: the locks, the listeners, the prepare thread ----
  NLock lock_;
  NPlayerListener* listener_ = nullptr;     // owned; setListener
  NPlayerListener* ad_listener_ = nullptr;  // not owned; setListener
  NPlaybackObserver* observer_ = nullptr;   // not owned; setObserver
  IEGL* egl_ = nullptr;                     // not owned; setEGL
  // Taken by prepare() (under lock_) before PREPARED, reset by init(); read by any thread.
  NTimeOrigin origin_;
  // setPauseMark sets it, takePauseMark (video renderer) takes it, resumeOutput (start(),
  // under lock_) and init() forget the mark taken.
  NPauseMark pause_mark_{origin_};
  // Taken by prepare() with the origin, cleared by init(); chapters_lock_ guards it.
  mutable std::mutex chapters_lock_;
  std::vector<int64_t> chapter_starts_ms_;
  bool prepare_thread_started_ = false;     // prepareAsync, reset
  // The threads inside a blocking call on this engine's input: the prepare thread's open
  // and probe, the read-ahead's reads and loop seeks, the demultiplexer's seeks. Whoever
  // raises interrupt_ to stop them wakes them with it (reset, the demultiplexer's stop),
  // so that no join waits out FFmpeg's poll step. Its own lock.
  NBlockingCall input_call_;
  std::atomic<int> max_video_kbps_{0};      // setMaxVideoBitrate; read by the open and reads

  // ---- Set by setDataSource and prepare() under lock_, then read-only until reset() ----
  // The pointers below stay as prepare() left them; what the decoders do with the objects
  // behind some of them is in the two decoder blocks further down.
  char* data_source_ = nullptr;
  // The read-ahead thread reads from it; the demultiplexer seeks it while that one is parked.
  AVFormatContext* format_context_ = nullptr;
  AVRational* time_bases_ = nullptr;
  NQueue* audio_packet_pool_ = nullptr;
  NQueue* audio_packet_queue_ = nullptr;
  NQueue* video_packet_pool_ = nullptr;
  NQueue* video_packet_queue_ = nullptr;
  NQueue* pcm_pool_ = nullptr;
  NQueue* pcm_queue_ = nullptr;
  NQueue* picture_pool_ = nullptr;
  NQueue* picture_queue_ = nullptr;
  NParser* parser_ = nullptr;
  NDecoderAudio* audio_decoder_ = nullptr;
  IRendererAudio* audio_renderer_ = nullptr;
  NDecoderVideo* video_decoder_ = nullptr;
  NRendererVideo* video_renderer_ = nullptr;
  int audio_stream_index_ = -1;
  int video_stream_index_ = -1;
  int clock_stream_index_ = -1;
  int seek_stream_index_ = -1;
  int stream_flags_ = 0;
  int audio_channels_ = 0;     // the stream's
  int audio_sample_rate_ = 0;  // the stream's
  // What the PCM nodes carry and the output plays: the stream resampled to a rate the
  // platform takes and downmixed to at most stereo.
  int pcm_channels_ = 0;
  int pcm_sample_rate_ = 0;
  int audio_sample_format_ = AV_SAMPLE_FMT_S16;
  int audio_buffer_size_ = 0;
  int video_width_ = 0;   // the decoded picture's, as the pipeline carries it
  int video_height_ = 0;
  // Clockwise degrees (0, 90, 180, 270) the picture is turned to be shown upright, from the
  // stream's display matrix or rotate tag.
  int video_rotation_ = 0;
  AVRational video_sample_aspect_{0, 1};  // {0, 1} when unknown: square samples
  // What the app is told: the picture upright, its samples square (events 1030, getters).
  // Set by prepare, and by the video decoder thread when the pictures of another rendition
  // of an adaptive source begin, before it tells their size; atomic for that reason.
  std::atomic<int> shown_width_{0};
  std::atomic<int> shown_height_{0};
  float frame_rate_ = 0;
  int picture_size_ = 0;

  // ---- Video decoder thread only, while it runs (prepare() makes them, reset() frees) ----
  AVCodecContext* video_codec_context_ = nullptr;  // skip settings too: skip_frame_request_
  SwsContext* sws_context_ = nullptr;  // rebuilt for a picture of another size or format
  AVFrame* decoded_frame_ = nullptr;
  uint8_t* picture_buffer_ = nullptr;  // one converted picture; the picture queue copies it

  // ---- Audio decoder thread only, while it runs (prepare() makes them, reset() frees) ----
  AVCodecContext* audio_codec_context_ = nullptr;
  SwrContext* resample_context_ = nullptr;  // rebuilt when the stream changes its format
  AVFrame* audio_frame_ = nullptr;
  uint8_t* audio_buffer_ = nullptr;  // one converted piece; the PCM queue copies it

  // ---- Audio callback thread only, while the output plays; reset() after stop() ----
  node* playing_pcm_node_ = nullptr;
  // Bytes of playing_pcm_node_ already handed to the device: less than its size while the
  // node is split at a cue and its rest waits for the resume.
  int32_t playing_pcm_offset_ = 0;
  // A cue the sound stopped waiting at because no picture came to take it (see
  // NRendererAudioOpenSLES::kCuePictureGraceUs), and the flush count it was met in: the sound
  // plays past that one.
  int sound_passed_cue_ms_ = -1;
  int sound_passed_serial_ = -1;

  // ---- Pipeline state: atomics, each with its writers, read by any thread without a lock.
  // init() gives each its starting value; the writers below are those in between. ----
  // The state (setState only, see there) and the pipeline's wait (signalPipeline,
  // waitPipeline).
  NPipelineState pipeline_;
  std::atomic<bool> stopped_{true};             // start, stop (owner, under lock_)
  std::atomic<bool> resetting_{false};          // reset
  // The owner: abort, release, reset; the demultiplexer's stop() on the stopping thread.
  std::atomic<bool> interrupt_{false};
  // Both positions are media time (origin_ converts). seekTo (owner, under lock_); the
  // demultiplexer, when a seek from the ring lands on a key frame after the target.
  std::atomic<int64_t> seek_position_{-1};
  // seekTo and the prepare, under lock_: seek_position_ and current_position_ hold a target
  // in the app's time, set before the source's start was known (a seek while preparing).
  bool seek_in_app_time_ = false;
  // The audio decoder, or the video renderer without an audio clock (setCurrentPosition);
  // seekTo; the demultiplexer, as for seek_position_.
  std::atomic<int64_t> current_position_{-1};
  // The furthest time (ms, the streams' timeline) of sound or a picture decoded; -1 while
  // nothing has been. notePlayed() only; the demultiplexer reads it
  // at the end to tell a whole playback from one that fell short.
  std::atomic<int64_t> played_to_ms_{-1};
  std::atomic<bool> seeking_{false};            // seekTo sets, resetSeeking clears
  // Counts seekTo's requests (under flush_lock_), so that the end of one seek never clears
  // seeking_ for a later one the demultiplexer has not taken up yet.
  std::atomic<int> seek_request_{0};
  // The demultiplexer has told 1001 (it sets COMPLETED just after), until it runs again:
  // start() from the end does not wait for the state. The demultiplexer; init().
  std::atomic<bool> end_told_{false};
  std::atomic<int64_t> last_picture_time_{0};   // video decoder; resetSeeking clears
  // Video decoder; the video renderer when it starts with the pictures it has.
  std::atomic<bool> picture_prebuffering_{true};
  std::atomic<bool> audio_dropped_{false};      // audio decoder: see dropAudio()
  std::atomic<bool> video_dropped_{false};      // video decoder: see dropVideo()
  std::atomic<bool> playback_failed_{false};    // pipeline threads: see failPlayback()
  std::atomic<int64_t> buffered_pts_{0};        // read-ahead thread (demuxer while parked)
  std::atomic<int> download_speed_{0};          // read-ahead thread
  // Skip setting the renderer asks for (-1: none pending); the video decoder applies it to
  // its codec context on its own thread, so the context has a single writer.
  std::atomic<int> skip_frame_request_{-1};
  // The media time being heard: anchored by the audio output, reset by each flush, read by
  // the renderer; it has its own lock.
  NAudioClock audio_clock_;
  // Counts flushes (whoever flushes, under flush_lock_). Each flush marker carries the count
  // (in its node's pts), and decoded sound and pictures carry the count their decoder had
  // reached (in their node's flags), so anything decoded from before the newest flush is
  // told apart and never played.
  std::atomic<int> flush_serial_{0};
  // The flush count whose first picture the renderer holds ready, and that picture's time:
  // the audio decoder holds the sound of a start or seek until then, and the renderer shows
  // that picture once the sound has begun (video renderer).
  std::atomic<int> picture_ready_serial_{-1};
  std::atomic<double> first_picture_pts_{0};
  // Where the sound ends (ms, media time), once the audio decoder has drained the stream
  // at its end (audio decoder); -1 before, and again after each flush. Pictures past it
  // have no sound to follow and keep their own pace (video renderer).
  std::atomic<double> sound_end_ms_{-1};
  // Set by the audio decoder when its first sound is ready and waits for the first picture:
  // the renderer then starts with the pictures it has instead of a full pool.
  std::atomic<bool> sound_waits_for_picture_{false};
  // prime() sets it (owner, under lock_); start() clears it: the pipeline runs although
  // the engine is paused, and the renderer keeps off the surface.
  std::atomic<bool> priming_{false};
  // The cue the sound stands at: the audio output has handed the device everything before
  // it and waits (-1: the sound is not stopped at a cue). The output's pass writes it; the
  // video renderer takes the mark once all that was handed over has been heard.
  std::atomic<int> sound_cue_ms_{-1};

  // ---- Playback settings of the application: written on its threads (the setters above),
  // read by the pipeline; they outlast reset(), like the listeners ----
  // The volume and loudness gain the audio output applies (setVolume, setLoudnessGain).
  NOutputVolume volume_;
  // Looping: the source plays again from its start when it ends, without a completion
  // (NParser); init() forgets the span, which is the source's, and keeps the setting.
  NLooping looping_;
  // Playback speed (media time per time played), pitch kept: the audio decoder plays the
  // sound through a tempo filter, the clock maps device time to media time at it, and
  // pictures without sound follow their own pace at it.
  std::atomic<float> playback_speed_{1.0f};

  // ---- Display settings: written by the application, read by the renderer thread and its
  // drawing (see there) ----
  NDisplaySettings display_;

 private:
  // ---- The engine's own: the owner's and the start's threads, prepare's results, and the
  // single values only its own files read ----
  // The thread on which start() has the audio output primed and 1017 sent; joined by stop()
  // (after the output's stop has cut the priming short) and reset().
  std::thread start_thread_;
  // Held by start_thread_ while the audio output primes itself outside lock_; reset() takes
  // it before deleting the output, so that it never deletes one still starting.
  std::mutex audio_start_lock_;
  // Serialises the flushes of a seek (seekTo's on the caller's thread, the demultiplexer's
  // on its own): two at once could leave two flush markers in a queue no decoder reads.
  std::mutex flush_lock_;
  // The audio output held at a pause mark, its sound kept for the next start() to play on.
  std::mutex output_hold_lock_;
  bool output_held_ = false;  // output_hold_lock_
  const std::atomic<int>* ad_times_ = nullptr;  // not owned; setAdTimes
  std::atomic<bool> presented_event_{false};    // setPresentedEvent
  pthread_t prepare_thread_{};              // prepareAsync; joined by prepareAsync and reset
  AVIOInterruptCB interrupt_callback_{};    // init
  std::string trusted_certificates_;        // setTrustedCertificates, under lock_
  // Why prepareAudio() or prepareVideo() failed (NPLAYER_CAUSE_*): 1066 or 1061 when the
  // other stream plays, prepare's 1007 when neither does.
  int stream_cause_ = 0;
  // The cause of each stream prepare left out (1066, 1061 after 1000), or kStreamKept.
  static constexpr int kStreamKept = 1;  // no cause is positive
  int sound_left_out_cause_ = kStreamKept;
  int picture_left_out_cause_ = kStreamKept;
  AVFrame* picture_frame_ = nullptr;  // prepareVideo; its planes lie over picture_buffer_
  // The request whose landing is not told (seekLanded): told early, or not to be told;
  // seekTo, under flush_lock_.
  std::atomic<int> quiet_seek_request_{-1};
  // start() sets it before its start thread runs; that thread clears it once 1017 is sent
  // or given up (waitStartTold).
  std::atomic<bool> start_telling_{false};
  std::atomic<bool> presented_{false};          // renderer or audio output: presented()
  // NPLAYER_EVENT_PRIMED has been sent (the pipeline thread that sent it); init() clears.
  std::atomic<bool> primed_reported_{false};
  std::atomic<bool> sound_ends_with_pictures_{false};  // endSoundWithPictures; init clears

  void flushQueues();          // flush() with flush_lock_ held
  // What a prepare that failed tells: its event and cause (event 0: it did not fail).
  struct PrepareFailure {
    int event = 0;
    int cause = 0;
  };
  static PrepareFailure failPrepare(int event, int cause);
  // What the open needs, copied under lock_ so that it runs without it.
  struct OpenRequest {
    std::string url;
    std::string trusted_certificates;
  };
  // prepare()'s steps: the checks and PREPARING under lock_; the open and probe without a
  // lock, inside input_call_ (0 or an AVERROR; *opened set when the open succeeded); then,
  // under lock_ again, the rest, which adopts `opened` whatever `result` says. The state is
  // the caller's.
  PrepareFailure beginPrepare(OpenRequest* request);
  int openSource(const OpenRequest& request, AVFormatContext** opened);
  PrepareFailure prepareLocked(AVFormatContext* opened, int result);
  void takeChapters();  // under lock_, with the origin taken
  int failStream(int cause);              // stream_cause_ = cause; returns -1
  // A stream prepare could not make playable (NPLAYER_STREAM_*): no longer chosen.
  void leaveOutStream(int flag);
  int createQueues();
  int startThreads();  // start()'s and prime()'s thread starts, under lock_; -1: one failed
  // start()'s end, after 1030: STARTED, then the output's priming and 1017 on
  // start_thread_. Takes lock_; 0 when a stop came meanwhile, else 8.
  int beginStarted();
  void freePipeline();  // reset()'s, under lock_: the workers, the queues, then freeMedia()
  void freeMedia();
  bool pipelineRunning() const;
  void beginPlayback();  // start_thread_'s body
  void joinStart();
  void holdOutput();    // takePauseMark's, on the video renderer's thread
  bool resumeOutput();  // start()'s, under lock_; false when the output could not play on

};
