// Pools, data queues and their shared payload allocators, with real FFmpeg packets.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "IAllocator.h"
#include "NPacket.h"
#include "NQueue.h"
#include "NSemaphore.h"

namespace {

// ---- construction -----------------------------------------------------------------------

struct ConstructionCase {
  // Plain ints rather than enum values, so that the table can also try kinds outside the enum's
  // valid range, such as 0 and 5.
  int kind;
  int count;
  // Decides the outcome only for pools: {1, 5, 1} and {1, 5, 5} are refused, while the data queue
  // {4, 0, 9} is accepted with a payload kind that no pool here could use.
  int payload_kind;
  bool valid;
};
// Its name in test listings (GoogleTest prints parameters as raw bytes otherwise).
void PrintTo(const ConstructionCase& c, std::ostream* out) {
  *out << "kind " << c.kind << ", count " << c.count << ", payload " << c.payload_kind
       << (c.valid ? ", valid" : ", invalid");
}

// GoogleTest takes only letters, digits and underscores in a test name, so a negative count is
// spelled out: {1, -1, 2} becomes "kind1_countminus1_payload2". All three numbers go into the name
// because names must also be unique within the suite.
std::string constructionName(const ::testing::TestParamInfo<ConstructionCase>& info) {
  const ConstructionCase& c = info.param;
  std::string count = c.count < 0 ? "minus" + std::to_string(-c.count) : std::to_string(c.count);
  return "kind" + std::to_string(c.kind) + "_count" + count + "_payload" +
         std::to_string(c.payload_kind);
}

class QueueConstructionTest : public ::testing::TestWithParam<ConstructionCase> {};

// A refused combination must leave a queue that is aborted from the start and has no allocator. A
// constructor cannot return an error, so these two are what a caller can check.
TEST_P(QueueConstructionTest, AcceptsOnlyValidCombinations) {
  const ConstructionCase& c = GetParam();
  NQueue q(static_cast<NQUEUE_TYPE>(c.kind), c.count, static_cast<NQUEUE_TYPE>(c.payload_kind));
  EXPECT_EQ(q.aborted(), !c.valid);
  EXPECT_EQ(q.allocator() != nullptr, c.valid);
  // An invalid pool must report no nodes at all, whatever count was asked for, hence the test of
  // `valid` before the kind.
  const bool pool = c.valid && c.kind == NQUEUE_TYPE_POOL;
  EXPECT_EQ(q.nodeCount(), pool ? c.count : 0);
  EXPECT_EQ(q.length(), pool ? c.count : 0);
  EXPECT_EQ(q.nodes() != nullptr, pool);
  // A refused queue must still be harmless to use. It may not link the node, which dies at the end
  // of this block, before the queue does. A get that waits must return null, as nothing would ever
  // wake it and the test would hang.
  if (!c.valid) {
    node loose{};
    q.put(&loose);
    EXPECT_EQ(q.length(), 0);
    EXPECT_EQ(q.get(false), nullptr);
    EXPECT_EQ(q.get(true), nullptr);
  }
}

// Pools (kind 1) are tried at both edges of their count: 1 and 1000 pass; 0, -1 and 1001 fail. The
// data queues 2 to 4 pass only with a count of 0, and kinds 0 and 5 lie just outside the range.
INSTANTIATE_TEST_SUITE_P(Combinations, QueueConstructionTest,
                         ::testing::Values(ConstructionCase{1, 1, 2, true},
                                           ConstructionCase{1, 1000, 2, true},
                                           ConstructionCase{1, 2, 3, true},
                                           ConstructionCase{1, 6, 4, true},
                                           ConstructionCase{1, 1001, 2, false},
                                           ConstructionCase{1, 0, 2, false},
                                           ConstructionCase{1, -1, 2, false},
                                           ConstructionCase{1, 5, 1, false},
                                           ConstructionCase{1, 5, 5, false},
                                           ConstructionCase{2, 0, 2, true},
                                           ConstructionCase{3, 0, 2, true},
                                           ConstructionCase{4, 0, 9, true},
                                           ConstructionCase{2, 5, 2, false},
                                           ConstructionCase{0, 0, 2, false},
                                           ConstructionCase{5, 0, 2, false}),
                         constructionName);

// Taking the only node has to empty both ends of the list, and putting it back has to start the
// list again. The last get shows that the node can be found once more.
TEST(NQueueTest, PoolOfOneNodeHasItAsHeadAndTail) {
  NQueue pool(NQUEUE_TYPE_POOL, 1, NQUEUE_TYPE_PACKET);
  node* only = pool.get(false);
  EXPECT_EQ(only, pool.nodes());
  EXPECT_EQ(pool.get(false), nullptr);
  pool.put(only);
  EXPECT_EQ(pool.get(false), only);
}

// The nodes lie in one block that nodes() points to, so the i-th get must return nodes() + i.
// MarkingAnAbortedQueueChangesNothing relies on this order to find its first node.
TEST(NQueueTest, PoolHandsOutNodesInBlockOrder) {
  constexpr int kNodes = 6;
  NQueue pool(NQUEUE_TYPE_POOL, kNodes, NQUEUE_TYPE_PICTURE);
  for (int i = 0; i < kNodes; ++i) EXPECT_EQ(pool.get(false), pool.nodes() + i);
  EXPECT_EQ(pool.length(), 0);
}

// ---- get and abort ----------------------------------------------------------------------

// A consumer on its own thread blocked in get(true); `done` is posted when get returns.
struct BlockedConsumer {
  // The thread uses the semaphores and `got`, so `thread` has to stay the last member: members are
  // built in the order of their declaration, and the thread may run before this constructor ends.
  explicit BlockedConsumer(NQueue& q)
      : thread([this, &q] {
          started.post();
          // The result is stored before `done` is posted, so `got` may be read only after
          // done.wait().
          got = q.get(true);
          done.post();
        }) {
    // Returns once the thread is about to call get. It does not prove that the thread is already
    // blocked inside it.
    started.wait();
  }
  // The join hangs unless the queue has been given a node or been aborted by then. The consumer
  // must also end before its queue, which is why the tests keep it in an inner scope.
  ~BlockedConsumer() { thread.join(); }
  NSemaphore started{0};
  NSemaphore done{0};
  node* got = nullptr;
  std::thread thread;
};

TEST(NQueueTest, GetWithoutWaitOnEmptyQueueReturnsNull) {
  NQueue queue(NQUEUE_TYPE_PCM, 0, NQUEUE_TYPE_PCM);
  EXPECT_EQ(queue.get(false), nullptr);
}

TEST(NQueueTest, WaitingGetBlocksUntilPut) {
  NQueue pool(NQUEUE_TYPE_POOL, 1, NQUEUE_TYPE_PCM);
  NQueue queue(NQUEUE_TYPE_PCM, 0, NQUEUE_TYPE_PCM);
  uint8_t bytes[4] = {1, 2, 3, 4};
  node* n = pool.get(false);
  n->data = bytes;
  n->size = sizeof(bytes);
  {
    BlockedConsumer consumer(queue);
    // A result of -1 means that `done` has not been posted, so get has not returned from the empty
    // queue.
    EXPECT_EQ(consumer.done.trywait(), -1);
    queue.put(n);
    consumer.done.wait();
    EXPECT_EQ(consumer.got, n);
  }
  EXPECT_EQ(queue.length(), 0);
}

// Abort has to be a lasting state and not a single wake-up. The blocked consumer gets null, and
// the gets after it, for which no further wake-up comes, must return null without waiting.
TEST(NQueueTest, AbortWakesWaitingGetWithNullAndLaterGetsReturnAtOnce) {
  NQueue queue(NQUEUE_TYPE_PACKET, 0, NQUEUE_TYPE_PACKET);
  {
    BlockedConsumer consumer(queue);
    EXPECT_EQ(consumer.done.trywait(), -1);
    queue.abort();
    consumer.done.wait();
    EXPECT_EQ(consumer.got, nullptr);
  }
  EXPECT_TRUE(queue.aborted());
  EXPECT_EQ(queue.get(true), nullptr);  // a second waiting get must not hang
  EXPECT_EQ(queue.get(false), nullptr);
}

// ---- packet nodes -----------------------------------------------------------------------

// A reference-counted packet as the demultiplexer reads it, with its bytes set to `fill`.
void makePacket(NPacket* pkt, int size, uint8_t fill, int64_t alt_pts) {
  npacket_blank(pkt);
  // A failed ASSERT leaves only this helper, not the calling test, which would then go on with a
  // blank packet.
  ASSERT_EQ(av_new_packet(pkt, size), 0);
  memset(pkt->data, fill, static_cast<size_t>(size));
  pkt->pts = 40;
  pkt->alt_pts = alt_pts;
}

// With a single node in the pool, both rounds use the same one, and the second shows that the
// record made in the first is reused. The fill byte and alt_pts differ per round (1 and 1000, then
// 2 and 1001), so leftovers of the earlier packet would show.
TEST(NQueueTest, PacketQueueTakesOverPacketAndPoolRecyclesNodeKeepingRecord) {
  constexpr int kBytes = 100;
  NQueue pool(NQUEUE_TYPE_POOL, 1, NQUEUE_TYPE_PACKET);
  NQueue queue(NQUEUE_TYPE_PACKET, 0, NQUEUE_TYPE_PACKET);
  void* record = nullptr;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    NPacket pkt;
    makePacket(&pkt, kBytes, static_cast<uint8_t>(round + 1), 1000 + round);
    node* n = pool.get(false);
    ASSERT_NE(n, nullptr);
    n->data = &pkt;
    // Set to something other than the default, so that the reset to NODE_FLAG_PACKET after the put
    // into the pool can be seen.
    n->flags = NODE_FLAG_KEY;
    queue.put(n);
    EXPECT_EQ(pkt.buf, nullptr);  // the producer's record is blank and reusable
    ASSERT_EQ(queue.get(false), n);
    EXPECT_EQ(n->data, n->buffer);
    // For packets the capacity is that of the NPacket record, not of the payload. The node's own
    // size stays 0, and the 100 bytes are counted in held->size.
    EXPECT_EQ(n->capacity, static_cast<int32_t>(sizeof(NPacket)));
    EXPECT_EQ(n->size, 0);
    const NPacket* held = static_cast<const NPacket*>(n->data);
    EXPECT_NE(held->buf, nullptr);
    EXPECT_EQ(held->size, kBytes);
    EXPECT_EQ(held->data[kBytes - 1], round + 1);
    EXPECT_EQ(held->pts, 40);
    EXPECT_EQ(held->alt_pts, 1000 + round);
    if (round == 0) record = n->buffer;
    EXPECT_EQ(n->buffer, record);  // no allocation per packet
    pool.put(n);
    // Going back to the pool drops the packet and resets the flags but keeps the record in
    // `buffer` for the next use. The node can be inspected here only because no other thread takes
    // from this pool.
    EXPECT_EQ(n->data, nullptr);
    EXPECT_EQ(n->flags, NODE_FLAG_PACKET);
    EXPECT_EQ(n->buffer, record);
  }
}

