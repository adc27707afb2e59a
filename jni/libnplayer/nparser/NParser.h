// NParser: the demultiplexer, worker thread "nparser". It owns a second thread, the
// read-ahead thread, that reads the source into a ring of kRingSlots packet records well
// ahead of playback; this thread takes packets out of the ring, sorts them into the audio
// and video packet queues, marks key packets, carries out the seeks the engine requests,
// and decides when the source has been played to its end.
//
// Threads: handleRun()/parse()/seek()/buffer_seek() on the "nparser" thread;
// buffer_thread() on the read-ahead thread; stop() on the engine's stopping thread.
// wait_lock_ guards key_packets_queue_, buffer_parked_, buffer_running_, seek_serial_ and
// parked_serial_; wait_cond_ carries every change of them. The ring has its own lock and
// is only ever taken inside wait_lock_, never the other way round.
// Reads from the engine: stopped_, seeking_, resetting_, state_, playback_failed_,
// seek_position_, current_position_, the stream indexes, flags and time bases, frame_rate_,
// pcm_channels_, pcm_sample_rate_, format_context_, durationMs(), the source's origin (origin_:
// the end verdict and the seek past the end count from it), the four packet queues and
// pools, and the PCM and picture pools; of the looping piece (looping_) it reads the setting,
// and the read-ahead writes the span once.
//
// Seek handshake: seekTo sets the engine's seeking_; the read-ahead thread parks
// (buffer_parked_, for the seek round seek_serial_) and waits; this thread waits for that
// park, seeks (from the ring or the source), sets buffer_running_ by the result, advances
// seek_serial_ and signals; the read-ahead thread goes on or ends.
//
// Key packets: the read-ahead thread puts a video key packet and appends its entry under
// one hold of wait_lock_, and this thread drops the entry under wait_lock_, so the entry is
// always there by the time the packet has been taken.
//
// Interleave: a muxer may put a stream's packets well ahead of the other's matching ones
// (phones write audio first in chunks of up to a second). When the next packet's pool has no
// free node while the other played stream's decoder has nothing queued, that packet is held
// aside (held_, in order per stream) and the ring read on, so the starving stream gets its
// packets; held packets go out first as soon as their pool has room again. Otherwise a full
// pool holds this thread back, as flow control.
//
// A seek that arrives as the loop ends is carried out instead; one that arrives after it
// has ended starts the thread again (restartForSeek), under wait_lock_ on both sides.
//
// End: the read-ahead reads on until the source reports its end (source_ended_, or
// source_lost_ when that end is a lost network), then idles. The source has been played to
// its end when the ring is empty and either the source has ended or the read-ahead has
// given up with what it read within the end margin of the duration. An end marker then
// goes to each played stream's decoder, which drains its codec (the video decoder's comes
// earlier, as soon as the last video packet has left the ring: the audio packet pool keeps
// this thread only about half a second ahead of the sound, and a sparse video stream's
// last pictures, held back by the codec's reordering, would otherwise wait for the rest of
// the sound to be routed, seconds after their time); completion (1001) is
// reported once every packet, PCM and picture node is back in its pool, i.e. the last
// sample has been played and the last picture presented, or once the outputs have stood
// still for too long. After an error event none is reported; a lost network reports 1005
// at that point instead, and so does a playback that fell well short of the duration or
// played nothing (endVerdict: 1005 or 1002, with the cause). stop() also interrupts the
// engine's input and wakes the thread blocked in it (NBlockingCall), so that a read or seek
// stuck on a stalled network holds up the join for no poll step of FFmpeg's.
//
// Adaptive sources (an HLS master of several renditions): before the demuxer opens the next
// segment, the read-ahead waits (holdSegment, inside the read) while what it has read
// reaches kAdaptiveReadAheadMs or more past the playback position, so that the segment is
// fetched near its turn, at the rendition chosen then; the ring's bound alone would read
// the whole source at the rendition of the start. A seek or a stop ends the wait at once.
// Every other source reads ahead as far as the ring allows.
//
// Looping (the engine's looping_): at the end of the source the read-ahead seeks back to
// its start and reads on, and every packet of the new pass carries the pass in its
// `opaque` and has the pass's offset (pass x the span of the first pass) added to its
// times. The pipeline thus sees one unbroken timeline: no flush, no end marker, no
// completion, and the pictures and sound of the new pass follow the old ones at once. The
// read-ahead stays at most one pass ahead of the playback position. When looping is
// turned off, the pass this thread is routing is the last: packets of a later pass are
// dropped as they come, and its end is the end. A seek starts the timeline over at pass 0.
#pragma once

#include <pthread.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "NPacket.h"
#include "NRenditionRule.h"
#include "NRing.h"
#include "NThread.h"
#include "Nbuffer.h"

class NPlayer;
class NQueue;
struct node;

