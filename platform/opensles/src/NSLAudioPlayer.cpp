#include "NSLAudioPlayer.h"

#include <SLES/NSLDevice.h>

#include <atomic>
#include <new>

#include "NSLFaults.h"
#include "NSLPlayerDevice.h"
#include "NTime.h"

namespace {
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

NSLAudioPlayer::NSLAudioPlayer(const NSLStreamFormat& format, bool offers_queue)
    : NSLObject(kAudioPlayer),
      serial_(next_serial.fetch_add(1)),
      offers_queue_(offers_queue),
      device_(std::make_shared<NSLPlayerDevice>(serial_, format,
                                                static_cast<int64_t>(nsl_output_latency_ms()) * kUsPerMs)),
      play_slot_{&kPlayTable, this},
      queue_slot_{&kQueueTable, this} {}

NSLAudioPlayer::~NSLAudioPlayer() { device_->shutdown(); }

SLresult NSLAudioPlayer::create(SLObjectItf* out, const SLDataSource* source,
                                const SLDataSink* sink, SLuint32 count, const SLInterfaceID* ids,
                                const SLboolean* required) {
  if (out == nullptr) return SL_RESULT_PARAMETER_INVALID;
  NSLStreamFormat format;
  if (const SLresult r = NSLStreamFormat::fromSource(source, &format)) return r;
  if (const SLresult r = checkSink(sink)) return r;
  const SLInterfaceID offered[] = {SL_IID_PLAY, SL_IID_BUFFERQUEUE,
                                   SL_IID_ANDROIDSIMPLEBUFFERQUEUE};
  if (const SLresult r = checkRequests(count, ids, required, offered, 3)) return r;
  const bool queue = requested(count, ids, SL_IID_BUFFERQUEUE) ||
                     requested(count, ids, SL_IID_ANDROIDSIMPLEBUFFERQUEUE);
  NSLAudioPlayer* player = nullptr;
  try {
    player = new NSLAudioPlayer(format, queue);
  } catch (const std::bad_alloc&) {
    return SL_RESULT_MEMORY_FAILURE;
  }
  *out = player->handle();
  return SL_RESULT_SUCCESS;
}

SLresult NSLAudioPlayer::checkSink(const SLDataSink* sink) {
  if (sink == nullptr || sink->pLocator == nullptr) return SL_RESULT_PARAMETER_INVALID;
  const auto* locator = static_cast<const SLDataLocator_OutputMix*>(sink->pLocator);
  if (locator->locatorType != SL_DATALOCATOR_OUTPUTMIX) return SL_RESULT_PARAMETER_INVALID;
  const NSLObject* mix = NSLObject::from(locator->outputMix);
  if (mix == nullptr || mix->kind() != kOutputMix) return SL_RESULT_PARAMETER_INVALID;
  if (!mix->realized()) return SL_RESULT_PRECONDITIONS_VIOLATED;
  return SL_RESULT_SUCCESS;
}

SLresult NSLAudioPlayer::onRealize() {
  return device_->start() ? SL_RESULT_SUCCESS : SL_RESULT_RESOURCE_ERROR;
}

const void* NSLAudioPlayer::findInterface(SLInterfaceID iid) {
  if (iid == SL_IID_PLAY) return play_slot_.handle();
  if (offers_queue_ && (iid == SL_IID_BUFFERQUEUE || iid == SL_IID_ANDROIDSIMPLEBUFFERQUEUE))
    return queue_slot_.handle();
  return nullptr;
}

NSLPlayerDevice* NSLAudioPlayer::deviceOf(SLPlayItf self) {
  NSLAudioPlayer* player = PlaySlot::ownerOf(self);
  return player == nullptr ? nullptr : player->device_.get();
}

NSLPlayerDevice* NSLAudioPlayer::deviceOf(SLAndroidSimpleBufferQueueItf self) {
  NSLAudioPlayer* player = QueueSlot::ownerOf(self);
  return player == nullptr ? nullptr : player->device_.get();
}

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
  if (const SLresult fault = NSLFaults::instance().check("BufferQueueGetState")) return fault;
  NSLPlayerDevice* device = deviceOf(self);
  if (device == nullptr || state == nullptr) return SL_RESULT_PARAMETER_INVALID;
  device->queueState(state);
  return SL_RESULT_SUCCESS;
}

SLresult NSLAudioPlayer::RegisterCallback(SLAndroidSimpleBufferQueueItf self,
                                          slAndroidSimpleBufferQueueCallback callback,
                                          void* context) {
  if (const SLresult fault = NSLFaults::instance().check("RegisterCallback")) return fault;
  NSLPlayerDevice* device = deviceOf(self);
  return device == nullptr ? SL_RESULT_PARAMETER_INVALID
                           : device->registerCallback(self, callback, context);
}

uint32_t nsl_player_serial(SLObjectItf object) {
  const NSLObject* found = NSLObject::from(object);
  if (found == nullptr || found->kind() != NSLObject::kAudioPlayer) return 0;
  return static_cast<const NSLAudioPlayer*>(found)->serial();
}
