#include "NPlayer.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

#include "MediaLibrary.h"
#include "NAudioTempo.h"
#include "NDecoderAudio.h"
#include "NErrorCause.h"
#include "NFilterLibrary.h"
#include "NDecoderVideo.h"
#include "NParser.h"
#include "NRendererAudioOpenSLES.h"
#include "NRendererVideo.h"
#include "NThread.h"

NPacket NPlayer::flush_pkt = {};

namespace {

// The library writes no log: FFmpeg's messages are discarded here.
void nlog_discard(void*, int, const char*, va_list) {}

}  // namespace

void NPlayer::setState(int next) { pipeline_.set(next); }

bool NPlayer::setState(int from, int next) { return pipeline_.set(from, next); }

NPlayer::NPlayer() : lock_(NLOCK_TYPE_RECURSIVE) { init(); }

NPlayer::~NPlayer() {
  // Owners release an engine before deleting it; one that forgot must not leave threads
  // running on freed memory.
  if (prepare_thread_started_ || data_source_ || format_context_) release();
  delete listener_;
}

void NPlayer::notify(int what, int arg1, int arg2) {
  if (listener_) listener_->notify(what, arg1, arg2);
}

void NPlayer::init() {
  format_context_ = nullptr;
  sound_ends_with_pictures_ = false;
  egl_ = nullptr;
  audio_packet_pool_ = audio_packet_queue_ = video_packet_pool_ = video_packet_queue_ = nullptr;
  pcm_pool_ = pcm_queue_ = picture_pool_ = picture_queue_ = nullptr;
  parser_ = nullptr;
  audio_decoder_ = nullptr;
  audio_renderer_ = nullptr;
  video_decoder_ = nullptr;
  video_renderer_ = nullptr;
  sws_context_ = nullptr;
  picture_size_ = 0;
  picture_buffer_ = nullptr;
  picture_frame_ = decoded_frame_ = audio_frame_ = nullptr;
  audio_stream_index_ = video_stream_index_ = clock_stream_index_ = seek_stream_index_ = -1;
  audio_codec_context_ = video_codec_context_ = nullptr;
  audio_channels_ = audio_sample_rate_ = 0;
  pcm_channels_ = pcm_sample_rate_ = 0;
  audio_sample_format_ = AV_SAMPLE_FMT_S16;
  audio_buffer_ = nullptr;
  audio_buffer_size_ = 0;
  resample_context_ = nullptr;
  video_width_ = video_height_ = 0;
  video_rotation_ = 0;
  video_sample_aspect_ = AVRational{0, 1};
  shown_width_ = shown_height_ = 0;
  sound_left_out_cause_ = picture_left_out_cause_ = kStreamKept;
  data_source_ = nullptr;
  time_bases_ = nullptr;
  frame_rate_ = 0;
  stream_flags_ = 0;
  prepare_thread_started_ = false;
  playing_pcm_node_ = nullptr;
  playing_pcm_offset_ = 0;
  sound_passed_cue_ms_ = sound_passed_serial_ = -1;
  sound_cue_ms_ = -1;
  pause_mark_.forgetTaken();
  current_position_ = -1;
  played_to_ms_ = -1;
  seek_position_ = -1;
  seek_in_app_time_ = false;
  last_picture_time_ = 0;
  picture_prebuffering_ = true;
  resetting_ = false;
  stopped_ = true;
  seeking_ = false;
  audio_dropped_ = false;
  video_dropped_ = false;
  presented_ = false;
  playback_failed_ = false;
  skip_frame_request_ = -1;
  audio_clock_.reset();
  flush_serial_ = 0;
  picture_ready_serial_ = -1;
  first_picture_pts_ = 0;
  sound_end_ms_ = -1;
  sound_waits_for_picture_ = false;
  priming_ = false;
  primed_reported_ = false;
  start_telling_ = false;
  end_told_ = false;
  quiet_seek_request_ = -1;
  origin_.reset();
  {
    std::lock_guard<std::mutex> guard(chapters_lock_);
    chapter_starts_ms_.clear();
  }
  buffered_pts_ = 0;
  download_speed_ = 0;
  display_.reset();
  looping_.resetSpan();
  setState(NPLAYER_STATE_IDLE);

  av_log_set_callback(nlog_discard);
  interrupt_ = false;
  interrupt_callback_.callback = &NPlayer::check_interrupt;
  interrupt_callback_.opaque = this;
}

