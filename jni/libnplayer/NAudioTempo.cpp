#include "NAudioTempo.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <cstdio>
#include <cstring>

#include "NFilterLibrary.h"
#include "NTime.h"

namespace {
constexpr int kBytesPerS16Sample = 2;
// atempo overlaps segments of a window of the smallest power of two samples at or above
// 1/24 s (libavfilter's af_atempo), and what it gives out stands half a window later in
// the input than the samples out times the tempo: measured on clicks at 0.5 to 2, the
// sound leads that count by 19 to 23 ms at 48 kHz, whatever the tempo.
constexpr int kWindowsPerSecond = 24;
}  // namespace

double NAudioTempo::leadMs(int rate) {
  if (rate <= 0) return 0;
  int window = 1;
  while (window < rate / kWindowsPerSecond) window *= 2;
  return window / 2.0 * kMsPerSecond / rate;
}

namespace {
// Room for a filter's argument text.
constexpr size_t kArgsBytes = 256;
}  // namespace

NAudioTempo::~NAudioTempo() { close(); }

bool NAudioTempo::open(int rate, int channels, float tempo, double first_pts_ms, bool lead_in) {
  close();
  if (rate <= 0 || channels <= 0 || !(tempo >= kMinTempo && tempo <= kMaxTempo)) return false;
  filters_ = NFilterLibrary::get();
  if (!filters_) return false;
  const NFilterLibrary& f = *filters_;
  graph_ = f.graph_alloc();
  out_ = av_frame_alloc();
  if (!graph_ || !out_) {
    close();
    return false;
  }
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, channels);
  char layout_name[64] = {};
  av_channel_layout_describe(&layout, layout_name, sizeof layout_name);
  av_channel_layout_uninit(&layout);
  char source_args[kArgsBytes];
  std::snprintf(source_args, sizeof source_args, "time_base=1/%d:sample_rate=%d:sample_fmt=s16:channel_layout=%s",
                rate, rate, layout_name);
  char tempo_args[kArgsBytes];
  std::snprintf(tempo_args, sizeof tempo_args, "tempo=%.6f", static_cast<double>(tempo));
  AVFilterContext* atempo = nullptr;
  const AVSampleFormat formats[] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_NONE};
  bool built =
      f.graph_create_filter(&source_, f.get_by_name("abuffer"), "in", source_args, nullptr, graph_) >= 0 &&
      f.graph_create_filter(&atempo, f.get_by_name("atempo"), "tempo", tempo_args, nullptr, graph_) >= 0 &&
      f.graph_create_filter(&sink_, f.get_by_name("abuffersink"), "out", nullptr, nullptr, graph_) >= 0 &&
      av_opt_set_int_list(sink_, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN) >= 0 &&
      f.link(source_, 0, atempo, 0) == 0 && f.link(atempo, 0, sink_, 0) == 0 && f.graph_config(graph_, nullptr) >= 0;
  if (!built) {
    close();
    return false;
  }
  tempo_ = tempo;
  rate_ = rate;
  channels_ = channels;
  lead_ms_ = leadMs(rate);
  first_pts_ms_ = first_pts_ms;
  samples_in_ = samples_out_ = 0;
  if (lead_in) {
    // The silence is input before the stream's start: the output's labels count from it.
    const int samples = static_cast<int>(lead_ms_ * rate / kMsPerSecond);
    first_pts_ms_ -= static_cast<double>(samples) * kMsPerSecond / rate;
    if (!feed(nullptr, samples)) {
      close();
      return false;
    }
  }
  return true;
}

void NAudioTempo::close() {
  if (filters_) filters_->graph_free(&graph_);  // no graph without the library
  av_frame_free(&out_);
  source_ = sink_ = nullptr;
  tempo_ = 1.0f;
}

int NAudioTempo::push(const uint8_t* data, int bytes, const Emit& emit) {
  if (!graph_) return 0;
  const int samples = bytes / (channels_ * kBytesPerS16Sample);
  if (samples <= 0 || !feed(data, samples)) return 0;
  return pull(emit);
}

// Gives the filter `samples` samples of data, or of silence when data is null.
bool NAudioTempo::feed(const uint8_t* data, int samples) {
  AVFrame* in = av_frame_alloc();
  if (!in) return false;
  in->format = AV_SAMPLE_FMT_S16;
  in->sample_rate = rate_;
  av_channel_layout_default(&in->ch_layout, channels_);
  in->nb_samples = samples;
  in->pts = samples_in_;
  bool fed = av_frame_get_buffer(in, 0) >= 0;
  if (fed) {
    const size_t bytes = static_cast<size_t>(samples) * channels_ * kBytesPerS16Sample;
    if (data)
      std::memcpy(in->data[0], data, bytes);
    else
      std::memset(in->data[0], 0, bytes);
    samples_in_ += samples;
    fed = filters_->buffersrc_add_frame(source_, in) >= 0;
  }
  av_frame_free(&in);
  return fed;
}

int NAudioTempo::drain(const Emit& emit) {
  if (!graph_) return 0;
  int result = 0;
  if (filters_->buffersrc_add_frame(source_, nullptr) >= 0) result = pull(emit);
  close();
  return result;
}

int NAudioTempo::pull(const Emit& emit) {
  const int frame_bytes = channels_ * kBytesPerS16Sample;
  while (filters_->buffersink_get_frame(sink_, out_) >= 0) {
    // Each sample out stands for `tempo` samples in, from where the stream began, half the
    // filter's window on.
    const double pts = first_pts_ms_ + lead_ms_ + static_cast<double>(samples_out_) * tempo_ * kMsPerSecond / rate_;
    samples_out_ += out_->nb_samples;
    const int result = emit(out_->data[0], out_->nb_samples * frame_bytes, pts);
    av_frame_unref(out_);
    if (result != 0) return -1;
  }
  return 0;
}
