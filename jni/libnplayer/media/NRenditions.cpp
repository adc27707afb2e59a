#include "NRenditions.h"

extern "C" {
#include <libavutil/time.h>
}

#include <cstring>
#include <utility>

namespace {

// The rule is asked at most this often: a choice needs a new download to change, and
// each ask costs a pass over the renditions.
constexpr int64_t kDecideIntervalUs = 200000;
constexpr int64_t kMsPerSecond = 1000;
// The open's throughput seeds the estimate as one download of a second ending now.
constexpr int64_t kSeedUs = 1000000;
// A packet this far past the end of what was passed of its stream follows a hole: a
// segment was passed over. Well above any interleaving of sound and picture in a segment,
// well below a segment's length.
constexpr int64_t kSkipGapMs = 500;

int64_t toMs(int64_t ts, AVRational time_base) {
  return av_rescale_q(ts, time_base, AVRational{1, static_cast<int>(kMsPerSecond)});
}

int64_t bandwidthOf(const AVProgram* program) {
  const AVDictionaryEntry* e = av_dict_get(program->metadata, "variant_bitrate", nullptr, 0);
  return e ? strtoll(e->value, nullptr, 10) : 0;
}

int64_t packetEnd(const AVPacket& packet) {
  const int64_t start = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
  return start == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : start + packet.duration;
}

}  // namespace

const char* const NRenditions::kSwitchKbpsKey = "nplayer_rendition_kbps";

NRenditions::NRenditions(std::vector<Rendition> renditions, int64_t initial_bps)
    : renditions_(std::move(renditions)) {
  // The open's own downloads (the playlists and the first bytes of segments) seed the estimate.
  const int64_t now = av_gettime_relative();
  if (initial_bps > 0) throughput_.add(initial_bps / 8, now - kSeedUs, now);
}

std::unique_ptr<NRenditions> NRenditions::create(AVFormatContext* context, int64_t initial_bps, int64_t cap_bps) {
  if (!context->iformat || strcmp(context->iformat->name, "hls") != 0 || context->nb_programs < 2) return nullptr;
  std::vector<Rendition> renditions;
  for (unsigned int p = 0; p < context->nb_programs; ++p) {
    const AVProgram* program = context->programs[p];
    Rendition r;
    for (unsigned int k = 0; k < program->nb_stream_indexes; ++k) {
      const int index = static_cast<int>(program->stream_index[k]);
      const AVCodecParameters* par = context->streams[index]->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_VIDEO && r.video < 0) r.video = index;
      if (par->codec_type == AVMEDIA_TYPE_AUDIO && r.audio < 0) r.audio = index;
    }
    r.bandwidth_bps = bandwidthOf(program);
    if (r.video >= 0) renditions.push_back(r);
  }
  if (renditions.size() < 2) return nullptr;
  std::unique_ptr<NRenditions> adaptive(new NRenditions(std::move(renditions), initial_bps));
  adaptive->setCap(cap_bps);
  const int first = NRenditionRule::choose(adaptive->ruleList(), adaptive->throughput_.estimate(), 0, -1, cap_bps);
  adaptive->out_video_ = adaptive->renditions_[static_cast<size_t>(first)].video;
  adaptive->out_audio_ = adaptive->renditions_[static_cast<size_t>(first)].audio;
  adaptive->becomeCurrent(first);
  adaptive->want(context, first);
  return adaptive;
}

