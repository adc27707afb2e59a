// Every event number of the system in one place. Each event is a (what, arg1, arg2) triple
// given to an NPlayerListener; arguments are 0 unless a line says otherwise. The numbers
// are the contract with the Java side and never change.
//
// Three families:
// - The engine's events (NPLAYER_EVENT_*), sent by one NPlayer to its listeners.
// - The playlist player's timer ticks (NPLAYER_TICK_*): what its event thread receives
//   from its timers, beside the engines' events and the app's requests, each a record that
//   says its kind and sender (jni/playlist/PlaylistMessage.h).
// - The application's events (NPLAYER_APP_*), what the playlist player tells the app, all
//   on the player's event thread.
#pragma once

// ---- Engine events. Sending thread in brackets. ----
enum {
  NPLAYER_EVENT_SEEK_COMPLETE = 4,       // [demultiplexer "nparser"] a seek has landed
  NPLAYER_EVENT_PREPARED = 1000,         // [prepare thread, or caller of prepare()]
  NPLAYER_EVENT_COMPLETED = 1001,        // [demultiplexer] the source has played to its end
                                         // (never after a stop or an error event)
  NPLAYER_EVENT_RUN_FAILED = 1002,       // [caller of start(), audio output, video renderer]
  NPLAYER_EVENT_NETWORK_LOST = 1005,     // [demultiplexer] reading gave up on the network
  NPLAYER_EVENT_OPEN_FAILED = 1006,      // [prepare thread] the source cannot be opened
  NPLAYER_EVENT_PREPARE_FAILED = 1007,   // [prepare thread] no stream or decoder usable
  NPLAYER_EVENT_SEEK_FAILED = 1009,      // [demultiplexer]
  NPLAYER_EVENT_STARTED = 1017,          // [engine's start thread] playback has begun:
                                         // threads up, the first sound in the device
  NPLAYER_EVENT_VIDEO_SIZE = 1030,       // [caller of start()] arg1 width, arg2 height, as
                                         // shown: upright, samples made square
  NPLAYER_EVENT_AD_COUNTDOWN = 1040,     // [video decoder] arg1 seconds of ads left; ad
                                         // engines only, to their second listener (the
                                         // playlist player's, which passes it on)
  NPLAYER_EVENT_VIDEO_UNDECODABLE = 1061,  // [video decoder] the picture stream gave no
                                         // picture; its sound plays on alone. arg2 the
                                         // cause (NPLAYER_CAUSE_*). Without sound: 1002
  NPLAYER_EVENT_PRIMED = 1062,           // [video renderer or audio decoder] after prime():
                                         // the first picture and sound wait ready; only
                                         // engines asked to prime send it
  NPLAYER_EVENT_PAUSE_MARK = 1063,       // [video renderer] the picture at or after the
                                         // pause mark (NPlayer::setPauseMark) is due: the
                                         // engine paused itself without presenting it.
                                         // arg1 that picture's time in ms
  NPLAYER_EVENT_FIRST_PRESENTED = 1070,  // [video renderer; audio output for a source
                                         // without pictures] the first picture since
                                         // start was presented (its first sound heard);
                                         // only engines asked to send it (ad engines)
};

// ---- Playlist player's timer ticks. ----
enum {
  NPLAYER_TICK_POSITION = 2000,          // [timer thread] every 200 ms
  NPLAYER_TICK_PRELOAD = 2001,           // [timer thread] every 1 s
  NPLAYER_TICK_BUFFERING = 2002,         // [timer thread] every 200 ms, network sources
  NPLAYER_TICK_MAIN_PREPARE_TIMEOUT = 2003,  // [timer thread] 10 s after the main prepare
  NPLAYER_TICK_STALL = 2004,             // [timer thread] every 1.5 s
  NPLAYER_TICK_AD_PREPARE_TIMEOUT = 2005,    // [timer thread] 5 s after an ad's prepare
  NPLAYER_TICK_AD_PROGRESS = 2007,       // [timer thread] every 100 ms while an ad plays
  NPLAYER_TICK_CUE = 2008,               // [timer thread] every 50 ms while a mid-roll cue
                                         // lies ahead of the main video
};