// Without a `buf` there is no reference to take over, so the queue must make its own counted copy
// of the bytes. The source record then keeps its pointer, unlike a counted packet, which is
// blanked by the put.
TEST(NQueueTest, PacketWithBorrowedBytesIsCopiedAndSourceLeftAlone) {
  NQueue pool(NQUEUE_TYPE_POOL, 1, NQUEUE_TYPE_PACKET);
  NQueue queue(NQUEUE_TYPE_PACKET, 0, NQUEUE_TYPE_PACKET);
  static uint8_t borrowed[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  NPacket pkt;
  npacket_blank(&pkt);
  pkt.data = borrowed;
  pkt.size = sizeof(borrowed);
  node* n = pool.get(false);
  n->data = &pkt;
  queue.put(n);
  EXPECT_EQ(pkt.data, borrowed);
  ASSERT_EQ(queue.get(false), n);
  const NPacket* held = static_cast<const NPacket*>(n->data);
  ASSERT_NE(held->buf, nullptr);
  EXPECT_NE(held->data, borrowed);
  EXPECT_EQ(memcmp(held->data, borrowed, sizeof(borrowed)), 0);
  pool.put(n);
}

// One blank record can serve as the marker for many nodes because the queue stores a copy in the
// node's own record. What tells the marker from an ordinary packet is the flag, which has to
// survive the queue.
TEST(NQueueTest, FlushMarkerIsCopiedFromSharedEmptyRecordAndComesBackBlank) {
  static NPacket shared_empty;
  npacket_blank(&shared_empty);
  NQueue pool(NQUEUE_TYPE_POOL, 1, NQUEUE_TYPE_PACKET);
  NQueue queue(NQUEUE_TYPE_PACKET, 0, NQUEUE_TYPE_PACKET);
  node* n = pool.get(false);
  n->data = &shared_empty;
  n->flags = NODE_FLAG_FLUSH;
  queue.put(n);
  ASSERT_EQ(queue.get(false), n);
  EXPECT_NE(n->data, &shared_empty);
  EXPECT_EQ(n->flags, NODE_FLAG_FLUSH);
  EXPECT_EQ(static_cast<const NPacket*>(n->data)->data, nullptr);
  pool.put(n);
  EXPECT_EQ(n->data, nullptr);
  EXPECT_EQ(n->flags, NODE_FLAG_PACKET);
}

TEST(NQueueTest, PacketNodeWithoutPacketIsRefused) {
  NQueue pool(NQUEUE_TYPE_POOL, 1, NQUEUE_TYPE_PACKET);
  NQueue queue(NQUEUE_TYPE_PACKET, 0, NQUEUE_TYPE_PACKET);
  queue.put(pool.get(false));
  EXPECT_EQ(queue.length(), 0);
}

// Destroying the data queue and then the pool frees the packet a lent node still holds
// (the leak checker of the asan build tells otherwise).
TEST(NQueueTest, PoolDestructionReleasesPacketsOfLentNodes) {
  auto* pool = new NQueue(NQUEUE_TYPE_POOL, 2, NQUEUE_TYPE_PACKET);
  auto* queue = new NQueue(NQUEUE_TYPE_PACKET, 0, NQUEUE_TYPE_PACKET);
  for (int i = 0; i < 2; ++i) {
    NPacket pkt;
    makePacket(&pkt, 64, 1, 0);
    node* n = pool->get(false);
    n->data = &pkt;
    queue->put(n);
  }
  node* held = queue->get(false);  // one in the consumer's hands, one still queued
  ASSERT_NE(held, nullptr);
  // Neither node has been put back, so the pool has to release both packets through its node
  // block, whichever queue or consumer has the node. `held` must not be used after the pool is
  // gone.
  delete queue;
  delete pool;
}

// ---- PCM nodes --------------------------------------------------------------------------

TEST(NQueueTest, PcmNodeKeepsBufferInPoolAndGrowsOnlyWhenTooSmall) {
  NQueue pool(NQUEUE_TYPE_POOL, 1, NQUEUE_TYPE_PCM);
  NQueue queue(NQUEUE_TYPE_PCM, 0, NQUEUE_TYPE_PCM);
  std::vector<uint8_t> producer(256);
  struct Step {
    int size;
    int capacity_after;
  };
  // 64 allocates, 32 and the second 64 fit into what is there, and 200 forces a larger buffer. The
  // capacity never follows a smaller size down, so it reads 64 after the 32-byte step.
  const Step steps[] = {{64, 64}, {32, 64}, {64, 64}, {200, 200}};
  void* previous = nullptr;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.size);
    // The step's size doubles as its fill byte, so the last byte read back tells which step wrote
    // it. Sizes must therefore stay below 256, which is also the length of the producer's buffer.
    memset(producer.data(), s.size, producer.size());
    node* n = pool.get(false);
    ASSERT_NE(n, nullptr);
    n->data = producer.data();
    n->size = s.size;
    queue.put(n);
    producer.assign(producer.size(), 0);  // the producer reuses its buffer at once
    ASSERT_EQ(queue.get(false), n);
    EXPECT_EQ(n->data, n->buffer);
    EXPECT_EQ(n->capacity, s.capacity_after);
    EXPECT_EQ(static_cast<uint8_t*>(n->data)[s.size - 1], static_cast<uint8_t>(s.size));
    // The first step has no earlier buffer to compare with, and the step to 200 may move it, so
    // the address is checked only where the capacity stays 64.
    if (previous != nullptr && s.capacity_after == 64) {
      EXPECT_EQ(n->buffer, previous);
    }
    previous = n->buffer;
    pool.put(n);
    EXPECT_EQ(n->buffer, previous);
    EXPECT_EQ(n->capacity, s.capacity_after);
  }
}

