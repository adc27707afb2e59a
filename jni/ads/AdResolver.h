// AdResolver: turns an ad tag into the ads of one break. Fetches the tag, follows wrappers
// up to kMaxWrappers deep, keeps every level's Impression, Error, tracking and click
// tracking merged into the inline ad's, picks the ads to play (a pod in its sequence,
// else the first stand-alone ad) and each one's media file. Every fetch of one tag shares
// one deadline, so a slow server costs at most that.
//
// Blocking: runs on the caller's thread (the player's ad loading thread), one tag per
// call; the fetcher is borrowed. No state between calls but the settings given at
// construction.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "IAdFetcher.h"
#include "VastError.h"
#include "VastModel.h"
#include "VmapModel.h"

// One ad of a break, playable (error 0) or passed over with its code.
struct ResolvedAd {
  VAST_ERROR error = VAST_ERROR_NONE;
  std::string media_url;
  int64_t duration_ms = -1;
  int64_t skip_ms = -1;                      // -1: not skippable
  std::vector<std::string> impressions;      // every level's
  std::vector<std::string> errors;           // every level's
  std::vector<VastTracking> tracking;        // every level's
  std::string click_through;                 // the inline ad's
  std::vector<std::string> click_tracking;   // every level's
};

// What one tag gave: its ads in play order, or a failure of the whole tag (error set,
// ads empty) with the Error URLs known at that point.
struct ResolvedBreak {
  VAST_ERROR error = VAST_ERROR_NONE;
  std::vector<std::string> error_urls;
  std::vector<ResolvedAd> ads;
};

// What an app's ad tag answered: a VAST document (its ads are one pre-roll break) or a
// VMAP one (its breaks, their ads resolved later, each when it is due).
struct AdTagAnswer {
  bool vmap = false;
  ResolvedBreak vast;     // !vmap
  VmapDocument schedule;  // vmap
};

class AdResolver {
 public:
  // VAST's own limit on a chain of wrappers.
  static constexpr int kMaxWrappers = 5;
  // The whole resolution of one tag; a break not resolved by then is passed over.
  static constexpr int64_t kTagDeadlineUs = 5000000;

  struct Settings {
    int max_kbps = 0;
    int surface_width = 0;
    int surface_height = 0;
  };

  AdResolver(IAdFetcher* fetcher, Settings settings) : fetcher_(fetcher), settings_(settings) {}

  // The app's tag: a URL (http, https) or a local file; VAST or VMAP by its content.
  AdTagAnswer loadTag(const std::string& tag, int64_t deadline_us, const std::atomic<int64_t>* cutoff_us);
  // A tag that must answer VAST (a VMAP break's AdTagURI, an ad entry of a playlist).
  ResolvedBreak resolveTag(const std::string& url, int64_t deadline_us, const std::atomic<int64_t>* cutoff_us);
  // A VAST document already at hand (a VMAP break's inline VASTAdData).
  ResolvedBreak resolveDocument(const VastDocument& doc, int64_t deadline_us, const std::atomic<int64_t>* cutoff_us);

 private:
  struct Chain;
  struct Fetched;

  Fetched fetchText(const std::string& url, int64_t deadline_us, const std::atomic<int64_t>* cutoff_us, bool local_ok);
  void resolveAds(const VastDocument& doc, const Chain& chain, int depth, int64_t deadline_us,
                  const std::atomic<int64_t>* cutoff_us, std::vector<ResolvedAd>* out);
  void resolveWrapper(const VastAd& ad, const Chain& chain, int depth, int64_t deadline_us,
                      const std::atomic<int64_t>* cutoff_us, std::vector<ResolvedAd>* out);
  ResolvedAd resolveInline(const VastAd& ad, const Chain& chain) const;

  IAdFetcher* const fetcher_;
  const Settings settings_;
};
