/*
 * Resolves an ad tag by fetching, parsing and following wrappers recursively until each branch
 * ends in an inline ad or a failure. resolveAds() sends each selected ad to resolveWrapper(),
 * which fetches the next document and calls resolveAds() one level deeper, or to resolveInline(),
 * which builds the final result. A Chain carries the URLs gathered on the way down. Results are
 * appended in the order visited, which is the play order, and a failed ad takes its place in that
 * list without stopping the ads after it.
 */
#include "AdResolver.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "AdXml.h"
#include "MediaFileChoice.h"
#include "NNetworkOptions.h"
#include "VastParser.h"
#include "VmapParser.h"

// What the wrappers above an ad have said, to be merged into it.
struct AdResolver::Chain {
  std::vector<std::string> impressions;
  std::vector<std::string> errors;
  std::vector<VastTracking> tracking;
  std::vector<std::string> click_tracking;

  // Returns a copy with the ad's own URLs after those of the levels above. Because the caller's
  // chain stays unchanged, two wrappers in one pod do not pick up each other's trackers.
  Chain with(const VastAd& ad) const {
    Chain next = *this;
    next.impressions.insert(next.impressions.end(), ad.impressions.begin(), ad.impressions.end());
    next.errors.insert(next.errors.end(), ad.errors.begin(), ad.errors.end());
    next.tracking.insert(next.tracking.end(), ad.linear.tracking.begin(), ad.linear.tracking.end());
    next.click_tracking.insert(next.click_tracking.end(), ad.linear.click_tracking.begin(),
                               ad.linear.click_tracking.end());
    return next;
  }
};

// text is meaningful only when error is VAST_ERROR_NONE: after a failed fetch it may hold part of
// a body.
struct AdResolver::Fetched {
  VAST_ERROR error = VAST_ERROR_NONE;
  std::string text;
};

