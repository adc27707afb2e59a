// AdServerBreaks: an app's ad tag as the player's ad source (IPlaylistAdSource). It
// schedules one pre-roll break, the tag itself; asked for it as the source is prepared, it
// loads the tag on a thread of its own: a VAST document's ads are that break's; a VMAP
// document's pre-roll break gives them, and its other breaks (mid-rolls at a time or at a
// share of the main video, post-rolls) come with that answer, each resolved when the player
// asks for it as it is next due. Every resolution (the tag with its pre-roll's ads, or one
// later break's AdTagURI or inline VAST) is bounded by AdResolver::kTagDeadlineUs and then
// answered: the playable ads, or a failure (cause: the VAST code). What tracking needs of
// each answered break (its resolved ads, the VMAP break's own tracking, the ads that failed
// to resolve) is kept for the event thread.
//
// Made without a tag, it only answers for a playlist's entries that turned out not to be
// media (AdBreakRequest::ad): each is fetched as a VAST tag, within the same bound.
//
// Owned by the player, one per data source with an ad tag (and one for its entries). schedule(), request(), cancel(),
// outcome() and the destructor on the player's event thread; the resolving threads write
// schedule_ (once, before the answer that names its breaks) and outcomes_ under lock_, then
// answer through the sink. The destructor brings every fetch's cutoff forward to now and
// joins the threads.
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
    const VmapBreak* vmap = nullptr;    // the schedule's break (owned by this object), or null
    ResolvedBreak resolved;             // its ads, each playable or failed, or its failure
    int vmap_code = 0;                  // what its error tracking hears; 0: nothing
    // The tag's: the schedule's breaks of a type this player never plays (non-linear,
    // display), whose error tracking hears VMAP's 1003 as the schedule is read.
    std::vector<const VmapBreak*> unsupported;
  };

  AdServerBreaks(std::shared_ptr<IAdFetcher> fetcher, AdResolver::Settings settings, std::string tag);
  ~AdServerBreaks() override;
  AdServerBreaks(const AdServerBreaks&) = delete;
  AdServerBreaks& operator=(const AdServerBreaks&) = delete;

  std::vector<AdBreakPlan> schedule(const std::string& main_url) override;
  void request(const AdBreakRequest& request, IAdAnswerSink* sink) override;
  void cancel(unsigned generation) override;

  // The outcome of the break `break_id` (or of its entry `ad`) once it has been answered;
  // false before that.
  bool outcome(unsigned break_id, Outcome* out, int ad = -1);

  // A resolved ad as the timeline plays it: its media file opened under the rules of a
  // playlist's entries (it comes from an ad server), its duration in whole seconds rounded
  // up for the countdown, its skip offset.
  static TimelineAd timelineAd(const ResolvedAd& ad);
  // The VMAP code a break's error tracking hears for a VAST failure of its ads.
  static int vmapCode(VAST_ERROR error);

 private:
  // The tag's own break; a VMAP break is named by its index in the document + 1.
  static constexpr unsigned kTagKey = 0;

  void loadTag(AdBreakRequest request, IAdAnswerSink* sink);
  void resolveBreak(AdBreakRequest request, IAdAnswerSink* sink);
  void resolveEntry(AdBreakRequest request, IAdAnswerSink* sink);
  Outcome resolveVmapBreak(const VmapBreak& brk, int64_t deadline_us);
  void finish(const AdBreakRequest& request, Outcome outcome, std::vector<AdBreakPlan> more, IAdAnswerSink* sink);

  std::shared_ptr<IAdFetcher> fetcher_;
  const AdResolver::Settings settings_;
  const std::string tag_;
  std::atomic<int64_t> cutoff_us_{INT64_MAX};
  std::mutex lock_;
  VmapDocument schedule_;                 // written once under lock_, before its breaks are named
  std::map<std::pair<unsigned, int>, Outcome> outcomes_;  // by break and entry; guarded by lock_
  std::vector<std::thread> threads_;      // event thread only
};
