// NSLAudioPlayer: an audio player object that plays PCM from a simple buffer queue into an
// output mix. It offers the play interface always, and the buffer-queue interface (by
// SL_IID_ANDROIDSIMPLEBUFFERQUEUE or SL_IID_BUFFERQUEUE) and the volume interface
// (SL_IID_VOLUME) when they were requested at creation.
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
  using VolumeSlot = NSLItfSlot<SLVolumeItf_, NSLAudioPlayer>;

  NSLAudioPlayer(const NSLStreamFormat& format, bool offers_queue, bool offers_volume);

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
  static NSLPlayerDevice* deviceOf(SLVolumeItf self);

  // The volume interface (NSLVolume has what the settings do).
  static SLresult SetVolumeLevel(SLVolumeItf self, SLmillibel level);
  static SLresult GetVolumeLevel(SLVolumeItf self, SLmillibel* level);
  static SLresult GetMaxVolumeLevel(SLVolumeItf self, SLmillibel* level);
  static SLresult SetMute(SLVolumeItf self, SLboolean mute);
  static SLresult GetMute(SLVolumeItf self, SLboolean* mute);
  static SLresult EnableStereoPosition(SLVolumeItf self, SLboolean enable);
  static SLresult IsEnabledStereoPosition(SLVolumeItf self, SLboolean* enabled);
  static SLresult SetStereoPosition(SLVolumeItf self, SLpermille position);
  static SLresult GetStereoPosition(SLVolumeItf self, SLpermille* position);
  // Reads (or, with `change`, alters) the settings of the player behind `self`.
  template <typename F>
  static SLresult withVolume(SLVolumeItf self, const char* call, bool change, F f);

  static const SLPlayItf_ kPlayTable;
  static const SLAndroidSimpleBufferQueueItf_ kQueueTable;
  static const SLVolumeItf_ kVolumeTable;

  const uint32_t serial_;
  const bool offers_queue_;
  const bool offers_volume_;
  std::shared_ptr<NSLPlayerDevice> device_;
  PlaySlot play_slot_;
  QueueSlot queue_slot_;
  VolumeSlot volume_slot_;
};
