// The event thread: engine events, timer ticks and control requests in, the application's
// events out.
#include "MediaLibrary.h"
#include "NEvents.h"
#include "NMsgQueue.h"
#include "NPlayer.h"
#include "NThread.h"
#include "NTimer.h"
#include "PlaylistDecisions.h"
#include "VantoPlayer.h"
#include "VantoPlayerListener.h"

// The event thread's own values. They belong to one data source: a new one (or a reset)
// starts them afresh, so no buffering period or percentage of an earlier source carries
// over into the next.
struct NEventThreadState {
  // Holds the raw percentage of the last tick that told one. It starts at 0, so a network source
  // still at 0 percent sends nothing until the figure moves.
  int last_percent = 0;
  bool buffering = false;
  int stall_time = 0;     // microseconds
  int last_position = 0;  // milliseconds
  unsigned source = 0;    // the source generation these values belong to
};

// Body of the event thread: takes one message at a time and carries it out in full before the
// next, so the handlers never overlap one another here. `state` lives on this thread's stack and
// needs no lock. The exit message ends the loop at once, and whatever is queued behind it is not
// handled.
void* VantoPlayer::msgThread(void* arg) {
  NThread::nameCurrent("playlist events");
  VantoPlayer* player = static_cast<VantoPlayer*>(arg);
  NEventThreadState state;
  for (;;) {
    int msg = player->msg_queue_->recv();
    if (msg == NPLAYER_MSG_EXIT) break;
    if (msg == NMsgQueue::kNoMessage) continue;
    // Read after recv() and compared before handle(), so the first message taken after a change of
    // source already meets fresh values.
    unsigned source = player->source_generation_.load(std::memory_order_acquire);
    if (source != state.source) {
      state = NEventThreadState();
      state.source = source;
    }
    // Stored before the message is handled: it names the source whose messages the thread has
    // reached, not one whose handling is finished.
    player->handled_source_.store(source, std::memory_order_relaxed);
    player->handle(msg, &state);
  }
  return nullptr;
}

