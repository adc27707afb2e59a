// IRendererAudio: the engine's audio output. start() is called once, without the engine
// lock, after every pipeline thread runs, and returns within a bounded time whether or not
// sound comes; stop() first in the engine's stop, under the lock, and leaves no callback
// running on the PCM queue afterwards. open(), once before start() at most (a primed engine,
// under the lock), sets the output up ahead, idle, so that start() has only to hand the
// first sound over; false when it could not, which start() then reports.
#pragma once

class IRendererAudio {
 public:
  virtual ~IRendererAudio() = default;
  virtual bool open() { return true; }
  virtual void start() = 0;
  virtual void stop() = 0;
};
