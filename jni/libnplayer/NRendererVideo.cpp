#include "NRendererVideo.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "NGraphics.h"
#include "NPicturePlanes.h"
#include "NPlaybackObserver.h"
#include "NPlayer.h"
#include "NTime.h"

NRendererVideo::NRendererVideo(NPlayer* player) : NThread("video renderer"), player_(player) {}

void NRendererVideo::stop() {
  if (!running()) return;
  if (player_ && player_->picture_queue_) player_->picture_queue_->abort();
  wait();
}

void NRendererVideo::render() {
  NPlayer* p = player_;
  frame_interval_ = static_cast<int>(static_cast<float>(kUsPerSecond) / p->frame_rate_);
  // A priming engine's renderer takes the surface only once the engine starts.
  if (!p->priming_) makeGraphics();

  while (!p->stopped_) {
    waitForFirstPictures();
    if (p->stopped_) break;
    // No picture waiting: the one kept goes back rather than be held through a wait that may
    // be the source's end, which needs every picture back in the pool.
    if (due_while_away_ && p->picture_queue_->length() == 0) keepOrGiveBack(nullptr);
    node* picture = p->picture_queue_->get(true);
    if (!picture) continue;
    if (picture->flags != p->flush_serial_) {  // decoded before a seek
      giveBack(picture);
      continue;
    }
    if (picture->flags != serial_) {
      serial_ = picture->flags;
      paced_ = false;
    }
    if (p->picture_ready_serial_ != picture->flags) awaitFirstSound(picture);
    if (synchronize(picture) == 1) p->video_packet_queue_->flush();
    // At the pause mark, once its time is heard, the picture waits in hand unshown until
    // playback resumes (the surface yielded meanwhile for the engine that plays between).
    const bool at_mark = p->takePauseMark(picture->pts);
    const bool held = holdPicture(picture, !at_mark);
    if (yielded_ && !p->stopped_) {
      yielded_ = false;
      makeGraphics();  // waits for the engine in between to give the surface back
    }
    // A seek meanwhile makes the held picture stale; after a pause its time is judged anew.
    if (picture->flags != p->flush_serial_) {
      giveBack(picture);
      continue;
    }
    if (held && !p->stopped_ && synchronize(picture) == 1) p->video_packet_queue_->flush();
    process(picture);
    keepOrGiveBack(picture);
  }
  keepOrGiveBack(nullptr);
  delete graphics_;
  graphics_ = nullptr;
}

// While the surface is away the picture whose time has come last is kept (its node out of
// the pool until the next is due), so that a new surface shows it at once rather than
// waiting for the next picture's time.
void NRendererVideo::keepOrGiveBack(node* picture) {
  if (due_while_away_) giveBack(due_while_away_);
  due_while_away_ = nullptr;
  if (!picture) return;
  if (surface_away_ && !player_->stopped_) {
    due_while_away_ = picture;
  } else {
    giveBack(picture);
  }
}

// The first pictures of a source wait for a full picture pool, or, once the first sound is
// ready and waits for the first picture, for any picture: a full pool can take seconds of
// sound to fill at a low frame rate, since the sound keeps the reading back meanwhile.
void NRendererVideo::waitForFirstPictures() {
  NPlayer* p = player_;
  if (!p->picture_prebuffering_) return;
  auto ready = [p] {
    return !p->picture_prebuffering_ || p->stopped_ ||
           (p->sound_waits_for_picture_ && p->picture_queue_->length() > 0);
  };
  while (!p->waitPipeline(kPollUs, ready)) {
  }
  p->picture_prebuffering_ = false;
}

void NRendererVideo::awaitFirstSound(node* picture) {
  NPlayer* p = player_;
  const int serial = picture->flags;
  p->first_picture_pts_ = picture->pts;
  p->picture_ready_serial_ = serial;
  p->signalPipeline();
  holdWhilePriming();
  if (!p->audioClock()) return;
  // The output signals when it hands the first sound over, but the device is heard only
  // after its latency, which signals nothing: the wait looks again every kFirstSoundPollUs.
  // Sound stopped at a cue (a mark passed by a seek) begins only after the mark is taken.
  double heard = 0;
  auto begun = [this, p, serial, &heard] {
    return p->stopped_ || p->seeking_ || p->flush_serial_ != serial || !p->audioClock() ||
           p->sound_cue_ms_ >= 0 || p->audio_clock_.heardMs(clock_->nowUs(), &heard);
  };
  for (int64_t waited = 0; !p->waitPipeline(kFirstSoundPollUs, begun) && waited < kFirstSoundWaitUs;
       waited += kFirstSoundPollUs) {
  }
  waitForSound(picture->pts);
}

