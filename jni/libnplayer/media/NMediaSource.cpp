#include "NMediaSource.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

#include <algorithm>

#include <utility>
#include <vector>

#include "NConcatScript.h"
#include "NDataUri.h"
#include "NMediaSettings.h"
#include "NNetworkOptions.h"

namespace {
constexpr double kBitsPerByte = 8.0;
constexpr double kUsPerSecond = 1e6;
// The name under which the playlist's script is opened. Empty, so that the concat demuxer
// leaves absolute entry paths and URLs as they stand.
const char kPlaylistUrl[] = "";
}  // namespace

NMediaSource::NMediaSource(const AVIOInterruptCB* pair, const char* trust_file, int max_video_kbps)
    : pair_(pair ? *pair : AVIOInterruptCB{nullptr, nullptr}),
      trust_file_(trust_file ? trust_file : ""),
      max_video_kbps_(max_video_kbps > 0 ? max_video_kbps : 0) {}

NMediaSource* NMediaSource::of(const AVFormatContext* context) {
  return static_cast<NMediaSource*>(context->opaque);
}

int NMediaSource::interrupt(void* opaque) {
  auto* source = static_cast<NMediaSource*>(opaque);
  bool stop = (source->obeys_process_interrupt_.load(std::memory_order_relaxed) &&
               NMediaSettings::processInterrupted()) ||
              (source->pair_.callback && source->pair_.callback(source->pair_.opaque) != 0);
  if (stop) source->interrupted_.store(true, std::memory_order_relaxed);
  return stop ? 1 : 0;
}

int NMediaSource::openCounted(AVFormatContext* context, AVIOContext** input, const char* url, int flags,
                              AVDictionary** options) {
  NMediaSource* source = of(context);
  if (!source || !source->default_io_open_) return AVERROR(EINVAL);
  // A demuxer that opens inputs of its own (HLS segments and reloads) passes only the
  // options it chose to copy; verification must go with every one of them.
  AVDictionary* own_options = nullptr;
  if (!options) options = &own_options;
  int ret = NNetworkOptions::applyVerification(options, source->trust_file_);
  if (ret >= 0) ret = source->default_io_open_(context, input, url, flags, options);
  av_dict_free(&own_options);
  if (ret >= 0 && NNetworkOptions::isSecureUrl(url) && landedInTheClear(*input)) {
    avio_closep(input);
    ret = AVERROR(EIO);
  }
  if (ret < 0 && !source->interrupted_.load(std::memory_order_relaxed)) {
    source->failed_opens_.fetch_add(1, std::memory_order_relaxed);
    if (source->renditions_) source->renditions_->failedOpen();
  }
  if (ret >= 0) {
    source->inputs_.push_back({*input, av_gettime_relative()});
    if (source->renditions_) source->renditions_->opened();
  }
  return ret;
}

int NMediaSource::closeMeasured(AVFormatContext* context, AVIOContext* input) {
  NMediaSource* source = of(context);
  if (!source || !source->default_io_close_) return AVERROR(EINVAL);
  auto it = std::find_if(source->inputs_.begin(), source->inputs_.end(),
                         [input](const OpenInput& open) { return open.input == input; });
  if (it != source->inputs_.end()) {
    const int64_t bytes = input->bytes_read;
    source->closed_bytes_ += bytes;
    if (source->renditions_) source->renditions_->downloaded(bytes, it->since_us, av_gettime_relative());
    source->inputs_.erase(it);
  }
  return source->default_io_close_(context, input);
}

int64_t NMediaSource::bytesSoFar() const {
  int64_t bytes = closed_bytes_;
  for (const OpenInput& open : inputs_) bytes += open.input->bytes_read;
  return bytes;
}

// The newest input still open beside the context's own (the master playlist's) is the
// segment being fetched.
void NMediaSource::reportRunning(const AVFormatContext* context) {
  for (auto it = inputs_.rbegin(); it != inputs_.rend(); ++it) {
    if (it->input == context->pb) continue;
    renditions_->running(it->input->bytes_read, it->since_us);
    return;
  }
  renditions_->running(0, -1);
}

