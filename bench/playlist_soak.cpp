// Soak of the playlist player: many create -> setDataSource (two pre-roll ads, the main
// video, a post-roll ad) -> prepareAsync -> start -> release cycles in one process, each
// released at a phase drawn at random: while preparing, at a random point in each item,
// from inside the application's listener on the player's event thread, and while the
// loopback server holds the main video's open unanswered. Reports the RSS and thread count
// after the warm-up and at every checkpoint, the release times (release() and the deletion
// after it, as the binding does them) and, in a LeakSanitizer build, the leak check's
// verdict. bench/soak.sh makes the clips, starts the server and runs it.
//
//   playlist_soak MEDIA_DIR HTTP_BASE_URL [--cycles N] [--workers K] [--seed S]
//                 [--warmup W] [--every E] [--no-video]
//
// Each cycle draws its choices from a generator seeded by (seed, cycle number) alone, so a
// run with the same seed makes the same choices whichever worker takes the cycle. The
// workers stop at every checkpoint: the figures there are taken with no player alive.
// Exit status: 0 when every cycle reached its phase, the threads came back to the count
// after the warm-up at every checkpoint, and no leak was found; 1 otherwise.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "NEvents.h"
#include "NHeadlessEGL.h"
#include "VantoPlayer.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_LEAK_CHECK 1
#endif
#endif
#if !defined(SOAK_LEAK_CHECK) && defined(__SANITIZE_ADDRESS__)
#define SOAK_LEAK_CHECK 1
#endif
#ifdef SOAK_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// A phase that a healthy player reaches in well under a second; far above that is a fault.
constexpr auto kReachTimeout = std::chrono::seconds(30);
// The clips' lengths (bench/soak.sh makes them): a release "in" an item falls at a random
// point of this much after the item's start.
constexpr int kPreRoll0Ms = 400, kPreRoll1Ms = 1200, kMainMs = 1200, kPostRollMs = 400;
// A release while preparing comes this soon after prepareAsync(), at most.
constexpr int kPreparingWindowMs = 30;
// A release while the main video's open hangs: any time from the first ad's start to this
// long after the ads have ended (the open is made by the preload during the second ad).
constexpr int kHangWindowMs = kPreRoll0Ms + kPreRoll1Ms + 500;
// The engines join their threads before release returns, so the count is back at once; a
// short grace covers the worker threads' own exit.
constexpr auto kThreadSettle = std::chrono::seconds(2);
// Surface of the headless drawing, as small as the clips.
constexpr int kSurfaceWidth = 160, kSurfaceHeight = 120;

enum Phase { kPreparing, kPreRoll0, kPreRoll1, kMain, kPostRoll, kInListener, kHangingOpen, kPhases };
const char* const kPhaseNames[kPhases] = {"preparing",      "pre-roll ad 1", "pre-roll ad 2",
                                          "main video",     "post-roll ad",  "inside the listener",
                                          "open hangs"};

// Where a release from inside the listener happens: the n-th time an event arrives.
struct ListenerTarget {
  int what, count;
};
const ListenerTarget kListenerTargets[] = {
    {NPLAYER_APP_PREPARED, 1},       {NPLAYER_APP_AD_STARTED, 1}, {NPLAYER_APP_AD_COMPLETED, 1},
    {NPLAYER_APP_AD_STARTED, 2},     {NPLAYER_APP_AD_COMPLETED, 2}, {NPLAYER_APP_STARTED, 1},
    {NPLAYER_APP_MAIN_COMPLETED, 1}, {NPLAYER_APP_AD_STARTED, 3}, {NPLAYER_APP_ALL_COMPLETED, 1},
};

struct Options {
  std::string media, http;
  int cycles = 10000, workers = 4, warmup = 200, every = 1000;
  uint64_t seed = 1;
  bool video = true;
};

// One cycle's choices, from its own generator.
struct Plan {
  Phase phase;
  int delay_ms;  // after the phase's event (or after prepareAsync while preparing)
  ListenerTarget target;
};

