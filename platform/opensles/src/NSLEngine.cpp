/*
 * Implements the engine object and the C entry point slCreateEngine() that makes it. An
 * application creates the engine, gets its engine interface through findInterface(), and calls
 * that interface's table to create output mixes and players. Those calls check for an injected
 * failure and a valid engine handle, then leave the work to the create() of the class concerned.
 */
#include "NSLEngine.h"

#include <new>

#include "NSLAudioPlayer.h"
#include "NSLFaults.h"
#include "NSLOutputMix.h"

// Positional: the order has to follow the fields of SLEngineItf_.
const SLEngineItf_ NSLEngine::kTable = {
    &NSLEngine::CreateAudioPlayer,
    &NSLEngine::CreateOutputMix,
};

NSLEngine::NSLEngine() : NSLObject(kEngine), engine_slot_{&kTable, this} {}

SLresult NSLEngine::create(SLObjectItf* out, SLuint32 count, const SLInterfaceID* ids,
                           const SLboolean* required) {
  if (out == nullptr) return SL_RESULT_PARAMETER_INVALID;
  const SLInterfaceID offered[] = {SL_IID_ENGINE};
  if (const SLresult r = checkRequests(count, ids, required, offered, 1)) return r;
  // The nothrow form reports a failed allocation as null, so it can be returned as a result code.
  NSLEngine* engine = new (std::nothrow) NSLEngine();
  if (engine == nullptr) return SL_RESULT_MEMORY_FAILURE;
  *out = engine->handle();
  return SL_RESULT_SUCCESS;
}

const void* NSLEngine::findInterface(SLInterfaceID iid) {
  return iid == SL_IID_ENGINE ? engine_slot_.handle() : nullptr;
}

SLresult NSLEngine::CreateAudioPlayer(SLEngineItf self, SLObjectItf* player, SLDataSource* source,
                                      SLDataSink* sink, SLuint32 count, const SLInterfaceID* ids,
                                      const SLboolean* required) {
  if (const SLresult fault = NSLFaults::instance().check("CreateAudioPlayer")) return fault;
  // The engine is looked up only to validate the handle; nothing of it is passed to the player.
  if (EngineSlot::ownerOf(self) == nullptr) return SL_RESULT_PARAMETER_INVALID;
  return NSLAudioPlayer::create(player, source, sink, count, ids, required);
}

SLresult NSLEngine::CreateOutputMix(SLEngineItf self, SLObjectItf* mix, SLuint32 count,
                                    const SLInterfaceID* ids, const SLboolean* required) {
  if (const SLresult fault = NSLFaults::instance().check("CreateOutputMix")) return fault;
  if (EngineSlot::ownerOf(self) == nullptr) return SL_RESULT_PARAMETER_INVALID;
  return NSLOutputMix::create(mix, count, ids, required);
}

extern "C" SLresult slCreateEngine(SLObjectItf* engine, SLuint32 option_count,
                                   const SLEngineOption* options, SLuint32 count,
                                   const SLInterfaceID* ids, const SLboolean* required) {
  if (const SLresult fault = NSLFaults::instance().check("slCreateEngine")) return fault;
  // Options are checked only for a null array with a nonzero count; their contents are not read.
  if (option_count > 0 && options == nullptr) return SL_RESULT_PARAMETER_INVALID;
  return NSLEngine::create(engine, count, ids, required);
}
