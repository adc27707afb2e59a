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

struct Played {
  double first_label_ms = -1;
  std::vector<double> clicks_ms;  // the label of each click's first loud sample
};

// Clicks at clicks_ms in length_ms of silence from first_pts_ms on, through the filter at
// `tempo`, fed in pieces as the decoder does.
Played playClicks(const std::vector<double>& clicks_ms, double length_ms, float tempo, double first_pts_ms,
                  bool lead_in) {
  const int frames = static_cast<int>(length_ms * kRate / 1000);
  std::vector<int16_t> input(static_cast<size_t>(frames) * kChannels, 0);
  for (double at : clicks_ms)
    for (int i = 0; i < static_cast<int>(kClickMs * kRate / 1000); ++i) {
      const int frame = static_cast<int>((at - first_pts_ms) * kRate / 1000) + i;
      const auto v = static_cast<int16_t>(kClickLevel * std::sin(2 * M_PI * 1000.0 * i / kRate));
      for (int c = 0; c < kChannels; ++c) input[static_cast<size_t>(frame) * kChannels + c] = v;
    }
  Played played;
  NAudioTempo filter;
  EXPECT_TRUE(filter.open(kRate, kChannels, tempo, first_pts_ms, lead_in));
  std::vector<Piece> out;
  NAudioTempo::Emit emit = [&](const uint8_t* data, int bytes, double pts_ms) {
    const auto* s = reinterpret_cast<const int16_t*>(data);
    out.push_back({pts_ms, std::vector<int16_t>(s, s + bytes / 2)});
    return 0;
  };
  for (int f = 0; f < frames; f += kPieceFrames) {
    const int n = std::min(kPieceFrames, frames - f);
    EXPECT_EQ(filter.push(reinterpret_cast<const uint8_t*>(&input[static_cast<size_t>(f) * kChannels]),
                          n * kChannels * 2, emit),
              0);
  }
  EXPECT_EQ(filter.drain(emit), 0);
  if (!out.empty()) played.first_label_ms = out.front().pts_ms;
  // A loud sample long after the last one begins the next click.
  double last_loud_ms = -kClickGapMs;
  for (const Piece& p : out) {
    for (size_t i = 0; i < p.samples.size(); i += kChannels) {
      if (std::abs(p.samples[i]) <= kHeardLevel) continue;
      const double label = p.pts_ms + static_cast<double>(i / kChannels) * tempo * 1000 / kRate;
      if (label - last_loud_ms >= kClickGapMs) played.clicks_ms.push_back(label);
      last_loud_ms = label;
    }
  }
  return played;
}

void expectClicksAtTheirTimes(const Played& played, const std::vector<double>& clicks_ms,
                              double max_click_error_ms = kMaxClickErrorMs) {
  ASSERT_EQ(played.clicks_ms.size(), clicks_ms.size());
  double sum = 0;
  for (size_t k = 0; k < clicks_ms.size(); ++k) {
    const double error = played.clicks_ms[k] - clicks_ms[k];
    EXPECT_LT(std::fabs(error), max_click_error_ms) << "click at " << clicks_ms[k];
    sum += error;
  }
  EXPECT_LT(std::fabs(sum / static_cast<double>(clicks_ms.size())), kMaxMeanErrorMs);
}

TEST(AudioTempo, OutputIsLabelledWithTheMediaTimeItPlays) {
  const std::vector<double> clicks_ms = {1000, 1730, 2460, 3190};
  for (float tempo : {0.5f, 1.5f, 2.0f}) {
    SCOPED_TRACE(tempo);
    expectClicksAtTheirTimes(playClicks(clicks_ms, 4000, tempo, 0, false), clicks_ms);
  }
}

// Led in, the sound begins with the stream's first time, so that the first pictures, which
// follow the heard time, are not held back by the filter's half window; a click at the very
// start is heard at its time.
// The clicks are many, from the first sample on, since the lead-in moves where the filter's
// segments fall: over 40 clicks at 0.5 to 2 each was within 15 ms of its label, led in or
// not, and the means within 0.5 ms of each other.
TEST(AudioTempo, LedInTheSoundBeginsAtTheStreamsStart) {
  constexpr double kStartMs = 5000;
  constexpr int kClicks = 20;
  constexpr double kClickEveryMs = 377;  // off every window and piece boundary
  constexpr double kMaxAnyClickErrorMs = 16;
  std::vector<double> clicks_ms;
  for (int k = 0; k < kClicks; ++k) clicks_ms.push_back(kStartMs + k * kClickEveryMs);
  for (float tempo : {0.5f, 1.5f, 2.0f}) {
    SCOPED_TRACE(tempo);
    const Played played = playClicks(clicks_ms, kClicks * kClickEveryMs, tempo, kStartMs, true);
    EXPECT_NEAR(played.first_label_ms, kStartMs, 1000.0 / kRate);
    expectClicksAtTheirTimes(played, clicks_ms, kMaxAnyClickErrorMs);
  }
}

}  // namespace
