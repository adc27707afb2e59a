// NSLOutputMix: the output mix object, the sink every audio player names. It offers no
// interface of its own (a requested volume interface is granted only when not required) and
// keeps no link to the players that name it.
#pragma once

#include "NSLObject.h"

class NSLOutputMix final : public NSLObject {
 public:
  NSLOutputMix() : NSLObject(kOutputMix) {}

  static SLresult create(SLObjectItf* out, SLuint32 count, const SLInterfaceID* ids,
                         const SLboolean* required);

 private:
  const void* findInterface(SLInterfaceID) override { return nullptr; }
};
