// PlaybackStats: what nplayer measures while the engine plays. The engine calls the two
// observer hooks on its renderer and audio threads; mutex_ guards the records. The A/V
// offset of each presented picture is its time minus the media time being heard at that
// instant, which the audio device's play timeline tells.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "NPlaybackObserver.h"

struct PresentedPicture {
  int64_t at_us;  // device clock
  double pts_ms;
};

struct EnqueuedAudio {
  double pts_ms;
  int64_t first_frame;  // frames enqueued before this block
  int64_t frames;
};

struct OffsetSummary {
  int count = 0;
  double mean_ms = 0;  // signed: positive means the picture is ahead of the sound
  double p95_ms = 0;   // of the absolute offsets
};

class PlaybackStats final : public NPlaybackObserver {
 public:
  explicit PlaybackStats(int bytes_per_frame) : bytes_per_frame_(bytes_per_frame) {}

  void onPicturePresented(double pts_ms) override;
  void onAudioEnqueued(double pts_ms, int bytes) override;

  int pictures();
  int64_t firstPictureUs();  // device clock; -1 before the first picture
  std::vector<PresentedPicture> presented();
  std::vector<EnqueuedAudio> enqueued();

  // The media time (ms) heard once `frames_played` frames have played, from the blocks
  // enqueued in order, each frame worth `speed` frames of media; negative when nothing has
  // played yet or the sound has ended (past everything enqueued). Pure.
  static double heardAt(const std::vector<EnqueuedAudio>& blocks, int64_t frames_played, int rate,
                        double speed = 1.0);
  // Offsets of pictures against the sound, given frames played at each picture's instant.
  static OffsetSummary summarize(const std::vector<double>& offsets_ms);
  // The longest wall time (µs) between the last picture of one item and the first of the
  // next, or -1 without a switch. A new item shows as the picture time falling back by more
  // than kNewItemDropMs; a fall that follows a seek (times in `seeks_us`, same clock as
  // the pictures) is the seek's, not a switch. Pure.
  static int64_t maxSwitchGapUs(const std::vector<PresentedPicture>& pictures,
                                const std::vector<int64_t>& seeks_us);
  static constexpr double kNewItemDropMs = 500;
  // The wall time pictures stood longer than their media times said (a picture held for
  // want of the next one: read-ahead run dry, decoding behind, a --pause), counting only
  // holds longer than kStallSlackMs beyond the picture's own time, which frame pacing
  // never makes. Pictures whose time goes back (a seek, the next item) end a hold. Pure.
  static int64_t stallUs(const std::vector<PresentedPicture>& pictures);
  static constexpr double kStallSlackMs = 50;

 private:
  const int bytes_per_frame_;
  std::mutex mutex_;
  std::vector<PresentedPicture> presented_;
  std::vector<EnqueuedAudio> enqueued_;
  int64_t frames_enqueued_ = 0;
};
