// IPlaylistAdSource: where the ads of breaks that are not known when the data source is set
// come from (an ad server's documents, say): the seam through which such breaks join the
// timeline (PlaylistTimeline) and are answered later, asynchronously, with their ads or with
// a failure.
//
// The conversation, all of it driven by the player's event thread:
//   1. As a data source is taken up, schedule() tells which breaks the source adds, each by
//      kind and cue only; they join the timeline unresolved (beside the playlist's own
//      breaks, whose ads are resolved at once).
//   2. When such a break is next due to be prepared (the pre-roll as the source is prepared,
//      a mid-roll or the post-roll with the preload lead before its cue or the main video's
//      end), request() asks for its ads, once. It must return at once; the source fetches
//      on threads of its own. While a pre-roll break is asked for, the main video prepares
//      beside it: prepared first, it is what the app hears 1000 of, so that no slow source
//      holds the prepare; the break's ads, once answered, still play before it.
//   3. The source answers once per request, from any thread, through the sink it was
//      given: AdBreakAnswer names the break by its id and the timeline's generation. The
//      answer is posted to the event thread, which drops it when the generation is gone (a
//      reset or a new data source since) or the break was answered already.
//   4. An answer with ads makes them ready, and a switch waiting for them goes on; an answer
//      without ads (failed) passes the break over: what follows it plays, the main video is
//      never held for it. The player does not bound the wait: a source that may hang bounds
//      its own resolution and answers failed. An answer may also name further breaks the
//      source has learnt of meanwhile (a schedule it fetched for the pre-roll): they join
//      the timeline unresolved as schedule()'s do, those at a share of the main video's
//      duration once that is known (the main video prepared).
//   5. An entry a break lists (a playlist's PRE_AD or MID_AD) whose engine found no media in
//      what its URL answered is asked for too, as its one ad (AdBreakRequest::ad): when it
//      is an ad server's document, the ads it resolves to stand in its place; answered with
//      none, it fails as its engine said.
//   6. cancel() voids every request of a generation (reset, release, a new data source);
//      the source may stop its work for them. An answer it gives anyway is dropped.
//
// Threads: schedule(), request() and cancel() on the event thread; the sink's answer() on
// any thread, never blocks. The player does not own its source; the source outlives it.
#pragma once

#include <string>
#include <vector>

#include "PlaylistTimeline.h"

// A break the ad source adds to a data source's timeline, its ads to come.
struct AdBreakPlan {
  BreakKind kind = BreakKind::kMidRoll;
  int64_t cue_ms = 0;  // mid-roll: on the main video's time
  // A mid-roll at this share (per cent, 1..99) of the main video's duration instead of
  // cue_ms: laid out once the duration is known; -1: cue_ms holds.
  int percent = -1;
  // The n-th (2 or more) of the main video's ad opportunities instead: its start, each of
  // its chapters' starts, its end; laid out once it is prepared. 0: cue_ms holds.
  int opportunity = 0;
  unsigned key = 0;    // the source's own name for the break, given back in its request
};

// What the player asks for: the ads of one break.
struct AdBreakRequest {
  unsigned break_id = 0;
  unsigned generation = 0;
  BreakKind kind = BreakKind::kMidRoll;
  int64_t cue_ms = 0;
  unsigned key = 0;    // the plan's
  // One entry of the break, by its index, whose URL (entry_url) answered no media: the ads
  // it stands for. -1: the break's ads.
  int ad = -1;
  std::string entry_url;
};

// The source's answer to one request.
struct AdBreakAnswer {
  unsigned break_id = 0;
  unsigned generation = 0;
  bool failed = false;           // no ads: the break is passed over
  int cause = 0;                 // the source's own code for a failure
  std::vector<TimelineAd> ads;   // in playing order, at most PlaylistTimeline::kMaxAds
  std::vector<AdBreakPlan> more; // further breaks of this source, learnt since schedule()
  int ad = -1;                   // the request's: its ads replace that entry of the break
};

class IAdAnswerSink {
 public:
  virtual ~IAdAnswerSink() = default;
  virtual void answer(const AdBreakAnswer& answer) = 0;
};

class IPlaylistAdSource {
 public:
  virtual ~IPlaylistAdSource() = default;
  // The breaks this source adds to the timeline of `main_url`.
  virtual std::vector<AdBreakPlan> schedule(const std::string& main_url) = 0;
  // Asks for one break's ads; the answer comes through `sink`, which outlives the request.
  virtual void request(const AdBreakRequest& request, IAdAnswerSink* sink) = 0;
  virtual void cancel(unsigned generation) = 0;
};
