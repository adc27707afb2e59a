#include "AdServerBreaks.h"

extern "C" {
#include <libavutil/time.h>
}

#include <algorithm>

#include "AdTagLoader.h"
#include "NThread.h"
#include "NTime.h"
#include "ParsesList.h"
#include "VmapSchedule.h"

AdServerBreaks::AdServerBreaks(std::shared_ptr<IAdFetcher> fetcher, AdResolver::Settings settings,
                               VmapDocument schedule)
    : fetcher_(std::move(fetcher)), settings_(settings), schedule_(std::move(schedule)) {}

AdServerBreaks::~AdServerBreaks() {
  cutoff_us_ = 0;
  for (std::thread& t : threads_) t.join();
}

// The main video's duration is not known when the timeline is built: a break at a share of
// it has no place, and one at a time past its end is passed over as the main video ends.
std::vector<AdBreakPlan> AdServerBreaks::schedule(const std::string&) {
  planned_.clear();
  std::vector<AdBreakPlan> plans;
  for (const ScheduledBreak& s : VmapSchedule::breaks(schedule_, -1)) {
    if (s.kind == ScheduledBreak::kPreRoll) continue;  // played ahead of the timeline
    Planned p;
    p.plan.kind = s.kind == ScheduledBreak::kMidRoll ? BreakKind::kMidRoll : BreakKind::kPostRoll;
    p.plan.cue_ms = s.at_ms;
    p.vmap_index = s.index;
    planned_.push_back(p);
    plans.push_back(p.plan);
  }
  return plans;
}

void AdServerBreaks::request(const AdBreakRequest& request, IAdAnswerSink* sink) {
  auto match = std::find_if(planned_.begin(), planned_.end(), [&](const Planned& p) {
    return !p.taken && p.plan.kind == request.kind &&
           (request.kind != BreakKind::kMidRoll || p.plan.cue_ms == request.cue_ms);
  });
  if (match == planned_.end()) {
    AdBreakAnswer none{request.break_id, request.generation, true, VAST_ERROR_UNDEFINED, {}};
    sink->answer(none);
    return;
  }
  match->taken = true;
  threads_.emplace_back(&AdServerBreaks::resolve, this, request, match->vmap_index, sink);
}

void AdServerBreaks::cancel(unsigned) { cutoff_us_ = 0; }

TimelineAd AdServerBreaks::timelineAd(const ResolvedAd& ad) {
  TimelineAd t;
  t.url = ParsesList::entrySource(ad.media_url);
  t.duration_s = static_cast<int>(
      std::min<int64_t>((std::max<int64_t>(ad.duration_ms, 0) + kMsPerSecond - 1) / kMsPerSecond, INT32_MAX));
  t.skip_ms = ad.skip_ms >= 0 ? static_cast<int>(std::min<int64_t>(ad.skip_ms, INT32_MAX)) : -1;
  return t;
}

bool AdServerBreaks::outcome(unsigned break_id, Outcome* out) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = outcomes_.find(break_id);
  if (it == outcomes_.end()) return false;
  *out = it->second;
  return true;
}

void AdServerBreaks::resolve(AdBreakRequest request, size_t vmap_index, IAdAnswerSink* sink) {
  NThread::nameCurrent("ad break loader");
  const int64_t deadline_us = av_gettime_relative() + AdResolver::kTagDeadlineUs;
  const VmapBreak& brk = schedule_.breaks[vmap_index];
  AdResolver resolver(fetcher_.get(), settings_);
  Outcome outcome;
  outcome.vmap = &brk;
  if (brk.has_inline) {
    outcome.resolved.error = brk.inline_error;
    if (brk.inline_error == VAST_ERROR_NONE)
      outcome.resolved = resolver.resolveDocument(brk.inline_vast, deadline_us, &cutoff_us_);
  } else if (!brk.tag_uri.empty()) {
    outcome.resolved = resolver.resolveTag(brk.tag_uri, deadline_us, &cutoff_us_);
  } else {
    outcome.resolved.error = VAST_ERROR_NO_ADS;
  }
  outcome.vmap_code = AdTagLoader::vmapCode(outcome.resolved.error);
  AdBreakAnswer answer{request.break_id, request.generation, false, 0, {}};
  for (const ResolvedAd& ad : outcome.resolved.ads) {
    if (ad.error == VAST_ERROR_NONE && answer.ads.size() < PlaylistTimeline::kMaxAds)
      answer.ads.push_back(timelineAd(ad));
  }
  answer.failed = answer.ads.empty();
  answer.cause = outcome.resolved.error != VAST_ERROR_NONE ? outcome.resolved.error : 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    outcomes_[request.break_id] = outcome;
  }
  sink->answer(answer);
}