int NPlayer::setListener(NPlayerListener* listener, NPlayerListener* ad_listener) {
  NAutoLock guard(lock_);
  listener_ = listener;
  ad_listener_ = ad_listener;
  return 0;
}

int NPlayer::setEGL(IEGL* egl) {
  NAutoLock guard(lock_);
  egl_ = egl;
  return 0;
}

void NPlayer::setTrustedCertificates(const char* pem_path) {
  NAutoLock guard(lock_);
  trusted_certificates_ = pem_path ? pem_path : "";
}

int NPlayer::setDataSource(const char* url) {
  {
    NAutoLock guard(lock_);
    if (state() == NPLAYER_STATE_IDLE && url && url[0] != '\0') {
      size_t length = strlen(url) + 1;
      data_source_ = static_cast<char*>(malloc(length));
      if (data_source_) {
        memcpy(data_source_, url, length);
        setState(NPLAYER_STATE_INITIALIZED);
        return 0;
      }
    }
    setState(NPLAYER_STATE_ERROR);
  }
  notify(NPLAYER_EVENT_OPEN_FAILED, 0, 0);
  return -1;
}

void* NPlayer::prepareThread(void* arg) {
  NThread::nameCurrent("prepare");
  if (arg) static_cast<NPlayer*>(arg)->prepare();
  return nullptr;
}

int NPlayer::prepareAsync() {
  // A second call must not lose the first thread's handle: that prepare has ended or is
  // about to (it fails on the state), so join it first.
  if (prepare_thread_started_) {
    pthread_join(prepare_thread_, nullptr);
    prepare_thread_started_ = false;
  }
  if (pthread_create(&prepare_thread_, nullptr, &NPlayer::prepareThread, this) != 0) {
    notify(NPLAYER_EVENT_RUN_FAILED, 0, 0);
    setState(NPLAYER_STATE_ERROR);
    return -1;
  }
  prepare_thread_started_ = true;
  return 0;
}

// Chapters at or before the start are no cue inside the source.
void NPlayer::takeChapters() {
  std::vector<int64_t> starts;
  for (unsigned i = 0; i < format_context_->nb_chapters; ++i) {
    const AVChapter* chapter = format_context_->chapters[i];
    const int64_t at = origin_.toApp(av_rescale_q(chapter->start, chapter->time_base, AVRational{1, 1000}));
    if (at > 0) starts.push_back(at);
  }
  std::sort(starts.begin(), starts.end());
  std::lock_guard<std::mutex> guard(chapters_lock_);
  chapter_starts_ms_ = std::move(starts);
}

std::vector<int64_t> NPlayer::chapterStartsMs() const {
  std::lock_guard<std::mutex> guard(chapters_lock_);
  return chapter_starts_ms_;
}

int NPlayer::prepare() {
  // The open and the probe wait on the network, so they run without lock_: a control call
  // meanwhile (a start, a query, a listener set) sees PREPARING at once instead of waiting
  // for the server. Whatever the open brings back is adopted under lock_ only while the
  // engine still stands in PREPARING.
  OpenRequest request;
  PrepareFailure failure;
  {
    NAutoLock guard(lock_);
    failure = beginPrepare(&request);
    if (failure.event != 0) setState(NPLAYER_STATE_ERROR);
  }
  if (failure.event == 0) {
    AVFormatContext* opened = nullptr;
    const int result = openSource(request, &opened);
    NAutoLock guard(lock_);
    if (state() != NPLAYER_STATE_PREPARING) {
      // A reset made the engine new, or a refused setDataSource set ERROR and told 1006:
      // this prepare belongs to neither, and says nothing more.
      nmedia_close_input(&opened);
      return -1;
    }
    failure = prepareLocked(opened, result);
    if (failure.event == 0) {
      origin_.take(format_context_, audio_stream_index_, video_stream_index_);
      convertPendingSeek();
      takeChapters();
    }
    setState(failure.event != 0 ? NPLAYER_STATE_ERROR : NPLAYER_STATE_PREPARED);
  }
  if (failure.event != 0) {
    notify(failure.event, 0, failure.cause);
    return -1;
  }
  notify(NPLAYER_EVENT_PREPARED, 0, 0);
  if (sound_left_out_cause_ != kStreamKept) notify(NPLAYER_EVENT_AUDIO_UNDECODABLE, 0, sound_left_out_cause_);
  if (picture_left_out_cause_ != kStreamKept) notify(NPLAYER_EVENT_VIDEO_UNDECODABLE, 0, picture_left_out_cause_);
  return 0;
}

