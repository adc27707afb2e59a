// NPlaybackObserver: optional statistics hooks for tools and tests (the nplayer command
// measures A/V offset with them). Not owned by the engine; set before start().
//   onPicturePresented: video renderer thread, right after a picture was presented.
//   onAudioEnqueued:    audio output thread, right after a PCM block went to the device.
#pragma once

class NPlaybackObserver {
 public:
  virtual void onPicturePresented(double pts_ms) = 0;
  virtual void onAudioEnqueued(double pts_ms, int bytes) = 0;
  virtual ~NPlaybackObserver() = default;
};
