// NPacket: the packet record that moves through the ring and the packet queues. It is
// FFmpeg's AVPacket (which owns its payload through packet.buf once read) plus alt_pts, a
// second presentation time in the stream's time base that the media layer fills: the time
// on the source's own timeline, or AV_NOPTS_VALUE when it has none.
#pragma once

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include <cstdint>

struct NPacket : AVPacket {
  int64_t alt_pts;
};

// A blank record: no payload, both timestamps unset.
inline void npacket_blank(NPacket* p) {
  *static_cast<AVPacket*>(p) = AVPacket{};
  p->pts = AV_NOPTS_VALUE;
  p->dts = AV_NOPTS_VALUE;
  p->pos = -1;
  p->alt_pts = AV_NOPTS_VALUE;
}

// The packet's time in its stream's time base: alt_pts, or pts when the packet has none.
inline int64_t packetTime(const NPacket& p) { return p.alt_pts != AV_NOPTS_VALUE ? p.alt_pts : p.pts; }
