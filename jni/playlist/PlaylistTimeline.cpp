/*
 * Keeps all breaks in one vector whose order is the playing order. A pre-roll stands at the front
 * and the break for the app's own post-roll ads at the back, so both are found by place instead of
 * by search. Insertions shift the indexes, which is why answers name their break by id and
 * indexOf() looks it up. Answers then change a break's ads, while the mid-roll methods read and
 * set the break states that decide what still plays.
 */
#include "PlaylistTimeline.h"

#include <algorithm>

#include "ParsesList.h"

PlaylistTimeline::PlaylistTimeline(const PlaylistSource& source)
    : main_url_(source.main_url),
      network_(source.network),
      mid_rolls_(source.mid_rolls),
      generation_(source.serial) {
  if (!source.pre_ads.empty()) {
    TimelineBreak pre;
    pre.kind = BreakKind::kPreRoll;
    pre.ads = source.pre_ads;
    if (pre.ads.size() > kMaxAds) pre.ads.resize(kMaxAds);
    breaks_.push_back(pre);
  }
  for (const TimelineBreak& mid : source.mid_breaks) breaks_.push_back(mid);
  TimelineBreak post;
  post.kind = BreakKind::kPostRoll;
  post.cue_ms = -1;
  breaks_.push_back(post);
  // Numbered once all are in place: a pre-roll, one mid-roll and the post-roll get 1, 2 and 3, and
  // addUnresolved() goes on with 4.
  for (TimelineBreak& b : breaks_) b.id = next_id_++;
  // Needs the post-roll break to be last already; URLs beyond kMaxAds are dropped silently.
  for (const std::string& url : source.post_urls) addPostRoll(url);
}

std::vector<TimelineBreak> PlaylistTimeline::midRolls(const ParsesList& list) {
  std::vector<TimelineBreak> out;
  int last_before = -1;  // main entries before the break last added to
  size_t n = list.mid_ad_urls_.size();
  for (size_t i = 0; i < n; ++i) {
    if (i >= list.mid_ad_entries_before_.size() || i >= list.mid_ad_at_ms_.size()) break;
    int before = list.mid_ad_entries_before_[i];
    if (before <= 0 || before >= list.main_entries_) continue;  // not among the main entries
    int64_t at_ms = list.mid_ad_at_ms_[i];
    // Ads after 2, 2 and 3 of 5 main entries, at 20000, 20000 and 30000 ms, give two breaks: two
    // ads at 20000 and one at 30000. The cue test also joins ads parted only by main entries of no
    // length.
    bool joins = !out.empty() && (before == last_before || out.back().cue_ms == at_ms);
    if (!joins) {
      out.emplace_back();
      out.back().cue_ms = at_ms;
    }
    last_before = before;
    TimelineBreak& b = out.back();
    if (b.ads.size() >= kMaxAds) continue;
    TimelineAd ad;
    ad.url = list.mid_ad_urls_[i];
    ad.duration_s = i < list.mid_ad_durations_.size() ? list.mid_ad_durations_[i] : 0;
    ad.skip_ms = i < list.mid_ad_skip_ms_.size() ? list.mid_ad_skip_ms_[i] : -1;
    b.ads.push_back(ad);
  }
  return out;
}

int PlaylistTimeline::preRoll() const {
  return !breaks_.empty() && breaks_.front().kind == BreakKind::kPreRoll ? 0 : -1;
}

// Gives -1 for a timeline built without a source, which has no breaks.
int PlaylistTimeline::postRoll() const { return static_cast<int>(breaks_.size()) - 1; }

int PlaylistTimeline::indexOf(unsigned id) const {
  for (size_t i = 0; i < breaks_.size(); ++i)
    if (breaks_[i].id == id) return static_cast<int>(i);
  return -1;
}

bool PlaylistTimeline::addPostRoll(const std::string& url) {
  if (breaks_.empty()) return false;  // no source: nothing to follow
  TimelineBreak& post = breaks_.back();
  if (post.ads.size() >= kMaxAds) return false;
  TimelineAd ad;
  ad.url = url;
  post.ads.push_back(ad);
  return true;
}