Plan planFor(uint64_t seed, int cycle) {
  std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), static_cast<uint32_t>(cycle)};
  std::mt19937 rng(seq);
  auto below = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  Plan plan{static_cast<Phase>(below(kPhases)), 0, {0, 0}};
  switch (plan.phase) {
    case kPreparing: plan.delay_ms = below(kPreparingWindowMs); break;
    case kPreRoll0: plan.delay_ms = below(kPreRoll0Ms); break;
    case kPreRoll1: plan.delay_ms = below(kPreRoll1Ms); break;
    case kMain: plan.delay_ms = below(kMainMs); break;
    case kPostRoll: plan.delay_ms = below(kPostRollMs); break;
    case kInListener:
      plan.target = kListenerTargets[below(static_cast<int>(std::size(kListenerTargets)))];
      break;
    case kHangingOpen: plan.delay_ms = below(kHangWindowMs); break;
    default: break;
  }
  return plan;
}

// What the worker and the listener share; outlives the player, which owns the listener.
struct CycleState {
  std::mutex mutex;
  std::condition_variable cond;
  int counts[2 * NPLAYER_APP_ALL_COMPLETED] = {};  // per application event code below it
  bool released = false;                            // by the listener
  std::vector<int> seen;                            // events in order, without the periodic ones
  Clock::time_point release_began;

  int count(int what) { return what >= 0 && what < static_cast<int>(std::size(counts)) ? counts[what] : 0; }
  // Waits until `what` has arrived `n` times, or the listener has released; false on time-out.
  bool waitFor(int what, int n) {
    std::unique_lock<std::mutex> g(mutex);
    return cond.wait_for(g, kReachTimeout, [&] { return released || count(what) >= n; });
  }
};

class SoakListener final : public NPlayerListener {
 public:
  SoakListener(std::shared_ptr<CycleState> state, VantoPlayer* player, const Plan& plan)
      : state_(std::move(state)), player_(player), plan_(plan) {}

  void notify(int what, int, int) override {
    bool release_here = false;
    {
      std::lock_guard<std::mutex> g(state_->mutex);
      if (what >= 0 && what < static_cast<int>(std::size(state_->counts))) ++state_->counts[what];
      if (what != NPLAYER_APP_POSITION && what != NPLAYER_APP_AD_COUNTDOWN) state_->seen.push_back(what);
      if (plan_.phase == kInListener && !state_->released && what == plan_.target.what &&
          state_->count(what) == plan_.target.count) {
        state_->released = true;
        state_->release_began = Clock::now();
        release_here = true;
      }
    }
    // On the player's event thread, as an application's listener may: release() only
    // posts the reset, and the worker deletes the player.
    if (release_here) player_->release();
    state_->cond.notify_all();
  }

 private:
  std::shared_ptr<CycleState> state_;
  VantoPlayer* player_;
  Plan plan_;
};

std::string playlist(const Options& o, const std::string& main_url) {
  return "#PLSEXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-VERSION:2\n#EXTINF:1,PRE_AD\n" + o.media +
         "/pre0.mp4\n#EXTINF:1,PRE_AD\n" + o.media + "/pre1.mp4\n#EXTINF:2\n" + main_url + "\n";
}

struct CycleResult {
  double release_ms;
  bool reached;
};

