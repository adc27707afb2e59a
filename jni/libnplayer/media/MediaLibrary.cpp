// The media layer's entry points; the work is done by NMediaSource (one opened context),
// NConcatScript (playlist text), NNetworkOptions and NMediaSettings (process-wide state).
#include "MediaLibrary.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <string>

#include "NConcatScript.h"
#include "NMediaSettings.h"
#include "NMediaSource.h"

namespace {
std::once_flag network_ready;
}  // namespace

int nmedia_open_input(AVFormatContext** context, const char* name, const AVIOInterruptCB* pair,
                      const char* trust_file, int max_video_kbps) {
  if (!context || *context || !name) return AVERROR(EINVAL);
  // TLS libraries want their global set-up done once, before the first connection.
  std::call_once(network_ready, [] { avformat_network_init(); });
  NMediaSource* source = new (std::nothrow) NMediaSource(pair, trust_file, max_video_kbps);
  if (!source) return AVERROR(ENOMEM);
  int ret = source->open(name, context);
  if (ret < 0) delete source;
  return ret;
}

void nmedia_close_input(AVFormatContext** context) {
  if (!context || !*context) return;
  NMediaSource* source = NMediaSource::of(*context);
  avformat_close_input(context);  // before the source: the context still reads its script
  delete source;
}

int nmedia_read_frame(AVFormatContext* context, NPacket* packet) {
  if (!context || !packet) return AVERROR(EINVAL);
  NMediaSource* source = NMediaSource::of(context);
  if (!source) return AVERROR(EINVAL);
  return source->read(context, packet);
}

int nmedia_failed_opens(const AVFormatContext* context) {
  const NMediaSource* source = context ? NMediaSource::of(context) : nullptr;
  return source ? source->failedOpens() : 0;
}

int nmedia_seek_frame(AVFormatContext* context, int stream, int64_t timestamp, int flags) {
  NMediaSource* source = context ? NMediaSource::of(context) : nullptr;
  if (!source) return av_seek_frame(context, stream, timestamp, flags);
  return source->seek(context, stream, timestamp, flags);
}

void nmedia_note_playback(AVFormatContext* context, int64_t position_ms, int max_video_kbps) {
  NMediaSource* source = context ? NMediaSource::of(context) : nullptr;
  NRenditions* renditions = source ? source->renditions() : nullptr;
  if (!renditions) return;
  renditions->setPosition(position_ms);
  renditions->setCap(static_cast<int64_t>(max_video_kbps > 0 ? max_video_kbps : 0) * 1000);
}

const char* nmedia_rendition_kbps_key() { return NRenditions::kSwitchKbpsKey; }

void nmedia_set_segment_gate(AVFormatContext* context, void (*gate)(void* opaque), void* opaque) {
  NMediaSource* source = context ? NMediaSource::of(context) : nullptr;
  if (source) source->setSegmentGate(gate, opaque);
}

void nmedia_set_interrupt_cb(int (*callback)()) { NMediaSettings::setInterruptCallback(callback); }

bool nmedia_is_playlist(const char* text) { return NConcatScript::isPlaylist(text); }

int set_user_agent(char* user_agent) {
  if (!user_agent) return -1;
  bool taken = NMediaSettings::setUserAgent(user_agent);
  free(user_agent);
  return taken ? 0 : -1;
}

// The layer keeps no cache: FFmpeg's HTTP input buffers only inside an open context, and
// every context is freed when its source is closed. The user agent and the interrupt
// callback are settings, not data of an earlier source, and stay.
int clean_cache() { return 0; }
