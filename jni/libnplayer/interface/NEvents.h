// Every event number of the system in one place. Each event is a (what, arg1, arg2) triple
// given to an NPlayerListener; arguments are 0 unless the catalogue says otherwise. The
// numbers are the contract with the Java side and never change.
//
// Three families:
// - The engine's events (NPLAYER_EVENT_*), sent by one NPlayer to its listeners.
// - The playlist player's timer ticks (NPLAYER_TICK_*): what its event thread receives
//   from its timers, beside the engines' events and the app's requests, each a record that
//   says its kind and sender (jni/playlist/PlaylistMessage.h).
// - The application's events (NPLAYER_APP_*), what the playlist player tells the app, all
//   on the player's event thread.
// The engine's and the application's events, with the break kinds, the ad milestones and
// the causes, come from one table, NEventCatalogue.def; NEventCatalogue.h reads it as rows.
#pragma once

// Each use of the catalogue below defines the row macros it reads; NPLAYER_SKIP_ROW leaves
// a kind of row out.
#define NPLAYER_SKIP_ROW(...)

// Which enum an event row adds its name to, by who hears it.
#define NPLAYER_EVENT_ENUM_ENGINE(name, number) NPLAYER_EVENT_##name = number,
#define NPLAYER_EVENT_ENUM_BOTH(name, number) NPLAYER_EVENT_##name = number,
#define NPLAYER_EVENT_ENUM_APP(name, number)
#define NPLAYER_EVENT_ENUM_UNSENT(name, number)
#define NPLAYER_EVENT_ENUM_RETIRED(name, number)
#define NPLAYER_APP_ENUM_ENGINE(name, number)
#define NPLAYER_APP_ENUM_BOTH(name, number) NPLAYER_APP_##name = number,
#define NPLAYER_APP_ENUM_APP(name, number) NPLAYER_APP_##name = number,
#define NPLAYER_APP_ENUM_UNSENT(name, number) NPLAYER_APP_##name = number,
#define NPLAYER_APP_ENUM_RETIRED(name, number) NPLAYER_APP_##name = number,

#define NPLAYER_BREAK NPLAYER_SKIP_ROW
#define NPLAYER_MILESTONE NPLAYER_SKIP_ROW
#define NPLAYER_CAUSE NPLAYER_SKIP_ROW

// ---- Engine events: NPLAYER_EVENT_<NAME>, heard by an engine's listeners. ----
enum {
#define NPLAYER_EVENT(name, number, heard_by, family, run, text) NPLAYER_EVENT_ENUM_##heard_by(name, number)
#include "NEventCatalogue.def"
#undef NPLAYER_EVENT
};

// ---- Application events: NPLAYER_APP_<NAME>, all from the player's event thread. ----
enum {
#define NPLAYER_EVENT(name, number, heard_by, family, run, text) NPLAYER_APP_ENUM_##heard_by(name, number)
#include "NEventCatalogue.def"
#undef NPLAYER_EVENT
};

#define NPLAYER_EVENT NPLAYER_SKIP_ROW
#undef NPLAYER_BREAK
#undef NPLAYER_MILESTONE
#undef NPLAYER_CAUSE

// ---- Kinds of a break (arg1 of 1053, 1054): NPLAYER_BREAK_<NAME>. ----
enum {
#define NPLAYER_BREAK(name, number, text) NPLAYER_BREAK_##name = number,
#define NPLAYER_MILESTONE NPLAYER_SKIP_ROW
#define NPLAYER_CAUSE NPLAYER_SKIP_ROW
#include "NEventCatalogue.def"
#undef NPLAYER_BREAK
#undef NPLAYER_MILESTONE
#undef NPLAYER_CAUSE
};

// ---- Milestones of an ad (arg2 of 1050): NPLAYER_AD_MILESTONE_<NAME>. ----
enum {
#define NPLAYER_BREAK NPLAYER_SKIP_ROW
#define NPLAYER_MILESTONE(name, number, text) NPLAYER_AD_MILESTONE_##name = number,
#define NPLAYER_CAUSE NPLAYER_SKIP_ROW
#include "NEventCatalogue.def"
#undef NPLAYER_BREAK
#undef NPLAYER_MILESTONE
#undef NPLAYER_CAUSE
};

// ---- Causes, the `extra` of an error event: NPLAYER_CAUSE_<NAME>. ----
enum {
#define NPLAYER_BREAK NPLAYER_SKIP_ROW
#define NPLAYER_MILESTONE NPLAYER_SKIP_ROW
#define NPLAYER_CAUSE(name, number, text) NPLAYER_CAUSE_##name = number,
#include "NEventCatalogue.def"
#undef NPLAYER_BREAK
#undef NPLAYER_MILESTONE
#undef NPLAYER_CAUSE
};

#undef NPLAYER_EVENT

// ---- Playlist player's timer ticks. ----
enum {
  NPLAYER_TICK_POSITION = 2000,          // [timer thread] every 200 ms
  NPLAYER_TICK_PRELOAD = 2001,           // [timer thread] every 1 s
  NPLAYER_TICK_BUFFERING = 2002,         // [timer thread] every 200 ms, network sources
  NPLAYER_TICK_MAIN_PREPARE_TIMEOUT = 2003,  // [timer thread] 10 s after the main prepare
  NPLAYER_TICK_STALL = 2004,             // [timer thread] every 1.5 s
  NPLAYER_TICK_AD_PREPARE_TIMEOUT = 2005,    // [timer thread] 5 s after an ad's prepare
  NPLAYER_TICK_AD_PROGRESS = 2007,       // [timer thread] every 100 ms while an ad plays
  NPLAYER_TICK_CUE = 2008,               // [timer thread] every 100 ms while a mid-roll cue
                                         // lies ahead of the main video
};