// A node refused by put is in neither list: the queue did not take it and the pool does not get it
// back, not even through the static flush. Two refusals, one for size 0 and one for null data, use
// up this pool of two.
TEST(NQueueTest, EmptyPcmNodeIsRefusedAndNeverComesBack) {
  NQueue pool(NQUEUE_TYPE_POOL, 2, NQUEUE_TYPE_PCM);
  NQueue queue(NQUEUE_TYPE_PCM, 0, NQUEUE_TYPE_PCM);
  uint8_t bytes[16] = {};
  node* empty = pool.get(false);
  empty->data = bytes;
  empty->size = 0;
  queue.put(empty);
  node* no_data = pool.get(false);
  no_data->data = nullptr;
  no_data->size = sizeof(bytes);
  queue.put(no_data);
  EXPECT_EQ(queue.length(), 0);
  EXPECT_EQ(queue.get(false), nullptr);
  NQueue::flush(&queue, &pool);
  EXPECT_EQ(pool.length(), 0);
  EXPECT_EQ(pool.get(false), nullptr);
}

// ---- drop marking -----------------------------------------------------------------------

constexpr int F = NODE_FLAG_FLUSH;
// The expected lists also hold bare numbers. In them 2 is a marked packet, 6 a marked packet right
// before the first key packet, and 5 a flush marker in that same place.
constexpr int K = NODE_FLAG_KEY;

