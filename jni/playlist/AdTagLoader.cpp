/*
 * Loads an ad tag on a worker thread that the constructor starts, and keeps the result for take().
 * run() loads the tag and, when it is a VMAP schedule, resolves its leading pre-roll break against
 * the same deadline. The result is stored under lock_ before done_ is called, so a take() prompted
 * by done_ finds it whole.
 */
#include "AdTagLoader.h"

extern "C" {
#include <libavutil/time.h>
}

#include "NThread.h"
#include "VmapSchedule.h"

AdTagLoader::AdTagLoader(std::shared_ptr<IAdFetcher> fetcher, AdResolver::Settings settings, std::string tag,
                         std::function<void()> done)
    : fetcher_(std::move(fetcher)), settings_(settings), tag_(std::move(tag)), done_(std::move(done)) {
  thread_ = std::thread(&AdTagLoader::run, this);
}

AdTagLoader::~AdTagLoader() {
  // Must come before the join, which would otherwise wait for the fetches to run their course.
  cutoff_us_ = 0;
  thread_.join();
}

AdTagLoader::Result AdTagLoader::take() {
  std::lock_guard<std::mutex> guard(lock_);
  // Moves the result out, so it is meant to be taken once.
  return std::move(result_);
}

int AdTagLoader::vmapCode(VAST_ERROR error) {
  switch (error) {
    case VAST_ERROR_NONE: return 0;
    case VAST_ERROR_WRAPPER_TIMEOUT: return VMAP_ERROR_RETRIEVAL;
    case VAST_ERROR_XML:
    case VAST_ERROR_NOT_VAST:
    case VAST_ERROR_VERSION: return VMAP_ERROR_AD_PARSING;
    default: return VMAP_ERROR_AD_RESPONSE;
  }
}

void AdTagLoader::resolvePreBreak(Result* result, int64_t deadline_us) {
  const std::vector<VmapBreak>& breaks = result->answer.schedule.breaks;
  // The first break before the main video; the main video's duration is not known yet,
  // and is not needed to tell a pre-roll.
  std::vector<ScheduledBreak> scheduled = VmapSchedule::breaks(result->answer.schedule, -1);
  // Without a leading pre-roll, pre_break stays -1 and vmap_code 0.
  if (scheduled.empty() || scheduled.front().kind != ScheduledBreak::kPreRoll) return;
  result->pre_break = static_cast<int>(scheduled.front().index);
  const VmapBreak& brk = breaks[scheduled.front().index];
  AdResolver resolver(fetcher_.get(), settings_);
  if (brk.has_inline) {
    result->pre_ads.error = brk.inline_error;
    if (brk.inline_error == VAST_ERROR_NONE)
      result->pre_ads = resolver.resolveDocument(brk.inline_vast, deadline_us, &cutoff_us_);
  } else if (!brk.tag_uri.empty()) {
    result->pre_ads = resolver.resolveTag(brk.tag_uri, deadline_us, &cutoff_us_);
  } else {
    // With neither an inline document nor a tag nothing was resolved, so the code is set here
    // instead of being derived from pre_ads.error.
    result->vmap_code = VMAP_ERROR_AD_RESPONSE;
  }
  if (result->vmap_code == 0) result->vmap_code = vmapCode(result->pre_ads.error);
}

void AdTagLoader::run() {
  NThread::nameCurrent("ad tag loader");
  const int64_t deadline_us = av_gettime_relative() + AdResolver::kTagDeadlineUs;
  Result result;
  AdResolver resolver(fetcher_.get(), settings_);
  result.answer = resolver.loadTag(tag_, deadline_us, &cutoff_us_);
  if (result.answer.vmap) resolvePreBreak(&result, deadline_us);
  {
    std::lock_guard<std::mutex> guard(lock_);
    result_ = std::move(result);
  }
  // Called with lock_ released, so it cannot hold up the take() it prompts.
  done_();
}
