// NDecoder: base of the two decoder threads; holds only the engine it works for, and the
// parts both loops share: how a decoder is stopped and how it takes its next packet.
// Threads: stopOn() on the engine's stopping thread; nextPacket() on the decoder thread.
#pragma once

#include "NThread.h"
#include "node.h"

class NPlayer;
class NQueue;

class NDecoder : public NThread {
 public:
  NDecoder(const char* name, NPlayer* player) : NThread(name), player_(player) {}
  void handleRun() override { decode(); }
  virtual void decode() = 0;

 protected:
  // Wakes the thread wherever it may wait (its input queue, its output pool) and joins it.
  void stopOn(NQueue* input, NQueue* output_pool);
  // The next packet node, or null when the engine is paused (after one poll step) or the
  // input was aborted; the loop then goes back to its stop test.
  node* nextPacket(NQueue* input);

  NPlayer* player_;
};
