// The loudness measure's cost: the CPU time its thread takes per second of an ad's sound
// (its own demuxer, decoder, conversion and BS.1770 meter with true peak), beside FFmpeg's
// own command on the same file: bare decode of the sound, and decode through its ebur128
// filter with true peak, as child processes' CPU time.
//   loudness_bench CLIP...     (see bench/loudness.sh)
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "NLoudnessScan.h"

namespace {

constexpr int kRounds = 5;          // the median of these
constexpr int64_t kScanWaitMs = 120000;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

double childrenCpuS() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of one ffmpeg command on `clip` with the audio filter `filter` (none: bare decode).
double ffmpegCpuS(const std::string& clip, const std::string& filter) {
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -i '" + clip + "' -map 0:a:0 -threads 1 " +
                              (filter.empty() ? "" : "-af " + filter + " ") + "-f null - >/dev/null 2>&1";
  const double before = childrenCpuS();
  if (std::system(command.c_str()) != 0) return -1;
  return childrenCpuS() - before;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: loudness_bench CLIP...\n");
    return 2;
  }
  printf("| clip | sound s | measure CPU ms per s of sound | ffmpeg decode ms per s | ffmpeg decode + ebur128=peak=true ms per s | integrated LUFS | true peak dBTP |\n");
  printf("| --- | --- | --- | --- | --- | --- | --- |\n");
  for (int i = 1; i < argc; ++i) {
    const std::string clip = argv[i];
    std::vector<double> ours, bare, meter;
    NLoudnessScan::Figures last;
    for (int r = 0; r < kRounds; ++r) {
      NLoudnessScan scan(clip, "");
      scan.waitFor(INT64_MAX, kScanWaitMs);
      last = scan.figures();
      if (!last.complete || last.measured_ms <= 0) break;
      const double seconds = static_cast<double>(last.measured_ms) / 1000.0;
      ours.push_back(static_cast<double>(last.cpu_us) / 1000.0 / seconds);
      bare.push_back(ffmpegCpuS(clip, "") * 1000.0 / seconds);
      meter.push_back(ffmpegCpuS(clip, "ebur128=peak=true") * 1000.0 / seconds);
    }
    if (ours.empty()) {
      printf("| %s | (not measured) | | | | | |\n", clip.c_str());
      continue;
    }
    const std::string name = clip.substr(clip.find_last_of('/') + 1);
    printf("| %s | %.1f | %.2f | %.2f | %.2f | %.1f | %.1f |\n", name.c_str(), last.measured_ms / 1000.0, median(ours),
           median(bare), median(meter), last.integrated_lufs, last.true_peak_dbtp);
  }
  return 0;
}