NPlayer::PrepareFailure NPlayer::failPrepare(int event, int cause) { return PrepareFailure{event, cause}; }

NPlayer::PrepareFailure NPlayer::beginPrepare(OpenRequest* request) {
  if (state() != NPLAYER_STATE_INITIALIZED) return failPrepare(NPLAYER_EVENT_PREPARE_FAILED, NPLAYER_CAUSE_UNKNOWN);
  setState(NPLAYER_STATE_PREPARING);
  // A release or abort that came before this thread got here stands: only init() lowers
  // the interrupt, so the open gives up at once instead of waiting on the network.
  if (interrupt_) return failPrepare(NPLAYER_EVENT_OPEN_FAILED, errorCause(AVERROR_EXIT));
  if (format_context_) return failPrepare(NPLAYER_EVENT_PREPARE_FAILED, NPLAYER_CAUSE_UNKNOWN);
  // Copies: a reset may free the source's name, and a new certificate file may be set,
  // while the open runs.
  request->url = data_source_;
  request->trusted_certificates = trusted_certificates_;
  return PrepareFailure{};
}

NPlayer::PrepareFailure NPlayer::prepareLocked(AVFormatContext* opened, int result) {
  format_context_ = opened;  // freed by reset() from here on, as is all prepare builds
  if (result < 0) return failPrepare(NPLAYER_EVENT_OPEN_FAILED, errorCause(result));

  unsigned int streams = format_context_->nb_streams;
  if (streams == 0) return failPrepare(NPLAYER_EVENT_PREPARE_FAILED, NPLAYER_CAUSE_UNSUPPORTED);
  time_bases_ = static_cast<AVRational*>(malloc(sizeof(AVRational) * streams));
  if (!time_bases_) return failPrepare(NPLAYER_EVENT_PREPARE_FAILED, NPLAYER_CAUSE_UNKNOWN);
  for (unsigned int i = 0; i < streams; ++i) time_bases_[i] = format_context_->streams[i]->time_base;

  // A stream that cannot be played is left out, and what can be played plays: pictures on
  // their own pace without their sound, or sound without its pictures; the app is told
  // once the engine is prepared. Only a source with nothing playable fails, with the cause
  // of the first stream refused.
  stream_cause_ = NPLAYER_CAUSE_UNKNOWN;
  if (prepareAudio() != 0) {
    sound_left_out_cause_ = stream_cause_;
    leaveOutStream(NPLAYER_STREAM_AUDIO);
  }
  stream_cause_ = NPLAYER_CAUSE_UNKNOWN;
  if (prepareVideo() != 0) {
    picture_left_out_cause_ = stream_cause_;
    leaveOutStream(NPLAYER_STREAM_VIDEO);
  }
  if (stream_flags_ == 0) {
    // Neither sound nor picture: nothing here plays what the source holds.
    const int cause = sound_left_out_cause_ != kStreamKept     ? sound_left_out_cause_
                      : picture_left_out_cause_ != kStreamKept ? picture_left_out_cause_
                                                               : NPLAYER_CAUSE_UNSUPPORTED;
    return failPrepare(NPLAYER_EVENT_PREPARE_FAILED, cause);
  }

  clock_stream_index_ = (stream_flags_ & NPLAYER_STREAM_AUDIO) ? audio_stream_index_ : video_stream_index_;
  seek_stream_index_ = (stream_flags_ & NPLAYER_STREAM_VIDEO) ? video_stream_index_ : audio_stream_index_;
  // A speed set before the start plays through the tempo filter from the first sound: its
  // library is loaded here rather than on the audio decoder's first piece.
  if ((stream_flags_ & NPLAYER_STREAM_AUDIO) && playback_speed_ != 1.0f) NFilterLibrary::get();

  if (createQueues() != 0) return failPrepare(NPLAYER_EVENT_PREPARE_FAILED, NPLAYER_CAUSE_UNKNOWN);

  parser_ = new (std::nothrow) NParser("nparser", this);
  audio_decoder_ = new (std::nothrow) NDecoderAudio("audio decoder", this);
  bool built = parser_ && audio_decoder_;
  if (stream_flags_ & NPLAYER_STREAM_AUDIO) {
    audio_renderer_ = new (std::nothrow) NRendererAudioOpenSLES(this, pcm_channels_, pcm_sample_rate_,
                                                                audio_sample_format_);
    built = built && audio_renderer_;
  }
  video_decoder_ = new (std::nothrow) NDecoderVideo("video decoder", this);
  built = built && video_decoder_;
  if (stream_flags_ & NPLAYER_STREAM_VIDEO) {
    video_renderer_ = new (std::nothrow) NRendererVideo(this);
    built = built && video_renderer_;
  }
  if (!built) return failPrepare(NPLAYER_EVENT_PREPARE_FAILED, NPLAYER_CAUSE_UNKNOWN);
  return PrepareFailure{};
}