struct MarkingCase {
  const char* what;
  std::vector<int> before;
  // How often queue.flush() runs. Two passes show that marks already set are left as they are.
  int passes;
  std::vector<int> after;
};
void PrintTo(const MarkingCase& c, std::ostream* out) { *out << c.what; }

// Replaces what GoogleTest does not allow in a name, so "head, 0, 0, key, tail" becomes
// "head__0__0__key__tail". Texts must still differ after that. The cast is needed because isalnum
// is undefined for negative char values.
std::string markingName(const ::testing::TestParamInfo<MarkingCase>& info) {
  std::string name;
  for (const char* p = info.param.what; *p != '\0'; ++p)
    name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

class QueueMarkingTest : public ::testing::TestWithParam<MarkingCase> {};

// The pool has exactly one node per flag, so each get succeeds. All nodes can share the one blank
// record, since put copies it and only the flags matter here.
TEST_P(QueueMarkingTest, MarksLatePacketsUpToFirstKeyPacket) {
  const MarkingCase& c = GetParam();
  static NPacket empty;
  npacket_blank(&empty);
  const int count = static_cast<int>(c.before.size());
  NQueue pool(NQUEUE_TYPE_POOL, count, NQUEUE_TYPE_PACKET);
  NQueue queue(NQUEUE_TYPE_PACKET, 0, NQUEUE_TYPE_PACKET);
  for (int flags : c.before) {
    node* n = pool.get(false);
    n->data = &empty;
    n->flags = flags;
    queue.put(n);
  }
  for (int i = 0; i < c.passes; ++i) queue.flush();
  ASSERT_EQ(queue.length(), count);  // marking never unlinks
  std::vector<int> after;
  while (node* n = queue.get(false)) {
    // The flags have to be read before the node goes back, because the pool resets them.
    after.push_back(n->flags);
    pool.put(n);
  }
  EXPECT_EQ(after, c.after) << c.what;
}

// Marks appear only if the first key packet lies strictly between head and tail. In {0, 0, 0, K,
// 0} it is at index 3, so the nodes before it become 2, 2, 6 and the rest stay. With the key at
// the head, only at the tail, or missing, nothing changes. Later key packets do not matter, as {0,
// K, 0, K, 0} shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueueMarkingTest,
    ::testing::Values(
        MarkingCase{"one node", {0}, 1, {0}},
        MarkingCase{"only key at the tail", {0, 0, 0, K}, 1, {0, 0, 0, K}},
        MarkingCase{"head is a key packet", {K, 0, 0, K, 0}, 1, {K, 0, 0, K, 0}},
        MarkingCase{"no key at all", {0, 0, 0}, 1, {0, 0, 0}},
        MarkingCase{"head, 0, 0, key, tail", {0, 0, 0, K, 0}, 1, {2, 2, 6, K, 0}},
        MarkingCase{"first key only", {0, K, 0, K, 0}, 1, {6, K, 0, K, 0}},
        MarkingCase{"flush marker keeps its value", {F, 0, K, 0}, 1, {F, 6, K, 0}},
        MarkingCase{"flush marker last before key", {0, F, K, 0}, 1, {2, 5, K, 0}},
        MarkingCase{"second pass keeps the marks", {0, F, K, 0}, 2, {2, 5, K, 0}},
        MarkingCase{"second pass over discards", {0, 0, K, 0}, 2, {2, 6, K, 0}}),
    markingName);

