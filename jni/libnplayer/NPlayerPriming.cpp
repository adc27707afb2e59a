// Priming: a prepared engine whose pipeline runs ahead while it stays paused, so that its
// start shows the first picture and plays the first sound without waiting for decoding.
#include <mutex>

#include "NDecoderAudio.h"
#include "NDecoderVideo.h"
#include "NParser.h"
#include "NPlayer.h"
#include "NRendererVideo.h"

int NPlayer::startThreads() {
  int result = 0;
  if (video_renderer_ && video_renderer_->start() != 0) result = -1;
  if (parser_->start() != 0) result = -1;
  if ((stream_flags_ & NPLAYER_STREAM_AUDIO) && audio_decoder_->start() != 0) result = -1;
  if ((stream_flags_ & NPLAYER_STREAM_VIDEO) && video_decoder_->start() != 0) result = -1;
  return result;
}

int NPlayer::prime() {
  {
    NAutoLock guard(lock_);
    if (state() != NPLAYER_STATE_PREPARED) return -1;
    stopped_ = false;
    priming_ = true;
    // The threads see PAUSED with priming_ set: they decode, and the renderer keeps off the
    // surface, until start().
    setState(NPLAYER_STATE_PAUSED);
    if (startThreads() == 0) {
      // The output is set up now, idle, so that the start only hands the first sound over:
      // at a playlist's switch that follows the finished item's last sample within a
      // millisecond or two rather than after the platform's set-up. A failure is start()'s
      // to report.
      if (audio_renderer_) audio_renderer_->open();
      return 0;
    }
    setState(NPLAYER_STATE_ERROR);
    stopped_ = true;
    signalPipeline();
  }
  failPlayback(NPLAYER_EVENT_RUN_FAILED);
  return -1;
}

bool NPlayer::primed() {
  if (state() != NPLAYER_STATE_PAUSED && state() != NPLAYER_STATE_STARTED) return false;
  const bool picture = !(stream_flags_ & NPLAYER_STREAM_VIDEO) || picture_ready_serial_ == flush_serial_;
  const bool sound = !audioClock() || (pcm_queue_ && pcm_queue_->length() > 0);
  return picture && sound;
}

void NPlayer::notePrimed() {
  if (!priming_ || primed_reported_ || !primed()) return;
  if (primed_reported_.exchange(true)) return;
  notify(NPLAYER_EVENT_PRIMED, 0, 0);
}
