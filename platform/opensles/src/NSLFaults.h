// NSLFaults: the failure switch behind nsl_fail_next() / nsl_fail_always(). Every entry
// point of the layer asks it first, by name, whether to fail.
// Threads: any; mutex_ guards the switches.
#pragma once

#include <SLES/OpenSLES.h>

#include <map>
#include <mutex>
#include <string>

class NSLFaults {
 public:
  static NSLFaults& instance();

  // SL_RESULT_SUCCESS, or the result the named call is to fail with now.
  SLresult check(const char* call);

  void failNext(const char* call, int skip, SLresult result);
  void failAlways(const char* call, SLresult result);
  void reset();

 private:
  struct Switch {
    bool always = false;
    int skip = 0;  // calls still to let through before a one-shot failure
    bool armed = false;
    SLresult result = SL_RESULT_INTERNAL_ERROR;
  };

  std::mutex mutex_;
  std::map<std::string, Switch> switches_;
};
