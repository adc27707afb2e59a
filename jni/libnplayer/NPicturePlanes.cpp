/*
 * Locates a picture's planes in the decoder frame its node references, or else in the node's own
 * packed buffer.
 */
#include "NPicturePlanes.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {
const AVFrame* heldFrame(const node* picture) {
  const AVFrame* frame = static_cast<const AVFrame*>(picture->frame);
  // A node filled by conversion keeps an empty frame record from an earlier use.
  return frame != nullptr && picture->data == frame->data[0] ? frame : nullptr;
}
}  // namespace

// For 5x3 the chroma planes are 3x2: U starts at byte 15, V at 21.
NPicturePlanes contiguousPlanes(const uint8_t* bytes, int width, int height) {
  const int chroma_width = chromaExtent(width);
  const uint8_t* u = bytes + static_cast<int64_t>(width) * height;
  const uint8_t* v = u + static_cast<int64_t>(chroma_width) * chromaExtent(height);
  return NPicturePlanes{{bytes, u, v}, {width, chroma_width, chroma_width}};
}

NPicturePlanes picturePlanes(const node* picture, int width, int height) {
  const AVFrame* frame = heldFrame(picture);
  if (frame == nullptr) return contiguousPlanes(static_cast<const uint8_t*>(picture->data), width, height);
  // FFmpeg may pad its rows, so the strides come from the frame, not the width.
  return NPicturePlanes{{frame->data[0], frame->data[1], frame->data[2]},
                        {frame->linesize[0], frame->linesize[1], frame->linesize[2]}};
}

void releasePictureFrame(node* picture) {
  AVFrame* frame = static_cast<AVFrame*>(picture->frame);
  // Unreferencing clears data[0], so heldFrame() no longer matches this record.
  if (frame != nullptr) av_frame_unref(frame);
}
