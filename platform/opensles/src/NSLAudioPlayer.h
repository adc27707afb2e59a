// NSLAudioPlayer: an audio player object that plays PCM from a simple buffer queue into an
// output mix. It offers the play interface always and the buffer-queue interface (by
// SL_IID_ANDROIDSIMPLEBUFFERQUEUE or SL_IID_BUFFERQUEUE) when it was requested at creation.
// Realize starts its device; Destroy stops it and waits for a callback in progress.
// Threads: any; the state lives in device_ (NSLPlayerDevice), which has its own lock.
#pragma once

#include <SLES/OpenSLES_Android.h>

#include <memory>

#include "NSLObject.h"
#include "NSLStreamFormat.h"

class NSLPlayerDevice;

class NSLAudioPlayer final : public NSLObject {
 public:
  static SLresult create(SLObjectItf* out, const SLDataSource* source, const SLDataSink* sink,
                         SLuint32 count, const SLInterfaceID* ids, const SLboolean* required);
  ~NSLAudioPlayer() override;

  uint32_t serial() const { return serial_; }

 private:
  using PlaySlot = NSLItfSlot<SLPlayItf_, NSLAudioPlayer>;
  using QueueSlot = NSLItfSlot<SLAndroidSimpleBufferQueueItf_, NSLAudioPlayer>;

  NSLAudioPlayer(const NSLStreamFormat& format, bool offers_queue);

  static SLresult checkSink(const SLDataSink* sink);
  SLresult onRealize() override;
  const void* findInterface(SLInterfaceID iid) override;

  static SLresult SetPlayState(SLPlayItf self, SLuint32 state);
  static SLresult GetPlayState(SLPlayItf self, SLuint32* state);
  static SLresult GetPosition(SLPlayItf self, SLmillisecond* msec);
  static SLresult Enqueue(SLAndroidSimpleBufferQueueItf self, const void* buffer, SLuint32 size);
  static SLresult Clear(SLAndroidSimpleBufferQueueItf self);
  static SLresult GetQueueState(SLAndroidSimpleBufferQueueItf self,
                                SLAndroidSimpleBufferQueueState* state);
  static SLresult RegisterCallback(SLAndroidSimpleBufferQueueItf self,
                                   slAndroidSimpleBufferQueueCallback callback, void* context);
  static NSLPlayerDevice* deviceOf(SLPlayItf self);
  static NSLPlayerDevice* deviceOf(SLAndroidSimpleBufferQueueItf self);

  static const SLPlayItf_ kPlayTable;
  static const SLAndroidSimpleBufferQueueItf_ kQueueTable;

  const uint32_t serial_;
  const bool offers_queue_;
  std::shared_ptr<NSLPlayerDevice> device_;
  PlaySlot play_slot_;
  QueueSlot queue_slot_;
};
