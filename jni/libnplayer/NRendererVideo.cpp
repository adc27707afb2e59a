#include "NRendererVideo.h"

#include <unistd.h>

#include <algorithm>
#include <new>

#include "NGraphics.h"
#include "NPlaybackObserver.h"
#include "NPlayer.h"
#include "NTime.h"

namespace {

// Lateness bounds (ms) of the per-picture sleep: how far behind or ahead of the clock a
// picture is decides how much of a frame interval is slept before it.
constexpr int kVeryLateMs = 848;       // half an interval
constexpr int kLateMs = 424;           // 12/20
constexpr int kSkipLateMs = 266;       // 14/20 and cheap decoding from here on
constexpr int kSlightlyLateMs = 265;   // 14/20, setting unchanged
constexpr int kBehindMs = 106;         // 15/20
constexpr int kLittleBehindMs = 53;    // 16/20
constexpr int kAheadMs = -53;          // 11/10
constexpr int kMoreAheadMs = -105;     // 13/10
constexpr int kFarAheadMs = -106;      // 14/10, setting unchanged
constexpr int kFullDecodeAheadMs = -158;  // 14/10 and full decoding again
constexpr int kVeryFarAheadMs = -211;  // 15/10; beyond it 16/10

}  // namespace

NRendererVideo::NRendererVideo(NPlayer* player) : NThread("video renderer"), player_(player) {}

void NRendererVideo::stop() {
  if (!running()) return;
  if (player_ && player_->picture_queue_) player_->picture_queue_->abort();
  wait();
}

void NRendererVideo::render() {
  NPlayer* p = player_;
  frame_interval_ = static_cast<int>(static_cast<float>(kUsPerSecond) / p->frame_rate_);
  graphics_ = new (std::nothrow)
      NGraphics(p, p->egl_, p->video_width_, p->video_height_, NGRAPHICS_MODE_PLANAR_YUV420);
  if (!graphics_) p->failPlayback(NPLAYER_EVENT_RUN_FAILED);

  while (!p->stopped_) {
    while (p->picture_prebuffering_ && !p->stopped_) usleep(kPollUs);
    if (p->stopped_) break;
    node* picture = p->picture_queue_->get(true);
    if (!picture) continue;
    if (synchronize(picture) == 1) p->video_packet_queue_->flush();
    // Paused or seeking: keep the held picture on the surface, picking up size and
    // orientation changes meanwhile.
    while ((p->state_ == NPLAYER_STATE_PAUSED || p->seeking_) && !p->stopped_) {
      if (graphics_) graphics_->UpdateWindow(picture->data);
      usleep(kPollUs);
    }
    process(picture);
    p->picture_pool_->put(picture);
  }
  delete graphics_;
  graphics_ = nullptr;
}

int NRendererVideo::synchronize(node* picture) {
  NPlayer* p = player_;
  if (p->last_picture_time_ == 0) return 0;
  if (!p->audioClock()) {
    usleep(frame_interval_);
    return 0;
  }
  double diff = static_cast<double>(p->current_position_.load()) - picture->pts;
  if (diff > kDiscardLateMs) {
    skipFrame(NPLAYER_SKIP_FRAME_FAST);
    return 1;
  }
  int rest = getRestTime(static_cast<int>(diff));
  usleep(std::min(rest, kMaxSleepUs));
  return 0;
}

int NRendererVideo::restTime(int diff, int interval, int* skip) {
  const int t = interval;
  *skip = -1;
  if (diff == 0) return t;
  if (diff >= kVeryLateMs) return *skip = NPLAYER_SKIP_FRAME_FAST, t / 2;
  if (diff >= kLateMs) return *skip = NPLAYER_SKIP_FRAME_FAST, 12 * t / 20;
  if (diff >= kSkipLateMs) return *skip = NPLAYER_SKIP_FRAME_FAST, 14 * t / 20;
  if (diff == kSlightlyLateMs) return 14 * t / 20;
  if (diff >= kBehindMs) return 15 * t / 20;
  if (diff >= kLittleBehindMs) return 16 * t / 20;
  if (diff >= 1) return t;
  if (diff >= kAheadMs) return 11 * t / 10;
  if (diff >= kMoreAheadMs) return 13 * t / 10;
  if (diff == kFarAheadMs) return 14 * t / 10;
  if (diff >= kFullDecodeAheadMs) return *skip = NPLAYER_SKIP_FRAME_NONE, 14 * t / 10;
  if (diff >= kVeryFarAheadMs) return *skip = NPLAYER_SKIP_FRAME_NONE, 15 * t / 10;
  return *skip = NPLAYER_SKIP_FRAME_NONE, 16 * t / 10;
}

int NRendererVideo::getRestTime(int diff) {
  int skip = -1;
  int rest = restTime(diff, frame_interval_, &skip);
  if (skip >= 0) skipFrame(skip);
  return rest;
}

void NRendererVideo::skipFrame(int value) { player_->skip_frame_request_ = value; }

void NRendererVideo::process(node* picture) {
  NPlayer* p = player_;
  if (graphics_) graphics_->CheckVideoOrientation();
  if (!p->audioClock() && !p->seeking_) p->setCurrentPosition(picture->pts);
  if (graphics_) graphics_->UpdateWindow(picture->data);
  if (p->observer_) p->observer_->onPicturePresented(picture->pts);
}