// Paused or seeking: the picture in hand stays on the surface. It is presented when the
// hold begins and again only when the display changed (surface, size, orientation), since on
// a phone every present costs GPU time and battery. A yield asked for gives the surface up
// for the rest of the hold.
bool NRendererVideo::holdPicture(node* picture, bool show) {
  NPlayer* p = player_;
  bool held = false;
  bool redraw = show;
  while ((p->state() == NPLAYER_STATE_PAUSED || p->seeking_) && !p->stopped_) {
    if (p->display_.takeYield()) giveUpGraphics();
    const Display drawn = display();
    followSurface(false);
    if (redraw && graphics_) {
      graphics_->CheckVideoOrientation();
      graphics_->UpdatePlanes(planesOf(picture));
    }
    p->waitPipeline(kPollUs, [this, p, drawn] {
      return (p->state() != NPLAYER_STATE_PAUSED && !p->seeking_) || p->stopped_ || !(display() == drawn) ||
             p->display_.yieldPending();
    });
    redraw = !(display() == drawn);
    held = true;
  }
  return held;
}

NRendererVideo::Display NRendererVideo::display() const {
  const NDisplaySettings& d = player_->display_;
  return {d.width(), d.height(), d.orientation(), d.surfaceSerial()};
}

void NRendererVideo::giveUpGraphics() {
  if (!graphics_made_) return;
  yielded_ = true;
  delete graphics_;
  graphics_ = nullptr;
  graphics_made_ = false;
}

void NRendererVideo::makeGraphics() {
  if (graphics_made_) return;
  graphics_made_ = true;
  drawn_surface_ = player_->display_.surfaceSerial();
  surface_away_ = !player_->display_.surfaceGiven();
  if (!surface_away_) newGraphics();
}

void NRendererVideo::newGraphics() {
  NPlayer* p = player_;
  graphics_ = new (std::nothrow)
      NGraphics(&p->display_, p->egl_, p->video_width_, p->video_height_, NGRAPHICS_MODE_PLANAR_YUV420,
                p->pictureShape());
  if (!graphics_) p->failPlayback(NPLAYER_EVENT_RUN_FAILED);
}

// A surface that went away is given up at once, so that the app's EGL helper can destroy
// its window surface; a new one is taken through a new drawing object (ReleaseEGL, then
// InitEGL and UpdateSize), as the helper makes a window surface, perhaps a context, for
// each surface it is given: nothing of the old context is relied on, no key frame is
// waited for, and the next picture drawn is the first on the new surface.
void NRendererVideo::followSurface(bool show_due) {
  if (!surfaceMoved()) return;
  NPlayer* p = player_;
  drawn_surface_ = p->display_.surfaceSerial();
  delete graphics_;
  graphics_ = nullptr;
  surface_away_ = !p->display_.surfaceGiven();
  if (surface_away_) return;
  newGraphics();
  node* due = due_while_away_;
  due_while_away_ = nullptr;
  if (!due) return;
  // Playing, the picture of now goes up at once; paused, the held picture does instead.
  if (show_due && due->flags == p->flush_serial_ && !interrupted()) present(due);
  giveBack(due);
}

bool NRendererVideo::surfaceMoved() const {
  return graphics_made_ && player_->display_.surfaceSerial() != drawn_surface_;
}

// The first picture waits in hand until the engine starts; the surface is taken then, so
// that what another engine shows on it stays until this picture replaces it.
void NRendererVideo::holdWhilePriming() {
  NPlayer* p = player_;
  if (p->priming_) {
    p->notePrimed();
    while (!p->waitPipeline(kPollUs, [p] { return !p->priming_ || p->stopped_; })) {
    }
  }
  if (!p->stopped_) makeGraphics();
}

bool NRendererVideo::interrupted() {
  NPlayer* p = player_;
  return p->stopped_ || p->seeking_ || p->state() == NPLAYER_STATE_PAUSED;
}

int NRendererVideo::synchronize(node* picture) {
  NPlayer* p = player_;
  int64_t now = clock_->nowUs();
  if (p->last_picture_time_ == 0) {  // first picture since the start or a seek
    restartPace(picture->pts, now);
    return 0;
  }
  double heard = 0;
  // A picture past the end of the sound has none to be in step with: it keeps the frame
  // grid of the pictures before it, rather than wait for a clock that has stopped.
  const double sound_end_ms = p->sound_end_ms_;
  const bool after_sound = sound_end_ms >= 0 && picture->pts >= sound_end_ms;
  if (p->audioClock() && !after_sound && p->audio_clock_.heardMs(now, &heard)) {
    const double late_ms = heard - picture->pts;
    if (late_ms > kDiscardLateMs) {
      skipFrame(NPLAYER_SKIP_FRAME_FAST);
      restartPace(picture->pts, now);
      return 1;
    }
    // The table's lateness bands still choose the decoding cost; the wait itself aims at
    // zero lateness when the picture is shown.
    getRestTime(static_cast<int>(late_ms));
    if (waitForSound(picture->pts)) {
      restartPace(picture->pts, clock_->nowUs());
      return 0;
    }
  }
  if (!paced_) {
    restartPace(picture->pts, now);
    return 0;
  }
  int64_t due = paceDueUs(paced_pts_, paced_due_us_, picture->pts, frame_interval_, p->playback_speed_);
  if (clock_->nowUs() - due > kPaceResyncUs) due = clock_->nowUs();
  waitUntil(due);
  restartPace(picture->pts, due);
  return 0;
}