TEST(NQueueTest, MarkingAnAbortedQueueChangesNothing) {
  static NPacket empty;
  npacket_blank(&empty);
  NQueue pool(NQUEUE_TYPE_POOL, 3, NQUEUE_TYPE_PACKET);
  NQueue queue(NQUEUE_TYPE_PACKET, 0, NQUEUE_TYPE_PACKET);
  for (int flags : {0, K, 0}) {
    node* n = pool.get(false);
    n->data = &empty;
    n->flags = flags;
    queue.put(n);
  }
  queue.abort();
  queue.flush();
  // An aborted queue gives out no nodes, so the flags are read from the pool's block, where the
  // first node queued is nodes()[0]. Without the abort that node would have been marked, as in the
  // row "first key only".
  EXPECT_EQ(pool.nodes()[0].flags, 0);
}

// ---- moving a data queue back to its pool -----------------------------------------------

TEST(NQueueTest, StaticFlushMovesEveryNodeBackToPool) {
  constexpr int kNodes = 5;
  NQueue pool(NQUEUE_TYPE_POOL, kNodes, NQUEUE_TYPE_PACKET);
  NQueue queue(NQUEUE_TYPE_PACKET, 0, NQUEUE_TYPE_PACKET);
  // Flushing an empty queue must return at once and leave the pool at its full 5 nodes.
  NQueue::flush(&queue, &pool);
  EXPECT_EQ(pool.length(), kNodes);

  constexpr int kQueued = 3;
  for (int i = 0; i < kQueued; ++i) {
    NPacket pkt;
    makePacket(&pkt, 32, 7, 0);
    node* n = pool.get(false);
    n->data = &pkt;
    queue.put(n);
  }
  ASSERT_EQ(pool.length(), kNodes - kQueued);
  NQueue::flush(&queue, &pool);
  EXPECT_EQ(queue.length(), 0);
  EXPECT_EQ(pool.length(), kNodes);
  // A moved node has to be recycled just as by a put into the pool, with its packet released, and
  // not merely relinked.
  for (int i = 0; i < kNodes; ++i) EXPECT_EQ(pool.nodes()[i].data, nullptr);
}

