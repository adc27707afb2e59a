// node: the element of every queue. A node is always in exactly one place: linked in its
// pool, linked in a data queue, or held by the one thread that took it.
#pragma once

#include <cstdint>

// Marks on packet nodes.
enum {
  NODE_FLAG_PACKET = 0,       // ordinary packet
  NODE_FLAG_FLUSH = 1,        // flush marker: the decoder flushes its codec
  NODE_FLAG_DISCARD = 2,      // late packet: dropped without decoding
  NODE_FLAG_BEFORE_KEY = 4,   // added to the last node before a key packet
  NODE_FLAG_KEY = 16,         // key packet
  NODE_FLAG_END = 32,         // end marker: the source has been read to its end, the
                              // decoder gives out every frame its codec still holds
};

struct node {
  void* data;         // payload: an NPacket*, or the first byte of PCM or picture bytes
  void* buffer;       // the node's own storage (av_malloc), kept between uses
  int32_t size;       // payload bytes (PCM and picture nodes; 0 for packet nodes)
  int32_t capacity;   // bytes of buffer
  int32_t flags;      // NODE_FLAG_* on packet nodes; the engine's flush count they were
                      // decoded in on PCM and picture nodes
  double pts;         // presentation time in ms (picture nodes; PCM nodes too); the flush
                      // count on a flush marker
  float speed;        // PCM nodes: media time per time played (the playback speed their
                      // samples were made for; 0 counts as 1)
  void* frame;        // picture nodes: an AVFrame record, made on the node's first use for
                      // a picture shown from the decoder's own planes; data is its first
                      // plane while it holds one (NPicturePlanes.h)
  node* next;
};
