// NMediaSource: what the media layer keeps beside one format context it opened: a copy of
// the caller's interrupt pair, the trust store its TLS servers are verified against,
// whether an interrupt was granted during the current read, how many of the inputs its
// demuxer asked for could not be opened, and, for a playlist, the in-memory concat script
// the context reads (for a data: URI, its decoded bytes). A playlist of one entry is opened
// as that entry, so that its duration and times are the file's own.
//
// Owned through the context's `opaque` (which therefore belongs to this layer): made by
// open(), deleted by nmedia_close_input after the context is closed. open() runs on the
// opening thread and read() on the one thread that reads the context; size_ and secure_
// are written only by open(), downgraded_ only by read(). interrupt() runs on whatever thread blocks in this context's I/O, which
// includes the opens of a playlist's entries (the concat demuxer hands its callback down to
// them); interrupted_ and obeys_process_interrupt_ are atomic for that reason. Nothing else
// is shared.
//
// The end of a source is known by its size, not by what its input last said. After a
// reconnect that failed (the old connection then went on), FFmpeg 5.1's HTTP input has
// forgotten the size of the file: its read past the last byte counts as a premature end,
// reconnects, is refused (416) and fails, on every retry. So the open hands the size it saw
// back to the input as its end offset (reads past it end at once, without a request), and
// an input that fails after it delivered every byte of that size has reached the end.
//
// A playlist obeys the process-wide interrupt only while it opens. FFmpeg 5.1's concat
// demuxer keeps its entries' inputs to itself, and an entry whose input failed once stays
// failed (or is skipped) for good, so a passing process-wide interrupt
// would break the playlist instead of pausing it. Its own engine still stops it
// through the pair, which is polled throughout.
//
// An https input never ends up in the clear: FFmpeg's HTTP input follows a redirect to
// plain HTTP by itself, so each input is checked where it landed as soon as it is open,
// before the demuxer has read a byte of it, and refused (AVERROR(EIO), like a failed
// verification) when that is an http:// URL. FFmpeg 5.1 asks for the source's own URL
// again at every seek and reconnect and follows a temporary redirect anew, so the source's
// input is checked again after every read: one that has landed in the clear fails that
// read, its packet dropped, and every later one. The entries of a several-entry playlist,
// opened by the concat demuxer out of reach of these checks, follow no redirect at all.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "NMemoryInput.h"
#include "NPacket.h"
#include "NRenditions.h"

class NMediaSource {
 public:
  // `pair` may be null; it is copied, and its opaque must outlive the context.
  // `trust_file` (a PEM file of certificate authorities) may be null or empty: the
  // system's store.
  // `max_video_kbps` caps the first rendition of an adaptive source (0: none).
  NMediaSource(const AVIOInterruptCB* pair, const char* trust_file, int max_video_kbps);

  NMediaSource(const NMediaSource&) = delete;
  NMediaSource& operator=(const NMediaSource&) = delete;

  // Opens `name` into *context with this object as the context's opaque. Returns 0 or a
  // negative AVERROR; on failure *context is untouched and the caller deletes this object.
  int open(const char* name, AVFormatContext** context);

  // One av_read_frame into a blank record; see nmedia_read_frame.
  int read(AVFormatContext* context, NPacket* packet);

  static NMediaSource* of(const AVFormatContext* context);

  // See nmedia_failed_opens. Any thread.
  int failedOpens() const { return failed_opens_.load(std::memory_order_relaxed); }

  // See nmedia_seek_frame. The reading thread.
  int seek(AVFormatContext* context, int stream, int64_t timestamp, int flags);

  // The adaptive state of an HLS master with several variants; null for any other source.
  NRenditions* renditions() const { return renditions_.get(); }

  // See nmedia_set_segment_gate. The reading thread.
  void setSegmentGate(void (*gate)(void*), void* opaque) {
    gate_ = gate;
    gate_opaque_ = opaque;
  }

 private:
  static int interrupt(void* opaque);
  using IoOpen = int (*)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);
  // The context's io_open: FFmpeg's own, with the server's verification added to whatever
  // options the demuxer passes, refusing an https input that was redirected to plain HTTP,
  // and counting the inputs it could not open.
  static int openCounted(AVFormatContext* context, AVIOContext** input, const char* url, int flags,
                         AVDictionary** options);
  static bool landedInTheClear(AVIOContext* input);
  // The context's io_close2: FFmpeg's own, after the input's download has been measured.
  static int closeMeasured(AVFormatContext* context, AVIOContext* input);
  int64_t bytesSoFar() const;
  void passGate();
  void reportRunning(const AVFormatContext* context);

  int preparePlaylist(const char* text, const std::string& user_agent, AVFormatContext* context,
                      AVDictionary** options, const AVInputFormat** format, const char** url);
  // A data: URI is read from its decoded bytes in memory: FFmpeg's data: input cannot seek.
  int prepareDataUri(const char* uri, AVFormatContext* context, const char** url);
  static bool firstPacketOutOfReach(AVFormatContext* context);
  void keepSize(AVFormatContext* context, const char* url);
  bool deliveredEverything(const AVIOContext* input) const;
  int readFailure(AVFormatContext* context, int result);

  AVIOInterruptCB pair_;
  const std::string trust_file_;  // empty: the system's store
  const int max_video_kbps_;
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> obeys_process_interrupt_{true};
  std::unique_ptr<NMemoryInput> script_;  // playlists only; outlives the context
  std::unique_ptr<NMemoryInput> data_;    // a data: URI's bytes; outlives the context
  std::string single_entry_;              // the URL of a playlist of one entry
  int64_t size_ = -1;                     // bytes of the input as the open saw them; -1 unknown
  IoOpen default_io_open_ = nullptr;      // FFmpeg's, set by open() before the context opens
  using IoClose = int (*)(AVFormatContext*, AVIOContext*);
  IoClose default_io_close_ = nullptr;    // FFmpeg's, likewise
  // The inputs this context opened and has not closed, with when each was opened
  // (av_gettime_relative), and the bytes the closed ones read: the downloads' measure.
  // Only the thread in the context's I/O touches them (the open's, then the reader's).
  struct OpenInput {
    AVIOContext* input;
    int64_t since_us;
  };
  std::vector<OpenInput> inputs_;
  int64_t closed_bytes_ = 0;
  std::unique_ptr<NRenditions> renditions_;
  // The reader's hold before an adaptive source's opens; reading thread only.
  void (*gate_)(void*) = nullptr;
  void* gate_opaque_ = nullptr;
  std::atomic<int> failed_opens_{0};      // written on the reading thread, read by any
  bool secure_ = false;                   // an https source read by this context itself
  bool downgraded_ = false;               // reading thread: its input landed in the clear
};