TEST(NQueueTest, StaticFlushIgnoresWrongArgumentsAndAbortedQueue) {
  NQueue pool(NQUEUE_TYPE_POOL, 2, NQUEUE_TYPE_PCM);
  NQueue queue(NQUEUE_TYPE_PCM, 0, NQUEUE_TYPE_PCM);
  uint8_t bytes[8] = {};
  node* n = pool.get(false);
  n->data = bytes;
  n->size = sizeof(bytes);
  queue.put(n);
  // Null on either side, the two queues swapped, and a queue given as its own pool: each call must
  // leave one node queued and one in the pool. Moving nodes from a queue to itself would otherwise
  // never come to an end.
  NQueue::flush(nullptr, &pool);
  NQueue::flush(&queue, nullptr);
  NQueue::flush(&pool, &queue);
  NQueue::flush(&queue, &queue);
  EXPECT_EQ(queue.length(), 1);
  EXPECT_EQ(pool.length(), 1);
  // From here on get returns null while the length stays 1, so a flush that looped until the queue
  // was empty would never finish.
  queue.abort();
  NQueue::flush(&queue, &pool);  // returns instead of spinning on a queue that gives nothing
  EXPECT_EQ(queue.length(), 1);
}

// ---- shared allocators ------------------------------------------------------------------

