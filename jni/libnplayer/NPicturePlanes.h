// NPicturePlanes: where a picture node's three YUV 4:2:0 planes are. A node either holds a
// reference to the decoder's own frame (node::frame), which is shown without a copy, or
// carries the picture in its own buffer, converted there when the decoder's frame had
// another size or format than the stream announced (Y, then U, then V, each row exactly
// as wide as its plane). Pure functions; the node's owner calls them.
#pragma once

#include <cstdint>

#include "node.h"

struct NPicturePlanes {
  const uint8_t* data[3];
  int stride[3];  // bytes from one row to the next
};

// The chroma planes' width or height for a picture's luma width or height: odd edges get a
// whole sample, as FFmpeg lays its planes out.
constexpr int chromaExtent(int luma_extent) { return (luma_extent + 1) >> 1; }

// The planes of `picture`, a width x height picture node that holds a picture.
NPicturePlanes picturePlanes(const node* picture, int width, int height);
// The planes of a width x height picture laid out in one buffer.
NPicturePlanes contiguousPlanes(const uint8_t* bytes, int width, int height);
// Drops the node's reference to a decoder frame, so that the decoder may reuse it; the
// node keeps its (now empty) frame record for its next use. Harmless without one.
void releasePictureFrame(node* picture);
