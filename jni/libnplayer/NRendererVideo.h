// NRendererVideo: thread "video renderer". Takes decoded pictures from picture_queue_,
// holds each until its time against the engine's clock, has NGraphics draw it and gives
// the node back to picture_pool_. With audio it stretches or shortens the per-picture sleep
// by the picture's distance from the audio clock, switches the decoder to cheap decoding
// when behind and, far behind, marks queued video packets up to the next key packet to be
// discarded. Without audio it paces at the frame rate and moves the position itself.
//
// Threads: everything but stop() runs on the renderer thread, which is also the only
// thread making GL and EGL calls for this engine (graphics_ is created and deleted here).
#pragma once

#include "IGraphics.h"
#include "NThread.h"
#include "node.h"

class NPlayer;

enum NPLAYER_SKIP_FRAME {
  NPLAYER_SKIP_FRAME_NONE = 0,
  NPLAYER_SKIP_FRAME_FAST = 1,
};

class NRendererVideo final : public NThread {
 public:
  // A picture later than this (ms) is shown at once and the queued packets are discarded
  // up to the next key packet.
  static constexpr double kDiscardLateMs = 424.0;
  // Longest sleep before one picture (µs), however early it is.
  static constexpr int kMaxSleepUs = 150000;
  // Poll step while prebuffering, paused or seeking (µs).
  static constexpr int kPollUs = 30000;

  explicit NRendererVideo(NPlayer* player);
  void stop() override;
  void handleRun() override { render(); }

  void render();
  int synchronize(node* picture);
  int getRestTime(int diff);
  void skipFrame(int value);
  void process(node* picture);

  // The sleep (µs) for a picture diff ms behind the clock with frame interval `interval`
  // µs, and the skip setting it asks for (-1: unchanged). Pure; getRestTime applies it.
  static int restTime(int diff, int interval, int* skip);

  NPlayer* player_;
  IGraphics* graphics_ = nullptr;
  int frame_interval_ = 0;
};