// Only the streams of rendition `index` are wanted, and the programs they belong to.
void NRenditions::want(AVFormatContext* context, int index) {
  const Rendition& r = renditions_[static_cast<size_t>(index)];
  for (unsigned int i = 0; i < context->nb_streams; ++i) {
    const int s = static_cast<int>(i);
    context->streams[i]->discard = (s == r.video || s == r.audio) ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  for (unsigned int p = 0; p < context->nb_programs; ++p) {
    AVProgram* program = context->programs[p];
    bool wanted = false;
    for (unsigned int k = 0; k < program->nb_stream_indexes; ++k)
      wanted = wanted || context->streams[program->stream_index[k]]->discard < AVDISCARD_ALL;
    program->discard = wanted ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
}

void NRenditions::becomeCurrent(int index) {
  current_ = index;
  const Rendition& r = renditions_[static_cast<size_t>(index)];
  current_bandwidth_.store(r.bandwidth_bps, std::memory_order_relaxed);
}

void NRenditions::downloaded(int64_t bytes, int64_t since_us, int64_t until_us) {
  throughput_.add(bytes, since_us, until_us);
  running_since_us_ = -1;
  running_bytes_ = 0;
}

void NRenditions::running(int64_t bytes, int64_t since_us) {
  running_bytes_ = bytes;
  running_since_us_ = since_us;
}

// After a segment that could not be opened, the demuxer goes on with the next one: the
// first packet of the rendition that lies this far beyond what was passed of its stream
// comes from there.
bool NRenditions::skippedAhead(const AVFormatContext* context, const NPacket& packet) const {
  const Rendition& now = renditions_[static_cast<size_t>(current_)];
  const int s = packet.stream_index;
  const int64_t end = s == now.video ? video_end_ : s == now.audio ? audio_end_ : AV_NOPTS_VALUE;
  const int out = s == now.video ? out_video_ : out_audio_;
  const int64_t start = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
  if (end == AV_NOPTS_VALUE || out < 0 || start == AV_NOPTS_VALUE) return false;
  const int64_t at = av_rescale_q(start, context->streams[s]->time_base, context->streams[out]->time_base);
  return toMs(at - end, context->streams[out]->time_base) > kSkipGapMs;
}

// The current rendition lost a segment: the best other usable one takes over from right
// after the last picture passed. False when there is none (the hole stays, as before).
bool NRenditions::fallBack() {
  renditions_[static_cast<size_t>(current_)].usable = false;
  const int choice = NRenditionRule::choose(ruleList(), throughput_.estimate(), 0, -1, cap());
  if (choice < 0) return false;
  next_ = choice;
  return true;
}

int64_t NRenditions::bufferedMs() const {
  const int64_t position = position_ms_.load(std::memory_order_relaxed);
  if (video_last_ms_ < 0 || position < 0) return 0;
  return video_last_ms_ > position ? video_last_ms_ - position : 0;
}

std::vector<NRenditionRule::Rendition> NRenditions::ruleList() const {
  std::vector<NRenditionRule::Rendition> list;
  for (const Rendition& r : renditions_) list.push_back({r.bandwidth_bps, r.usable});
  return list;
}

int64_t NRenditions::cap() const { return cap_bps_.load(std::memory_order_relaxed); }

// While DRAINING nothing of the rendition switched to has been asked for yet, so a later
// choice replaces it (a link that came back shows over a few downloads, and the first
// choice would hold the second off for a whole segment), or calls the switch off.
void NRenditions::decide() {
  if (state_ == SPLICING) return;
  const int64_t now = av_gettime_relative();
  // A new cap is obeyed at the next segment, not one interval later (the loopback or a fast
  // link reads several segments meanwhile).
  const bool cap_changed = cap() != decided_cap_bps_;
  if (!cap_changed && last_decision_us_ != 0 && now - last_decision_us_ < kDecideIntervalUs) return;
  last_decision_us_ = now;
  decided_cap_bps_ = cap();
  const int64_t running_us = running_since_us_ >= 0 ? now - running_since_us_ : 0;
  const int choice = NRenditionRule::choose(ruleList(), throughput_.estimate(running_bytes_, running_us),
                                            bufferedMs(), current_, cap());
  if (choice < 0) return;
  if (choice == current_) {
    next_ = -1;
    state_ = PLAYING;
    return;
  }
  if (state_ == PLAYING) segment_opened_ = false;
  next_ = choice;
  state_ = DRAINING;
}

// The rendition switched to is wanted from `time` (in the output video's time base) on,
// the old one no longer: the demuxer is sought there, so that it fetches the new one from
// the segment that begins there, not from one already read. False when that fails (the
// source's end).
bool NRenditions::spliceAt(AVFormatContext* context, int64_t time) {
  want(context, next_);
  state_ = SPLICING;
  new_video_started_ = false;
  video_end_ = time;
  const int video = renditions_[static_cast<size_t>(next_)].video;
  const int64_t target = av_rescale_q(time, context->streams[out_video_]->time_base, context->streams[video]->time_base);
  // Backward: the demuxer rounds the time down to its microseconds, as it rounds the
  // packets' times it compares with it, so the key picture right at the time is kept.
  return av_seek_frame(context, video, target, AVSEEK_FLAG_BACKWARD) >= 0;
}

// While draining, the old rendition's first key picture of a segment it began after the
// choice: everything before it has been passed (the demuxer gave the old segment's last
// picture out as this one's data came), and the new rendition starts at its time.
bool NRenditions::segmentStart(const NPacket& packet) const {
  const Rendition& now = renditions_[static_cast<size_t>(current_)];
  return state_ == DRAINING && segment_opened_ && packet.stream_index == now.video &&
         (packet.flags & AV_PKT_FLAG_KEY) && packet.dts != AV_NOPTS_VALUE;
}

// A packet of the rendition switched to is passed from its first key picture at or after
// the old one's end, and its sound from where the old sound ended.
bool NRenditions::admitNew(const AVFormatContext* context, const NPacket& packet) {
  const Rendition& r = renditions_[static_cast<size_t>(next_)];
  const AVRational from = context->streams[packet.stream_index]->time_base;
  if (packet.stream_index == r.video) {
    if (new_video_started_) return true;
    const int64_t dts = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    if (!(packet.flags & AV_PKT_FLAG_KEY) || dts == AV_NOPTS_VALUE) return false;
    const AVRational out = context->streams[out_video_]->time_base;
    const int64_t at = av_rescale_q(dts, from, out);
    const int64_t half_frame = av_rescale_q(packet.duration, from, out) / 2;
    if (video_end_ != AV_NOPTS_VALUE && at < video_end_ - half_frame) return false;
    new_video_started_ = true;
    return true;
  }
  if (packet.stream_index == r.audio) {
    if (audio_end_ == AV_NOPTS_VALUE || out_audio_ < 0) return true;
    const AVRational out = context->streams[out_audio_]->time_base;
    const int64_t start = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (start == AV_NOPTS_VALUE) return false;
    const int64_t at = av_rescale_q(start, from, out);
    const int64_t half = av_rescale_q(packet.duration, from, out) / 2;
    return at >= audio_end_ - half;
  }
  return false;
}

bool NRenditions::admit(AVFormatContext* context, NPacket* packet) {
  const Rendition& now = renditions_[static_cast<size_t>(current_)];
  const int s = packet->stream_index;
  if (state_ == SPLICING) {
    if (s != renditions_[static_cast<size_t>(next_)].video && s != renditions_[static_cast<size_t>(next_)].audio)
      return false;
    if (!admitNew(context, *packet)) return false;
    if (new_video_started_) {
      becomeCurrent(next_);
      next_ = -1;
      state_ = PLAYING;
      changes_.fetch_add(1, std::memory_order_relaxed);
    }
    return true;
  }
  return s == now.video || s == now.audio;
}

void NRenditions::remap(AVFormatContext* context, NPacket* packet) {
  const Rendition& r = renditions_[static_cast<size_t>(current_)];
  const int out = packet->stream_index == r.video ? out_video_ : out_audio_;
  if (out < 0 || out == packet->stream_index) return;
  av_packet_rescale_ts(packet, context->streams[packet->stream_index]->time_base, context->streams[out]->time_base);
  packet->stream_index = out;
}

void NRenditions::notePassed(const AVFormatContext* context, const NPacket& packet) {
  const int64_t end = packetEnd(packet);
  if (end == AV_NOPTS_VALUE) return;
  if (packet.stream_index == out_video_) {
    video_end_ = end;
    video_last_ms_ = toMs(end, context->streams[out_video_]->time_base);
  } else if (packet.stream_index == out_audio_) {
    audio_end_ = packet.pts != AV_NOPTS_VALUE ? packet.pts + packet.duration : end;
  }
}

int NRenditions::read(AVFormatContext* context, NPacket* packet) {
  for (;;) {
    decide();
    const int ret = av_read_frame(context, packet);
    if (ret < 0) return ret;
    // A segment of the current rendition was lost: another one fills it in from the end
    // of what was passed.
    if (open_failed_ && state_ != SPLICING && skippedAhead(context, *packet) && fallBack()) {
      open_failed_ = false;
      av_packet_unref(packet);
      if (video_end_ == AV_NOPTS_VALUE || !spliceAt(context, video_end_)) return AVERROR_EOF;
      continue;
    }
    if (segmentStart(*packet)) {
      const int64_t time = av_rescale_q(packet->dts, context->streams[packet->stream_index]->time_base,
                                        context->streams[out_video_]->time_base);
      av_packet_unref(packet);
      if (!spliceAt(context, time)) return AVERROR_EOF;
      continue;
    }
    if (!admit(context, packet)) {
      av_packet_unref(packet);
      continue;
    }
    const int changes = changes_.load(std::memory_order_relaxed);
    remap(context, packet);
    notePassed(context, *packet);
    if (changes != last_marked_changes_) {
      last_marked_changes_ = changes;
      markSwitch(packet);
    }
    return 0;
  }
}

// The decoder that shows this packet's picture tells the switch then, with the picture's
// own size.
void NRenditions::markSwitch(NPacket* packet) const {
  AVDictionary* marks = nullptr;
  av_dict_set_int(&marks, kSwitchKbpsKey, currentBandwidth() / 1000, 0);
  size_t size = 0;
  uint8_t* packed = av_packet_pack_dictionary(marks, &size);
  av_dict_free(&marks);
  if (packed && av_packet_add_side_data(packet, AV_PKT_DATA_STRINGS_METADATA, packed, size) < 0) av_free(packed);
}

int NRenditions::seek(AVFormatContext* context, int stream, int64_t timestamp, int flags) {
  if (state_ != PLAYING) {
    want(context, next_);
    becomeCurrent(next_);
    changes_.fetch_add(1, std::memory_order_relaxed);
    next_ = -1;
    state_ = PLAYING;
  }
  const Rendition& r = renditions_[static_cast<size_t>(current_)];
  int target = stream;
  if (stream >= 0 && stream == out_video_) target = r.video;
  if (stream >= 0 && stream == out_audio_ && r.audio >= 0) target = r.audio;
  if (target != stream)
    timestamp = av_rescale_q(timestamp, context->streams[stream]->time_base, context->streams[target]->time_base);
  video_end_ = audio_end_ = AV_NOPTS_VALUE;
  video_last_ms_ = -1;
  return av_seek_frame(context, target, timestamp, flags);
}
