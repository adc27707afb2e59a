/*
 * Builds audio players and forwards the calls made on their play, queue and volume interfaces to
 * one NSLPlayerDevice per player. create() checks the source, the sink and the requested
 * interfaces before it allocates anything, and Realize then starts the device through onRealize().
 * The static functions in the three tables ask NSLFaults whether to fail, recover the player from
 * the interface handle with deviceOf() and pass the call on. The volume functions share
 * withVolume(), which works on a copy of the settings. No playback state is kept here, only the
 * serial, the offered interfaces and the slots.
 */
#include "NSLAudioPlayer.h"

#include <SLES/NSLDevice.h>

#include <atomic>
#include <new>

#include "NSLFaults.h"
#include "NSLPlayerDevice.h"
#include "NTime.h"

namespace {
// Counting starts at 1 so that nsl_player_serial() can return 0 for an object that is not a
// player. The atomic increment gives players created on different threads different serials.
std::atomic<uint32_t> next_serial{1};
}  // namespace

const SLPlayItf_ NSLAudioPlayer::kPlayTable = {
    &NSLAudioPlayer::SetPlayState,
    &NSLAudioPlayer::GetPlayState,
    &NSLAudioPlayer::GetPosition,
};

const SLAndroidSimpleBufferQueueItf_ NSLAudioPlayer::kQueueTable = {
    &NSLAudioPlayer::Enqueue,
    &NSLAudioPlayer::Clear,
    &NSLAudioPlayer::GetQueueState,
    &NSLAudioPlayer::RegisterCallback,
};

// Entries are matched to the struct's fields by position. Several share a signature, such as
// GetVolumeLevel and GetMaxVolumeLevel, or SetMute and EnableStereoPosition, so swapping them
// would still compile and misroute the calls.
const SLVolumeItf_ NSLAudioPlayer::kVolumeTable = {
    &NSLAudioPlayer::SetVolumeLevel,
    &NSLAudioPlayer::GetVolumeLevel,
    &NSLAudioPlayer::GetMaxVolumeLevel,
    &NSLAudioPlayer::SetMute,
    &NSLAudioPlayer::GetMute,
    &NSLAudioPlayer::EnableStereoPosition,
    &NSLAudioPlayer::IsEnabledStereoPosition,
    &NSLAudioPlayer::SetStereoPosition,
    &NSLAudioPlayer::GetStereoPosition,
};

// serial_ is declared before device_ and so is already set when the device receives it. The output
// latency is read once, here, and converted to microseconds: 20 ms becomes 20000. The cast widens
// the value before the multiplication. The slots store `this`, so a player has to stay at its
// address.
NSLAudioPlayer::NSLAudioPlayer(const NSLStreamFormat& format, bool offers_queue, bool offers_volume)
    : NSLObject(kAudioPlayer),
      serial_(next_serial.fetch_add(1)),
      offers_queue_(offers_queue),
      offers_volume_(offers_volume),
      device_(std::make_shared<NSLPlayerDevice>(serial_, format,
                                                static_cast<int64_t>(nsl_output_latency_ms()) * kUsPerMs)),
      play_slot_{&kPlayTable, this},
      queue_slot_{&kQueueTable, this},
      volume_slot_{&kVolumeTable, this} {}

// Shuts the device down explicitly, because device_ is a shared_ptr and dropping this reference
// would not end the device while another holder remains.
NSLAudioPlayer::~NSLAudioPlayer() { device_->shutdown(); }

