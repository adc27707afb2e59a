/*
 * Encodes one picture in memory with libavcodec and writes the single resulting packet to a file,
 * reporting success only if every step worked.
 */
#include "PngWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include <cstdio>

bool writePng(const std::string& path, const uint8_t* rgba, int width, int height) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!codec) return false;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool ok = false;
  // The three allocations are checked together because the free calls at the end accept null
  // pointers, so every path shares one cleanup.
  if (context && frame && packet) {
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_RGBA;
    context->time_base = AVRational{1, 1};
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = width;
    frame->height = height;
    if (avcodec_open2(context, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
      av_image_copy_plane(frame->data[0], frame->linesize[0], rgba, width * 4, width * 4, height);
      // The null frame starts draining, so the encoder hands out its packet without waiting for
      // more input.
      if (avcodec_send_frame(context, frame) == 0 && avcodec_send_frame(context, nullptr) == 0 &&
          avcodec_receive_packet(context, packet) == 0) {
        FILE* file = fopen(path.c_str(), "wb");
        if (file) {
          ok = fwrite(packet->data, 1, packet->size, file) == static_cast<size_t>(packet->size);
          // fclose() comes first in the expression so it runs even after a short write, and its
          // own flush can still fail.
          ok = (fclose(file) == 0) && ok;
        }
      }
    }
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return ok;
}
