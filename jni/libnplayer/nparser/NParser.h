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
// A seek that arrives as the loop ends is carried out instead; one that arrives after it
// has ended starts the thread again (restartForSeek), under wait_lock_ on both sides.
//
// End: the read-ahead reads on until the source reports its end (source_ended_), then
// idles. Playback has ended when the ring is empty and either the source has ended or the
// read-ahead has given up with what it read within the end margin of the duration; the
// decoders then drain their queues. stop() also interrupts the engine's input, so that a
// read blocked on a stalled network does not hold up the join.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <deque>

#include "NPacket.h"
#include "NThread.h"
#include "Nbuffer.h"

class NPlayer;
class NQueue;

class NParser final : public NThread {
 public:
  // Packet records in the read-ahead ring.
  static constexpr unsigned int kRingSlots = 9000;
  // The demultiplexer's wait for the read-ahead to deliver when the ring is empty.
  static constexpr int kRingEmptyWaitUs = 100000;
  // Poll while paused, and while the decoders drain the last packets at the end.
  static constexpr int kPollUs = 30000;
  // The read-ahead's pause while the ring is full or the source has been read to its end.
  static constexpr int kReadAheadIdleUs = 100000;
  // Pause before a failed read is tried again.
  static constexpr int kReadRetryUs = 1000000;
  // Longest time without progress before a failing source is given up.
  static constexpr int64_t kNoProgressLimitUs = 29999999;
  // Packets per download-speed measurement; each full window also counts as progress.
  static constexpr int kSpeedWindowPackets = 50;
  // Bytes per microsecond times this is about kilobytes per second.
  static constexpr int kSpeedFactor = 976;
  // A packet queue with this many nodes or fewer counts as drained: a flush marker can sit
  // for good in a queue that no decoder reads.
  static constexpr int kDrainedQueueLength = 1;

  NParser(const char* name, NPlayer* player);
  ~NParser();

  void stop() override;
  void handleRun() override { parse(); }

  void parse();
  int seek();
  // For seekTo, under the engine lock, once seeking_ is raised: when the loop has ended
  // (the source was played to its end) and the seek is still pending, joins the thread and
  // starts it again to carry the seek out, with the engine STARTED again. True when it was
  // started again.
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
  // kSpeedFactor x bytes per microsecond, truncated; a window of no time counts as 1 µs.
  static int downloadSpeed(int64_t bytes, int64_t elapsed_us);

  NPlayer* player_;
  std::deque<NPacket*> key_packets_queue_;  // guarded by wait_lock_
  Nbuffer<NPacket> packet_buffer_;
  pthread_mutex_t wait_lock_;
  pthread_cond_t wait_cond_;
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

 private:
  // Read-ahead thread. Per-window counters of the download speed and progress time.
  struct ReadWindow {
    int64_t start_us;
    int64_t last_progress_us;
    int packets;
    int64_t bytes;
  };
  void readAhead();
  bool readOnce(ReadWindow* window, NPacket* packet);
  void store(NPacket* packet);
  void countPacket(ReadWindow* window, int size);
  void noteBufferedPts(const NPacket& packet);
  bool onReadFailure(ReadWindow* window);
  bool parkForSeek();
  void pauseFor(int us);
  bool readAheadRunning();

  // Demultiplexer thread.
  bool startReadAhead();
  bool seekArrived();
  bool parseOnce();
  bool carrySeek();
  bool waitForPark();
  void releaseReadAhead(bool go_on);
  bool onRingEmpty();
  bool nearEnd() const;
  static size_t nearerKeyEntry(const std::deque<NPacket*>& keys, int64_t target);
  void route(NPacket* packet);
  void dropKeyEntry();
  void finish();
  static int queueLength(NQueue* queue);
  static void discard(NPacket& packet);
};