CycleResult runCycle(const Options& o, int cycle) {
  Plan plan = planFor(o.seed, cycle);
  auto state = std::make_shared<CycleState>();
  auto player = std::make_unique<VantoPlayer>();
  player->setListener(new SoakListener(state, player.get(), plan));
  player->addPostADUrl((o.media + "/post.mp4").c_str());
  std::string main_url = plan.phase == kHangingOpen ? o.http + "/hang/main.mp4" : o.media + "/main.mp4";
  player->setDataSource(playlist(o, main_url).c_str());
  if (o.video) player->setEGL(new NHeadlessEGL(kSurfaceWidth, kSurfaceHeight));
  player->prepareAsync();

  bool reached = true;
  if (plan.phase == kPreparing) {
    std::this_thread::sleep_for(std::chrono::milliseconds(plan.delay_ms));
  } else {
    reached = state->waitFor(NPLAYER_APP_PREPARED, 1);
    bool released_at_prepared = plan.phase == kInListener && plan.target.what == NPLAYER_APP_PREPARED;
    if (reached && !released_at_prepared) player->start();
    switch (plan.phase) {
      case kPreRoll0: reached = reached && state->waitFor(NPLAYER_APP_AD_STARTED, 1); break;
      case kPreRoll1: reached = reached && state->waitFor(NPLAYER_APP_AD_STARTED, 2); break;
      case kMain: reached = reached && state->waitFor(NPLAYER_APP_STARTED, 1); break;
      case kPostRoll: reached = reached && state->waitFor(NPLAYER_APP_AD_STARTED, 3); break;
      case kHangingOpen: reached = reached && state->waitFor(NPLAYER_APP_AD_STARTED, 1); break;
      case kInListener: {
        std::unique_lock<std::mutex> g(state->mutex);
        reached = reached && state->cond.wait_for(g, kReachTimeout, [&] { return state->released; });
        break;
      }
      default: break;
    }
    if (plan.phase != kInListener) std::this_thread::sleep_for(std::chrono::milliseconds(plan.delay_ms));
  }

  Clock::time_point began = Clock::now();
  bool in_listener;
  {
    std::lock_guard<std::mutex> g(state->mutex);
    in_listener = state->released;
    if (in_listener) began = state->release_began;
  }
  if (!in_listener) player->release();
  player.reset();
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
  if (!reached) {
    std::string seen;
    for (int what : state->seen) seen += " " + std::to_string(what);
    fprintf(stderr, "soak: cycle %d (%s) did not reach its phase; events:%s\n", cycle, kPhaseNames[plan.phase],
            seen.c_str());
  }
  return {ms, reached};
}

// VmRSS in kB and Threads of this process.
void selfStatus(long* rss_kb, int* threads) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) *rss_kb = strtol(line.c_str() + 6, nullptr, 10);
    if (line.rfind("Threads:", 0) == 0) *threads = static_cast<int>(strtol(line.c_str() + 8, nullptr, 10));
  }
}

// The thread count once it equals `want`, or what it is after the grace.
int settledThreads(int want) {
  long rss = 0;
  int threads = 0;
  Clock::time_point until = Clock::now() + kThreadSettle;
  do {
    selfStatus(&rss, &threads);
    if (threads == want) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < until);
  return threads;
}

