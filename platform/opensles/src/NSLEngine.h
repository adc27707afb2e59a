// NSLEngine: the engine object made by slCreateEngine(). Its engine interface creates output
// mixes and audio players; the objects it creates are independent of it afterwards, so they
// may be destroyed in any order.
#pragma once

#include "NSLObject.h"

class NSLEngine final : public NSLObject {
 public:
  NSLEngine();

  static SLresult create(SLObjectItf* out, SLuint32 count, const SLInterfaceID* ids,
                         const SLboolean* required);

 private:
  using EngineSlot = NSLItfSlot<SLEngineItf_, NSLEngine>;

  const void* findInterface(SLInterfaceID iid) override;

  static SLresult CreateAudioPlayer(SLEngineItf self, SLObjectItf* player, SLDataSource* source,
                                    SLDataSink* sink, SLuint32 count, const SLInterfaceID* ids,
                                    const SLboolean* required);
  static SLresult CreateOutputMix(SLEngineItf self, SLObjectItf* mix, SLuint32 count,
                                  const SLInterfaceID* ids, const SLboolean* required);
  static const SLEngineItf_ kTable;

  EngineSlot engine_slot_;
};