// Sorts a message by the engine it came from: a bare code is the main video's, and the same code
// plus the pre-ad or post-ad offset is an ad's. Only the three periodic checks that compare with
// earlier ticks are given `state`.
void VantoPlayer::handle(int msg, NEventThreadState* state) {
  switch (msg) {
    case NPLAYER_EVENT_SEEK_COMPLETE:
    case NPLAYER_APP_BUFFERING_START:
    case NPLAYER_APP_BUFFERING_END:
    case NPLAYER_APP_EVENT_1008:
    case NPLAYER_EVENT_SEEK_FAILED:
    case NPLAYER_EVENT_STARTED:
      notify(msg, 0, 0);
      return;
    case NPLAYER_EVENT_RUN_FAILED:
    case NPLAYER_EVENT_NETWORK_LOST:
    case NPLAYER_EVENT_OPEN_FAILED:
    case NPLAYER_EVENT_PREPARE_FAILED:
      notify(msg, 0, causeOf(msg));
      return;
    case NPLAYER_EVENT_VIDEO_UNDECODABLE:
      notify(NPLAYER_APP_VIDEO_UNDECODABLE, 0, causeOf(msg));
      return;
    case NPLAYER_EVENT_PREPARED: onMainPrepared(); return;
    case NPLAYER_EVENT_COMPLETED: onMainCompleted(); return;
    case NPLAYER_EVENT_VIDEO_SIZE:
    case NPLAYER_MSG_PRE_AD_OFFSET + NPLAYER_EVENT_VIDEO_SIZE:
    case NPLAYER_MSG_POST_AD_OFFSET + NPLAYER_EVENT_VIDEO_SIZE:
      sendVideoSize();
      return;
    case NPLAYER_MSG_PREPARE: prepare(); return;
    case NPLAYER_MSG_RESET: reset(); return;
    case NPLAYER_TICK_POSITION: positionUpdate(state); return;
    case NPLAYER_TICK_PRELOAD: preloadCheck(); return;
    case NPLAYER_TICK_BUFFERING: bufferingCheck(state); return;
    // The timeout is only told. Nothing here gives up the prepare, so a prepared event that
    // arrives later still goes through onMainPrepared().
    case NPLAYER_TICK_MAIN_PREPARE_TIMEOUT:
      player_prepared_timer_->stop();
      notify(NPLAYER_APP_PREPARE_TIMEOUT, 0, 0);
      return;
    case NPLAYER_TICK_STALL: stallCheck(state); return;
    case NPLAYER_TICK_AD_PREPARE_TIMEOUT:
      notify(NPLAYER_APP_AD_PREPARE_TIMEOUT, 0, 0);
      player_prepared_ad_timer_->stop();
      return;
    case NPLAYER_MSG_PRE_AD_OFFSET + NPLAYER_EVENT_PREPARED: onAdPrepared(); return;
    // The index is read and told before changeVideo() goes on to the next item; afterwards it
    // could name another ad.
    case NPLAYER_MSG_PRE_AD_OFFSET + NPLAYER_EVENT_COMPLETED: {
      int index = currentAdIndex();
      notify(NPLAYER_APP_AD_COMPLETED, index, 0);
      preload_check_timer_->stop();
      changeVideo();
      return;
    }
    // The app hears an ad's failure under the code the main video would use, so the offset comes
    // off for it. causeOf() gets the message with the offset still on, and codes that carry no
    // cause send 0.
    case NPLAYER_MSG_PRE_AD_OFFSET + NPLAYER_EVENT_RUN_FAILED:
    case NPLAYER_MSG_PRE_AD_OFFSET + NPLAYER_EVENT_NETWORK_LOST:
    case NPLAYER_MSG_PRE_AD_OFFSET + NPLAYER_EVENT_OPEN_FAILED:
    case NPLAYER_MSG_PRE_AD_OFFSET + NPLAYER_EVENT_PREPARE_FAILED:
    case NPLAYER_MSG_PRE_AD_OFFSET + NPLAYER_APP_EVENT_1008:
    case NPLAYER_MSG_PRE_AD_OFFSET + NPLAYER_EVENT_SEEK_FAILED:
      notify(msg - NPLAYER_MSG_PRE_AD_OFFSET, 0, VantoPlayerListener::carriesCause(msg - NPLAYER_MSG_PRE_AD_OFFSET) ? causeOf(msg) : 0);
      return;
    case NPLAYER_MSG_PRE_AD_OFFSET + NPLAYER_EVENT_STARTED:
    case NPLAYER_MSG_POST_AD_OFFSET + NPLAYER_EVENT_STARTED:
      notify(NPLAYER_APP_AD_STARTED, currentAdIndex(), 0);
      return;
    case NPLAYER_MSG_POST_AD_OFFSET + NPLAYER_EVENT_PREPARED: onPostAdPrepared(); return;
    case NPLAYER_MSG_POST_AD_OFFSET + NPLAYER_EVENT_COMPLETED: onPostAdCompleted(); return;
    case NPLAYER_MSG_POST_AD_OFFSET + NPLAYER_EVENT_RUN_FAILED:
    case NPLAYER_MSG_POST_AD_OFFSET + NPLAYER_EVENT_NETWORK_LOST:
    case NPLAYER_MSG_POST_AD_OFFSET + NPLAYER_EVENT_OPEN_FAILED:
    case NPLAYER_MSG_POST_AD_OFFSET + NPLAYER_EVENT_PREPARE_FAILED:
    case NPLAYER_MSG_POST_AD_OFFSET + NPLAYER_APP_EVENT_1008:
    case NPLAYER_MSG_POST_AD_OFFSET + NPLAYER_EVENT_SEEK_FAILED:
      notify(msg - NPLAYER_MSG_POST_AD_OFFSET, 0, VantoPlayerListener::carriesCause(msg - NPLAYER_MSG_POST_AD_OFFSET) ? causeOf(msg) : 0);
      return;
    default:
      return;  // ads' seeks and buffering, and unknown codes
  }
}

int VantoPlayer::currentAdIndex() {
  NAutoLock guard(lock_);
  return ad_index_;
}

// Three cases: without pre-roll ads the main video is the first item and the app is told prepared;
// with ads but none playing, the switch was waiting for it; with an ad still playing nothing is
// sent, and that ad's completion makes the switch. The decision is taken under the lock and acted
// on after it is released.
void VantoPlayer::onMainPrepared() {
  lock_.lock();
  bool first_item = !preAdFilled(0);
  bool no_ad = ad_player_ == nullptr;
  lock_.unlock();
  if (first_item)
    notify(NPLAYER_APP_PREPARED, 0, 0);
  else if (no_ad)
    changeVideo();  // the last ad ended before the main video was ready
  player_prepared_timer_->stop();
}

void VantoPlayer::onMainCompleted() {
  cur_pos_update_timer_->stop();
  notify(NPLAYER_APP_MAIN_COMPLETED, 0, 0);
  notify(NPLAYER_APP_COMPLETED, 0, 0);
  lock_.lock();
  bool network = is_network_;
  bool post_ads = postAdFilled(0);
  // A second report (after a seek past the end) may come once a post-roll ad plays; it
  // must not end that ad.
  bool main_phase = phase_ == 0;
  lock_.unlock();
  if (network) player_load_timer_->stop();
  // With post-roll ads, the end of everything is left for onPostAdCompleted() to tell after the
  // last of them.
  if (post_ads) {
    if (main_phase) changeVideo();
  } else {
    network_check_timer_->stop();
    notify(NPLAYER_APP_ALL_COMPLETED, 0, 0);
  }
}