class NParser final : public NThread {
 public:
  // Packet records in the read-ahead ring.
  static constexpr unsigned int kRingSlots = 9000;
  // The demultiplexer's wait for the read-ahead to deliver when the ring is empty.
  static constexpr int kRingEmptyWaitUs = 100000;
  // Poll while paused, and while the decoders drain the last packets at the end.
  static constexpr int kPollUs = 30000;
  // Shortest wait at the end for the last sound to be heard: the device counts whole ms.
  static constexpr int kEndWaitMinUs = 1000;
  // The read-ahead's pause while the ring is full or the source has been read to its end.
  static constexpr int kReadAheadIdleUs = 100000;
  // An adaptive source (several renditions) is read no further than this ahead of playback
  // before its next segment is fetched, so that each segment is fetched close to its turn,
  // at the rendition the latest estimate affords (a read-ahead of the whole source would
  // have fetched it all at the rendition of the moment). The rendition rule goes up only
  // with 10 s read ahead; a fetch held here resumes just under this bound, so 2 s more (a
  // segment of the usual length) keeps every segment's choice free to go up.
  static constexpr int64_t kAdaptiveReadAheadMs = NRenditionRule::kUpMinBufferedMs + 2000;
  // Pause before a failed read is tried again.
  static constexpr int kReadRetryUs = 1000000;
  // Longest time without progress before a failing source is given up.
  static constexpr int64_t kNoProgressLimitUs = 29999999;
  // Packets per download-speed measurement; each full window also counts as progress.
  static constexpr int kSpeedWindowPackets = 50;
  // Bytes per microsecond times this is about kilobytes per second.
  static constexpr int kSpeedFactor = 976;
  // Beyond what the outputs may hold at once (two PCM nodes, two frame intervals), how
  // long the end of playback waits for outputs that make no progress while not paused
  // (a device that stopped calling back) before it reports the end anyway.
  static constexpr int64_t kStuckOutputMarginUs = 3000000;
  // Packets held aside at most: what the ring would hold anyway, so the memory bound stays
  // the ring's (twice over at worst).
  static constexpr size_t kMaxHeldPackets = kRingSlots;
  // Slots each stream's held ring starts with: two seconds of 60 fps pictures, or of 48 kHz
  // sound in 1024-sample frames, so a phone's interleave (chunks of up to a second) is held
  // without the ring growing; a worse one grows it once, towards kMaxHeldPackets.
  static constexpr size_t kHeldInitialSlots = 128;
  // Poll step while a held packet waits for its pool: the other stream may start to starve
  // meanwhile, which no wake-up reports.
  static constexpr int kHeldPollUs = 10000;

  // What the end of playback knows once the source has been read to its end and the end
  // markers have gone to the decoders.
  struct EndState {
    bool audio_out;  // no audio stream, or all of it decoded and played
    bool video_out;  // no video stream, or every picture decoded and presented
    bool failed;     // an error event has ended playback
    bool paused;
    int64_t idle_us;         // since the outputs last moved
    int64_t stuck_limit_us;  // how long they may stand still before they count as stuck
  };
  // True when playback is over and its end may be reported. Pure.
  static bool playbackOver(const EndState& state);

  NParser(const char* name, NPlayer* player);
  ~NParser();

  void stop() override;
  void handleRun() override { parse(); }

  void parse();
  int seek();
  // For seekTo, under the engine lock, once seeking_ is raised: when the loop has ended
  // (the source was played to its end) and the seek is still pending, joins the thread and
  // starts it again to carry the seek out, with the engine STARTED again. False when the
  // thread could not be started again, which the caller reports once it holds no lock.
  bool restartForSeek();
  int buffer_seek();
  static void* buffer_thread(void* parser);