// ---- Application events. All from the player's event thread unless said. ----
enum {
  NPLAYER_APP_SEEK_COMPLETE = 4,         // the main engine has completed a seek
  NPLAYER_APP_PREPARED = 1000,           // the first item is prepared; start() may follow
  NPLAYER_APP_COMPLETED = 1001,          // the main video has completed; just after 1018
  NPLAYER_APP_RUN_FAILED = 1002,         // an engine failed to start or run its pipeline
  NPLAYER_APP_BUFFERING_START = 1003,    // less than 0.5 s buffered ahead (network source)
  NPLAYER_APP_BUFFERING_END = 1004,      // enough buffered again, or the end is near
  NPLAYER_APP_NETWORK_LOST = 1005,       // an engine's reading gave up on the network
  NPLAYER_APP_OPEN_FAILED = 1006,        // a source cannot be opened; also a bad data source
  NPLAYER_APP_PREPARE_FAILED = 1007,     // an engine's preparation failed
  NPLAYER_APP_EVENT_1008 = 1008,         // passed on if an engine sends it; none does
  NPLAYER_APP_SEEK_FAILED = 1009,        // a seek failed
  NPLAYER_APP_PREPARE_TIMEOUT = 1010,    // the main engine was not prepared within 10 s
  NPLAYER_APP_AD_STARTED = 1011,         // arg1 the ad's index within its list
  NPLAYER_APP_AD_COMPLETED = 1012,       // arg1 the ad's index within its list
  NPLAYER_APP_STARTED = 1017,            // the main engine has started
  NPLAYER_APP_MAIN_COMPLETED = 1018,     // the main video has completed; just before 1001
  NPLAYER_APP_ALL_COMPLETED = 1019,      // the whole data source has been played
  NPLAYER_APP_VIDEO_SIZE = 1030,         // arg1 width, arg2 height of the engine addressed
  NPLAYER_APP_BUFFERED_PERCENT = 1031,   // arg1 buffered share of the duration, 0..100
  NPLAYER_APP_AD_COUNTDOWN = 1040,       // arg1 seconds of ads left, the current one's rest
                                         // included, as the ad engine's decoder counts
  NPLAYER_APP_POSITION = 2000,           // arg1 position of the main video in ms
  NPLAYER_APP_STALLED = 2004,            // the position has not moved for 21 s
  NPLAYER_APP_AD_PREPARE_TIMEOUT = 2005, // no longer sent: an ad not prepared within 5 s
                                         // is passed over with 1055 (cause timed out)
  NPLAYER_APP_DOWNLOAD_SPEED = 2006,     // arg1 the main source's download speed
  NPLAYER_APP_VIDEO_UNDECODABLE = 1061,  // the main video's pictures cannot be decoded;
                                         // its sound plays on. arg2 the cause
  // Ad tracking, arg1 the ad's index within its break (pre-roll, mid-roll, post-roll).
  NPLAYER_APP_AD_PROGRESS = 1050,        // arg2 the milestone (NPLAYER_AD_MILESTONE_*) the
                                         // ad has passed as heard; each once per ad played,
                                         // in order, between 1011 and 1012
  NPLAYER_APP_AD_SKIPPABLE = 1051,       // the ad has played its skip offset: skipAd() ends
                                         // it from now on. arg2 the offset in ms
  NPLAYER_APP_AD_VIEWER_SKIPPED = 1052,  // skipAd() ended the ad; in place of its 1012, and
                                         // no milestone of it follows
  // Breaks: the ads played together at one point of the playlist. Sent only with mid-rolls
  // on (VantoPlayer::setMidRollsEnabled), for breaks of every kind.
  NPLAYER_APP_BREAK_STARTED = 1053,      // arg1 the kind (NPLAYER_BREAK_*), arg2 the number
                                         // of ads listed in it; before its first ad's 1011
                                         // or 1055
  NPLAYER_APP_BREAK_ENDED = 1054,        // arg1 the kind; after its last ad's 1012, 1052 or
                                         // 1055, before what follows (1017, 1019)
  NPLAYER_APP_AD_SKIPPED = 1055,         // an ad could not be opened, prepared or played
                                         // and was passed over: arg1 its index within its
                                         // break, arg2 the cause (NPLAYER_CAUSE_*)
  // Ads at the programme's loudness (VantoPlayer::setAdLoudness; none while it is off). As
  // an ad starts, arg1 its index within its break; 1067, 1068 and 1069 come just before
  // its 1065. Figures in hundredths of their unit; INT32_MIN where there is none (silence,
  // or nothing measured).
  NPLAYER_APP_AD_LOUDNESS_GAIN = 1065,   // arg2 the gain the ad plays at (hundredths of a dB)
  NPLAYER_APP_AD_LOUDNESS = 1067,        // arg2 its integrated loudness as measured (LUFS)
  NPLAYER_APP_AD_TRUE_PEAK = 1068,       // arg2 its true peak as measured (dBTP)
  NPLAYER_APP_AD_LOUDNESS_PARTIAL = 1069,  // the measure holds only part of the ad (its
                                         // source had not all arrived): arg2 the ms of its
                                         // sound measured; the gain is that part's
};

// ---- Kinds of a break (arg1 of 1053, 1054). ----
enum {
  NPLAYER_BREAK_PRE_ROLL = 0,   // before the main video
  NPLAYER_BREAK_MID_ROLL = 1,   // inside it, at a cue (with mid-rolls on)
  NPLAYER_BREAK_POST_ROLL = 2,  // after it
};

// ---- Milestones of an ad (arg2 of 1050). ----
enum {
  NPLAYER_AD_MILESTONE_IMPRESSION = 0,      // its first picture presented (first sound heard
                                            // for an ad without pictures)
  NPLAYER_AD_MILESTONE_FIRST_QUARTILE = 1,  // heard position past 25 % of its duration
  NPLAYER_AD_MILESTONE_MIDPOINT = 2,        // past 50 %
  NPLAYER_AD_MILESTONE_THIRD_QUARTILE = 3,  // past 75 %
  NPLAYER_AD_MILESTONE_COMPLETE = 4,        // its last sample played
};

// ---- Causes: the `extra` of an error event (arg2 of 1002, 1005, 1006, 1007, 1055). ----
// Android's public MediaPlayer.MEDIA_ERROR_* extras, so an app tells a missing file from an
// unsupported format or a dead server the way it does with Android's own player. 0 where
// nothing more is known.
enum {
  NPLAYER_CAUSE_UNKNOWN = 0,
  NPLAYER_CAUSE_IO = -1004,              // the source cannot be read: missing, refused, lost
  NPLAYER_CAUSE_MALFORMED = -1007,       // read, but not a valid stream of its format
  NPLAYER_CAUSE_UNSUPPORTED = -1010,     // valid, but no demuxer or decoder here takes it
  NPLAYER_CAUSE_TIMED_OUT = -110,        // the source did not answer in time
};
