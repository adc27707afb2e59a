// IRendererAudio: the engine's audio output. start() is called once, without the engine
// lock, after every pipeline thread runs, and returns within a bounded time whether or not
// sound comes; stop() first in the engine's stop, under the lock, and leaves no callback
// running on the PCM queue afterwards.
#pragma once

class IRendererAudio {
 public:
  virtual ~IRendererAudio() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
};