// Returns the first failure found, in the order format, sink, interfaces, allocation, and leaves
// *out unwritten in each of those cases. The new player's device is not started until onRealize().
SLresult NSLAudioPlayer::create(SLObjectItf* out, const SLDataSource* source,
                                const SLDataSink* sink, SLuint32 count, const SLInterfaceID* ids,
                                const SLboolean* required) {
  if (out == nullptr) return SL_RESULT_PARAMETER_INVALID;
  NSLStreamFormat format;
  // These tests rely on SL_RESULT_SUCCESS being 0: a nonzero result is an error and is returned
  // unchanged.
  if (const SLresult r = NSLStreamFormat::fromSource(source, &format)) return r;
  if (const SLresult r = checkSink(sink)) return r;
  // Keep this list, the count of 4 passed below and findInterface() in step.
  const SLInterfaceID offered[] = {SL_IID_PLAY, SL_IID_BUFFERQUEUE,
                                   SL_IID_ANDROIDSIMPLEBUFFERQUEUE, SL_IID_VOLUME};
  if (const SLresult r = checkRequests(count, ids, required, offered, 4)) return r;
  // Either ID asks for the same queue, so requesting one of them makes it available under both.
  const bool queue = requested(count, ids, SL_IID_BUFFERQUEUE) ||
                     requested(count, ids, SL_IID_ANDROIDSIMPLEBUFFERQUEUE);
  const bool volume = requested(count, ids, SL_IID_VOLUME);
  NSLAudioPlayer* player = nullptr;
  // The allocation of the player and the make_shared in its constructor can both throw. Catching
  // here covers the two and keeps bad_alloc from leaving through the C interface.
  try {
    player = new NSLAudioPlayer(format, queue, volume);
  } catch (const std::bad_alloc&) {
    return SL_RESULT_MEMORY_FAILURE;
  }
  *out = player->handle();
  return SL_RESULT_SUCCESS;
}

// Accepts only a realized output mix as the sink. The mix is examined here and not stored, so the
// player keeps no reference to it.
SLresult NSLAudioPlayer::checkSink(const SLDataSink* sink) {
  if (sink == nullptr || sink->pLocator == nullptr) return SL_RESULT_PARAMETER_INVALID;
  // The cast comes before the type is known. That works because a data locator begins with its
  // locatorType, and outputMix is read only after the type has matched.
  const auto* locator = static_cast<const SLDataLocator_OutputMix*>(sink->pLocator);
  if (locator->locatorType != SL_DATALOCATOR_OUTPUTMIX) return SL_RESULT_PARAMETER_INVALID;
  const NSLObject* mix = NSLObject::from(locator->outputMix);
  if (mix == nullptr || mix->kind() != kOutputMix) return SL_RESULT_PARAMETER_INVALID;
  // A mix that exists but is not realized gets its own result, which tells a wrong call order from
  // a wrong argument.
  if (!mix->realized()) return SL_RESULT_PRECONDITIONS_VIOLATED;
  return SL_RESULT_SUCCESS;
}

SLresult NSLAudioPlayer::onRealize() {
  return device_->start() ? SL_RESULT_SUCCESS : SL_RESULT_RESOURCE_ERROR;
}

// Yields null for the queue or volume interface if it was not requested at creation, even though
// create() offers it. Both queue IDs return the same handle.
const void* NSLAudioPlayer::findInterface(SLInterfaceID iid) {
  if (iid == SL_IID_PLAY) return play_slot_.handle();
  if (offers_queue_ && (iid == SL_IID_BUFFERQUEUE || iid == SL_IID_ANDROIDSIMPLEBUFFERQUEUE))
    return queue_slot_.handle();
  if (offers_volume_ && iid == SL_IID_VOLUME) return volume_slot_.handle();
  return nullptr;
}

// The overloads differ only in the slot type that leads back to the player. The returned pointer
// is borrowed from device_ and is good only while the player exists; null means that no player was
// found for the handle.
NSLPlayerDevice* NSLAudioPlayer::deviceOf(SLPlayItf self) {
  NSLAudioPlayer* player = PlaySlot::ownerOf(self);
  return player == nullptr ? nullptr : player->device_.get();
}

NSLPlayerDevice* NSLAudioPlayer::deviceOf(SLAndroidSimpleBufferQueueItf self) {
  NSLAudioPlayer* player = QueueSlot::ownerOf(self);
  return player == nullptr ? nullptr : player->device_.get();
}

// The fault check comes first, here and in the other play and queue calls, so an injected failure
// is returned even for a bad handle and the device is not touched.
SLresult NSLAudioPlayer::SetPlayState(SLPlayItf self, SLuint32 state) {
  if (const SLresult fault = NSLFaults::instance().check("SetPlayState")) return fault;
  NSLPlayerDevice* device = deviceOf(self);
  return device == nullptr ? SL_RESULT_PARAMETER_INVALID : device->setPlayState(state);
}

