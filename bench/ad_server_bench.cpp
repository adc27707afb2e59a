// Ad server figures: how long after the moment it reports each tracking ping reaches the
// ad server (the server's own arrival time against the wall-clock time the app heard the
// milestone), and how soon 1000 and the main video's first picture come when the ad tag
// hangs, beside the same without a tag.
//   ad_server_bench ROOT BASE_URL MEDIA_DIR     (see bench/ad_server.sh)
// ROOT is the folder the loopback server at BASE_URL serves; MEDIA_DIR holds the clips of
// tools/make_test_media.sh.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/time.h>
}

#include "AdHttpFetcher.h"
#include "NEvents.h"
#include "NHeadlessEGL.h"
#include "VantoPlayer.h"

namespace {

constexpr int kRounds = 5;
constexpr auto kTimeout = std::chrono::seconds(60);
// The order matters: main() picks a name with the milestone number an ad progress event carries in
// arg2, so entry 0 must be the name for milestone 0, and so on. trackedTag() also builds its ping
// paths from these names.
const char* const kMilestones[] = {"start", "firstQuartile", "midpoint", "thirdQuartile", "complete"};

// The system clock rather than a steady one, because these times are subtracted from the server's,
// which are counted from the epoch in another process.
int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Keeps a history of the player's events, each stamped on arrival. The lock covers the history
// because notify() may run on a different thread from the one that waits and reads.
class Listener : public NPlayerListener {
 public:
  void notify(int what, int arg1, int arg2) override {
    std::lock_guard<std::mutex> g(lock_);
    events_.push_back({what, arg1, arg2, wallMs()});
    changed_.notify_all();
  }
  struct Event {
    int what, arg1, arg2;
    int64_t at_ms;
  };
  // The predicate searches the whole history, so an event that came before the call counts and
  // cannot be missed. Returns false if kTimeout passes without one.
  bool waitFor(int what) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, kTimeout, [&] {
      return std::any_of(events_.begin(), events_.end(), [&](const Event& e) { return e.what == what; });
    });
  }
  // Time of the earliest event of this kind, or -1 if none was heard.
  int64_t first(int what) {
    std::lock_guard<std::mutex> g(lock_);
    for (const Event& e : events_)
      if (e.what == what) return e.at_ms;
    return -1;
  }
  std::vector<Event> events() {
    std::lock_guard<std::mutex> g(lock_);
    return events_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// Undoes percent-encoding: "%2F" becomes "/". A '%' with fewer than two characters after it is
// copied as it stands.
std::string decoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// path -> arrival (ms since the epoch), from the server's log.
std::map<std::string, int64_t> serverLog(const std::string& base) {
  AdHttpFetcher fetcher("");
  // The deadline is a point on FFmpeg's relative clock in microseconds, here five seconds from
  // now.
  AdFetchResult log = fetcher.fetch(base + "_log", av_gettime_relative() + 5000000, 1 << 24, nullptr);
  std::map<std::string, int64_t> out;
  std::istringstream lines(log.body);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    // Each field is decoded only after the split, so an encoded tab inside a field cannot shift
    // the ones behind it.
    for (std::string f; std::getline(parts, f, '\t');) fields.push_back(decoded(f));
    // Field 0 is the path and field 4 the arrival time; shorter lines are skipped. If a path was
    // asked for more than once, its last arrival in the log is kept.
    if (fields.size() >= 5) out[fields[0]] = std::atoll(fields[4].c_str());
  }
  return out;
}

// Builds a one-ad VAST tag with a tracking URL per milestone plus an impression. The round is part
// of every ping path, as in "/t/r0/start", so one round's pings can't be mistaken for another's in
// the server's log.
std::string trackedTag(const std::string& base, const std::string& round) {
  std::string t = base + "t/" + round + "/";
  std::string tracking;
  for (const char* e : kMilestones) tracking += std::string("<Tracking event=\"") + e + "\">" + t + e + "</Tracking>";
  return "<VAST version=\"4.1\"><Ad id=\"a\"><InLine><AdSystem>bench</AdSystem><Impression>" + t +
         "impression</Impression><Creatives><Creative><Linear><Duration>00:00:02</Duration><TrackingEvents>" +
         tracking + "</TrackingEvents><MediaFiles><MediaFile delivery=\"progressive\" type=\"video/mp4\" "
         "bitrate=\"300\">" + base + "ad.mp4</MediaFile></MediaFiles></Linear></Creative></Creatives></InLine></Ad></VAST>";
}

// Nearest rank on a sorted copy, without interpolation: for 30 values, p = 0.95 gives 0.95 * 29 +
// 0.5 = 28.05, so index 28, the second largest. p = 1.0 gives the maximum, and an empty list gives
// -1.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

// What one play() leaves behind. Once play() returns the player is gone and `events` must not be
// used; read `heard` instead. `lock` guards first_picture_ms, which the frame reader writes while
// play() polls it.
struct Played {
  Listener* events = new Listener;  // owned by the player, gone with it
  std::vector<Listener::Event> heard;  // what it heard, kept past the player
  int64_t set_ms = 0;
  int64_t prepared_ms = -1;  // 1000
  int64_t first_picture_ms = -1;
  std::mutex lock;
};

