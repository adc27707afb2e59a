// NParser's seek of the source, where the container's own seek may land between key
// packets. MPEG-TS's binary search stops on the nearest packet before the target, whatever
// it is: decoding from there shows nothing until the next key picture, well after the
// target, while the position says the target. As ffplay's and mpv's accurate seeks do, the
// seek then starts again further back until the first video key packet read lies at or
// before the target; the decoders drop the pictures and sound before the target, so the
// first picture shown is the target's and none after it is lost. A container whose seek
// lands on a key packet (MP4, Matroska) is seeked once, as before.
//
// Demultiplexer thread only, while the read-ahead is parked: the reads here are the
// read-ahead's, and what they give goes into the ring for it.
#include <algorithm>
#include <vector>

#include "NParser.h"
#include "NPlayer.h"
#include "NTime.h"

namespace {

// The first step back; each further one doubles it, as key intervals of 1 to 10 s are
// common.
constexpr int64_t kSeekBackFirstMs = 1000;
// Further seeks at most: 1 + 2 + 4 + 8 s back covers a 15 s key interval. Beyond that the
// seek plays from the next key picture, as a single seek would.
constexpr int kMaxSeekBackSteps = 4;
// Packets read at most while looking for the first video key packet: many seconds of
// 60 fps pictures with their sound, and well inside the ring.
constexpr size_t kMaxProbePackets = 4096;

}  // namespace

int NParser::seekSourceToKey(int stream, AVRational tb, int64_t target_ms) {
  int result = seekSource(stream, msToTimestamp(target_ms, tb));
  if (result < 0 || player_->video_stream_index_ < 0 || player_->video_dropped_) return result;
  const int64_t start_ms = player_->origin_.originMs();
  std::vector<NPacket> read;
  int64_t from_ms = target_ms;
  int64_t back_ms = 0;
  for (int step = 0;; ++step) {
    const KeyProbe found = probeKey(target_ms, step == 0, &read);
    if (found != kKeyLate || step == kMaxSeekBackSteps || from_ms <= start_ms) {
      storeProbed(&read, found == kKeyFound);
      return 0;
    }
    for (NPacket& packet : read) discard(packet);
    read.clear();
    back_ms = back_ms == 0 ? kSeekBackFirstMs : back_ms * 2;
    from_ms = std::max(target_ms - back_ms, start_ms);
    // A later seek that fails leaves the input wherever it is: the plain seek again.
    if (seekSource(stream, msToTimestamp(from_ms, tb)) < 0) return seekSource(stream, msToTimestamp(target_ms, tb));
  }
}

// Reads on from a seek up to the first video key packet, keeping every packet in `read`.
// kKeyFound: that packet lies at or before the target, or, on the first attempt, the seek
// landed on it (a container that seeks to key packets). kKeyLate: it lies after the target.
// kKeyUnknown: the source ended, failed or was stopped first, or none came within the
// bound; what was read plays as it is.
NParser::KeyProbe NParser::probeKey(int64_t target_ms, bool first_attempt, std::vector<NPacket>* read) {
  const AVRational tb = player_->time_bases_[player_->video_stream_index_];
  bool seen_video = false;
  while (read->size() < kMaxProbePackets && !player_->stopped_) {
    NPacket packet;
    npacket_blank(&packet);
    if (readPacket(&packet) < 0) {
      discard(packet);
      return kKeyUnknown;
    }
    read->push_back(packet);
    if (!isVideo(packet)) continue;
    const bool key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
    const bool landed_on_key = first_attempt && !seen_video;
    seen_video = true;
    if (!key) continue;
    const int64_t time = packetTime(packet);
    if (landed_on_key || time == AV_NOPTS_VALUE || tb.num <= 0 || tb.den <= 0) return kKeyFound;
    return timestampToMs(time, tb) <= static_cast<double>(target_ms) ? kKeyFound : kKeyLate;
  }
  return kKeyUnknown;
}

// Puts what the probe read into the ring, as the read-ahead would have. With the key packet
// found, the video packets before it go: nothing decodes them into a picture to show.
void NParser::storeProbed(std::vector<NPacket>* read, bool from_key) {
  bool before_key = from_key;
  for (NPacket& packet : *read) {
    if (isVideo(packet) && before_key && !(packet.flags & AV_PKT_FLAG_KEY)) {
      discard(packet);
      continue;
    }
    if (isVideo(packet)) before_key = false;
    if (packet_buffer_.full()) {
      discard(packet);
      continue;
    }
    notePassTimes(&packet);
    noteBufferedPts(packet);
    store(&packet);
  }
  read->clear();
}
