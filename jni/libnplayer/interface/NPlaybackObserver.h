// NPlaybackObserver: optional statistics hooks for tools and tests (the nplayer command
// measures A/V offset with them). Not owned by the engine; set before start().
//   onPicturePresented: video renderer thread, right after a picture was presented.
//   onAudioEnqueued:    audio output thread, right after a PCM block went to the device.
//   onPicturePlanes:    video renderer thread, just before onPicturePresented: the picture's
//                       planar YUV 4:2:0 planes (Y, U, V; a width x height Y plane, rows
//                       `strides` bytes apart), valid during the call only.
//   onPictureDropped:   video renderer thread, at a picture's due time while the app has
//                       taken its surface away (setVideoSurface with none): there was
//                       nowhere to present it, and neither hook above is called for it.
#pragma once

#include <cstdint>

class NPlaybackObserver {
 public:
  virtual void onPicturePlanes(const uint8_t* const planes[3], const int strides[3], int width, int height) {
    (void)planes;
    (void)strides;
    (void)width;
    (void)height;
  }
  virtual void onPicturePresented(double pts_ms) = 0;
  virtual void onPictureDropped(double pts_ms) { (void)pts_ms; }
  virtual void onAudioEnqueued(double pts_ms, int bytes) = 0;
  virtual ~NPlaybackObserver() = default;
};