// Plays `main` after the tag through a player drawing into a headless surface, until the
// main video has started (the ad's pings all sent by then); then the player is released.
void play(const std::string& tag, const std::string& main, Played* out) {
  VantoPlayer player;
  player.setListener(out->events);
  auto* egl = new NHeadlessEGL(160, 120);
  egl->setFrameReader([out](const uint8_t*, int, int) {
    std::lock_guard<std::mutex> g(out->lock);
    // Only the first frame sets the time; later ones leave it alone.
    if (out->first_picture_ms < 0) out->first_picture_ms = wallMs();
  });
  player.setEGL(egl);
  player.setAdTagUrl(tag.c_str());
  // Taken before setDataSource() so that the call's own time counts in the figures.
  out->set_ms = wallMs();
  player.setDataSource(main.c_str());
  player.prepareAsync();
  if (out->events->waitFor(NPLAYER_APP_PREPARED)) {
    out->prepared_ms = out->events->first(NPLAYER_APP_PREPARED);
    player.start();
    out->events->waitFor(NPLAYER_APP_STARTED);
  }
  // The first picture follows the first sound (1017) by a frame or so.
  for (int i = 0; i < 1000; ++i) {
    {
      std::lock_guard<std::mutex> g(out->lock);
      if (out->first_picture_ms >= 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  int sent = 0, lost = 0;
  player.adPings(&sent, &lost, 2000000);
  // The reader holds a pointer to `out`, so it is detached before the player is torn down.
  egl->setFrameReader({});
  player.release();
  // Copied while the player, and the listener it owns, still exist.
  out->heard = out->events->events();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: ad_server_bench ROOT BASE_URL MEDIA_DIR\n");
    return 2;
  }
  const std::string root = argv[1], base = argv[2], media = argv[3];
  // The tags from trackedTag() name this copy as their media file.
  std::system(("cp '" + media + "/ad_red.mp4' '" + root + "/ad.mp4'").c_str());
  const std::string main_video = media + "/main_magenta.mp4";

  std::vector<double> delays;
  std::map<std::string, std::vector<double>> by_event;
  for (int round = 0; round < kRounds; ++round) {
    const std::string name = "r" + std::to_string(round);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before play() has the player ask for it.
    std::ofstream(root + "/" + name + ".xml") << trackedTag(base, name);
    Played run;
    play(base + name + ".xml", main_video, &run);
    std::map<std::string, int64_t> arrived = serverLog(base);
    for (const Listener::Event& e : run.heard) {
      if (e.what != NPLAYER_APP_AD_PROGRESS) continue;
      std::vector<std::string> pings = {std::string("/t/") + name + "/" + kMilestones[e.arg2]};
      // The impression has no progress event of its own here, so its ping is timed against the
      // same event as that milestone's tracking ping.
      if (e.arg2 == NPLAYER_AD_MILESTONE_IMPRESSION) pings.push_back("/t/" + name + "/impression");
      for (const std::string& p : pings) {
        auto it = arrived.find(p);
        if (it == arrived.end()) {
          printf("round %d: %s never arrived\n", round, p.c_str());
          continue;
        }
        // An event heard at 1000 ms whose ping arrived at 1012 ms gives a delay of 12.
        double d = static_cast<double>(it->second - e.at_ms);
        delays.push_back(d);
        // Keyed by the last part of the path, so "/t/r0/start" and "/t/r1/start" both count under
        // "start".
        by_event[p.substr(p.rfind('/') + 1)].push_back(d);
      }
    }
  }
  printf("ping delay, server arrival minus the app's milestone (ms), %d rounds, %zu pings:\n", kRounds, delays.size());
  printf("  all: median %.0f  p95 %.0f  max %.0f\n", percentile(delays, 0.5), percentile(delays, 0.95),
         percentile(delays, 1.0));
  // The map is sorted by name, so the rows come out alphabetically, "complete" first, not in
  // playing order.
  for (const auto& kv : by_event)
    printf("  %-14s median %.0f  max %.0f\n", kv.first.c_str(), percentile(kv.second, 0.5), percentile(kv.second, 1.0));

  std::vector<double> hang_picture, plain_picture, hang_prepared, plain_prepared;
  // The two cases alternate within each round, so a slow drift in the machine's load touches both
  // alike. Each hanging tag has its own path per round.
  for (int round = 0; round < kRounds; ++round) {
    Played hung;
    play(base + "hang/tag" + std::to_string(round) + ".xml", main_video, &hung);
    hang_picture.push_back(static_cast<double>(hung.first_picture_ms - hung.set_ms));
    hang_prepared.push_back(static_cast<double>(hung.prepared_ms - hung.set_ms));
    Played plain;
    play("", main_video, &plain);
    plain_picture.push_back(static_cast<double>(plain.first_picture_ms - plain.set_ms));
    plain_prepared.push_back(static_cast<double>(plain.prepared_ms - plain.set_ms));
  }
  printf("from setDataSource (ms), %d rounds:\n", kRounds);
  printf("  1000, tag that hangs:                median %.0f  max %.0f\n", percentile(hang_prepared, 0.5),
         percentile(hang_prepared, 1.0));
  printf("  1000, no tag:                        median %.0f  max %.0f\n", percentile(plain_prepared, 0.5),
         percentile(plain_prepared, 1.0));
  printf("  main's first picture, tag that hangs: median %.0f  max %.0f\n", percentile(hang_picture, 0.5),
         percentile(hang_picture, 1.0));
  printf("  main's first picture, no tag:         median %.0f  max %.0f\n", percentile(plain_picture, 0.5),
         percentile(plain_picture, 1.0));
  return 0;
}