int NPlayer::openSource(const OpenRequest& request, AVFormatContext** opened) {
  NBlockingCall::Scope inside(input_call_);
  const int result = nmedia_open_input(opened, request.url.c_str(), &interrupt_callback_,
                                       request.trusted_certificates.c_str(), max_video_kbps_.load());
  if (result != 0) return result;
  return std::min(avformat_find_stream_info(*opened, nullptr), 0);
}

int NPlayer::createQueues() {
  audio_packet_pool_ = new (std::nothrow) NQueue(NQUEUE_TYPE_POOL, kAudioPacketPoolSize, NQUEUE_TYPE_PACKET);
  audio_packet_queue_ = new (std::nothrow) NQueue(NQUEUE_TYPE_PACKET, 0, NQUEUE_TYPE_PACKET);
  video_packet_pool_ = new (std::nothrow) NQueue(NQUEUE_TYPE_POOL, kVideoPacketPoolSize, NQUEUE_TYPE_PACKET);
  video_packet_queue_ = new (std::nothrow) NQueue(NQUEUE_TYPE_PACKET, 0, NQUEUE_TYPE_PACKET);
  pcm_pool_ = new (std::nothrow) NQueue(NQUEUE_TYPE_POOL, kPcmPoolSize, NQUEUE_TYPE_PCM);
  pcm_queue_ = new (std::nothrow) NQueue(NQUEUE_TYPE_PCM, 0, NQUEUE_TYPE_PACKET);
  picture_pool_ = new (std::nothrow) NQueue(NQUEUE_TYPE_POOL, kPicturePoolSize, NQUEUE_TYPE_PICTURE);
  picture_queue_ = new (std::nothrow) NQueue(NQUEUE_TYPE_PICTURE, 0, NQUEUE_TYPE_PACKET);
  for (NQueue* q : {audio_packet_pool_, audio_packet_queue_, video_packet_pool_, video_packet_queue_,
                    pcm_pool_, pcm_queue_, picture_pool_, picture_queue_}) {
    if (!q || q->aborted()) return -1;
  }
  return 0;
}

