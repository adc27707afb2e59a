// The media time the tempo filter gives its output, checked against where the sound really
// comes out: clicks at known times, played faster and slower, are found in the output and
// the time the output was labelled with there compared with the click's own. Pictures are
// shown at that label, so an error in it is an error in lip sync at that speed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "NAudioTempo.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr double kClickMs = 40;        // a 1 kHz burst, as the lip sync clip's beep
constexpr double kClickLevel = 16000;
constexpr int kHeardLevel = 3000;      // a sample this loud is the click
constexpr int kPieceFrames = 1024;     // fed in pieces, as the decoder does
constexpr double kClickGapMs = 300;    // far more than a click, far less than between two
// The filter's segments start where its search for the best overlap lands, a few ms either
// way of any one click: each click within this, the mean of the clicks far closer.
constexpr double kMaxClickErrorMs = 12;
constexpr double kMaxMeanErrorMs = 6;

struct Piece {
  double pts_ms;
  std::vector<int16_t> samples;
};

TEST(AudioTempo, OutputIsLabelledWithTheMediaTimeItPlays) {
  const std::vector<double> clicks_ms = {1000, 1730, 2460, 3190};
  const double length_ms = 4000;
  const int frames = static_cast<int>(length_ms * kRate / 1000);
  std::vector<int16_t> input(static_cast<size_t>(frames) * kChannels, 0);
  for (double at : clicks_ms)
    for (int i = 0; i < static_cast<int>(kClickMs * kRate / 1000); ++i) {
      const int frame = static_cast<int>(at * kRate / 1000) + i;
      const auto v = static_cast<int16_t>(kClickLevel * std::sin(2 * M_PI * 1000.0 * i / kRate));
      for (int c = 0; c < kChannels; ++c) input[static_cast<size_t>(frame) * kChannels + c] = v;
    }
  for (float tempo : {0.5f, 1.5f, 2.0f}) {
    SCOPED_TRACE(tempo);
    NAudioTempo filter;
    ASSERT_TRUE(filter.open(kRate, kChannels, tempo, 0));
    std::vector<Piece> out;
    NAudioTempo::Emit emit = [&](const uint8_t* data, int bytes, double pts_ms) {
      const auto* s = reinterpret_cast<const int16_t*>(data);
      out.push_back({pts_ms, std::vector<int16_t>(s, s + bytes / 2)});
      return 0;
    };
    for (int f = 0; f < frames; f += kPieceFrames) {
      const int n = std::min(kPieceFrames, frames - f);
      ASSERT_EQ(filter.push(reinterpret_cast<const uint8_t*>(&input[static_cast<size_t>(f) * kChannels]),
                            n * kChannels * 2, emit),
                0);
    }
    ASSERT_EQ(filter.drain(emit), 0);
    // The label of each click's first loud sample: a loud sample long after the last one
    // begins the next click.
    std::vector<double> heard_ms;
    double last_loud_ms = -kClickGapMs;
    for (const Piece& p : out) {
      for (size_t i = 0; i < p.samples.size(); i += kChannels) {
        if (std::abs(p.samples[i]) <= kHeardLevel) continue;
        const double label = p.pts_ms + static_cast<double>(i / kChannels) * tempo * 1000 / kRate;
        if (label - last_loud_ms >= kClickGapMs) heard_ms.push_back(label);
        last_loud_ms = label;
      }
    }
    ASSERT_EQ(heard_ms.size(), clicks_ms.size());
    double sum = 0;
    for (size_t k = 0; k < clicks_ms.size(); ++k) {
      const double error = heard_ms[k] - clicks_ms[k];
      EXPECT_LT(std::fabs(error), kMaxClickErrorMs) << "click at " << clicks_ms[k];
      sum += error;
    }
    EXPECT_LT(std::fabs(sum / static_cast<double>(clicks_ms.size())), kMaxMeanErrorMs);
  }
}

}  // namespace