// Where the redirects that FFmpeg's HTTP input followed have taken it: its location.
bool NMediaSource::landedInTheClear(AVIOContext* input) {
  uint8_t* location = nullptr;
  if (av_opt_get(input, "location", AV_OPT_SEARCH_CHILDREN, &location) < 0 || !location) return false;
  bool clear = NNetworkOptions::isPlainHttpUrl(reinterpret_cast<const char*>(location));
  av_free(location);
  return clear;
}

int NMediaSource::open(const char* name, AVFormatContext** context) {
  AVFormatContext* opened = avformat_alloc_context();
  if (!opened) return AVERROR(ENOMEM);
  // Before the open, so that its first blocking call already polls the interrupts.
  opened->interrupt_callback.callback = &NMediaSource::interrupt;
  opened->interrupt_callback.opaque = this;
  opened->opaque = this;

  std::string user_agent = NMediaSettings::userAgent();
  AVDictionary* options = nullptr;
  const AVInputFormat* format = nullptr;
  const char* url = name;
  const bool playlist = NConcatScript::isPlaylist(name);
  int ret = NNetworkOptions::apply(&options, user_agent, trust_file_, playlist);
  if (ret >= 0 && playlist) {
    ret = preparePlaylist(name, user_agent, opened, &options, &format, &url);
  } else if (ret >= 0 && NDataUri::is(name)) {
    ret = prepareDataUri(name, opened, &url);
  }
  // A several-entry playlist's entries are contexts of their own that may take this
  // callback over from the concat demuxer with an opaque that is not ours; only a context
  // that opens its inputs itself counts and checks them.
  if (!script_) {
    default_io_open_ = opened->io_open;
    opened->io_open = &NMediaSource::openCounted;
    default_io_close_ = opened->io_close2;
    opened->io_close2 = &NMediaSource::closeMeasured;
  }
  // HLS: one connection per segment, one segment at a time, so that every download shows
  // in io_open and io_close (a kept-alive connection asks for the next segment without
  // them) and a rendition left is not fetched further ahead.
  if (ret >= 0) ret = av_dict_set(&options, "http_persistent", "0", 0);
  if (ret >= 0) ret = av_dict_set(&options, "http_multiple", "0", 0);
  const int64_t open_began_us = av_gettime_relative();
  if (ret >= 0)
    ret = avformat_open_input(&opened, url, format, &options);  // frees `opened` on failure
  else
    avformat_free_context(opened);
  av_dict_free(&options);
  if (ret < 0) return ret;
  secure_ = !script_ && NNetworkOptions::isSecureUrl(url);
  // The demuxer may have asked for the source again in the open (an index at its end).
  if (secure_ && landedInTheClear(opened->pb)) {
    avformat_close_input(&opened);
    return AVERROR(EIO);
  }
  if (firstPacketOutOfReach(opened)) {
    avformat_close_input(&opened);
    return AVERROR(ESPIPE);
  }
  if (script_)
    obeys_process_interrupt_.store(false, std::memory_order_relaxed);
  else
    keepSize(opened, url);
  const int64_t open_us = av_gettime_relative() - open_began_us;
  const int64_t open_bps =
      open_us > 0 ? static_cast<int64_t>(static_cast<double>(bytesSoFar()) * kBitsPerByte * kUsPerSecond /
                                         static_cast<double>(open_us))
                  : 0;
  renditions_ = NRenditions::create(opened, open_bps, static_cast<int64_t>(max_video_kbps_) * 1000);
  *context = opened;
  return 0;
}

int NMediaSource::seek(AVFormatContext* context, int stream, int64_t timestamp, int flags) {
  if (renditions_) return renditions_->seek(context, stream, timestamp, flags);
  return av_seek_frame(context, stream, timestamp, flags);
}

// An index at the end of a file (an MP4 whose moov follows its data) has been read by
// reading through the data. To play, the demuxer must go back to its first packet; an
// input that cannot seek (a server without byte ranges) never gets there, and every read
// would fail for good. Only what is still in the input's buffer can be gone back to.
bool NMediaSource::firstPacketOutOfReach(AVFormatContext* context) {
  const AVIOContext* input = context->pb;
  if (!input || (input->seekable & AVIO_SEEKABLE_NORMAL) || !input->buffer) return false;
  const int64_t reachable = input->pos - (input->buf_end - input->buffer);
  for (unsigned int i = 0; i < context->nb_streams; ++i) {
    const AVIndexEntry* first = avformat_index_get_entry(context->streams[i], 0);
    if (first && first->pos < reachable) return true;
  }
  return false;
}