SLresult NSLAudioPlayer::GetPlayState(SLPlayItf self, SLuint32* state) {
  if (const SLresult fault = NSLFaults::instance().check("GetPlayState")) return fault;
  NSLPlayerDevice* device = deviceOf(self);
  if (device == nullptr || state == nullptr) return SL_RESULT_PARAMETER_INVALID;
  *state = device->playState();
  return SL_RESULT_SUCCESS;
}

SLresult NSLAudioPlayer::GetPosition(SLPlayItf self, SLmillisecond* msec) {
  if (const SLresult fault = NSLFaults::instance().check("GetPosition")) return fault;
  NSLPlayerDevice* device = deviceOf(self);
  if (device == nullptr || msec == nullptr) return SL_RESULT_PARAMETER_INVALID;
  *msec = device->positionMs();
  return SL_RESULT_SUCCESS;
}

SLresult NSLAudioPlayer::Enqueue(SLAndroidSimpleBufferQueueItf self, const void* buffer,
                                 SLuint32 size) {
  if (const SLresult fault = NSLFaults::instance().check("Enqueue")) return fault;
  NSLPlayerDevice* device = deviceOf(self);
  return device == nullptr ? SL_RESULT_PARAMETER_INVALID : device->enqueue(buffer, size);
}

SLresult NSLAudioPlayer::Clear(SLAndroidSimpleBufferQueueItf self) {
  if (const SLresult fault = NSLFaults::instance().check("Clear")) return fault;
  NSLPlayerDevice* device = deviceOf(self);
  return device == nullptr ? SL_RESULT_PARAMETER_INVALID : device->clear();
}

SLresult NSLAudioPlayer::GetQueueState(SLAndroidSimpleBufferQueueItf self,
                                       SLAndroidSimpleBufferQueueState* state) {
  // The switch name differs from the function's name: a failure for this call has to be set under
  // "BufferQueueGetState".
  if (const SLresult fault = NSLFaults::instance().check("BufferQueueGetState")) return fault;
  NSLPlayerDevice* device = deviceOf(self);
  if (device == nullptr || state == nullptr) return SL_RESULT_PARAMETER_INVALID;
  device->queueState(state);
  return SL_RESULT_SUCCESS;
}

// Passes self along with the callback, whose first parameter is the queue interface it is called
// for.
SLresult NSLAudioPlayer::RegisterCallback(SLAndroidSimpleBufferQueueItf self,
                                          slAndroidSimpleBufferQueueCallback callback,
                                          void* context) {
  if (const SLresult fault = NSLFaults::instance().check("RegisterCallback")) return fault;
  NSLPlayerDevice* device = deviceOf(self);
  return device == nullptr ? SL_RESULT_PARAMETER_INVALID
                           : device->registerCallback(self, callback, context);
}

NSLPlayerDevice* NSLAudioPlayer::deviceOf(SLVolumeItf self) {
  NSLAudioPlayer* player = VolumeSlot::ownerOf(self);
  return player == nullptr ? nullptr : player->device_.get();
}

// Runs f on a copy of the settings and writes the copy back only if `change` is set and f
// succeeded. A setter that refuses its value therefore leaves the player's volume as it was.
template <typename F>
SLresult NSLAudioPlayer::withVolume(SLVolumeItf self, const char* call, bool change, F f) {
  if (const SLresult fault = NSLFaults::instance().check(call)) return fault;
  NSLPlayerDevice* device = deviceOf(self);
  if (device == nullptr) return SL_RESULT_PARAMETER_INVALID;
  NSLVolume volume = device->volume();
  if (const SLresult r = f(&volume)) return r;
  if (change) device->setVolume(volume);
  return SL_RESULT_SUCCESS;
}

SLresult NSLAudioPlayer::SetVolumeLevel(SLVolumeItf self, SLmillibel level) {
  return withVolume(self, "SetVolumeLevel", true, [level](NSLVolume* v) -> SLresult {
    // Only the upper bound is checked; a level equal to kMaxLevel is accepted, and so is any lower
    // one.
    if (level > NSLVolume::kMaxLevel) return SL_RESULT_PARAMETER_INVALID;
    v->level = level;
    return SL_RESULT_SUCCESS;
  });
}

