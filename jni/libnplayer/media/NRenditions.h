// NRenditions: adaptive playback of an HLS master playlist with several variants, over
// FFmpeg's HLS demuxer. That demuxer exposes each variant as a program and fetches a
// variant's segments only while some stream of it is not discarded; it adapts nothing. This
// class keeps exactly one rendition wanted (the video of one variant and the audio that
// goes with it), chooses it with NRenditionRule from the downloads' throughput
// (NThroughput) and the read-ahead, and switches between renditions without a seam:
//
//   PLAYING --rule picks another--> DRAINING --old one's next segment begins--> SPLICING
//      ^  ^                           |   ^ rule picks a third                       |
//      |  +--- rule picks the old one +---+                                          |
//      +---------------------- new one's first key picture passed -------------------+
//
// - DRAINING: the segment of the old rendition under way is read to its end and passed
//   on. (Discarding its streams at once would not do: FFmpeg then stops reading that
//   rendition at its segment's end, with its last picture still inside the demuxer.)
//   The rule is still asked meanwhile: nothing of the new rendition has been fetched yet.
// - At the old rendition's first key picture of a segment begun after the choice, the new
//   rendition's streams are wanted instead and the demuxer is sought to that picture's
//   time, so that it fetches the new one from the segment that begins there, not from the
//   one already read. (Renditions of one master have their segments and key pictures at
//   the same times.)
// - SPLICING: the new rendition's packets are passed from its first key picture at or after
//   that time, its sound from where the old one's ended; earlier ones are dropped.
// - A segment of the current rendition that cannot be fetched (the demuxer passes over it)
//   makes it unusable, and another splices in from the end of what was passed.
//
// Packets go out under the stream numbers of the first rendition chosen (the ones the
// engine opened its decoders for), in their time bases, so that the switch is invisible to
// the reader but for a key picture that may be of another size.
//
// Owned by the NMediaSource of the context; every method runs on the one thread that reads
// the context (the open's thread first), except setPosition, setCap, currentBandwidth and
// changes, which any thread may call.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "NPacket.h"
#include "NRenditionRule.h"
#include "NThroughput.h"

class NRenditions {
 public:
  struct Rendition {
    int video = -1;  // stream index
    int audio = -1;  // stream index, -1 for none
    int64_t bandwidth_bps = 0;
    bool usable = true;
  };

  // The renditions of `context` (an opened HLS master with at least two variants that have
  // video), or null for any other source. `initial_bps` is the throughput the open showed,
  // `cap_bps` the app's cap (0: none).
  static std::unique_ptr<NRenditions> create(AVFormatContext* context, int64_t initial_bps, int64_t cap_bps);

  // av_read_frame with the choice and the splice; see nmedia_read_frame.
  int read(AVFormatContext* context, NPacket* packet);
  // av_seek_frame for a stream number the packets go out under: a switch under way is
  // settled on the new rendition, and the seek is made in its stream.
  int seek(AVFormatContext* context, int stream, int64_t timestamp, int flags);

  // The key of the string metadata (AV_PKT_DATA_STRINGS_METADATA) on the first packet of a
  // rendition switched to: its declared bandwidth in kbps.
  static const char* const kSwitchKbpsKey;

  // A nested input finished: bytes it read, and from when to when it was open
  // (av_gettime_relative).
  void downloaded(int64_t bytes, int64_t since_us, int64_t until_us);
  // A nested input could not be opened (a segment answered 404...). The demuxer passes
  // over such a segment; the rendition is left for another that fills the hole, from
  // right after what was read before it.
  void failedOpen() { open_failed_ = true; }
  // A nested input was opened (a segment, a playlist).
  void opened() { segment_opened_ = true; }
  // A download that is running: its bytes so far and since when (av_gettime_relative).
  void running(int64_t bytes, int64_t since_us);

  // The playback position (ms, on the packets' timeline) and the app's cap (0: none).
  // Any thread.
  void setPosition(int64_t ms) { position_ms_.store(ms, std::memory_order_relaxed); }
  void setCap(int64_t bps) { cap_bps_.store(bps, std::memory_order_relaxed); }

  // The rendition passed on now, and how many times it changed. Any thread.
  int64_t currentBandwidth() const { return current_bandwidth_.load(std::memory_order_relaxed); }
  int changes() const { return changes_.load(std::memory_order_relaxed); }

 private:
  enum State { PLAYING, DRAINING, SPLICING };

  explicit NRenditions(std::vector<Rendition> renditions, int64_t initial_bps);
  void want(AVFormatContext* context, int index);
  void decide();
  bool spliceAt(AVFormatContext* context, int64_t time);
  bool segmentStart(const NPacket& packet) const;
  bool skippedAhead(const AVFormatContext* context, const NPacket& packet) const;
  bool fallBack();
  // What to do with a packet read: true to pass it on (remapped), false to drop it.
  bool admit(AVFormatContext* context, NPacket* packet);
  bool admitNew(const AVFormatContext* context, const NPacket& packet);
  void remap(AVFormatContext* context, NPacket* packet);
  void markSwitch(NPacket* packet) const;
  void notePassed(const AVFormatContext* context, const NPacket& packet);
  int64_t bufferedMs() const;
  void becomeCurrent(int index);
  int64_t cap() const;
  std::vector<NRenditionRule::Rendition> ruleList() const;

  std::vector<Rendition> renditions_;
  int out_video_ = -1;  // the stream numbers packets go out under
  int out_audio_ = -1;
  int current_ = -1;    // the rendition passed on (the old one while switching)
  int next_ = -1;       // while DRAINING and SPLICING: the one switched to
  State state_ = PLAYING;
  NThroughput throughput_;
  int64_t running_bytes_ = 0;
  int64_t running_since_us_ = -1;
  int64_t last_decision_us_ = 0;
  int64_t decided_cap_bps_ = 0;  // the cap the last choice obeyed
  // Of the packets passed on, in the output streams' time bases: the video's next
  // expected time (last dts + duration), and where the sound reached (pts + duration).
  int64_t video_end_ = AV_NOPTS_VALUE;
  int64_t video_last_ms_ = -1;
  int64_t audio_end_ = AV_NOPTS_VALUE;
  bool new_video_started_ = false;
  int last_marked_changes_ = 0;
  bool open_failed_ = false;
  bool segment_opened_ = false;  // while DRAINING: an input was opened since the choice  // an input could not be opened during the last read
  std::atomic<int64_t> position_ms_{-1};
  std::atomic<int64_t> cap_bps_{0};
  std::atomic<int64_t> current_bandwidth_{0};
  std::atomic<int> changes_{0};
};
