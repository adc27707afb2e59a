// SessionRoad: what tells nplayer's two ways of playing apart, one source through one engine
// (EngineRoad) or a playlist with ads through the playlist player (PlaylistRoad); Session
// runs the same shape over either. A road owns its player, the drawing surface it hands the
// player, and the stats and frame log the player's threads report to.
// Threads: every method runs on the main thread except start(), which Session calls on a
// thread of its own (a player's start() returns only once its first sound is in the device).
// The player's own threads reach the road only through the event log and the observer.
#pragma once

#include <string>
#include <vector>

#include "ActionSchedule.h"
#include "EventLog.h"
#include "FrameLog.h"
#include "NHeadlessEGL.h"
#include "PlaybackStats.h"

class SessionRoad {
 public:
  // The fixed pieces of a road: which events it hears and how it answers them. What ends
  // its run, and how, is the event catalogue's word for the listener it hears as.
  struct Traits {
    NEVENT_LISTENER listener;
    int prepared;             // the player is prepared: start() may follow
    ActionSchedule::NoSurface no_surface;  // what a snapshot does without a surface
    bool plain_snapshot_lines;             // a line for each snapshot outside porcelain too
  };

  virtual ~SessionRoad() = default;
  virtual const Traits& traits() const = 0;

  // Hands `log` to the player first (which then owns it), sets the player up for `source`
  // and asks it to prepare; false when the player refused.
  virtual bool open(const std::string& source, EventLog* log) = 0;
  // The player said it is prepared; stats() and frames() are there from now on.
  virtual void prepared() {}
  virtual PlaybackStats& stats() = 0;
  virtual FrameLog& frames() = 0;
  virtual NHeadlessEGL* surface() = 0;  // null without video output

  virtual void start() = 0;
  virtual void pause() = 0;
  virtual void seekTo(int to_ms) = 0;
  virtual void setLooping(bool looping) = 0;
  virtual int position() = 0;
  // The app's surface taken away (false) or a new one given (true), told to the player; the
  // schedule makes surface() go and come itself.
  virtual void setSurface(bool given) = 0;
  // Whether the main video is the item playing now.
  virtual bool mainPlaying() { return true; }
  virtual int duration() = 0;
  // After the loop, before the start thread is joined.
  virtual void stop() {}
  // After the summary; the player's threads are gone once it returns.
  virtual void release() = 0;

  // Each event the loop reads, after Session has looked at it.
  virtual void heard(const LoggedEvent& /*event*/) {}
  // Once a loop step, before the schedule's own.
  virtual void step(int /*position*/) {}
  // The progress line's part between the position and the pictures, e.g. "  items 2".
  virtual std::string progressDetail() = 0;
  // The summary's keys after `completed` (each with a leading space), and those before
  // `wall_s`, given the pictures presented and the seeks fired.
  virtual std::string countKeys() { return ""; }
  virtual std::string measureKeys(const std::vector<PresentedPicture>& pictures,
                                  const ActionSchedule& schedule) = 0;
};