unsigned PlaylistTimeline::addUnresolved(BreakKind kind, int64_t cue_ms, unsigned source_key) {
  if (kind == BreakKind::kPreRoll && preRoll() >= 0) {
    TimelineBreak& listed = breaks_.front();
    listed.resolved = false;
    listed.source_key = source_key;
    return listed.id;
  }
  TimelineBreak b;
  b.id = next_id_++;
  b.kind = kind;
  b.resolved = false;
  b.source_key = source_key;
  if (kind == BreakKind::kPostRoll) {
    // The app's post-roll ads follow the source's.
    b.cue_ms = -1;
    // Goes in before the last break, because postRoll() and addPostRoll() take the last one for
    // the app's.
    breaks_.insert(breaks_.end() - 1, b);
    return b.id;
  }
  if (kind == BreakKind::kPreRoll) {
    b.cue_ms = 0;
    breaks_.insert(breaks_.begin(), b);
    return b.id;
  }
  b.cue_ms = cue_ms;
  // Looks for a strictly later cue, so a new break at 20000 among 10000, 20000 and 30000 lands
  // after its equal and before 30000. With no later mid-roll, the first post-roll is the place.
  auto later = std::find_if(breaks_.begin(), breaks_.end(), [&](const TimelineBreak& o) {
    return o.kind == BreakKind::kPostRoll || (o.kind == BreakKind::kMidRoll && o.cue_ms > cue_ms);
  });
  breaks_.insert(later, b);
  return b.id;
}

bool PlaylistTimeline::resolve(unsigned id, const std::vector<TimelineAd>& ads) {
  int index = indexOf(id);
  // A second answer for the same break is refused, as the first one has set resolved.
  if (index < 0 || breaks_[static_cast<size_t>(index)].resolved) return false;
  TimelineBreak& b = breaks_[static_cast<size_t>(index)];
  b.resolved = true;
  std::vector<TimelineAd> answered = ads;
  for (TimelineAd& ad : answered) ad.state = AdState::kReady;
  // Put in front before the cut, so the listed ads are the first to be dropped: 7 answered and 5
  // listed leave the 7 and the first 3 listed.
  b.ads.insert(b.ads.begin(), answered.begin(), answered.end());
  if (b.ads.size() > kMaxAds) b.ads.resize(kMaxAds);
  return true;
}

bool PlaylistTimeline::replaceAd(unsigned id, int ad, const std::vector<TimelineAd>& ads) {
  int index = indexOf(id);
  if (index < 0 || ad < 0) return false;
  std::vector<TimelineAd>& listed = breaks_[static_cast<size_t>(index)].ads;
  if (static_cast<size_t>(ad) >= listed.size()) return false;
  std::vector<TimelineAd> standing = ads;
  for (TimelineAd& a : standing) a.state = AdState::kReady;
  // Once the entry is erased, its index is the place to insert: B in A, B, C replaced by X, Y
  // gives A, X, Y, C. An empty `ads` just removes the entry.
  listed.erase(listed.begin() + ad);
  listed.insert(listed.begin() + ad, standing.begin(), standing.end());
  if (listed.size() > kMaxAds) listed.resize(kMaxAds);
  return true;
}

int PlaylistTimeline::dueMidRoll(int64_t position_ms) const {
  int due = -1;
  // Relies on the cues ascending: with 10000, 20000 and 30000 all ahead, a position of 25000 moves
  // `due` to the second and stops at the third.
  for (int i = nextMidRoll(); i >= 0 && static_cast<size_t>(i) < breaks_.size(); ++i) {
    const TimelineBreak& b = breaks_[static_cast<size_t>(i)];
    if (b.kind != BreakKind::kMidRoll || b.cue_ms > position_ms) break;
    due = i;
  }
  return due;
}

int PlaylistTimeline::nextMidRoll() const {
  for (size_t i = 0; i < breaks_.size(); ++i)
    if (breaks_[i].kind == BreakKind::kMidRoll && breaks_[i].state != BreakState::kDone)
      return static_cast<int>(i);
  return -1;
}

void PlaylistTimeline::passMidRolls(int index, bool itself) {
  // A pre-roll in this range keeps its state, and an index of -1 marks nothing.
  for (int i = 0; i < index + (itself ? 1 : 0) && static_cast<size_t>(i) < breaks_.size(); ++i)
    if (breaks_[static_cast<size_t>(i)].kind == BreakKind::kMidRoll)
      breaks_[static_cast<size_t>(i)].state = BreakState::kDone;
}

int PlaylistTimeline::secondsToCome(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= breaks_.size()) return 0;
  const TimelineBreak& b = breaks_[static_cast<size_t>(index)];
  if (b.kind == BreakKind::kPostRoll) return 0;
  int seconds = 0;
  // An ad counts in full until it starts, then not at all: 15 s playing with 20 s and 30 s ready
  // gives 50.
  for (const TimelineAd& ad : b.ads)
    if (ad.state == AdState::kReady || ad.state == AdState::kUnresolved) seconds += ad.duration_s;
  return seconds;
}
