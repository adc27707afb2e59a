// AdTracking: what the advertisers of an ad server's break hear, as the playlist player
// plays it. The player shows it every event it tells the app (before telling it) and the
// few moments the app's events do not carry (heard position, pause, resume, volume,
// close); it pings each tracking URL of the ad concerned once, with its macros filled:
//   1011                   the ad is the current one (clicks go to it)
//   1050 impression        Impression URLs, creativeView, start
//   1050 quartiles, end    firstQuartile, midpoint, thirdQuartile, complete
//   heard position         progress events at their offsets
//   1052                   skip
//   1055                   the ad's Error URLs with its code, and 1056 told before 1055
//   1053, 1054             the VMAP break's breakStart, breakEnd
//   pause/resume/volume    pause, resume, mute, unmute, while an ad plays
//   close                  closeLinear, when the app resets or releases during an ad
// Also the failures of resolution: the Error URLs known and 1056 with arg1 -1.
//
// Owned by the player. Every method but click() runs on its event thread; click() runs on
// the app's thread: click_lock_ guards click_ (the current ad's click-through and click
// tracking), the only state the two share. The ping sink is called on either thread.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "AdProgress.h"
#include "AdMacros.h"
#include "AdResolver.h"
#include "VmapModel.h"

class AdTracking {
 public:
  using Ping = std::function<void(const std::string& url)>;

  explicit AdTracking(Ping ping) : ping_(std::move(ping)) {}

  // A new data source: nothing of the last one's ads is tracked any more.
  void reset();
  // The ads of the break about to play, at `position` (1 pre-roll, 2 mid-roll, 3
  // post-roll), with the VMAP break's own tracking (null when the ads came from VAST).
  void setBreak(int position, std::vector<ResolvedAd> ads, const VmapBreak* vmap);
  // The ad tag, or one ad of it, failed before playing: its Error URLs hear `code`, the
  // VMAP break's error tracking `vmap_code` (0: none); *before gets 1056 (-1, code).
  void resolutionFailed(VAST_ERROR code, const std::vector<std::string>& error_urls, const VmapBreak* vmap,
                        int vmap_code, AdProgress::Events* before);
  // A VMAP break failed on its own (no VAST code to tell): its error tracking hears `vmap_code`.
  void breakFailed(const VmapBreak& vmap, int vmap_code);

  // An event about to be told to the app. *before gets what must be told ahead of it.
  void event(int what, int arg1, int arg2, AdProgress::Events* before);
  void adHeard(int ms);          // the current ad's heard position
  void contentAt(int ms);        // the main video's position
  void paused();
  void resumed();
  void volume(bool muted);
  void closed();                 // reset or release while an ad plays

  // The viewer tapped the ad: pings its ClickTracking, returns its ClickThrough (empty
  // when no ad plays or it has none). Any thread.
  std::string click();

  // The VAST code a playback failure of cause `cause` (NPLAYER_CAUSE_*) stands for.
  static VAST_ERROR playbackCode(int cause);

 private:
  const ResolvedAd* current() const;
  void pingEvent(const std::string& event);
  void pingUrls(const std::vector<std::string>& urls, int error_code);
  void milestone(int milestone);
  void publishClick();
  AdMacroValues macros(int error_code) const;

  Ping ping_;
  int position_ = 0;
  std::vector<ResolvedAd> ads_;
  VmapBreak vmap_;
  bool has_vmap_ = false;
  int current_ = -1;              // the ad playing: its index in ads_, else -1
  std::set<std::string> sent_;    // events of the current ad already pinged (once each)
  std::set<size_t> progress_sent_;  // its progress trackings already pinged, by index
  bool paused_ = false;
  bool muted_ = false;
  int ad_ms_ = -1;
  int content_ms_ = -1;
  struct Click {
    std::string through;
    std::vector<std::string> tracking;
    AdMacroValues values;
  };
  std::mutex click_lock_;
  Click click_;                   // guarded by click_lock_
};
