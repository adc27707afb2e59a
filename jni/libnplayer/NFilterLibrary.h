// NFilterLibrary: FFmpeg's filter library (libavfilter), loaded the first time a filter is
// wanted rather than linked. Only a speed other than 1 needs it (the tempo filter), and
// the library and the many it pulls in (text-to-speech voices, SVG, module players) weigh
// about 14 MB of resident pages once the loader has relocated them: a player at the
// normal speed never pays for them.
//
// Owns the library's handle for the life of the process (never unloaded: filter graphs
// of any engine may still run on it), and the thread that loads it. preload() and get()
// may be called from any thread; the first of them starts the load on that thread of its
// own, every later get() returns what it found. The functions are those of the
// headers this file is compiled against, resolved by name.
#pragma once

#include <cstdint>  // before FFmpeg's headers, which need its constant macros in C++

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

class NFilterLibrary {
 public:
  decltype(&avfilter_graph_alloc) graph_alloc = nullptr;
  decltype(&avfilter_graph_free) graph_free = nullptr;
  decltype(&avfilter_get_by_name) get_by_name = nullptr;
  decltype(&avfilter_graph_create_filter) graph_create_filter = nullptr;
  decltype(&avfilter_link) link = nullptr;
  decltype(&avfilter_graph_config) graph_config = nullptr;
  decltype(&av_buffersrc_add_frame) buffersrc_add_frame = nullptr;
  decltype(&av_buffersink_get_frame) buffersink_get_frame = nullptr;

  // Starts loading the library, off the caller's thread, unless that has begun: a speed
  // asked for ahead of the sound has the library there (50 ms here, more on a busy
  // phone) before the sound needs it, and the caller does not wait for it.
  static void preload();
  // The loaded library, or null when it cannot be loaded or lacks a function. Blocks
  // while the load is under way; once it has ended, never.
  static const NFilterLibrary* get();

 private:
  NFilterLibrary() = default;
  bool load();
};