int NPlayer::start() {
  if (state() == NPLAYER_STATE_STARTED && !end_told_) return NPLAYER_STATE_STARTED;
  bool refused = false;
  bool threads_failed = false;
  bool restart = false;
  bool resumed = false;
  bool output_failed = false;
  int width = 0;
  int height = 0;
  {
    NAutoLock guard(lock_);
    if (priming_) {
      // The app hears what a start from PREPARED tells it; the threads run already, and
      // stay primed while 1030 goes out.
      width = shown_width_;
      height = shown_height_;
    } else if (setState(NPLAYER_STATE_PAUSED, NPLAYER_STATE_STARTED)) {
      resumed = true;
      output_failed = !resumeOutput();
    } else if ((state() == NPLAYER_STATE_COMPLETED || end_told_) && parser_ && !stopped_ &&
               !playback_failed_) {
      restart = true;  // played to its end: again from the start, as Android's player does
    } else if (state() != NPLAYER_STATE_PREPARED) {
      refused = true;
    } else {
      stopped_ = false;
      // The threads idle while the engine stands paused during the start sequence, so
      // nothing of theirs comes before the 1030 sent below.
      setState(NPLAYER_STATE_PAUSED);
      if (startThreads() != 0) {
        setState(NPLAYER_STATE_ERROR);
        stopped_ = true;
        threads_failed = true;
      }
      width = shown_width_;
      height = shown_height_;
    }
  }
  // Every event below goes out once lock_ is let go.
  if (resumed) {
    if (output_failed) failPlayback(NPLAYER_EVENT_RUN_FAILED);  // the sound would never come back
    return NPLAYER_STATE_PAUSED;
  }
  if (restart) {
    seekTo(0, false);
    return state() == NPLAYER_STATE_STARTED ? NPLAYER_STATE_COMPLETED : 0;
  }
  if (threads_failed) {
    failPlayback(NPLAYER_EVENT_RUN_FAILED);
    return 0;
  }
  if (refused) {
    notify(NPLAYER_EVENT_RUN_FAILED, 0, 0);
    return 0;
  }
  notify(NPLAYER_EVENT_VIDEO_SIZE, width, height);
  return beginStarted();
}

int NPlayer::beginStarted() {
  NAutoLock guard(lock_);
  if (stopped_) return 0;  // stopped while 1030 went out
  priming_ = false;
  // The demultiplexer may have ended already (no read-ahead thread, or a source without a
  // single packet); its COMPLETED stands.
  setState(NPLAYER_STATE_PAUSED, NPLAYER_STATE_STARTED);
  // The audio output primes itself for up to its priming bound: on a thread of its own, so
  // that the caller (an app's UI thread) is not held; 1017 then says playback has begun.
  joinStart();  // none is left from before: reset() joins it
  start_telling_ = true;
  start_thread_ = std::thread([this] { beginPlayback(); });
  return NPLAYER_STATE_PREPARED;
}

void NPlayer::beginPlayback() {
  NThread::nameCurrent("start");
  bool opened = true;
  {
    std::lock_guard<std::mutex> audio_start(audio_start_lock_);
    if (audio_renderer_ && !stopped_) {
      // An output that cannot be set up is reported here, once the lock is let go.
      opened = audio_renderer_->open();
      if (opened) audio_renderer_->start();
    }
  }
  if (!opened) failPlayback(NPLAYER_EVENT_RUN_FAILED);
  // A stop meanwhile, or an output that failed (1002), began nothing.
  if (!stopped_ && !playback_failed_) notify(NPLAYER_EVENT_STARTED, 0, 0);
  start_telling_ = false;
  signalPipeline();
}

void NPlayer::waitStartTold() {
  waitPipeline(kStartToldWaitUs, [this] { return !start_telling_ || stopped_ || resetting_; });
}

void NPlayer::joinStart() {
  if (start_thread_.joinable()) start_thread_.join();
}

void NPlayer::pause() { setState(NPLAYER_STATE_STARTED, NPLAYER_STATE_PAUSED); }

bool NPlayer::takePauseMark(double pts_ms) {
  if (!pause_mark_.take(pts_ms)) return false;
  yieldSurface();
  pause();
  holdOutput();
  notify(NPLAYER_EVENT_PAUSE_MARK, static_cast<int>(origin_.toApp(pts_ms)), 0);
  return true;
}

int NPlayer::soundCueMs() const {
  if (!(stream_flags_ & NPLAYER_STREAM_VIDEO) || video_dropped_) return -1;
  return pause_mark_.cue();
}