namespace {

// The ads a document asks to be played: its pod (ads with a sequence) in sequence order,
// else its first stand-alone ad.
std::vector<const VastAd*> selectAds(const VastDocument& doc) {
  // The pointers lead into doc.ads, so doc must outlive the result and stay unmodified. Sequences
  // 2, 0, 1 give the ads numbered 1 and 2 and drop the unnumbered one; equal numbers keep their
  // document order.
  std::vector<const VastAd*> pod;
  for (const VastAd& ad : doc.ads) {
    if (ad.sequence > 0) pod.push_back(&ad);
  }
  std::stable_sort(pod.begin(), pod.end(),
                   [](const VastAd* a, const VastAd* b) { return a->sequence < b->sequence; });
  if (pod.empty() && !doc.ads.empty()) pod.push_back(&doc.ads.front());
  return pod;
}

ResolvedAd failed(VAST_ERROR error, std::vector<std::string> errors) {
  ResolvedAd ad;
  ad.error = error;
  ad.errors = std::move(errors);
  return ad;
}

bool readLocalFile(const std::string& tag, std::string* text) {
  std::string path = tag.compare(0, 7, "file://") == 0 ? tag.substr(7) : tag;
  if (path.compare(0, 5, "file:") == 0) path = path.substr(5);
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

AdResolver::Fetched AdResolver::fetchText(const std::string& url, int64_t deadline_us,
                                          const std::atomic<int64_t>* cutoff_us, bool local_ok) {
  Fetched out;
  // Only loadTag() passes local_ok, so a URL found inside a document cannot name a file on the
  // device: it goes to the fetcher whatever its scheme.
  if (local_ok && !NNetworkOptions::isNetworkUrl(url)) {
    if (!readLocalFile(url, &out.text)) out.error = VAST_ERROR_WRAPPER_TIMEOUT;
    else if (out.text.size() > AdXml::kMaxBytes) out.error = VAST_ERROR_XML;
    return out;
  }
  AdFetchResult result = fetcher_->fetch(url, deadline_us, AdXml::kMaxBytes, cutoff_us);
  if (result.status == AdFetchResult::kTooLarge) out.error = VAST_ERROR_XML;
  else if (result.status != AdFetchResult::kOk) out.error = VAST_ERROR_WRAPPER_TIMEOUT;
  out.text = std::move(result.body);
  return out;
}

AdTagAnswer AdResolver::loadTag(const std::string& tag, int64_t deadline_us, const std::atomic<int64_t>* cutoff_us) {
  AdTagAnswer answer;
  Fetched fetched = fetchText(tag, deadline_us, cutoff_us, true);
  pugi::xml_document xml;
  if (fetched.error == VAST_ERROR_NONE && !AdXml::parse(fetched.text, &xml)) fetched.error = VAST_ERROR_XML;
  if (fetched.error != VAST_ERROR_NONE) {
    answer.vast.error = fetched.error;
    return answer;
  }
  pugi::xml_node root = xml.document_element();
  // The root element decides the kind. A VMAP that fails to parse leaves vmap false, so the caller
  // looks at vast and finds the error there.
  if (AdXml::named(root, "VMAP")) {
    answer.vmap = VmapParser::parseElement(root, &answer.schedule) == 0;
    if (!answer.vmap) answer.vast.error = VAST_ERROR_VERSION;
    return answer;
  }
  VastDocument doc;
  VAST_ERROR error = VastParser::parseElement(root, &doc);
  if (error != VAST_ERROR_NONE) {
    answer.vast.error = error;
    return answer;
  }
  answer.vast = resolveDocument(doc, deadline_us, cutoff_us);
  return answer;
}

ResolvedBreak AdResolver::resolveTag(const std::string& url, int64_t deadline_us, const std::atomic<int64_t>* cutoff_us) {
  ResolvedBreak out;
  Fetched fetched = fetchText(url, deadline_us, cutoff_us, false);
  VastDocument doc;
  out.error = fetched.error != VAST_ERROR_NONE ? fetched.error : VastParser::parse(fetched.text, &doc);
  if (out.error != VAST_ERROR_NONE) return out;
  return resolveDocument(doc, deadline_us, cutoff_us);
}

// Fails as a whole only when the document has no ads. Otherwise error stays VAST_ERROR_NONE even
// if each ad failed, and the codes are in the single ads.
ResolvedBreak AdResolver::resolveDocument(const VastDocument& doc, int64_t deadline_us,
                                          const std::atomic<int64_t>* cutoff_us) {
  ResolvedBreak out;
  if (selectAds(doc).empty()) {
    out.error = VAST_ERROR_NO_ADS;
    out.error_urls = doc.errors;
    return out;
  }
  resolveAds(doc, Chain(), 0, deadline_us, cutoff_us, &out.ads);
  return out;
}

void AdResolver::resolveAds(const VastDocument& doc, const Chain& chain, int depth, int64_t deadline_us,
                            const std::atomic<int64_t>* cutoff_us, std::vector<ResolvedAd>* out) {
  for (const VastAd* ad : selectAds(doc)) {
    if (ad->wrapper) {
      resolveWrapper(*ad, chain, depth, deadline_us, cutoff_us, out);
    } else {
      out->push_back(resolveInline(*ad, chain));
    }
  }
}

void AdResolver::resolveWrapper(const VastAd& ad, const Chain& above, int depth, int64_t deadline_us,
                                const std::atomic<int64_t>* cutoff_us, std::vector<ResolvedAd>* out) {
  Chain chain = above.with(ad);
  // depth counts the wrappers already followed. At depth 4 the sum is 5 and the fifth wrapper is
  // fetched; at depth 5 it is 6 and the ad fails without a fetch. This also ends a wrapper that
  // points back to itself.
  if (depth + 1 > kMaxWrappers) return out->push_back(failed(VAST_ERROR_WRAPPER_LIMIT, chain.errors));
  if (ad.tag_uri.empty()) return out->push_back(failed(VAST_ERROR_WRAPPER, chain.errors));
  Fetched fetched = fetchText(ad.tag_uri, deadline_us, cutoff_us, false);
  VastDocument doc;
  VAST_ERROR error = fetched.error != VAST_ERROR_NONE ? fetched.error : VastParser::parse(fetched.text, &doc);
  if (error != VAST_ERROR_NONE) return out->push_back(failed(error, chain.errors));
  if (selectAds(doc).empty()) {
    std::vector<std::string> errors = chain.errors;
    // An empty document has no ad to carry its Error URLs, so they are added here to those of the
    // wrappers.
    errors.insert(errors.end(), doc.errors.begin(), doc.errors.end());
    return out->push_back(failed(VAST_ERROR_NO_ADS, errors));
  }
  resolveAds(doc, chain, depth + 1, deadline_us, cutoff_us, out);
}

ResolvedAd AdResolver::resolveInline(const VastAd& ad, const Chain& above) const {
  Chain chain = above.with(ad);
  if (!ad.has_linear) {
    return failed(ad.has_creatives ? VAST_ERROR_LINEARITY : VAST_ERROR_TRAFFICKING, chain.errors);
  }
  int choice = MediaFileChoice::choose(ad.linear.media_files, settings_.max_kbps, settings_.surface_width,
                                       settings_.surface_height);
  // A negative choice must be caught before the cast to size_t below, which would turn it into a
  // huge index.
  if (choice < 0) return failed(VAST_ERROR_NO_MEDIA, chain.errors);
  ResolvedAd out;
  out.media_url = ad.linear.media_files[static_cast<size_t>(choice)].url;
  out.duration_ms = ad.linear.duration_ms;
  out.skip_ms = ad.linear.skip_ms;
  // A skip time takes precedence over a percentage. For 30000 ms and 25 percent the result is
  // 30000 * 25 / 100 = 7500; dividing first would give 0 in integers. Without a known duration the
  // ad stays not skippable.
  if (out.skip_ms < 0 && ad.linear.skip_percent >= 0 && out.duration_ms > 0) {
    out.skip_ms = out.duration_ms * ad.linear.skip_percent / 100;
  }
  // The chain is a local copy and can be emptied by moves, but only here, after the failure
  // returns that still need its errors.
  out.impressions = std::move(chain.impressions);
  out.errors = std::move(chain.errors);
  out.tracking = std::move(chain.tracking);
  out.click_through = ad.linear.click_through;
  out.click_tracking = std::move(chain.click_tracking);
  return out;
}
