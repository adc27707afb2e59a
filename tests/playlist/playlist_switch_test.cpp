// The switch between items on fake engines in virtual time: what is prepared and primed
// ahead, when, and that the finished engine is released only after its successor started,
// off the event thread.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "VirtualPlaylist.h"

namespace {

constexpr int kPlayMs = 120000;

std::string playlist(const std::vector<int>& pre_ms) {
  std::string text = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n";
  for (size_t i = 0; i < pre_ms.size(); ++i)
    text += "#EXTINF:" + std::to_string((pre_ms[i] + 999) / 1000) + ",PRE_AD\npre" + std::to_string(i) + "\n";
  return text + "#EXTINF:6\nmain\n";
}

std::string mainText() { return "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n#EXTINF:6\nmain\n"; }

// The first call `what` made to the engine of `url`; null when none.
const VirtualWorld::Call* first(const std::vector<VirtualWorld::Call>& calls, const std::string& url,
                                const std::string& what) {
  for (const VirtualWorld::Call& c : calls)
    if (c.url == url && c.what == what) return &c;
  return nullptr;
}

size_t indexOf(const std::vector<VirtualWorld::Call>& calls, const VirtualWorld::Call* call) {
  return static_cast<size_t>(call - calls.data());
}

// A playlist of pre-roll ads of the given lengths, the main video and one post-roll ad;
// every item's script is set, the main video's under the text its engine is given.
struct Playlist {
  std::vector<int> pre_ms;
  int main_ms;
  int post_ms;
};

std::vector<std::string> play(VirtualPlaylist* p, const Playlist& list) {
  std::vector<std::string> order;
  for (size_t i = 0; i < list.pre_ms.size(); ++i) {
    order.push_back("pre" + std::to_string(i));
    p->world.scripts[order.back()].duration_ms = list.pre_ms[i];
  }
  order.push_back(list.pre_ms.empty() ? "main" : mainText());
  p->world.scripts[order.back()].duration_ms = list.main_ms;
  order.push_back("post0");
  p->world.scripts["post0"].duration_ms = list.post_ms;
  EXPECT_EQ(p->player.addPostADUrl("post0"), 0);
  EXPECT_TRUE(p->play(list.pre_ms.empty() ? "main" : playlist(list.pre_ms)));
  EXPECT_TRUE(p->runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
  p->player.waitIdle();
  return order;
}

std::vector<VirtualWorld::Call> callsOf(VirtualPlaylist* p) {
  std::lock_guard<std::mutex> hold(p->world.mutex);
  return p->world.calls;
}

const Playlist kPlaylists[] = {
    {{30000, 2000}, 30000, 2000},  // items longer and shorter than the preload lead
    {{1000, 1000, 1000}, 6000, 1000},  // 1 s pre-rolls
    {{}, 4000, 1000},
};

// Every item after the first is primed once it has prepared and before its turn; the first,
// started by the app as soon as it is prepared, is not.
TEST(PlaylistSwitch, PreloadedItemsArePrimedAsSoonAsTheyArePrepared) {
  for (const Playlist& list : kPlaylists) {
    SCOPED_TRACE(list.pre_ms.size());
    VirtualPlaylist p;
    std::vector<std::string> order = play(&p, list);
    std::vector<VirtualWorld::Call> calls = callsOf(&p);
    EXPECT_EQ(first(calls, order[0], "prime"), nullptr);
    for (size_t i = 1; i < order.size(); ++i) {
      SCOPED_TRACE(order[i]);
      const VirtualWorld::Call* prepare = first(calls, order[i], "prepare");
      const VirtualWorld::Call* prime = first(calls, order[i], "prime");
      const VirtualWorld::Call* start = first(calls, order[i], "start");
      ASSERT_TRUE(prepare && prime && start);
      // The fake prepares in 100 ms; its prepared event is handled on the step it comes.
      EXPECT_LE(prime->at_ms - prepare->at_ms, FakeScript().prepare_ms + VirtualWorld::kStepMs);
      EXPECT_LT(indexOf(calls, prime), indexOf(calls, start));
    }
  }
}

// Each item handing over to a primed successor is asked to end its sound with its pictures,
// once its successor is primed and before its own end; the last item, with none, is not.
TEST(PlaylistSwitch, AnItemWithAPrimedSuccessorEndsItsSoundWithItsPictures) {
  for (const Playlist& list : kPlaylists) {
    SCOPED_TRACE(list.pre_ms.size());
    VirtualPlaylist p;
    std::vector<std::string> order = play(&p, list);
    std::vector<VirtualWorld::Call> calls = callsOf(&p);
    EXPECT_EQ(first(calls, order.back(), "end-sound-with-pictures"), nullptr);
    for (size_t i = 0; i + 1 < order.size(); ++i) {
      SCOPED_TRACE(order[i]);
      const VirtualWorld::Call* asked = first(calls, order[i], "end-sound-with-pictures");
      const VirtualWorld::Call* next_prime = first(calls, order[i + 1], "prime");
      const VirtualWorld::Call* next_start = first(calls, order[i + 1], "start");
      ASSERT_TRUE(asked && next_prime && next_start);
      EXPECT_LT(indexOf(calls, next_prime), indexOf(calls, asked));
      EXPECT_LT(indexOf(calls, asked), indexOf(calls, next_start));
    }
  }
}

// A break's ads hand over to the main video kept paused at its cue, which waits ready all
// along: the second ad is asked to end its sound with its pictures too, before the main video
// resumes (the first, by the second's prime).
TEST(PlaylistSwitch, ABreaksLastAdEndsItsSoundWithItsPicturesBeforeTheMainVideoResumes) {
  const std::string head = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n";
  const std::string main_text = head + "#EXTINF:4\ns1\n#EXTINF:4\ns2\n";
  VirtualPlaylist p;
  p.world.scripts["mid0"].duration_ms = 2000;
  p.world.scripts["mid1"].duration_ms = 2000;
  p.world.scripts[main_text].duration_ms = 8000;
  p.player.setMidRollsEnabled(true);
  ASSERT_TRUE(p.play(head + "#EXTINF:4\ns1\n#EXTINF:2,MID_AD\nmid0\n#EXTINF:2,MID_AD\nmid1\n#EXTINF:4\ns2\n"));
  ASSERT_TRUE(p.runUntil(NPLAYER_APP_ALL_COMPLETED, kPlayMs));
  p.player.waitIdle();
  std::vector<VirtualWorld::Call> calls = callsOf(&p);
  std::vector<const VirtualWorld::Call*> main_starts;
  for (const VirtualWorld::Call& c : calls)
    if (c.url == main_text && c.what == "start") main_starts.push_back(&c);
  ASSERT_EQ(main_starts.size(), 2u);  // from prepared, and the resume after the break
  const VirtualWorld::Call* resumed = main_starts[1];
  for (const char* ad : {"mid0", "mid1"}) {
    SCOPED_TRACE(ad);
    const VirtualWorld::Call* asked = first(calls, ad, "end-sound-with-pictures");
    const VirtualWorld::Call* start = first(calls, ad, "start");
    ASSERT_TRUE(asked && start);
    EXPECT_LT(indexOf(calls, start), indexOf(calls, resumed));
    EXPECT_LT(indexOf(calls, asked), indexOf(calls, resumed));
  }
}

// An item shorter than the preload lead (10 s) has its successor prepared as it starts (on the
// same step), not on a later preload tick, so that a 1 s item's successor is primed before the item ends.
TEST(PlaylistSwitch, ShortItemsSuccessorIsPreparedAndPrimedAsItStarts) {
  VirtualPlaylist p;
  std::vector<std::string> order = play(&p, kPlaylists[1]);
  std::vector<VirtualWorld::Call> calls = callsOf(&p);
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    SCOPED_TRACE(order[i]);
    const VirtualWorld::Call* start = first(calls, order[i], "start");
    const VirtualWorld::Call* next_prepare = first(calls, order[i + 1], "prepare");
    const VirtualWorld::Call* next_prime = first(calls, order[i + 1], "prime");
    ASSERT_TRUE(start && next_prepare && next_prime);
    EXPECT_EQ(next_prepare->at_ms, start->at_ms);
    EXPECT_LT(next_prime->at_ms, start->at_ms + 1000);
  }
}

// At each switch (an item ending, an ad failing while it plays) the successor is started
// before the finished engine is released, and that release runs on another thread than the
// event thread that starts engines.
TEST(PlaylistSwitch, FinishedEngineIsReleasedAfterTheNextStartedOffTheEventThread) {
  struct Case {
    const char* name;
    int fail_at_ms;  // pre1's failure while it plays; -1: none
  } cases[] = {{"items ending", -1}, {"an ad failing while it plays", 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualPlaylist p;
    p.world.scripts["pre1"].fail_at_ms = c.fail_at_ms;
    p.world.scripts["pre1"].cause = NPLAYER_CAUSE_IO;
    std::vector<std::string> order = play(&p, kPlaylists[1]);
    std::vector<VirtualWorld::Call> calls = callsOf(&p);
    for (size_t i = 0; i + 1 < order.size(); ++i) {
      SCOPED_TRACE(order[i]);
      const VirtualWorld::Call* release = first(calls, order[i], "release");
      const VirtualWorld::Call* next_start = first(calls, order[i + 1], "start");
      ASSERT_TRUE(release && next_start);
      EXPECT_LT(indexOf(calls, next_start), indexOf(calls, release));
      EXPECT_NE(release->thread, next_start->thread);
    }
  }
}

}  // namespace