void VantoPlayer::onAdPrepared() {
  lock_.lock();
  // An ad prepared ahead while ad 0 plays finds `next_player_` set, so it is not taken for the
  // first item and the app is not told prepared twice.
  bool first_item = ad_player_ && !next_player_ && ad_index_ == 0;
  bool no_ad = ad_player_ == nullptr;
  lock_.unlock();
  if (first_item)
    notify(NPLAYER_APP_PREPARED, 0, 0);
  else if (no_ad)
    changeVideo();  // the ad before it ended before this one was ready
  player_prepared_ad_timer_->stop();
}

// The app is not told of this. If the main video or another ad still plays, the prepared ad waits
// for that item's end to switch.
void VantoPlayer::onPostAdPrepared() {
  lock_.lock();
  bool nothing_plays = !ad_player_ && !main_player_;
  lock_.unlock();
  if (nothing_plays) changeVideo();
}

void VantoPlayer::onPostAdCompleted() {
  lock_.lock();
  int index = ad_index_;
  // Decided under the same hold of the lock as the index, so both describe the ad that ended.
  bool more = PlaylistDecisions::successorFilled(2, index, preMask(), postMask());
  lock_.unlock();
  notify(NPLAYER_APP_AD_COMPLETED, index, 0);
  preload_check_timer_->stop();
  if (more) {
    changeVideo();
  } else {
    network_check_timer_->stop();
    notify(NPLAYER_APP_ALL_COMPLETED, 0, 0);
  }
}

// The size is read from the player, not from the message, so one method serves all three kinds of
// engine. Both values start at 0, which is what the app hears if a getter writes nothing.
void VantoPlayer::sendVideoSize() {
  int height = 0;
  int width = 0;
  getVideoHeight(&height);
  getVideoWidth(&width);
  notify(NPLAYER_APP_VIDEO_SIZE, width, height);
}

// For a network source, tells the buffered percentage when it changed and the download speed at
// each tick, then the position for any source. A network source whose main video is not prepared
// leaves before the position.
void VantoPlayer::positionUpdate(NEventThreadState* state) {
  lock_.lock();
  bool network = is_network_;
  lock_.unlock();
  if (network) {
    int buffered = 0;
    int duration = 0;
    getBufferredPosition(&buffered);
    getDuration(&duration);
    int percent = PlaylistDecisions::bufferedPercent(buffered, duration);
    if (percent != state->last_percent) {
      notify(NPLAYER_APP_BUFFERED_PERCENT, PlaylistDecisions::shownPercent(percent), 0);
      // The raw percentage is kept, not the shown one, because the next tick compares raw values.
      state->last_percent = percent;
    }
    lock_.lock();
    if (!main_player_ || !isPrepared(main_player_->state_)) {
      lock_.unlock();
      return;
    }
    int speed = main_player_->download_speed_;
    lock_.unlock();
    notify(NPLAYER_APP_DOWNLOAD_SPEED, speed, 0);
  }
  if (!isPlaying()) return;
  int position = -1;
  getCurrentPosition(&position);
  // Asked again after the position was read: a pause or seek begun in between would make it out of
  // date.
  if (position >= 0 && isPlaying() && !isSeeking()) notify(NPLAYER_APP_POSITION, position, 0);
}

void VantoPlayer::bufferingCheck(NEventThreadState* state) {
  lock_.lock();
  if (!main_player_ || !isPrepared(main_player_->state_)) {
    lock_.unlock();
    return;
  }
  int64_t duration = main_player_->durationMs();
  int64_t current = main_player_->current_position_;
  int engine_state = main_player_->state_;
  lock_.unlock();
  bool near_end = PlaylistDecisions::isNearEnd(current, duration);
  int buffered = 0;
  int position = 0;
  getBufferredPosition(&buffered);
  getCurrentPosition(&position);
  // A pause with a seek under way does not count as still.
  bool paused_still = engine_state == NPLAYER_STATE_PAUSED && !isSeeking();
  int step = PlaylistDecisions::bufferingStep(state->buffering, position, buffered, near_end,
                                              paused_still);
  // Negative ends a buffering period, positive begins one, and 0 leaves things as they are. The
  // flag kept here is an input to the next tick's step.
  if (step < 0) {
    notify(NPLAYER_APP_BUFFERING_END, 0, 0);
    state->buffering = false;
  } else if (step > 0) {
    notify(NPLAYER_APP_BUFFERING_START, 0, 0);
    state->buffering = true;
  }
}

void VantoPlayer::stallCheck(NEventThreadState* state) {
  // A paused video stands still without being stalled, so the tick is dropped and the stall time
  // gathered so far stays untouched. While buffering, the check goes on even when paused.
  if (!state->buffering && isPause()) return;
  int position = -1;
  getCurrentPosition(&position);
  if (PlaylistDecisions::stallStep(position, &state->last_position, &state->stall_time))
    notify(NPLAYER_APP_STALLED, 0, 0);
}