// The picture at a pause mark is due when the cue is heard: the sound stops at the mark,
// so the heard clock reaches the mark, not this picture's own time, and once the sound
// stands at the cue the picture waits for the device to have played out what it holds.
bool NRendererVideo::waitForSound(double pts_ms) {
  NPlayer* p = player_;
  const int mark = p->pause_mark_.pending();
  const bool at_mark = mark >= 0 && pts_ms >= mark;
  const double due_ms = at_mark ? mark : pts_ms;
  while (!interrupted()) {
    followSurface(true);
    if (at_mark && p->sound_cue_ms_ == mark) {
      const double unheard_ms = p->audio_clock_.unheardMs();
      if (!(unheard_ms > 0)) return true;
      pace(std::min(static_cast<int64_t>(unheard_ms * kUsPerMs) + 1, static_cast<int64_t>(kMaxSleepUs)));
      continue;
    }
    double heard = 0;
    if (!p->audio_clock_.heardMs(clock_->nowUs(), &heard)) return false;
    // Media time to go, in device time at the speed of the sound being heard.
    const double wait_us = (due_ms - heard) * kUsPerMs / p->audio_clock_.speed();
    if (wait_us <= 0) return true;
    pace(std::min(static_cast<int64_t>(wait_us), static_cast<int64_t>(kMaxSleepUs)));
  }
  return true;
}

void NRendererVideo::waitUntil(int64_t due_us) {
  while (!interrupted()) {
    followSurface(true);
    const int64_t wait_us = due_us - clock_->nowUs();
    if (wait_us <= 0) return;
    pace(std::min(wait_us, static_cast<int64_t>(kMaxSleepUs)));
  }
}

void NRendererVideo::pace(int64_t us) {
  // On the real clock the wait ends at the pipeline's signal, which a stop, a seek and a
  // pause send, so a release does not wait out a picture's due time (up to kMaxSleepUs);
  // a scripted clock sleeps its own way. A new surface ends it too, to be taken before the
  // picture waiting here is due.
  if (clock_ == NPacingClock::system())
    player_->waitPipeline(us, [this] { return interrupted() || surfaceMoved(); });
  else
    clock_->sleepUs(us);
}

void NRendererVideo::restartPace(double pts_ms, int64_t due_us) {
  paced_ = true;
  paced_pts_ = pts_ms;
  paced_due_us_ = due_us;
}

int64_t NRendererVideo::paceDueUs(double prev_pts_ms, int64_t prev_due_us, double pts_ms, int interval_us,
                                  double speed) {
  if (!(speed > 0)) speed = 1.0;
  const double step_ms = pts_ms - prev_pts_ms;
  if (!(step_ms > 0) || step_ms > kMaxPictureStepMs) return prev_due_us + static_cast<int64_t>(interval_us / speed);
  return prev_due_us + static_cast<int64_t>(step_ms * kUsPerMs / speed);
}

int NRendererVideo::restTime(int diff, int interval, int* skip) {
  const RestRow* row = std::begin(kRestRows);
  while (row + 1 != std::end(kRestRows) && diff < row->from_ms) ++row;
  *skip = row->skip;
  return row->numerator * interval / row->denominator;
}

int NRendererVideo::getRestTime(int diff) {
  int skip = -1;
  int rest = restTime(diff, frame_interval_, &skip);
  if (skip >= 0) skipFrame(skip);
  return rest;
}

void NRendererVideo::skipFrame(int value) { player_->skip_frame_request_ = value; }

void NRendererVideo::process(node* picture) {
  NPlayer* p = player_;
  // This picture is due now: one kept from while the surface was away is older.
  followSurface(false);
  if (!p->audioClock() && !p->seeking_) p->setCurrentPosition(picture->pts);
  if (p->observer_ && surface_away_) p->observer_->onPictureDropped(picture->pts);
  if (!surface_away_) present(picture);
  // A dropped picture still counts as the first one's time having come: an ad's start is
  // told while the app is in the background too, as its sound is heard.
  p->presented();
}

void NRendererVideo::present(node* picture) {
  NPlayer* p = player_;
  if (graphics_) graphics_->CheckVideoOrientation();
  const NPicturePlanes planes = planesOf(picture);
  if (graphics_) graphics_->UpdatePlanes(planes);
  if (p->observer_) {
    p->observer_->onPicturePlanes(planes.data, planes.stride, p->video_width_, p->video_height_);
    p->observer_->onPicturePresented(picture->pts);
  }
}

NPicturePlanes NRendererVideo::planesOf(const node* picture) const {
  return picturePlanes(picture, player_->video_width_, player_->video_height_);
}

// The decoder's frame goes back to it as soon as the picture is done with, not when the
// node is next filled.
void NRendererVideo::giveBack(node* picture) {
  releasePictureFrame(picture);
  player_->picture_pool_->put(picture);
}
