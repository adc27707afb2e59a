/*
 * Goes through an ad's media files once, skips those that are not playable and keeps the best one
 * met so far. Files are compared by whether they fit the bitrate cap, then by bitrate, then by
 * closeness to the surface, each test deciding only when the ones before it tie.
 */
#include "MediaFileChoice.h"

#include <strings.h>

#include <cstdlib>

#include "NNetworkOptions.h"

namespace {

const char* const kProgressiveTypes[] = {
    "video/mp4", "video/webm", "video/3gpp", "video/x-flv", "video/flv",
    "audio/mpeg", "audio/mp3", "audio/mp4", "audio/x-m4a", "audio/m4a",
};
const char* const kStreamingTypes[] = {
    "application/x-mpegurl", "application/vnd.apple.mpegurl", "audio/mpegurl", "audio/x-mpegurl",
};

template <size_t N>
bool listed(const std::string& type, const char* const (&types)[N]) {
  for (const char* t : types) {
    if (strcasecmp(type.c_str(), t) == 0) return true;
  }
  return false;
}

// How far the file's size is from the surface's; files without a size count as far.
long sizeDistance(const VastMediaFile& f, int width, int height) {
  if (f.width <= 0 || f.height <= 0) return 1L << 30;
  // A 1280x720 file on a 1920x1080 surface is 640 + 360 = 1000 away.
  return std::labs(static_cast<long>(f.width) - width) + std::labs(static_cast<long>(f.height) - height);
}

// True when a is the better of two playable files.
bool better(const VastMediaFile& a, const VastMediaFile& b, int max_kbps, int width, int height) {
  bool a_fits = a.bitrate_kbps <= max_kbps;
  bool b_fits = b.bitrate_kbps <= max_kbps;
  // With a cap of 4000, bitrates 2000, 3500 and 6000 give 3500, while 5000 and 8000 alone give
  // 5000. A bitrate of 0 (none given) counts as fitting.
  if (a_fits != b_fits) return a_fits;
  if (a.bitrate_kbps != b.bitrate_kbps) {
    return a_fits ? a.bitrate_kbps > b.bitrate_kbps : a.bitrate_kbps < b.bitrate_kbps;
  }
  return sizeDistance(a, width, height) < sizeDistance(b, width, height);
}

}  // namespace

bool MediaFileChoice::playable(const VastMediaFile& file) {
  if (!file.api_framework.empty() || !NNetworkOptions::isNetworkUrl(file.url)) return false;
  // Any other delivery, an empty one included, is held to the progressive types, so an HLS type
  // passes only with streaming delivery.
  if (strcasecmp(file.delivery.c_str(), "streaming") == 0) return listed(file.type, kStreamingTypes);
  return listed(file.type, kProgressiveTypes);
}

int MediaFileChoice::choose(const std::vector<VastMediaFile>& files, int max_kbps, int surface_width,
                            int surface_height) {
  int best = -1;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!playable(files[i])) continue;
    // While best is -1 the comparison is skipped, as there is no file to index; on a full tie the
    // earlier file stays.
    if (best < 0 || better(files[i], files[static_cast<size_t>(best)], max_kbps, surface_width, surface_height)) {
      best = static_cast<int>(i);
    }
  }
  return best;
}
