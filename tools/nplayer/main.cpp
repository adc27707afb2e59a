// nplayer: plays one source through the engine on this machine, with the real-time audio
// device and, unless --no-video-output, a headless drawing surface. A playlist with ads,
// or any source with --post-ad, plays through the playlist player instead.
//   nplayer play [SOURCE] [options]      (see usageText())
//   nplayer events                       the application's events, one line each
// Exit status: 0 played to its end, 1 an error event ended playback, 2 bad usage.
#include <SLES/NSLDevice.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "DemoClip.h"
#include "NEventCatalogue.h"
#include "EngineRoad.h"
#include "Options.h"
#include "PlaylistRoad.h"
#include "Session.h"

namespace {

// The data source: a path or URL as it stands, or the text of FILE for @FILE.
bool resolveSource(const Options& options, std::string* source, std::string* error) {
  if (options.source.empty()) {
    *source = demoClip(error);
    return !source->empty();
  }
  if (options.source[0] != '@') {
    *source = options.source;
    return true;
  }
  // The demo playlist is made on its first use, like the demo clip.
  if (options.source.substr(1) == demoFolder() + "/ads.txt" && demoPlaylist(error).empty()) return false;
  std::ifstream file(options.source.substr(1), std::ios::binary);
  if (!file) {
    *error = "cannot read " + options.source.substr(1);
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  *source = text.str();
  return true;
}

// `nplayer events`: each event the application hears, as `WHAT NAME FAMILY RUN TEXT`, the
// text with arg1 1 and arg2 2; nplayer-java's `events` prints the same from its own copy.
int listEvents() {
  static const char* const kFamilies[] = {"info", "error", "ad", "progress"};
  static const char* const kRuns[] = {"goes-on", "ends", "ends-engine", "fails", "fails-at-end"};
  for (const NEventRow& row : kNEventRows) {
    if (nplayerEventRow(row.number, NEVENT_LISTENER_APP) != &row) continue;
    printf("%d %s %s %s %s\n", row.number, row.name, kFamilies[row.family],
           kRuns[nplayerEventRun(row.number, NEVENT_LISTENER_APP)],
           nplayerEventText(row.number, 1, 2, NEVENT_LISTENER_APP).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Session::Clock::time_point t0 = Session::Clock::now();
  if (argc == 2 && std::string(argv[1]) == "events") return listEvents();
  Options options;
  std::string error;
  if (!parseOptions(argc - 1, argv + 1, &options, &error)) {
    fprintf(stderr, "nplayer: %s\n%s", error.c_str(), usageText());
    return 2;
  }
  nsl_set_output_latency_ms(options.audio_latency_ms);  // before any audio player is made
  std::string source;
  if (!resolveSource(options, &source, &error)) {
    fprintf(stderr, "nplayer: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<SessionRoad> road;
  if (wantsPlaylistPlayer(source, options))
    road = std::make_unique<PlaylistRoad>(options);
  else
    road = std::make_unique<EngineRoad>(options);
  Session session(options, *road, t0);
  return session.run(source);
}
