// NRing against std::deque as the reference: the same records in the same order through
// wrap-around and growth, refusal at its bound, and no growth once it has been as full as
// it gets.
#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <ostream>
#include <random>

#include "NRing.h"

namespace {

struct RingCase {
  size_t max_capacity;
  size_t initial_capacity;
};
void PrintTo(const RingCase& c, std::ostream* out) {
  *out << "max " << c.max_capacity << ", initial " << c.initial_capacity;
}

class RingTest : public ::testing::TestWithParam<RingCase> {};

void expectSame(const NRing<int>& ring, const std::deque<int>& reference) {
  ASSERT_EQ(ring.size(), reference.size());
  ASSERT_EQ(ring.empty(), reference.empty());
  for (size_t i = 0; i < reference.size(); ++i) ASSERT_EQ(ring[i], reference[i]) << "at " << i;
  if (reference.empty()) return;
  ASSERT_EQ(ring.front(), reference.front());
  ASSERT_EQ(ring.back(), reference.back());
}

// A random walk of pushes and pops, biased to fill, so the ring wraps and grows with its
// front in the middle of its block, then hits its bound.
TEST_P(RingTest, KeepsTheOrderOfADequeAndRefusesOnlyAtItsBound) {
  const RingCase c = GetParam();
  NRing<int> ring(c.max_capacity, c.initial_capacity);
  std::deque<int> reference;
  std::mt19937 random(7);
  size_t last_capacity = ring.capacity();
  int next = 0;
  bool refused = false;
  for (int step = 0; step < 4000; ++step) {
    if (random() % 3 != 0) {
      const bool fits = reference.size() < c.max_capacity;
      ASSERT_EQ(ring.push_back(next), fits) << "step " << step;
      if (fits) reference.push_back(next);
      refused = refused || !fits;
      ++next;
    } else if (!reference.empty()) {
      ring.pop_front();
      reference.pop_front();
    }
    expectSame(ring, reference);
    ASSERT_EQ(ring.full(), reference.size() == c.max_capacity);
    ASSERT_GE(ring.capacity(), last_capacity) << "never shrinks";
    ASSERT_LE(ring.capacity(), c.max_capacity);
    last_capacity = ring.capacity();
  }
  EXPECT_TRUE(refused) << "the walk reached the bound";
  ring.clear();
  reference.clear();
  expectSame(ring, reference);
  EXPECT_TRUE(ring.push_back(-1));
  EXPECT_EQ(ring.front(), -1);
}

// Once warmed up to a size, moving records through at that size never grows the block.
TEST_P(RingTest, SteadyUseAtThePeakSizeDoesNotGrow) {
  const RingCase c = GetParam();
  NRing<int> ring(c.max_capacity, c.initial_capacity);
  const size_t peak = (c.max_capacity + 1) / 2;
  for (size_t i = 0; i < peak; ++i) ASSERT_TRUE(ring.push_back(static_cast<int>(i)));
  const size_t warmed = ring.capacity();
  int expected_front = 0;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(ring.front(), expected_front++);
    ring.pop_front();
    ASSERT_TRUE(ring.push_back(static_cast<int>(peak) + i));
  }
  EXPECT_EQ(ring.capacity(), warmed);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RingTest,
                         ::testing::Values(RingCase{8, 2},      // grows twice, by doubling
                                           RingCase{5, 4},      // the last step stops at the bound
                                           RingCase{3, 10},     // starts at the bound
                                           RingCase{1, 0},      // starts with no block
                                           RingCase{256, 256}));  // made whole, as the audio clock's

}  // namespace
