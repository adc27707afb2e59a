// The engine's stream preparation: decoders and converters of the chosen audio and video
// streams. Runs on the prepare thread under the engine lock.
#include <algorithm>
#include <cstring>
#include <thread>

#include "NErrorCause.h"
#include "NPlayer.h"
#include "NRendererAudioOpenSLES.h"
#include "NVideoLayout.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
}

namespace {

// Picture converter quality: nearest-neighbour, since only the pixel format changes.
constexpr int kPictureScaleFlags = SWS_POINT;
// A display matrix: 3 x 3 32-bit fixed-point numbers.
constexpr size_t kDisplayMatrixBytes = 9 * sizeof(int32_t);
// Video decoding threads: about one per 1280x720 worth of picture, one per core at most,
// and no more than kMaxVideoDecodeThreads. A frame thread holds a picture in flight (memory,
// and a picture more of delay before the first and after a seek), so pictures one core
// decodes in real time keep one thread; four keep 4K at 60 fps in real time, and phones
// seldom have more big cores.
constexpr int64_t kPixelsPerVideoThread = 1280 * 720;
constexpr int64_t kMaxVideoDecodeThreads = 4;

int videoDecodeThreads(int width, int height) {
  const int64_t pixels = static_cast<int64_t>(width) * height;
  const int64_t wanted = (pixels + kPixelsPerVideoThread - 1) / kPixelsPerVideoThread;
  const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::max<int64_t>(1, std::min({wanted, cores, kMaxVideoDecodeThreads})));
}

// Clockwise quarter turns that show the stream's pictures upright: its display matrix, or
// for a container that has none, its rotate tag.
int streamTurns(const AVStream* stream) {
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (matrix != nullptr && size >= kDisplayMatrixBytes)
    return displayMatrixTurns(av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix)));
  const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "rotate", nullptr, 0);
  return tag != nullptr ? rotateTagTurns(tag->value) : 0;
}

int firstStream(AVFormatContext* context, AVMediaType type) {
  for (unsigned int i = 0; i < context->nb_streams; ++i) {
    AVStream* stream = context->streams[i];
    if (stream->codecpar->codec_type != type) continue;
    // A stream the media layer does not fetch (another rendition of an adaptive source).
    if (stream->discard >= AVDISCARD_ALL) continue;
    // A cover picture is no video: playing it would wait forever for a second picture.
    if (type == AVMEDIA_TYPE_VIDEO && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
    return static_cast<int>(i);
  }
  return -1;
}

// Streams the linked FFmpeg has a decoder for by name but cannot decode: FLAC of more than
// 24 bits a sample fails every frame before libavcodec 60. Such a stream has no decoder
// here, as one of an unknown codec has none.
constexpr int kFlacMaxBitsBefore60 = 24;
bool decodable(const AVCodecParameters* par) {
#if LIBAVCODEC_VERSION_MAJOR < 60
  if (par->codec_id == AV_CODEC_ID_FLAC && par->bits_per_raw_sample > kFlacMaxBitsBefore60) return false;
#endif
  (void)par;
  return true;
}

// The opened decoder of `stream`, or null with *error the reason (a negative AVERROR).
AVCodecContext* openDecoder(AVStream* stream, int threads, int* error) {
  const AVCodec* codec = decodable(stream->codecpar) ? avcodec_find_decoder(stream->codecpar->codec_id) : nullptr;
  *error = AVERROR_DECODER_NOT_FOUND;
  if (!codec) return nullptr;
  *error = AVERROR(ENOMEM);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (!context) return nullptr;
  *error = avcodec_parameters_to_context(context, stream->codecpar);
  if (*error < 0) {
    avcodec_free_context(&context);
    return nullptr;
  }
  context->pkt_timebase = stream->time_base;
  context->thread_count = threads;
  // Frame threads: each picture is decoded whole on one thread, so every codec gains, not
  // only those whose streams carry slices.
  if (threads > 1) context->thread_type = FF_THREAD_FRAME;
  *error = avcodec_open2(context, codec, nullptr);
  if (*error != 0) avcodec_free_context(&context);
  return context;
}

}  // namespace

SwrContext* NPlayer::createResampler(const AVChannelLayout* in_layout, int in_format, int in_rate,
                                     int out_rate, int out_channels) {
  AVChannelLayout in{};
  AVChannelLayout out{};
  if (in_layout->order == AV_CHANNEL_ORDER_UNSPEC || in_layout->nb_channels <= 0)
    av_channel_layout_default(&in, in_layout->nb_channels > 0 ? in_layout->nb_channels : out_channels);
  else
    av_channel_layout_copy(&in, in_layout);
  av_channel_layout_default(&out, out_channels);
  SwrContext* swr = nullptr;
  int result = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, out_rate, &in,
                                   static_cast<AVSampleFormat>(in_format), in_rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (result < 0 || swr_init(swr) < 0) {
    swr_free(&swr);
    return nullptr;
  }
  return swr;
}