  // What the read-ahead does after a failed read.
  enum ReadFailureAction {
    kRetryLater,       // pause kReadRetryUs, then read again
    kWaitForPlayback,  // no progress for too long: poll until playback catches up
    kEndQuietly,       // caught up and what was read reaches the end: the source ended
    kEndLost,          // caught up short of the end: the source stopped delivering (1005)
  };
  static ReadFailureAction readFailureAction(int64_t since_progress_us, bool caught_up,
                                             bool near_end);
  // Whether the source's reported end is a lost network (1005) rather than its end: reads
  // failed on the way (or the demuxer skipped inputs it could not open), and what was read
  // stops well short of a known duration. Pure.
  static bool endIsLost(bool read_errors, bool duration_known, bool near_end);
  // A read failed because a local file is missing or unreadable (a playlist's entry that
  // the concat demuxer could not open): no retry brings it. Pure.
  static bool isMissingFile(int error);
  // What was read counts as reaching the end when it reaches this close to the duration.
  static constexpr int64_t kLostEndMarginMs = 2000;
  // What the end of playback knows about how far the source went, once everything read
  // has been played out.
  struct EndFacts {
    int64_t duration_ms;    // <= 0: unknown
    bool duration_trusted;  // taken from the container or the streams, not guessed from the bitrate
    int64_t played_to_ms;   // from the source's start; < 0: no sound and no picture played
    int64_t read_to_ms;     // how far the packets read reach, from the source's start
    bool network;           // the source comes over a network
    // Evidence that data the source holds was not read: failed reads or inputs, or an
    // index whose last entry lies past what was read.
    bool data_missing;
  };
  // How such an end is reported: event 0 for the completion (1001), or an error event and
  // its cause (arg2). A playback that falls well short of a trusted duration is an error
  // only with evidence: data missing (1005 over a network, 1002 otherwise;
  // NPLAYER_CAUSE_IO), or all of it read but not decoded (1002, NPLAYER_CAUSE_MALFORMED).
  // One that plays nothing at all is always an error. A declared duration alone that the
  // data read and played does not reach is no fault. Pure.
  struct EndVerdict {
    int event;
    int cause;
  };
  static EndVerdict endVerdict(const EndFacts& facts);
  // How far short of the duration an end may stop and still be the end: the last frame
  // starts a frame before it, streams end apart, and a container's or a playlist text's
  // duration may be off by a little (a few percent of a long source, rounded EXTINF
  // seconds); a source cut at half its length is far beyond it.
  static constexpr int64_t kShortEndMinToleranceMs = 2000;
  static constexpr int kShortEndTolerancePercent = 5;
  static int64_t shortEndToleranceMs(int64_t duration_ms);
  // kSpeedFactor x bytes per microsecond, truncated; a window of no time counts as 1 µs.
  static int downloadSpeed(int64_t bytes, int64_t elapsed_us);

  NPlayer* player_;
  // The ring's video key packets, oldest first; guarded by wait_lock_. A ring, as a deque
  // would malloc every few entries for as long as playback lasts (every few packets of an
  // all-key stream). It cannot hold more entries than the ring holds records; an entry it
  // could not grow for is only a key packet that a seek cannot land on.
  static constexpr size_t kKeyEntriesInitialSlots = 64;  // a minute of 2 s key intervals
  NRing<NPacket*> key_packets_queue_{kRingSlots, kKeyEntriesInitialSlots};
  Nbuffer<NPacket> packet_buffer_;
  std::mutex wait_lock_;
  std::condition_variable wait_cond_;
  pthread_t buffer_thread_{};
  bool buffer_thread_started_ = false;  // nparser thread only
  bool buffer_parked_ = false;   // guarded by wait_lock_
  bool buffer_running_ = false;  // guarded by wait_lock_
  uint64_t seek_serial_ = 0;     // guarded by wait_lock_: seeks finished so far
  uint64_t parked_serial_ = 0;   // guarded by wait_lock_: the seek round the park is for
  bool ended_ = false;           // guarded by wait_lock_: the loop has ended for good
  int64_t saved_buffered_pts_ = 0;
  // The read-ahead thread has read the source to its end (set by it, cleared by a seek of
  // the source); the end test then needs no duration.
  std::atomic<bool> source_ended_{false};
  // The same, when that end is a lost network (endIsLost): once what was read has played,
  // 1005 is reported in place of the completion.
  std::atomic<bool> source_lost_{false};
  // Video packets in the ring: counted in by the read-ahead's store(), out by this thread
  // as it takes or discards them. With source_ended_ set, 0 means the last one has left.
  std::atomic<int> ring_video_packets_{0};
  // Demuxer thread only: the video end marker went ahead of the others (cleared by a seek).
  bool video_end_marked_ = false;
  // Demuxer thread only: the end markers are in the packet queues (cleared by a seek), and
  // the outputs' state when they were last seen to move, and when that was.
  bool end_marked_ = false;
  int read_failures_ = 0;  // read-ahead thread only: failed reads so far
  bool gate_waited_ = false;  // read-ahead thread only: the last read waited at the segment gate
  // The last failed read's AVERROR: the read-ahead's, read by whichever thread reports the
  // lost network after the read-ahead has ended or stopped reading.
  std::atomic<int> last_read_error_{0};
  // Demuxer thread only: packets taken from the ring and held aside for want of a node,
  // per stream (kHeldAudio, kHeldVideo), oldest first; a seek discards them. Rings rather
  // than deques: nearly every packet passes through here, and a deque would malloc a chunk
  // every few packets for as long as playback lasts.
  enum { kHeldAudio = 0, kHeldVideo = 1 };
  NRing<NPacket> held_[2] = {NRing<NPacket>(kMaxHeldPackets, kHeldInitialSlots),
                             NRing<NPacket>(kMaxHeldPackets, kHeldInitialSlots)};
  // Looping. The read-ahead's own (the demultiplexer's during a seek, while it is parked):
  // the pass being read, its offset (µs), and the loop stream's first time and furthest end
  // (µs, AV_NOPTS_VALUE until seen), which give the span of one pass.
  int read_pass_ = 0;
  int64_t pass_offset_us_ = 0;
  int64_t loop_start_us_ = AV_NOPTS_VALUE;
  int64_t loop_end_us_ = AV_NOPTS_VALUE;
  // The demultiplexer's (read by the read-ahead): the pass of the packets it routes, and the
  // last pass that plays once looping was turned off (kNoLastPass while it loops on).
  static constexpr int kNoLastPass = INT32_MAX;
  std::atomic<int> routed_pass_{0};
  std::atomic<int> last_pass_{kNoLastPass};
  std::array<int64_t, 5> end_outputs_{};
  int64_t end_moved_us_ = 0;

