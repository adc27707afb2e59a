// IRendererAudio: the engine's audio output. start() is called once, without the engine
// lock, after every pipeline thread runs, and returns within a bounded time whether or not
// sound comes; stop() first in the engine's stop, under the lock, and leaves no callback
// running on the PCM queue afterwards. open(), once before start() at most (a primed engine,
// under the lock), sets the output up ahead, idle, so that start() has only to hand the
// first sound over; false when it could not, which start() then reports.
// hold() stops the sound where it is, the device keeping what it was handed, and resume()
// plays on from that very sample: a playlist's cue pauses the engine this way. The output
// itself feeds the device only up to the engine's pause mark (NPlayer::soundCueMs), so that
// with any output latency nothing of the sound after the cue is heard under the break and
// nothing is missing after it. Any thread, after start() and before stop(); a pair at most
// once at a time. resume() returns false when the sound could not be played on, which the
// caller reports once it holds no lock.
#pragma once

class IRendererAudio {
 public:
  virtual ~IRendererAudio() = default;
  virtual bool open() { return true; }
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void hold() {}
  virtual bool resume() { return true; }
};
