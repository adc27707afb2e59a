// The cause given with an error event (its arg2, the `extra` an app's onError receives):
// Android's public MediaPlayer.MEDIA_ERROR_* extras (NPLAYER_CAUSE_*), from FFmpeg's error
// codes. Pure functions, any thread.
#pragma once

// The cause of a failed FFmpeg call returning `av_error` (a negative AVERROR):
// - the source cannot be reached or read (a missing or unreadable file, a refused, reset or
//   unreachable connection, an HTTP error answer, an interrupted input): NPLAYER_CAUSE_IO;
// - no answer in time: NPLAYER_CAUSE_TIMED_OUT;
// - data that is not valid for its format (or a file cut short): NPLAYER_CAUSE_MALFORMED;
// - no demuxer, decoder or protocol for it here, or a feature FFmpeg lacks:
//   NPLAYER_CAUSE_UNSUPPORTED;
// - anything else (0 and positive values included): NPLAYER_CAUSE_UNKNOWN.
int errorCause(int av_error);