// Right after the open the HTTP input still knows the file's size from its first answer.
// Its end offset is an option that no reconnect resets (the size is reset by every new
// request, and a failed one never restores it).
void NMediaSource::keepSize(AVFormatContext* context, const char* url) {
  if (!context->pb) return;
  int64_t size = avio_size(context->pb);
  if (size <= 0) return;  // a live or chunked source: its end is what its input says
  size_ = size;
  if (NNetworkOptions::isNetworkUrl(url))
    av_opt_set_int(context->pb, "end_offset", size, AV_OPT_SEARCH_CHILDREN);
}

// pos is where the next byte from the input would come from, so it stands at the size
// once every byte of the source has been handed to the demuxer.
bool NMediaSource::deliveredEverything(const AVIOContext* input) const {
  return size_ > 0 && input->pos >= size_;
}

int NMediaSource::preparePlaylist(const char* text, const std::string& user_agent,
                                  AVFormatContext* context, AVDictionary** options,
                                  const AVInputFormat** format, const char** url) {
  std::vector<NConcatScript::Entry> entries;
  int ret = NConcatScript::parse(text, &entries);
  if (ret < 0) return ret;
  if (entries.size() == 1) {
    single_entry_ = entries[0].url;
    *url = single_entry_.c_str();
    return 0;
  }
  *format = av_find_input_format("concat");
  if (!*format) return AVERROR_DEMUXER_NOT_FOUND;
  script_.reset(NMemoryInput::create(NConcatScript::write(entries, user_agent, trust_file_)));
  if (!script_) return AVERROR(ENOMEM);
  context->pb = script_->context();
  *url = kPlaylistUrl;
  // Entries are absolute paths and URLs, which the demuxer's safe mode refuses; what they
  // may name is limited by the checks of NConcatScript and the protocol whitelist instead.
  return av_dict_set(options, "safe", "0", 0);
}

int NMediaSource::prepareDataUri(const char* uri, AVFormatContext* context, const char** url) {
  std::string bytes;
  int ret = NDataUri::decode(uri, &bytes);
  if (ret < 0) return ret;
  data_.reset(NMemoryInput::create(std::move(bytes)));
  if (!data_) return AVERROR(ENOMEM);
  context->pb = data_->context();
  *url = kPlaylistUrl;  // the bytes come from pb; the name only labels the context
  return 0;
}

int NMediaSource::read(AVFormatContext* context, NPacket* packet) {
  npacket_blank(packet);
  if (downgraded_) return AVERROR(EIO);
  interrupted_.store(false, std::memory_order_relaxed);
  if (renditions_) reportRunning(context);
  int ret = renditions_ ? renditions_->read(context, packet) : av_read_frame(context, packet);
  // A seek or reconnect asks for the source's URL again and follows its redirect again:
  // one that now ends in the clear delivers nothing more, this packet included.
  if (secure_ && context->pb && landedInTheClear(context->pb)) {
    downgraded_ = true;
    av_packet_unref(packet);
    return AVERROR(EIO);
  }
  if (ret < 0) return readFailure(context, ret);
  packet->alt_pts = packet->pts;  // for a playlist the demuxer already moved it onto its timeline
  return 0;
}

// Demuxers report a failed input as the end of the source, and FFmpeg's input then stays
// at its end for good. Tell the two apart by the input's error, and clear that state so
// that the caller's retry really reads again. An input that fails after it delivered every
// byte fails only in its read past the end: that is the end, and the input stays there.
int NMediaSource::readFailure(AVFormatContext* context, int result) {
  AVIOContext* input = context->pb;
  int input_error = input ? input->error : 0;
  if (input_error == AVERROR_EOF) input_error = 0;
  bool interrupted = interrupted_.load(std::memory_order_relaxed);
  bool at_end = input_error && !interrupted && deliveredEverything(input);
  if (input_error) {
    input->error = 0;
    input->eof_reached = at_end ? 1 : 0;
  }
  if (at_end) return AVERROR_EOF;
  if (result != AVERROR_EOF) return result;
  if (input_error) return input_error;
  if (interrupted) return AVERROR_EXIT;
  return AVERROR_EOF;
}