SLresult NSLAudioPlayer::GetVolumeLevel(SLVolumeItf self, SLmillibel* level) {
  // The lambda writes through this pointer, so null is refused before withVolume(). Unlike in
  // GetPlayState(), this happens ahead of the fault check, so such a call does not use up a
  // one-shot failure. The other volume getters do the same.
  if (level == nullptr) return SL_RESULT_PARAMETER_INVALID;
  return withVolume(self, "GetVolumeLevel", false, [level](NSLVolume* v) -> SLresult {
    *level = v->level;
    return SL_RESULT_SUCCESS;
  });
}

SLresult NSLAudioPlayer::GetMaxVolumeLevel(SLVolumeItf self, SLmillibel* level) {
  if (level == nullptr) return SL_RESULT_PARAMETER_INVALID;
  // The answer is a constant, but going through withVolume() still applies the fault and handle
  // checks.
  return withVolume(self, "GetMaxVolumeLevel", false, [level](NSLVolume*) -> SLresult {
    *level = NSLVolume::kMaxLevel;
    return SL_RESULT_SUCCESS;
  });
}

SLresult NSLAudioPlayer::SetMute(SLVolumeItf self, SLboolean mute) {
  return withVolume(self, "SetMute", true, [mute](NSLVolume* v) -> SLresult {
    // Any nonzero SLboolean counts as true, and GetMute() reports it as SL_BOOLEAN_TRUE.
    v->mute = mute != SL_BOOLEAN_FALSE;
    return SL_RESULT_SUCCESS;
  });
}

SLresult NSLAudioPlayer::GetMute(SLVolumeItf self, SLboolean* mute) {
  if (mute == nullptr) return SL_RESULT_PARAMETER_INVALID;
  return withVolume(self, "GetMute", false, [mute](NSLVolume* v) -> SLresult {
    *mute = v->mute ? SL_BOOLEAN_TRUE : SL_BOOLEAN_FALSE;
    return SL_RESULT_SUCCESS;
  });
}

SLresult NSLAudioPlayer::EnableStereoPosition(SLVolumeItf self, SLboolean enable) {
  return withVolume(self, "EnableStereoPosition", true, [enable](NSLVolume* v) -> SLresult {
    // Leaves the position alone, so a value set earlier is still there when stereo positioning is
    // switched back on.
    v->stereo_enabled = enable != SL_BOOLEAN_FALSE;
    return SL_RESULT_SUCCESS;
  });
}

SLresult NSLAudioPlayer::IsEnabledStereoPosition(SLVolumeItf self, SLboolean* enabled) {
  if (enabled == nullptr) return SL_RESULT_PARAMETER_INVALID;
  return withVolume(self, "IsEnabledStereoPosition", false, [enabled](NSLVolume* v) -> SLresult {
    *enabled = v->stereo_enabled ? SL_BOOLEAN_TRUE : SL_BOOLEAN_FALSE;
    return SL_RESULT_SUCCESS;
  });
}

SLresult NSLAudioPlayer::SetStereoPosition(SLVolumeItf self, SLpermille position) {
  return withVolume(self, "SetStereoPosition", true, [position](NSLVolume* v) -> SLresult {
    // Both ends of the range are valid. The position is stored whether or not stereo positioning
    // is enabled.
    if (position < -NSLVolume::kPermilleRange || position > NSLVolume::kPermilleRange)
      return SL_RESULT_PARAMETER_INVALID;
    v->position = position;
    return SL_RESULT_SUCCESS;
  });
}

SLresult NSLAudioPlayer::GetStereoPosition(SLVolumeItf self, SLpermille* position) {
  if (position == nullptr) return SL_RESULT_PARAMETER_INVALID;
  return withVolume(self, "GetStereoPosition", false, [position](NSLVolume* v) -> SLresult {
    *position = v->position;
    return SL_RESULT_SUCCESS;
  });
}

uint32_t nsl_player_serial(SLObjectItf object) {
  const NSLObject* found = NSLObject::from(object);
  // The kind check is what makes the static_cast below valid.
  if (found == nullptr || found->kind() != NSLObject::kAudioPlayer) return 0;
  return static_cast<const NSLAudioPlayer*>(found)->serial();
}