int NPlayer::prepareAudio() {
  audio_stream_index_ = firstStream(format_context_, AVMEDIA_TYPE_AUDIO);
  if (audio_stream_index_ < 0) return 0;
  stream_flags_ |= NPLAYER_STREAM_AUDIO;

  AVStream* stream = format_context_->streams[audio_stream_index_];
  AVCodecParameters* par = stream->codecpar;
  audio_channels_ = par->ch_layout.nb_channels;
  audio_sample_rate_ = par->sample_rate;
  audio_sample_format_ = par->format;
  if (audio_channels_ <= 0 || audio_sample_rate_ <= 0) return failStream(NPLAYER_CAUSE_MALFORMED);
  pcm_channels_ = NRendererAudioOpenSLES::outputChannels(audio_channels_);
  pcm_sample_rate_ = NRendererAudioOpenSLES::outputRate(audio_sample_rate_);

  audio_buffer_size_ = kAudioBufferSize;
  audio_buffer_ = static_cast<uint8_t*>(av_mallocz(audio_buffer_size_));
  audio_frame_ = av_frame_alloc();
  if (!audio_buffer_ || !audio_frame_) return failStream(NPLAYER_CAUSE_UNKNOWN);
  int error = 0;
  audio_codec_context_ = openDecoder(stream, 1, &error);
  if (!audio_codec_context_) return failStream(errorCause(error));

  // The decoder may settle on another sample format than the container announced.
  audio_sample_format_ = audio_codec_context_->sample_fmt;
  resample_context_ = createResampler(&audio_codec_context_->ch_layout, audio_sample_format_,
                                      audio_sample_rate_, pcm_sample_rate_, pcm_channels_);
  if (!resample_context_) return failStream(NPLAYER_CAUSE_UNSUPPORTED);
  return 0;
}

int NPlayer::prepareVideo() {
  video_stream_index_ = firstStream(format_context_, AVMEDIA_TYPE_VIDEO);
  if (video_stream_index_ < 0) return 0;
  stream_flags_ |= NPLAYER_STREAM_VIDEO;

  AVStream* stream = format_context_->streams[video_stream_index_];
  AVCodecParameters* par = stream->codecpar;
  video_width_ = par->width;
  video_height_ = par->height;
  if (video_width_ <= 0 || video_height_ <= 0) return failStream(NPLAYER_CAUSE_MALFORMED);
  const int turns = streamTurns(stream);
  video_rotation_ = turns * kDegreesPerQuarterTurn;
  video_sample_aspect_ = av_guess_sample_aspect_ratio(format_context_, stream, nullptr);
  int shown_width = 0, shown_height = 0;
  shownSize(video_width_, video_height_, video_sample_aspect_.num, video_sample_aspect_.den, turns,
            &shown_width, &shown_height);
  shown_width_ = shown_width;
  shown_height_ = shown_height;
  AVRational rate = stream->r_frame_rate;
  if (rate.den == 0) return failStream(NPLAYER_CAUSE_MALFORMED);
  frame_rate_ = static_cast<float>(rate.num / rate.den);
  if (frame_rate_ < 1.0f) return failStream(NPLAYER_CAUSE_UNSUPPORTED);

  // A stream whose pixel format probing could not tell (its first pictures would not
  // decode) gets its converter from its first decoded picture instead; swscale aborts the
  // process on an unknown format.
  if (par->format != AV_PIX_FMT_NONE) {
    sws_context_ = sws_getContext(video_width_, video_height_, static_cast<AVPixelFormat>(par->format),
                                  video_width_, video_height_, AV_PIX_FMT_YUV420P, kPictureScaleFlags,
                                  nullptr, nullptr, nullptr);
    if (!sws_context_) return failStream(NPLAYER_CAUSE_UNSUPPORTED);
  }
  picture_size_ = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, video_width_, video_height_, 1);
  picture_buffer_ = picture_size_ > 0 ? static_cast<uint8_t*>(av_malloc(picture_size_)) : nullptr;
  if (!picture_buffer_) return failStream(NPLAYER_CAUSE_UNKNOWN);
  picture_frame_ = av_frame_alloc();
  if (!picture_frame_) return failStream(NPLAYER_CAUSE_UNKNOWN);
  decoded_frame_ = av_frame_alloc();
  if (!decoded_frame_) return failStream(NPLAYER_CAUSE_UNKNOWN);
  if (av_image_fill_arrays(picture_frame_->data, picture_frame_->linesize, picture_buffer_,
                           AV_PIX_FMT_YUV420P, video_width_, video_height_, 1) <= 0)
    return failStream(NPLAYER_CAUSE_UNKNOWN);
  int error = 0;
  video_codec_context_ = openDecoder(stream, videoDecodeThreads(video_width_, video_height_), &error);
  if (!video_codec_context_) return failStream(errorCause(error));
  return 0;
}

int NPlayer::failStream(int cause) {
  stream_cause_ = cause;
  return -1;
}

// The stream is left out: its packets are discarded as another stream's are, and nothing
// of it is decoded or shown. What prepare made for it is freed by reset() as usual.
void NPlayer::leaveOutStream(int flag) {
  stream_flags_ &= ~flag;
  if (flag == NPLAYER_STREAM_AUDIO) {
    audio_stream_index_ = -1;
    pcm_channels_ = pcm_sample_rate_ = 0;
  } else {
    video_stream_index_ = -1;
    video_width_ = video_height_ = shown_width_ = shown_height_ = 0;
    frame_rate_ = 0;
  }
}
