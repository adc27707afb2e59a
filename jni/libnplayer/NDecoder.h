// NDecoder: base of the two decoder threads; holds only the engine it works for.
#pragma once

#include "NThread.h"

class NPlayer;

class NDecoder : public NThread {
 public:
  NDecoder(const char* name, NPlayer* player) : NThread(name), player_(player) {}
  void handleRun() override { decode(); }
  virtual void decode() = 0;

 protected:
  NPlayer* player_;
};