 private:
  // Read-ahead thread. Per-window counters of the download speed and progress time.
  struct ReadWindow {
    int64_t start_us;
    int64_t last_progress_us;
    int packets;
    int64_t bytes;
  };
  void sourceEnded();
  int lostCause() const;
  int64_t readToMs() const;
  int64_t indexedToMs() const;
  void readAhead();
  // The read-ahead is over (its own end, a stop, or a thread never made): parked and not
  // running, under wait_lock_, and every waiter woken. Any thread.
  void endReadAhead();
  bool readOnce(ReadWindow* window, NPacket* packet);
  // The adaptive source's gate before each segment: waits while the reading is
  // kAdaptiveReadAheadMs or more ahead of playback, until a seek or a stop.
  static void holdSegment(void* parser);
  bool farAhead();
  // av_read_frame (read-ahead) and av_seek_frame (either thread, never both at once), each
  // inside the engine's input call, so that a stop can wake them.
  int readPacket(NPacket* packet);
  int seekSource(int stream, int64_t timestamp);
  // Demultiplexer thread, read-ahead parked (NParserKeySeek.cpp): the source's seek to
  // `target_ms` (media time) that decoding can start from, a video key packet at or before
  // the target where the container's seek lands between key packets; the packets read to
  // find out are put into the emptied ring.
  int seekSourceToKey(int stream, AVRational tb, int64_t target_ms);
  enum KeyProbe { kKeyFound, kKeyLate, kKeyUnknown };
  KeyProbe probeKey(int64_t target_ms, bool first_attempt, std::vector<NPacket>* read);
  void storeProbed(std::vector<NPacket>* read, bool from_key);
  void store(NPacket* packet);
  void countPacket(ReadWindow* window, int size);
  void noteBufferedPts(const NPacket& packet);
  bool onReadFailure(ReadWindow* window);
  bool parkForSeek();
  void pauseFor(int us);
  bool readAheadRunning();
  // Looping, read-ahead thread: what to do at the end of the source, the bookkeeping of a
  // packet just read, and the loop stream (video when played, else audio).
  enum LoopStep { kLoopEnded, kLooped, kLoopWait };
  LoopStep loopBack();
  void notePassTimes(NPacket* packet);
  int loopStream() const;
  // Demultiplexer: false when the packet belongs to a pass after the last and is dropped.
  bool inPlayedPass(const NPacket& packet);
  void restartTimeline();  // a seek: pass 0 again, no offset
  // Either thread: the packet is the played video stream's.
  bool isVideo(const NPacket& packet) const;

  // Demultiplexer thread.
  bool startReadAhead();
  bool seekArrived();
  bool parseOnce();
  bool carrySeek();
  bool waitForPark();
  void releaseReadAhead(bool go_on);
  bool onRingEmpty();
  bool queueEndMarkers();
  bool queueVideoEndEarly();
  void discardFromRing(NPacket& packet);
  EndState endState();
  bool soundOut();  // the audio stream, if any, decoded, played and heard to its end
  int endWaitUs();  // the next look at the end: when the last sound is due to be heard
  EndVerdict endOfPlayback() const;
  bool networkSource() const;
  int64_t stuckLimitUs() const;
  bool nearEnd() const;
  static size_t nearerKeyEntry(const NRing<NPacket*>& keys, int64_t target);
  void route(NPacket* packet);
  bool sendHeld();
  bool sendHeld(int stream);
  // The held stream's packet pool and decoder queue (kHeldVideo or kHeldAudio).
  NQueue* poolOf(int stream) const;
  NQueue* queueOf(int stream) const;
  bool sendOldestHeld(int stream);
  void queueOldestHeld(int stream, node* n);
  bool starving(int stream);
  size_t heldCount() const { return held_[kHeldAudio].size() + held_[kHeldVideo].size(); }
  void discardHeld();
  void dropKeyEntry();
  void finish();
  static void discard(NPacket& packet);
};
