// AdServerBreaks: the breaks of an ad server's VMAP schedule that play inside and after the
// main video, as the player's ad source (IPlaylistAdSource): it schedules them (mid-rolls at
// a time, post-rolls) and, when the player asks for a break's ads as it is next due,
// resolves that break's AdTagURI or inline VAST on a thread of its own within
// AdResolver::kTagDeadlineUs, and answers with its playable ads or a failure (cause: the
// VAST code). What tracking needs of each answered break (its resolved ads, the VMAP
// break's own tracking, the ads that failed to resolve) is kept for the event thread.
//
// Owned by the player, one per data source with a VMAP tag. schedule(), request(),
// cancel(), outcome() and the destructor on the player's event thread; the resolving
// threads write outcomes_ under lock_ and then answer through the sink. The destructor
// brings every fetch's cutoff forward to now and joins the threads.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AdResolver.h"
#include "IAdFetcher.h"
#include "IPlaylistAdSource.h"
#include "VmapModel.h"

class AdServerBreaks final : public IPlaylistAdSource {
 public:
  struct Outcome {
    const VmapBreak* vmap = nullptr;    // the schedule's break (owned by this object)
    ResolvedBreak resolved;             // its ads, each playable or failed, or its failure
    int vmap_code = 0;                  // what its error tracking hears; 0: nothing
  };

  AdServerBreaks(std::shared_ptr<IAdFetcher> fetcher, AdResolver::Settings settings, VmapDocument schedule);
  ~AdServerBreaks() override;
  AdServerBreaks(const AdServerBreaks&) = delete;
  AdServerBreaks& operator=(const AdServerBreaks&) = delete;

  std::vector<AdBreakPlan> schedule(const std::string& main_url) override;
  void request(const AdBreakRequest& request, IAdAnswerSink* sink) override;
  void cancel(unsigned generation) override;

  // The outcome of the break `break_id` once it has been answered; false before that.
  bool outcome(unsigned break_id, Outcome* out);

  // A resolved ad as the timeline plays it: its media file opened under the rules of a
  // playlist's entries (it comes from an ad server), its duration in whole seconds rounded
  // up for the countdown, its skip offset.
  static TimelineAd timelineAd(const ResolvedAd& ad);

 private:
  struct Planned {
    AdBreakPlan plan;
    size_t vmap_index = 0;
    bool taken = false;  // a request has named it
  };

  void resolve(AdBreakRequest request, size_t vmap_index, IAdAnswerSink* sink);

  std::shared_ptr<IAdFetcher> fetcher_;
  const AdResolver::Settings settings_;
  const VmapDocument schedule_;
  std::vector<Planned> planned_;  // event thread only
  std::atomic<int64_t> cutoff_us_{INT64_MAX};
  std::mutex lock_;
  std::map<unsigned, Outcome> outcomes_;  // guarded by lock_
  std::vector<std::thread> threads_;      // event thread only
};
