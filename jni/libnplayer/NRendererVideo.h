// NRendererVideo: thread "video renderer". Takes decoded pictures from picture_queue_,
// holds each until its time, has NGraphics draw it and gives the node back to
// picture_pool_. While sound is heard, a picture is shown when the heard position
// (NAudioClock) reaches its time; lateness switches the decoder to cheap decoding and, far
// behind, marks queued video packets up to the next key packet to be discarded. Without
// heard sound (video only, before the first sound, a dry device) pictures follow their own
// pace: each is due the difference of its timestamp and the previous one's after that one.
// Without audio it also moves the position itself. Pictures decoded before the newest flush
// are given back unseen. While the app has taken its surface away, each picture is dropped
// at its due time (nothing drawn, the pace and the decoder going on), the last one kept; a
// new surface is taken at once and shows that picture of now, or the one held while paused,
// without waiting for the next picture's time or a key frame.
//
// Threads: everything but stop() runs on the renderer thread, which is also the only
// thread making GL and EGL calls for this engine (graphics_ is created and deleted here;
// a priming engine's renderer creates it only when the engine starts).
// The pacing and surface-following members (drawn_surface_, surface_away_, due_while_away_)
// are the renderer thread's own.
// Reads from the engine: stopped_, state_, seeking_, audioClock(), audio_clock_, flush_serial_,
// the pause mark and the cue the sound stands at (pause_mark_, sound_cue_ms_),
// last_picture_time_, picture_prebuffering_, sound_waits_for_picture_, priming_, frame_rate_,
// playback_speed_, the display settings (display_: the surface, its size, the orientation,
// the yield request, which it takes), the picture size and shape, egl_, observer_, the
// picture queue and pool and the video packet queue.
#pragma once

#include <climits>
#include <cstdint>

#include "IGraphics.h"
#include "NPacingClock.h"
#include "NPicturePlanes.h"
#include "NThread.h"
#include "node.h"

class NPlayer;

enum NPLAYER_SKIP_FRAME {
  NPLAYER_SKIP_FRAME_NONE = 0,
  NPLAYER_SKIP_FRAME_FAST = 1,
};

class NRendererVideo final : public NThread {
 public:
  // A picture later than this (ms) is shown at once and the queued packets are discarded
  // up to the next key packet.
  static constexpr double kDiscardLateMs = 424.0;
  // Longest single sleep (µs): the wait for a picture is re-checked against the clock at
  // least this often, so a seek, a pause or a re-anchored clock is noticed.
  static constexpr int kMaxSleepUs = 150000;
  // The first picture of a start or seek waits at most this long (µs) for the sound to
  // begin; sound that never decodes must not keep the picture back.
  static constexpr int64_t kFirstSoundWaitUs = 1000000;
  // How often that wait asks the heard clock (µs): the first picture shows at most this
  // late against the first sound heard. At a playlist's switch it is part of the gap after
  // the last picture, whose budget is a couple of milliseconds; the wait lasts only the
  // output's latency, so the extra wake-ups are few.
  static constexpr int64_t kFirstSoundPollUs = 500;
  // A step between two pictures' times above this (ms) is a jump in the timestamps, not a
  // slow rate: that picture is paced at the nominal frame interval instead.
  static constexpr double kMaxPictureStepMs = 5000;
  // A picture this far behind its own pace (µs), after a stall, restarts the pace from now
  // instead of rushing the following pictures to catch up.
  static constexpr int64_t kPaceResyncUs = 300000;
  // Poll step while prebuffering, paused or seeking (µs).
  static constexpr int kPollUs = 30000;

  explicit NRendererVideo(NPlayer* player);
  void stop() override;
  void handleRun() override { render(); }

  void render();
  int synchronize(node* picture);
  int getRestTime(int diff);
  void skipFrame(int value);
  void process(node* picture);