// The sound has been fed only up to the mark, so the device has little or nothing left by
// now; it is held all the same for sound that reached it before the mark was known (a mark
// set behind the sound). Only while the pause stands: a start() in between has already
// taken it back.
void NPlayer::holdOutput() {
  std::lock_guard<std::mutex> hold(output_hold_lock_);
  if (!audio_renderer_ || state() != NPLAYER_STATE_PAUSED || output_held_) return;
  output_held_ = true;
  audio_renderer_->hold();
}

// The device plays on first, then the sound stopped at the cue is let go: its pass hands
// the first sample after the cue to a playing device.
bool NPlayer::resumeOutput() {
  bool resumed = true;
  {
    std::lock_guard<std::mutex> hold(output_hold_lock_);
    if (output_held_) {
      output_held_ = false;
      if (audio_renderer_) resumed = audio_renderer_->resume();
    }
  }
  pause_mark_.forgetTaken();
  signalPipeline();
  return resumed;
}

void NPlayer::signalPipeline() { pipeline_.signal(); }

bool NPlayer::pipelineRunning() const {
  return (parser_ && parser_->running()) || (audio_decoder_ && audio_decoder_->running()) ||
         (video_decoder_ && video_decoder_->running()) ||
         (video_renderer_ && video_renderer_->running());
}

void NPlayer::stop() {
  if (stopped_ && !pipelineRunning()) return;
  NAutoLock guard(lock_);
  stopped_ = true;
  signalPipeline();
  if (audio_renderer_) audio_renderer_->stop();
  {
    std::lock_guard<std::mutex> hold(output_hold_lock_);
    output_held_ = false;  // the stopped device has dropped what it held
  }
  joinStart();  // its priming has given up with the output's stop
  if (video_renderer_) video_renderer_->stop();
  if (video_decoder_) video_decoder_->stop();
  if (audio_decoder_) audio_decoder_->stop();
  if (parser_) parser_->stop();
  setState(NPLAYER_STATE_STOPPED);
}

void NPlayer::reset() {
  resetting_ = true;
  abort();
  // A prepare still opening the source gives up now; its thread must not outlive the reset.
  // It ends before stop(), which reads the workers that thread is still building.
  input_call_.wakeUntilLeft();
  if (prepare_thread_started_) {
    pthread_join(prepare_thread_, nullptr);
    prepare_thread_started_ = false;
  }
  stop();
  joinStart();  // a start whose threads stopped by themselves
  {
    NAutoLock guard(lock_);
    freePipeline();
  }
  init();
}

void NPlayer::freePipeline() {
  delete video_decoder_;
  delete audio_decoder_;
  delete video_renderer_;
  delete parser_;
  video_decoder_ = nullptr;
  audio_decoder_ = nullptr;
  video_renderer_ = nullptr;
  parser_ = nullptr;
  // The audio output goes before the queues: destroying its player waits for a device
  // callback that may still be finishing on them.
  { std::lock_guard<std::mutex> audio_start(audio_start_lock_); }
  delete audio_renderer_;
  audio_renderer_ = nullptr;

  for (NQueue** q : {&video_packet_queue_, &audio_packet_queue_, &pcm_queue_, &picture_queue_}) {
    delete *q;
    *q = nullptr;
  }
  if (playing_pcm_node_ && playing_pcm_node_->data && pcm_pool_) pcm_pool_->put(playing_pcm_node_);
  playing_pcm_node_ = nullptr;
  playing_pcm_offset_ = 0;
  for (NQueue** q : {&video_packet_pool_, &audio_packet_pool_, &pcm_pool_, &picture_pool_}) {
    delete *q;
    *q = nullptr;
  }
  freeMedia();
}

void NPlayer::freeMedia() {
  sws_freeContext(sws_context_);
  sws_context_ = nullptr;
  av_freep(&picture_buffer_);
  av_frame_free(&picture_frame_);
  av_frame_free(&decoded_frame_);
  av_frame_free(&audio_frame_);
  av_freep(&audio_buffer_);
  avcodec_free_context(&video_codec_context_);
  avcodec_free_context(&audio_codec_context_);
  nmedia_close_input(&format_context_);
  free(data_source_);
  data_source_ = nullptr;
  free(time_bases_);
  time_bases_ = nullptr;
  swr_free(&resample_context_);
}

