// NSLDevice: test and tool control of the OpenSL ES-shaped layer's real-time device.
//
// The device: each realised audio player has a device thread of its own. While the player
// is in SL_PLAYSTATE_PLAYING, the buffer at the head of its queue plays in real time on the
// monotonic clock: N frames at R Hz complete N/R seconds after they began. A buffer begins
// when the previous one completes, or, when it finds the device idle, at the moment it is
// enqueued or playing is resumed (see nsl_begin_us in NSLPacing.h for the short refill
// grace). After each completed buffer the player's callback runs on the device thread;
// callbacks of one player never overlap and never nest.
//   PAUSED keeps the queue and the position inside the playing buffer. STOPPED, Clear() and
//   Destroy() drop every queued buffer without callbacks; the device holds no pointer into
//   the caller's memory afterwards.
//   Destroy() of a player stops it and waits until a callback in progress has returned, so
//   the callback's context may be freed once Destroy() returns. A callback that blocks on
//   something only Destroy()'s caller can release would therefore block Destroy() for ever:
//   the rule is to release it first (stop the player and abort whatever the callback waits
//   on), then Destroy(). Destroy() called from inside the player's own callback returns at
//   once; the device thread ends when that callback returns.
//
// Output latency: a phone hears a buffer some time after its player has played it (the
// mixer's and the DAC's buffers; a Bluetooth headset adds much more). Each player takes the
// latency set when it is created: its buffers play and complete as above, and are heard that
// much later. What a listener hears (the play interface's GetPosition, the timeline and the
// heard capture) follows the latency; what played (the completion callbacks, the --wav
// capture) does not. Sound that has played is on its way: a pause, stop or Destroy() after
// it does not take it back (a stop only sets GetPosition to 0 again).
//
// Everything here is thread-safe and may be called from any thread, at any time.
#pragma once

#include <SLES/OpenSLES.h>

#include <cstdint>
#include <vector>

// The device clock (CLOCK_MONOTONIC) in microseconds.
int64_t nsl_now_us();

// ---- Capture: everything the players play goes to one WAV file. ----
// Starts a capture into `path` (truncating it); false if it cannot be opened or a capture
// already runs. The file is a 44-byte RIFF/WAVE header and 16-bit PCM data, with the rate and
// channel count of the first buffer captured; bytes are written exactly as they were enqueued,
// as they play (a buffer cut short by pause, stop or clear contributes its played frames),
// scaled by the player's volume interface when its settings are not the full level.
// Buffers of another rate or channel count than the first are left out.
bool nsl_capture_start(const char* path);
// Completes the header and closes the file. Returns the data bytes written, or -1 when no
// capture ran or the file could not be written.
int64_t nsl_capture_stop();

// ---- Output latency (see above); 0 until set. Negative values count as 0. ----
void nsl_set_output_latency_ms(int ms);
int nsl_output_latency_ms();

// ---- Heard capture: what a microphone beside the loudspeaker records. ----
// Starts writing, into `path` (truncating it), the sound the players are heard to make, in
// real time from the first sample heard (nsl_first_heard_us()): 16-bit PCM at the rate and
// channel count of the first buffer heard, silence wherever nothing was heard, players heard
// at once mixed. Sample k is heard at nsl_first_heard_us() + k / rate s. Buffers of another
// rate or channel count are left out. False if the file cannot be opened or a capture runs.
bool nsl_heard_start(const char* path);
// Writes what has been heard up to now (and what is still on its way to the listener from
// buffers already played), completes the header and closes the file. Returns the data bytes
// written, or -1 when no capture ran or the file could not be written.
int64_t nsl_heard_stop();

// ---- Timeline: one segment per stretch a buffer was heard without interruption. ----
struct NSLPlaySegment {
  uint32_t player;   // serial of the player, 1, 2, ... in creation order
  int64_t begin_us;  // nsl_now_us() clock, when the stretch began to be heard
  int64_t frames;    // all of the buffer, or what played of it when it was cut short
  int rate;          // Hz
};
// The segments in the order they began (the newest kNslTimelineCapacity of them).
std::vector<NSLPlaySegment> nsl_timeline();
// Frames heard by the monotonic time t_us, by one player (serial) or by all (0). Segments
// that fell out of the kept window count as heard in full.
int64_t nsl_frames_played_at(int64_t t_us, uint32_t player = 0);
void nsl_timeline_clear();
// When the first segment since the last nsl_timeline_clear() began to be heard; -1 before.
int64_t nsl_first_heard_us();
// The serial of an audio player object, 0 for anything else.
uint32_t nsl_player_serial(SLObjectItf object);

// Segments kept by the timeline; about 25 minutes of 1024-frame buffers at 44.1 kHz.
constexpr int kNslTimelineCapacity = 1 << 16;

// ---- Destruction log: the kinds of the objects destroyed, oldest first. ----
// "Engine", "OutputMix" or "AudioPlayer" per Destroy(); the newest kNslDestroyLogCapacity.
std::vector<const char*> nsl_destroyed();
void nsl_destroyed_clear();
constexpr int kNslDestroyLogCapacity = 64;

// ---- Failure switch: make named calls fail before they have any effect. ----
// Names: "slCreateEngine", "Realize", "GetState", "GetInterface", "CreateOutputMix",
// "CreateAudioPlayer", "SetPlayState", "GetPlayState", "GetPosition", "Enqueue",
// "Clear",
// "RegisterCallback" (the buffer queue's), "BufferQueueGetState", and the volume
// interface's "SetVolumeLevel", "GetVolumeLevel", "GetMaxVolumeLevel", "SetMute", "GetMute",
// "EnableStereoPosition", "IsEnabledStereoPosition", "SetStereoPosition", "GetStereoPosition".
// Fails the call after `skip` more successful calls of that name, once.
void nsl_fail_next(const char* call, int skip = 0, SLresult result = SL_RESULT_INTERNAL_ERROR);
// Fails every call of that name until nsl_fail_reset().
void nsl_fail_always(const char* call, SLresult result = SL_RESULT_INTERNAL_ERROR);
// Clears every switch.
void nsl_fail_reset();