  // One row of the sleep table: a picture from `from_ms` behind the clock (negative: ahead
  // of it) up to the row before sleeps numerator / denominator of a frame interval (the
  // product taken before the division) and asks the decoder for `skip` (-1: unchanged).
  struct RestRow {
    int from_ms;
    int numerator;
    int denominator;
    int skip;
  };
  static constexpr int kKeepSkip = -1;
  // From the latest picture down; the last row takes everything below it. The decoder turns
  // cheap from 266 ms behind and full again from 107 ms ahead, and keeps its setting in the
  // hysteresis band between, so that a picture near one bound does not flip it on every
  // frame. The sleep's bands do not end where that band does: 265 and -106 sleep like the
  // row beyond them but lie inside the band, hence their rows of a single value.
  static constexpr RestRow kRestRows[] = {
      {848, 1, 2, NPLAYER_SKIP_FRAME_FAST},
      {424, 12, 20, NPLAYER_SKIP_FRAME_FAST},
      {266, 14, 20, NPLAYER_SKIP_FRAME_FAST},
      {265, 14, 20, kKeepSkip},
      {106, 15, 20, kKeepSkip},
      {53, 16, 20, kKeepSkip},
      {0, 1, 1, kKeepSkip},
      {-53, 11, 10, kKeepSkip},
      {-105, 13, 10, kKeepSkip},
      {-106, 14, 10, kKeepSkip},
      {-158, 14, 10, NPLAYER_SKIP_FRAME_NONE},
      {-211, 15, 10, NPLAYER_SKIP_FRAME_NONE},
      {INT_MIN, 16, 10, NPLAYER_SKIP_FRAME_NONE},
  };
  // The sleep (µs) for a picture diff ms behind the clock with frame interval `interval`
  // µs, and the skip setting it asks for (-1: unchanged): the first row whose bound the
  // picture reaches. Pure; getRestTime applies it.
  static int restTime(int diff, int interval, int* skip);
  // When a picture at pts_ms is due on its own pace, after one at prev_pts_ms that was due
  // at prev_due_us; interval_us is the nominal frame interval; at `speed` the media steps
  // take 1/speed of their time. Pure.
  static int64_t paceDueUs(double prev_pts_ms, int64_t prev_due_us, double pts_ms, int interval_us,
                           double speed = 1.0);

  void setClock(NPacingClock* clock) { clock_ = clock; }

  NPlayer* player_;
  IGraphics* graphics_ = nullptr;
  int frame_interval_ = 0;

 private:
  bool interrupted();  // stopped, seeking or paused: the wait gives way to render()
  // Waits until the heard position reaches pts_ms; false when the sound stops being heard.
  // A picture at or past the pause mark waits for the mark's time instead, or, once the
  // sound stands at the mark, until the device has played out all it was handed.
  bool waitForSound(double pts_ms);
  void waitUntil(int64_t due_us);
  void pace(int64_t us);  // one sleep of the two waits above; ends early when interrupted()
  void restartPace(double pts_ms, int64_t due_us);
  void waitForFirstPictures();
  // What a held picture's look depends on besides the picture, the surface it is on included.
  struct Display {
    int width, height, orientation, surface;
    bool operator==(const Display& o) const {
      return width == o.width && height == o.height && orientation == o.orientation &&
             surface == o.surface;
    }
  };
  Display display() const;
  // Paused or seeking; true when it held. `show`: the picture is presented as the hold
  // begins (not one held at the pause mark, which must not be seen before the resume).
  bool holdPicture(node* picture, bool show = true);
  void makeGraphics();  // once: the drawing object, which takes the surface (InitEGL)
  void newGraphics();
  // Follows a setVideoSurface since the drawing object was made: gives the old surface up
  // and takes the new one, or none; with show_due, a new one shows the picture kept from
  // while the surface was away. Cheap when nothing changed.
  void followSurface(bool show_due);
  void present(node* picture);  // draws and presents it, and tells the observer
  // Gives the picture back, or keeps it while the surface is away (giving back the one kept
  // before); null gives back the one kept.
  void keepOrGiveBack(node* picture);
  bool surfaceMoved() const;  // a setVideoSurface not followed yet
  // The drawing object goes, giving the surface up (ReleaseEGL); makeGraphics() makes it
  // again. While paused and asked to yield, so that another engine of the player can draw
  // meanwhile.
  void giveUpGraphics();
  void holdWhilePriming();
  // The first picture of a start or seek: tells the audio decoder it is ready, then waits
  // until the sound has begun and reached it.
  void awaitFirstSound(node* picture);
  NPicturePlanes planesOf(const node* picture) const;
  void giveBack(node* picture);

  NPacingClock* clock_ = NPacingClock::system();
  bool paced_ = false;  // the own pace has a previous picture
  double paced_pts_ = 0;
  int64_t paced_due_us_ = 0;
  int serial_ = -1;  // flush count of the pictures being shown
  bool graphics_made_ = false;
  int drawn_surface_ = 0;        // the surface_serial_ followed
  bool surface_away_ = false;    // the app took its surface away: pictures are dropped
  node* due_while_away_ = nullptr;  // the last picture dropped, its node kept out of the pool
  bool yielded_ = false;  // giveUpGraphics() gave the surface up; made again on the resume
};
