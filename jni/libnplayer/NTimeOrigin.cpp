#include "NTimeOrigin.h"

#include <algorithm>
#include <cstdlib>

#include "NTime.h"

namespace {

// Below this origin the container's two ways of stating a duration differ by no more than
// the streams' own ends do (a frame, an encoder's priming): it is taken as it stands.
constexpr int64_t kUnclearOriginMs = 100;

// Where each played stream ends (start + duration), latest first; -1 when no stream says.
int64_t streamsEndMs(const AVFormatContext* context, int audio_stream, int video_stream) {
  int64_t end = -1;
  for (int index : {audio_stream, video_stream}) {
    if (index < 0 || index >= static_cast<int>(context->nb_streams)) continue;
    const AVStream* st = context->streams[index];
    if (st->start_time == AV_NOPTS_VALUE || st->duration == AV_NOPTS_VALUE || st->duration <= 0) continue;
    if (st->time_base.num <= 0 || st->time_base.den <= 0) continue;
    end = std::max(end, av_rescale_q(st->start_time + st->duration, st->time_base, AVRational{1, kMsPerSecond}));
  }
  return end;
}

}  // namespace

int64_t NTimeOrigin::originOf(int64_t start_time_us) {
  if (start_time_us == AV_NOPTS_VALUE || start_time_us <= 0) return 0;
  return start_time_us / kUsPerMs;
}

int64_t NTimeOrigin::durationFrom(int64_t container_ms, int64_t origin_ms, int64_t streams_end_ms) {
  if (container_ms <= 0) return 0;
  if (origin_ms <= kUnclearOriginMs || streams_end_ms < 0) return container_ms;
  const int64_t from_zero = std::llabs(container_ms - streams_end_ms);
  const int64_t from_start = std::llabs(container_ms - (streams_end_ms - origin_ms));
  if (from_zero >= from_start) return container_ms;
  return std::max<int64_t>(container_ms - origin_ms, 0);
}

void NTimeOrigin::take(const AVFormatContext* context, int audio_stream, int video_stream) {
  if (!context) return reset();
  const int64_t origin = originOf(context->start_time);
  const int64_t container = context->duration > 0 ? context->duration / kUsPerMs : 0;
  origin_ms_.store(origin, std::memory_order_relaxed);
  duration_ms_.store(durationFrom(container, origin, streamsEndMs(context, audio_stream, video_stream)),
                     std::memory_order_relaxed);
  known_.store(true, std::memory_order_relaxed);
}

void NTimeOrigin::reset() {
  origin_ms_.store(0, std::memory_order_relaxed);
  duration_ms_.store(0, std::memory_order_relaxed);
  known_.store(false, std::memory_order_relaxed);
}
