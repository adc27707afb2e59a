#include "AdServerBreaks.h"

extern "C" {
#include <libavutil/time.h>
}

#include <algorithm>

#include "NThread.h"
#include "NTime.h"
#include "ParsesList.h"
#include "VmapSchedule.h"

namespace {

constexpr int kWholePercent = 100;

// The breaks of a VMAP schedule that follow its first pre-roll break, as the timeline takes
// them: the first pre-roll is the tag's own break, already in the timeline.
std::vector<AdBreakPlan> laterBreaks(const VmapDocument& doc, int pre_index) {
  std::vector<AdBreakPlan> plans;
  for (const ScheduledBreak& s : VmapSchedule::breaks(doc, -1)) {
    if (s.kind == ScheduledBreak::kPreRoll) continue;
    AdBreakPlan p;
    p.kind = s.kind == ScheduledBreak::kMidRoll ? BreakKind::kMidRoll : BreakKind::kPostRoll;
    p.cue_ms = s.at_ms;
    p.key = static_cast<unsigned>(s.index) + 1;
    plans.push_back(p);
  }
  // A share of the main video's duration, or one of its cue points, has no place before
  // the main video is prepared: the player lays it out then.
  for (size_t i = 0; i < doc.breaks.size(); ++i) {
    const AdOffset& offset = doc.breaks[i].offset;
    if (!doc.breaks[i].linear || static_cast<int>(i) == pre_index) continue;
    AdBreakPlan p;
    p.kind = BreakKind::kMidRoll;
    if (offset.kind == AdOffset::kPercent && offset.value > 0 && offset.value < kWholePercent) {
      p.percent = offset.value;  // 0 % and 100 % are the pre- and post-roll
    } else if (offset.kind == AdOffset::kPosition && offset.value > 1) {
      p.opportunity = offset.value;  // #1 is the pre-roll
    } else {
      continue;
    }
    p.key = static_cast<unsigned>(i) + 1;
    plans.push_back(p);
  }
  return plans;
}

}  // namespace

AdServerBreaks::AdServerBreaks(std::shared_ptr<IAdFetcher> fetcher, AdResolver::Settings settings, std::string tag)
    : fetcher_(std::move(fetcher)), settings_(settings), tag_(std::move(tag)) {}

AdServerBreaks::~AdServerBreaks() {
  cutoff_us_ = 0;
  for (std::thread& t : threads_) t.join();
}

std::vector<AdBreakPlan> AdServerBreaks::schedule(const std::string&) {
  if (tag_.empty()) return {};
  AdBreakPlan tag;
  tag.kind = BreakKind::kPreRoll;
  tag.key = kTagKey;
  return {tag};
}

void AdServerBreaks::request(const AdBreakRequest& request, IAdAnswerSink* sink) {
  if (request.ad >= 0) {
    threads_.emplace_back(&AdServerBreaks::resolveEntry, this, request, sink);
    return;
  }
  if (!tag_.empty() && request.key == kTagKey && request.kind == BreakKind::kPreRoll) {
    threads_.emplace_back(&AdServerBreaks::loadTag, this, request, sink);
    return;
  }
  bool known = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    known = request.key != kTagKey && request.key <= schedule_.breaks.size();
  }
  if (!known) {
    AdBreakAnswer none{request.break_id, request.generation, true, VAST_ERROR_UNDEFINED, {}, {}, -1};
    sink->answer(none);
    return;
  }
  threads_.emplace_back(&AdServerBreaks::resolveBreak, this, request, sink);
}

void AdServerBreaks::cancel(unsigned) { cutoff_us_ = 0; }

TimelineAd AdServerBreaks::timelineAd(const ResolvedAd& ad) {
  TimelineAd t;
  t.url = ParsesList::entrySource(ad.media_url);
  t.duration_s = static_cast<int>(
      std::min<int64_t>((std::max<int64_t>(ad.duration_ms, 0) + kMsPerSecond - 1) / kMsPerSecond, INT32_MAX));
  t.skip_ms = ad.skip_ms >= 0 ? static_cast<int>(std::min<int64_t>(ad.skip_ms, INT32_MAX)) : -1;
  t.served = true;
  return t;
}