// The threads alive by name, "name xN" each, for the report after the warm-up.
std::string threadNames() {
  std::vector<std::string> names;
  DIR* tasks = opendir("/proc/self/task");
  while (dirent* task = tasks ? readdir(tasks) : nullptr) {
    if (task->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
    std::string name;
    if (comm && std::getline(comm, name)) names.push_back(name);
  }
  if (tasks) closedir(tasks);
  std::sort(names.begin(), names.end());
  std::string out;
  for (size_t i = 0; i < names.size();) {
    size_t j = i;
    while (j < names.size() && names[j] == names[i]) ++j;
    out += (out.empty() ? "" : ", ") + names[i] + (j - i > 1 ? " x" + std::to_string(j - i) : "");
    i = j;
  }
  return out;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

bool parse(int argc, char** argv, Options* o) {
  if (argc < 3) return false;
  o->media = argv[1];
  o->http = argv[2];
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : "0"; };
    if (a == "--cycles") o->cycles = atoi(value());
    else if (a == "--workers") o->workers = std::max(1, atoi(value()));
    else if (a == "--seed") o->seed = strtoull(value(), nullptr, 10);
    else if (a == "--warmup") o->warmup = atoi(value());
    else if (a == "--every") o->every = std::max(1, atoi(value()));
    else if (a == "--no-video") o->video = false;
    else return false;
  }
  return o->cycles > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, &o)) {
    fprintf(stderr,
            "usage: playlist_soak MEDIA_DIR HTTP_BASE_URL [--cycles N] [--workers K] [--seed S] [--warmup W] "
            "[--every E] [--no-video]\n");
    return 2;
  }
  printf("soak: playlist player, %d cycles, %d workers, seed %" PRIu64 ", %s\n", o.cycles, o.workers, o.seed,
         o.video ? "drawing into a headless pbuffer" : "no drawing");
  long rss_kb = 0;
  int threads = 0;
  selfStatus(&rss_kb, &threads);
  printf("soak: before the first cycle: rss %ld kB, threads %d\n", rss_kb, threads);
  fflush(stdout);

  std::vector<double> release_ms;
  std::vector<std::vector<double>> per_phase(kPhases);
  std::mutex results_lock;
  std::atomic<int> unreached{0};
  int baseline_threads = -1;
  long warm_rss_kb = 0;
  bool threads_back = true;

  int done = 0;
  while (done < o.cycles) {
    int checkpoint = done < o.warmup ? std::min(o.warmup, o.cycles) : std::min(o.cycles, (done / o.every + 1) * o.every);
    std::atomic<int> next{done};
    std::vector<std::thread> workers;
    for (int w = 0; w < o.workers; ++w)
      workers.emplace_back([&] {
        for (int c; (c = next.fetch_add(1)) < checkpoint;) {
          CycleResult r = runCycle(o, c);
          if (!r.reached) ++unreached;
          std::lock_guard<std::mutex> g(results_lock);
          release_ms.push_back(r.release_ms);
          per_phase[planFor(o.seed, c).phase].push_back(r.release_ms);
        }
      });
    for (std::thread& t : workers) t.join();
    done = checkpoint;
    int now_threads = settledThreads(baseline_threads < 0 ? threads : baseline_threads);
    selfStatus(&rss_kb, &threads);
    if (baseline_threads < 0) {
      baseline_threads = now_threads;
      warm_rss_kb = rss_kb;
      printf("soak: after the warm-up (%d cycles): rss %ld kB, threads %d (%s)\n", done, rss_kb, now_threads,
             threadNames().c_str());
    } else {
      threads_back = threads_back && now_threads == baseline_threads;
      printf("soak: after %d cycles: rss %ld kB (%+ld kB since the warm-up), threads %d%s\n", done, rss_kb,
             rss_kb - warm_rss_kb, now_threads, now_threads == baseline_threads ? "" : "  <- not back");
    }
    fflush(stdout);
  }

  printf("soak: release() + delete over %zu cycles: p50 %.1f ms, p99 %.1f ms, p99.9 %.1f ms, max %.1f ms\n",
         release_ms.size(), percentile(release_ms, 50), percentile(release_ms, 99), percentile(release_ms, 99.9),
         percentile(release_ms, 100));
  for (int p = 0; p < kPhases; ++p)
    printf("soak:   %-20s %5zu cycles  p50 %6.1f  p99 %6.1f  max %6.1f ms\n", kPhaseNames[p], per_phase[p].size(),
           percentile(per_phase[p], 50), percentile(per_phase[p], 99), percentile(per_phase[p], 100));
  printf("soak: cycles that did not reach their phase: %d\n", unreached.load());
  printf("soak: threads back to the count after the warm-up at every checkpoint: %s\n", threads_back ? "yes" : "NO");
  bool leaked = false;
#ifdef SOAK_LEAK_CHECK
  leaked = __lsan_do_recoverable_leak_check() != 0;
  printf("soak: LeakSanitizer: %s\n", leaked ? "LEAKS FOUND (report above)" : "no leaks");
#else
  printf("soak: LeakSanitizer: not in this build (use the asan preset)\n");
#endif
  fflush(stdout);
  return unreached == 0 && threads_back && !leaked ? 0 : 1;
}
