// NPlayerListener: receives every event of an engine as an integer triple. Called on
// whichever thread produced the event (caller, prepare thread or a pipeline thread).
#pragma once

class NPlayerListener {
 public:
  virtual void notify(int what, int arg1, int arg2) = 0;
  virtual ~NPlayerListener() = default;
};