int AdServerBreaks::vmapCode(VAST_ERROR error) {
  switch (error) {
    case VAST_ERROR_NONE: return 0;
    case VAST_ERROR_WRAPPER_TIMEOUT: return VMAP_ERROR_RETRIEVAL;
    case VAST_ERROR_XML:
    case VAST_ERROR_NOT_VAST:
    case VAST_ERROR_VERSION: return VMAP_ERROR_AD_PARSING;
    default: return VMAP_ERROR_AD_RESPONSE;
  }
}

bool AdServerBreaks::outcome(unsigned break_id, Outcome* out, int ad) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = outcomes_.find({break_id, ad});
  if (it == outcomes_.end()) return false;
  *out = it->second;
  return true;
}

// The tag: a VAST document is the pre-roll break; a VMAP schedule gives its first pre-roll
// break's ads, within the same deadline, and names its other breaks with the answer.
void AdServerBreaks::loadTag(AdBreakRequest request, IAdAnswerSink* sink) {
  NThread::nameCurrent("ad tag loader");
  const int64_t deadline_us = av_gettime_relative() + AdResolver::kTagDeadlineUs;
  AdResolver resolver(fetcher_.get(), settings_);
  AdTagAnswer tag = resolver.loadTag(tag_, deadline_us, &cutoff_us_);
  Outcome outcome;
  std::vector<AdBreakPlan> more;
  if (!tag.vmap) {
    outcome.resolved = std::move(tag.vast);
  } else {
    std::vector<ScheduledBreak> scheduled = VmapSchedule::breaks(tag.schedule, -1);
    int pre = !scheduled.empty() && scheduled.front().kind == ScheduledBreak::kPreRoll
                  ? static_cast<int>(scheduled.front().index)
                  : -1;
    more = laterBreaks(tag.schedule, pre);
    {
      std::lock_guard<std::mutex> guard(lock_);
      schedule_ = std::move(tag.schedule);
    }
    // Read without the lock from here on: nothing writes it again.
    if (pre >= 0) outcome = resolveVmapBreak(schedule_.breaks[static_cast<size_t>(pre)], deadline_us);
    for (const VmapBreak& brk : schedule_.breaks)
      if (!brk.linear) outcome.unsupported.push_back(&brk);
  }
  finish(request, std::move(outcome), std::move(more), sink);
}

void AdServerBreaks::resolveBreak(AdBreakRequest request, IAdAnswerSink* sink) {
  NThread::nameCurrent("ad break loader");
  const int64_t deadline_us = av_gettime_relative() + AdResolver::kTagDeadlineUs;
  finish(request, resolveVmapBreak(schedule_.breaks[request.key - 1], deadline_us), {}, sink);
}

// An entry of a playlist: a document that answers VAST stands for its ads (anything else,
// media the engine could not play, is no ad server's and fails here as not VAST).
void AdServerBreaks::resolveEntry(AdBreakRequest request, IAdAnswerSink* sink) {
  NThread::nameCurrent("ad entry loader");
  const int64_t deadline_us = av_gettime_relative() + AdResolver::kTagDeadlineUs;
  AdResolver resolver(fetcher_.get(), settings_);
  Outcome outcome;
  outcome.resolved = resolver.resolveTag(request.entry_url, deadline_us, &cutoff_us_);
  finish(request, std::move(outcome), {}, sink);
}

AdServerBreaks::Outcome AdServerBreaks::resolveVmapBreak(const VmapBreak& brk, int64_t deadline_us) {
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
  outcome.vmap_code = vmapCode(outcome.resolved.error);
  return outcome;
}

void AdServerBreaks::finish(const AdBreakRequest& request, Outcome outcome, std::vector<AdBreakPlan> more,
                            IAdAnswerSink* sink) {
  AdBreakAnswer answer{request.break_id, request.generation, false, 0, {}, std::move(more), request.ad};
  for (const ResolvedAd& ad : outcome.resolved.ads) {
    if (ad.error == VAST_ERROR_NONE && answer.ads.size() < PlaylistTimeline::kMaxAds)
      answer.ads.push_back(timelineAd(ad));
  }
  answer.failed = answer.ads.empty();
  answer.cause = outcome.resolved.error != VAST_ERROR_NONE ? outcome.resolved.error : 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    outcomes_[{request.break_id, request.ad}] = std::move(outcome);
  }
  sink->answer(answer);
}