// Only this engine's input is asked to give up: the process-wide callback of the media
// layer would fail every other engine's open and reads as well.
void NPlayer::abort() { interrupt_ = true; }

// Each drop marks its own stream before it looks at the other's mark, so of two drops at
// once at least one sees both streams gone and fails playback.
void NPlayer::dropAudio(int cause) {
  audio_dropped_ = true;
  if ((stream_flags_ & NPLAYER_STREAM_VIDEO) && !video_dropped_) {
    signalPipeline();  // a first picture waiting for this sound goes ahead
    notePrimed();      // a primed engine waits for no sound now
    notify(NPLAYER_EVENT_AUDIO_UNDECODABLE, 0, cause);
  } else {
    failPlayback(NPLAYER_EVENT_RUN_FAILED, cause);
  }
}

void NPlayer::dropVideo(int cause) {
  video_dropped_ = true;
  if ((stream_flags_ & NPLAYER_STREAM_AUDIO) && !audio_dropped_) {
    signalPipeline();  // a first sound waiting for a picture goes ahead
    notify(NPLAYER_EVENT_VIDEO_UNDECODABLE, 0, cause);
  } else {
    failPlayback(NPLAYER_EVENT_RUN_FAILED, cause);
  }
}

void NPlayer::failPlayback(int event, int cause) {
  if (playback_failed_.exchange(true)) return;
  setState(NPLAYER_STATE_ERROR);
  notify(event, 0, cause);
}

void NPlayer::notePlayed(double pts_ms) {
  if (!(pts_ms >= 0)) return;  // no time (NaN) or before the start
  const int64_t ms = static_cast<int64_t>(pts_ms);
  int64_t seen = played_to_ms_.load();
  while (ms > seen && !played_to_ms_.compare_exchange_weak(seen, ms)) {
  }
}

void NPlayer::release() {
  abort();
  reset();
}

bool NPlayer::outputsBusy() {
  auto lent = [](NQueue* pool) { return pool && pool->length() < pool->nodeCount(); };
  bool packets_lent = lent(audio_packet_pool_) || lent(video_packet_pool_);
  bool pictures_lent = video_renderer_ && lent(picture_pool_);
  bool sound_queued = audio_renderer_ && pcm_queue_ && pcm_queue_->length() > 0;
  return packets_lent || pictures_lent || sound_queued;
}

int NPlayer::videoWidth() {
  NAutoLock guard(lock_);
  return isPrepared(state()) ? shown_width_.load() : 0;
}

int NPlayer::videoHeight() {
  NAutoLock guard(lock_);
  return isPrepared(state()) ? shown_height_.load() : 0;
}

// Both wake the renderer: a held picture is drawn again for the new display at once.
void NPlayer::setVideoOrientation(int orientation) {
  display_.setOrientation(orientation);
  signalPipeline();
}

int NPlayer::setVideoScalingMode(int mode) {
  return display_.setScalingMode(mode);
}

void NPlayer::setVideoSurface(void* env, void* surface) {
  (void)env;
  display_.setSurface(surface != nullptr);
  signalPipeline();
}

void NPlayer::changeVideoSize(int width, int height) {
  display_.changeSize(width, height);
  signalPipeline();
}

void NPlayer::setVolume(float left, float right) { volume_.set(left, right); }

void NPlayer::setLoudnessGain(int millibels) { volume_.setLoudnessGain(millibels); }

bool NPlayer::isPlayableSpeed(float speed) {
  return speed >= NAudioTempo::kMinTempo && speed <= NAudioTempo::kMaxTempo;
}

int NPlayer::setPlaybackSpeed(float speed) {
  if (!isPlayableSpeed(speed)) return -1;
  // Asked for ahead of the start (an app sets it once prepared), the tempo filter's
  // library is then loaded before the first sound needs it.
  if (speed != 1.0f) NFilterLibrary::preload();
  playback_speed_ = speed;
  return 0;
}
