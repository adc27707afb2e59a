// The media-library layer over stock FFmpeg 5.1: the one place that knows where stock FFmpeg
// differs from what the engine relies on.
//
// - Every context opened here polls two things while it blocks: the process-wide interrupt
//   callback (nmedia_set_interrupt_cb, the successor of avio_set_interrupt_cb) and the
//   caller's own interrupt pair, if it gave one. Either returning non-zero makes the
//   blocking call give up. (A playlist of several entries polls the process-wide callback
//   only while it opens; see NMediaSource for why.)
// - Packets read here carry alt_pts: the packet's time on the source's own timeline (for an
//   ordinary source its pts; for a playlist the time on the playlist's timeline).
// - An extended playlist text ("#PLSEXTM3U" first, advertisement entries removed) is
//   accepted as an input name: its entries play in order as one source with one duration.
// - A data: URI is decoded and read from memory, where it can seek (FFmpeg's own data:
//   input cannot, so a clip whose index follows its data would never play).
// - set_user_agent(): every later HTTP request sends that user agent.
// - Every TLS connection (https, and what runs over tls) verifies the server: its chain
//   against the caller's trust file or else the system's store, and its certificate
//   against the host name. A server that fails fails the open (or the read that needed
//   the connection); an https input redirected to plain HTTP is refused the same way.
//   There is no way to turn this off.
// - Every open waits at most a few seconds for a connection that stops delivering and
//   reconnects once at the same offset after a dropped connection; a playlist text's
//   entries are limited to file, http, https and what those run over, while a source named
//   directly may use any protocol FFmpeg has (see NNetworkOptions).
//
// Thread safety: every function may be called from any thread; one context is read by one
// thread at a time. The process-wide callback and the user agent are atomically replaced;
// an open takes a snapshot of the user agent (a playlist's later entries use it too).
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include "NPacket.h"

// Opens `name` (a path, a URL, or an extended playlist text) into *context, which must be
// null. `pair` may be null; it is copied, and its opaque must outlive the context: it is
// polled by the open and by every later blocking read of the context. `trust_file`, a PEM
// file of certificate authorities, is what TLS servers are verified against in place of
// the system's store; null or empty: the system's store (NNetworkOptions). Returns 0 or a
// negative AVERROR; on failure *context stays null. A source whose data lies behind its
// index, on an input that cannot seek back to it, fails with AVERROR(ESPIPE): it could not
// be played. The context's `opaque` belongs to this
// layer, and the context must be closed with nmedia_close_input.
//
// A playlist opens through FFmpeg's concat demuxer: entries play in order, each starting
// at the sum of the durations before it; the reported duration is the sum of all, and
// seeks go to any entry. Entries should share their stream layout and time bases (a
// limit of that demuxer). A playlist with several entries needs a positive duration on
// each; entries may name local files and http(s) URLs only.
int nmedia_open_input(AVFormatContext** context, const char* name, const AVIOInterruptCB* pair,
                      const char* trust_file = nullptr, int max_video_kbps = 0);

// Closes what nmedia_open_input opened and sets *context to null. Null is fine.
void nmedia_close_input(AVFormatContext** context);

// av_read_frame into a record that holds no payload, with alt_pts filled. Returns 0,
// AVERROR_EOF when the source has been read to its end, or another negative AVERROR for a
// failed read (a stalled, broken or interrupted connection); after a failure the next call
// reads again from where the input stopped. (A playlist entry whose input failed stays
// failed until the next seek: the concat demuxer keeps its entries' inputs to itself.)
int nmedia_read_frame(AVFormatContext* context, NPacket* packet);

// How many inputs the demuxer of `context` could not open after asking for them: the parts
// of a segmented source (HLS segments, playlist reloads), which FFmpeg skips over with no
// more than a log line, so that such a source ends early as if it had been read whole.
// Opens given up because of an interrupt are not counted. 0 for a playlist text of several entries.
int nmedia_failed_opens(const AVFormatContext* context);

// av_seek_frame for the streams the reader sees. Returns what av_seek_frame returns.
int nmedia_seek_frame(AVFormatContext* context, int stream, int64_t timestamp, int flags);

// Adaptive HLS. A master playlist with several variants is fetched one rendition at a time
// (the video of one variant and its sound; every other stream is discarded, so its
// segments are never asked for), chosen from the throughput of the downloads and how far
// the reading is ahead of `position_ms` (the playback position on the packets' timeline),
// never above `max_video_kbps` (0: no cap), and switched seamlessly: the new rendition's
// packets follow the old one's without a gap or an overlap, under the same stream numbers.
// The first packet of a new rendition carries AV_PKT_DATA_STRINGS_METADATA with
// nmedia_rendition_kbps_key() = its declared bandwidth in kbps. Any other source ignores
// this. Any thread, while the context is open.
void nmedia_note_playback(AVFormatContext* context, int64_t position_ms, int max_video_kbps);
const char* nmedia_rendition_kbps_key();
// Adaptive HLS: `gate` is called on the reading thread before each input the demuxer of an
// adaptive source opens while it is read (a segment, a key, a reload), and the open waits
// for it to return: the reader holds the fetch back there until the segment is needed, so
// that it is fetched at the rendition the estimate then affords, and no download is left
// half-read while it waits. The time spent in it is not counted against the downloads still
// open. Any other source never calls it. Null removes it. The reading thread.
void nmedia_set_segment_gate(AVFormatContext* context, void (*gate)(void* opaque), void* opaque);

// The process-wide interrupt callback; null means "never interrupt".
void nmedia_set_interrupt_cb(int (*callback)());

// True when `text` is an extended playlist text (begins with "#PLSEXTM3U").
bool nmedia_is_playlist(const char* text);

// Takes ownership of a NUL-terminated heap copy (malloc). Every later HTTP request sends it
// as its User-Agent. Text with a CR or LF is refused (it would inject headers): the copy is
// freed, the previous agent stays, and the result is -1 (also for null). Otherwise 0.
// Empty text returns to FFmpeg's own agent.
int set_user_agent(char* user_agent);

// Drops data earlier sources left in the library before the next source is opened. The
// layer keeps none beyond the open contexts, so this has nothing to do; returns 0.
int clean_cache();
