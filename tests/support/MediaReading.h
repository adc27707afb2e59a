// Helpers for tests that read sources through the media layer: an opened source that
// closes itself, and a summary of reading one to its first negative result.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "MediaLibrary.h"

// A source opened with nmedia_open_input for one scope.
struct OpenedSource {
  AVFormatContext* context = nullptr;
  int result = 0;
  explicit OpenedSource(const std::string& name, const AVIOInterruptCB* pair = nullptr) {
    result = nmedia_open_input(&context, name.c_str(), pair);
  }
  ~OpenedSource() { nmedia_close_input(&context); }
  OpenedSource(const OpenedSource&) = delete;
  OpenedSource& operator=(const OpenedSource&) = delete;
};

struct ReadSummary {
  int packets = 0;
  int video_packets = 0;
  int last_result = 0;  // the negative result that ended the reading
  int64_t max_video_pts_us = INT64_MIN;
  bool alt_pts_matches = true;  // every packet's alt_pts equalled its pts
};

inline int videoStreamOf(AVFormatContext* context) {
  return av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
}

inline int64_t packetMicros(AVFormatContext* context, const NPacket& packet) {
  return av_rescale_q(packet.pts, context->streams[packet.stream_index]->time_base, AV_TIME_BASE_Q);
}

// Reads until the first negative result, or until `limit` packets have been read.
inline ReadSummary readAll(AVFormatContext* context, int limit = INT32_MAX) {
  ReadSummary summary;
  int video = videoStreamOf(context);
  NPacket packet;
  while (summary.packets < limit && (summary.last_result = nmedia_read_frame(context, &packet)) >= 0) {
    ++summary.packets;
    summary.alt_pts_matches = summary.alt_pts_matches && packet.alt_pts == packet.pts;
    if (packet.stream_index == video && packet.pts != AV_NOPTS_VALUE) {
      ++summary.video_packets;
      summary.max_video_pts_us = std::max(summary.max_video_pts_us, packetMicros(context, packet));
    }
    av_packet_unref(&packet);
  }
  return summary;
}
