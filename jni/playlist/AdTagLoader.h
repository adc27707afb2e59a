// AdTagLoader: loads an app's ad tag on a thread of its own, so that a slow ad server
// never holds the player's event thread: the tag (VAST or VMAP), its wrappers, and for a
// VMAP the ads of its pre-roll break, all within one deadline (AdResolver::kTagDeadlineUs).
// When done, or when the deadline has passed, it calls `done` once on its thread (the
// player posts a message from it) and the result may be taken.
//
// Owns its thread and its result. The destructor brings every fetch's cutoff forward to
// now and joins: a fetch polls it, so that takes at most one poll of FFmpeg's I/O.
// Threads: constructor, take() and destructor on the player's event thread; the loading
// thread writes the result under lock_ before `done`.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "AdResolver.h"
#include "IAdFetcher.h"

class AdTagLoader {
 public:
  struct Result {
    AdTagAnswer answer;      // the tag's VAST ads (a pre-roll break) or its VMAP schedule
    int pre_break = -1;      // VMAP: the index of its pre-roll break in schedule.breaks
    ResolvedBreak pre_ads;   // VMAP: that break's ads
    int vmap_code = 0;       // VMAP: what that break's error tracking hears; 0 nothing
  };

  AdTagLoader(std::shared_ptr<IAdFetcher> fetcher, AdResolver::Settings settings, std::string tag,
              std::function<void()> done);
  ~AdTagLoader();
  AdTagLoader(const AdTagLoader&) = delete;
  AdTagLoader& operator=(const AdTagLoader&) = delete;

  Result take();

  // The VMAP code a break's error tracking hears for a VAST failure of its ads.
  static int vmapCode(VAST_ERROR error);

 private:
  void run();
  void resolvePreBreak(Result* result, int64_t deadline_us);

  std::shared_ptr<IAdFetcher> fetcher_;
  const AdResolver::Settings settings_;
  const std::string tag_;
  std::function<void()> done_;
  std::atomic<int64_t> cutoff_us_{INT64_MAX};
  std::mutex lock_;
  Result result_;  // guarded by lock_
  std::thread thread_;
};