TEST(NAllocatorFactoryTest, RejectsUnknownKinds) {
  // 0 and 4 are the values right below and above the valid kinds 1 to 3.
  EXPECT_EQ(NAllocatorFactory::GetAllocator(static_cast<NALLOCATOR_TYPE>(0)), nullptr);
  EXPECT_EQ(NAllocatorFactory::GetAllocator(static_cast<NALLOCATOR_TYPE>(4)), nullptr);
  NAllocatorFactory::DestoryAllocator(nullptr);
}

// The allocator of a kind lives as long as some queue uses it. The first assertion needs a clean
// start, so no packet queue of an earlier test may still exist.
TEST(NAllocatorFactoryTest, QueuesOfOneKindShareAllocatorUntilLastIsDestroyed) {
  ASSERT_EQ(NAVPacketAllocator::Allocator, nullptr);
  auto* pool = new NQueue(NQUEUE_TYPE_POOL, 4, NQUEUE_TYPE_PACKET);
  auto* queue = new NQueue(NQUEUE_TYPE_PACKET, 0, NQUEUE_TYPE_PACKET);
  NQueue pcm(NQUEUE_TYPE_PCM, 0, NQUEUE_TYPE_PCM);
  IAllocator* shared = NAVPacketAllocator::Allocator;
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(pool->allocator(), shared);
  EXPECT_EQ(queue->allocator(), shared);
  EXPECT_EQ(shared->kind_, NALLOCATOR_TYPE_PACKET);
  // Counts the users beyond the first: the pool and the queue together give 1, and the PCM queue
  // is counted on its own allocator.
  EXPECT_EQ(shared->extra_users_, 1);
  EXPECT_EQ(pcm.allocator(), NAudioPCMAllocator::Allocator);
  EXPECT_NE(pcm.allocator(), shared);

  delete queue;
  EXPECT_EQ(NAVPacketAllocator::Allocator, shared);
  EXPECT_EQ(shared->extra_users_, 0);
  delete pool;
  // The last user has gone, so `shared` dangles from here on and only the static pointer may be
  // looked at.
  EXPECT_EQ(NAVPacketAllocator::Allocator, nullptr);

  // A later queue must get a fresh allocator whose count starts at 0 again. Its address is not
  // compared with the old one, as the heap may hand out the same address twice.
  NQueue again(NQUEUE_TYPE_PACKET, 0, NQUEUE_TYPE_PACKET);
  ASSERT_NE(NAVPacketAllocator::Allocator, nullptr);
  EXPECT_EQ(again.allocator(), NAVPacketAllocator::Allocator);
  EXPECT_EQ(NAVPacketAllocator::Allocator->extra_users_, 0);
}

// A pool picks its allocator by payload kind, a data queue by its own kind. The queue is given a
// packet payload on purpose, to show that this argument has no effect on it.
TEST(NAllocatorFactoryTest, PictureQueuesUseTheirOwnAllocator) {
  NQueue pool(NQUEUE_TYPE_POOL, 6, NQUEUE_TYPE_PICTURE);
  NQueue queue(NQUEUE_TYPE_PICTURE, 0, NQUEUE_TYPE_PACKET);
  ASSERT_NE(NVideoYUVAllocator::Allocator, nullptr);
  EXPECT_EQ(pool.allocator(), NVideoYUVAllocator::Allocator);
  EXPECT_EQ(queue.allocator(), NVideoYUVAllocator::Allocator);
  EXPECT_EQ(NVideoYUVAllocator::Allocator->kind_, NALLOCATOR_TYPE_PICTURE);
}

}  // namespace
