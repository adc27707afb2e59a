// av_marks FRAMES HEARD.wav [ITEM]: lip sync from the nplayer command's --frames and --heard
// files of a run on tools/make_test_media.sh's flash_beep clip (see tools/nplayer/AvMarks.h):
// one `offset OFFSET_MS` line per flash paired with a beep, then `summary count=N mean_ms=M p95_ms=P`
// (mean signed, positive when the picture is early; p95 of the magnitudes).
#include <cstdio>
#include <cstdlib>

#include "AvMarks.h"
#include "PlaybackStats.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: av_marks FRAMES HEARD.wav [ITEM]\n");
    return 2;
  }
  std::vector<avmarks::FrameLine> lines;
  avmarks::Heard heard;
  if (!avmarks::readFrames(argv[1], &lines) || !avmarks::readHeard(argv[2], &heard)) {
    std::fprintf(stderr, "av_marks: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  const std::vector<avmarks::Flash> flashes = avmarks::flashes(lines, argc > 3 ? std::atoi(argv[3]) : -1);
  const std::vector<double> offsets = avmarks::offsetsMs(flashes, avmarks::beepOnsetsMs(heard));
  for (double o : offsets) std::printf("offset %.1f\n", o);
  const OffsetSummary s = PlaybackStats::summarize(offsets);
  std::printf("summary count=%d flashes=%zu mean_ms=%.1f p95_ms=%.1f\n", s.count, flashes.size(), s.mean_ms, s.p95_ms);
  return s.count > 0 ? 0 : 1;
}
