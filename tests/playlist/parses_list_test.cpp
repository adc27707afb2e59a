// The extended playlist parser on hand-written playlists: the worked layout, the header
// rules, the entry rules and the two value readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ParsesList.h"

namespace {

using Strings = std::vector<std::string>;
using Ints = std::vector<int>;

// Tests that add entries to this head expect text_ to begin with it again after a parse, so the
// three lines must come through unchanged. Each of them is needed:
// HeaderLinesDecideWhetherTextIsAPlaylist drops or displaces one at a time and expects parses() to
// fail.
const std::string kHead =
    "#PLSEXTM3U\n"
    "#EXT-X-TARGETDURATION:10\n"
    "#EXT-X-VERSION:2\n";

TEST(ParsesList, TakesAdvertisementsOutOfTheWorkedLayout) {
  // The two pre-rolls part duration and kind word differently, one by a comma and one by a blank,
  // and both must be recognised.
  ParsesList list(kHead +
                  "#EXTINF:15,PRE_AD\nhttp://ads/pre1.mp4\n"
                  "#EXTINF:10 PRE_AD\nhttp://ads/pre2.mp4\n"
                  "#EXTINF:300\nhttp://main/segment.ts\n"
                  "#EXTINF:20,POST_AD\nhttp://ads/post.mp4\n");
  ASSERT_TRUE(list.parses());
  EXPECT_EQ(list.pre_ad_urls_, (Strings{"http://ads/pre1.mp4", "http://ads/pre2.mp4"}));
  EXPECT_EQ(list.pre_ad_durations_, (Ints{15, 10}));
  EXPECT_EQ(list.post_ad_urls_, Strings{"http://ads/post.mp4"});
  EXPECT_EQ(list.post_ad_durations_, Ints{20});
  EXPECT_TRUE(list.mid_ad_urls_.empty());
  EXPECT_EQ(list.version_, "2");
  EXPECT_EQ(list.target_duration_, 10.0);
  EXPECT_FALSE(list.discontinuity_);
  // An ad entry leaves the text with both its lines, the #EXTINF one and the URL, so what remains
  // is a playlist of the main video alone.
  EXPECT_EQ(list.text_, kHead + "#EXTINF:300\nhttp://main/segment.ts\n");
}

// One whole text, head included, and whether parses() accepts it.
struct HeaderCase {
  const char* name;
  std::string text;
  bool parses;
};

TEST(ParsesList, HeaderLinesDecideWhetherTextIsAPlaylist) {
  // Most refused cases carry this pre-roll, so a parser that took ads out before checking the head
  // would be caught by the checks on a refused text.
  const std::string entry = "#EXTINF:5,PRE_AD\nhttp://ad\n";
  // The header must stand at offset 0: one blank line or an "x" before it is enough for a refusal.
  // The other two tags may come in any order, even after the entries, but each needs a value ended
  // by a line feed, so "#EXT-X-TARGETDURATION:9" at the very end of the text does not count.
  const HeaderCase cases[] = {
      {"worked head", kHead + entry, true},
      {"lines in any order",
       "#PLSEXTM3U\n" + entry + "#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n", true},
      {"empty text", "", false},
      {"plain url", "http://host/video.mp4", false},
      {"header after a blank line", "\n" + kHead + entry, false},
      {"header only later too", "x" + kHead, false},
      {"no version", "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n" + entry, false},
      {"empty version at the end", "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:\n",
       false},
      {"no target duration", "#PLSEXTM3U\n#EXT-X-VERSION:2\n" + entry, false},
      {"target duration without line feed", "#PLSEXTM3U\n#EXT-X-VERSION:2\n#EXT-X-TARGETDURATION:9",
       false},
  };
  for (const HeaderCase& c : cases) {
    ParsesList list(c.text);
    EXPECT_EQ(list.parses(), c.parses) << c.name;
    // A refused text must be left exactly as given, with no ads filed, so a caller can still use
    // text_ as it was.
    if (!c.parses) {
      EXPECT_EQ(list.text_, c.text) << c.name;
      EXPECT_TRUE(list.pre_ad_urls_.empty() && list.pre_ad_durations_.empty()) << c.name;
    }
  }
}

TEST(ParsesList, RecordsDiscontinuityAnywhere) {
  // The tag stands after the last entry here, so a search of the head alone would miss it.
  ParsesList list(kHead + "#EXTINF:300\nhttp://main\n#EXT-X-DISCONTINUITY\n");
  ASSERT_TRUE(list.parses());
  EXPECT_TRUE(list.discontinuity_);
}

// Mid-roll ads have a URL column but no durations, as the parser's duration lists are checked for
// pre-rolls and post-rolls only. An empty remaining means that every entry was taken out.
struct EntryCase {
  const char* name;
  std::string entries;  // after kHead
  Strings pre_urls;
  Ints pre_durations;
  Strings post_urls;
  Ints post_durations;
  Strings mid_urls;
  std::string remaining;  // after kHead
};

TEST(ParsesList, FilesEachEntryByItsValue) {
  const EntryCase cases[] = {
      {"empty entry line takes the next line as value",
       "#EXTINF:\n7,PRE_AD\nhttp://ad\n", {"http://ad"}, {7}, {}, {}, {}, ""},
      {"usual layout after an empty entry line", "#EXTINF:\nhttp://url1\nhttp://url2\n",
       {}, {}, {}, {}, {}, "#EXTINF:\nhttp://url1\nhttp://url2\n"},
      {"accidental AD is dropped", "#EXTINF:30,HEADLINE news\nhttp://news\n", {}, {}, {}, {},
       {}, ""},
      {"post tested before mid", "#EXTINF:5,POST_AD MID_AD\nhttp://p\n", {}, {}, {"http://p"},
       {5}, {}, ""},
      {"mid has no duration", "#EXTINF:8,MID_AD\nhttp://m\n", {}, {}, {}, {}, {"http://m"}, ""},
      {"last url without line feed stays", "#EXTINF:5,PRE_AD\nhttp://ad", {}, {}, {}, {}, {},
       "#EXTINF:5,PRE_AD\nhttp://ad"},
      {"crlf: a url drops the carriage return that ends it",
       "#EXTINF:12,PRE_AD\r\nhttp://ad\r\n#EXTINF:3,POST_AD\r\np\r\n#EXTINF:4,MID_AD\r\nm\r\n",
       {"http://ad"}, {12}, {"p"}, {3}, {"m"}, ""},
      {"crlf: only the one carriage return before the line feed goes",
       "#EXTINF:12,PRE_AD\r\nhttp://a\rd\r\r\n", {"http://a\rd\r"}, {12}, {}, {}, {}, ""},
      {"crlf: main entries stay in the text as they are",
       "#EXTINF:1,PRE_AD\r\na\r\n#EXTINF:300\r\nmain\r\n", {"a"}, {1}, {}, {}, {},
       "#EXTINF:300\r\nmain\r\n"},
      {"fraction and sign as atoi", "#EXTINF:12.9 PRE_AD\nu1\n#EXTINF: -3,POST_AD\nu2\n", {"u1"},
       {12}, {"u2"}, {-3}, {}, ""},
      {"no digits give zero", "#EXTINF:PRE_AD\nu\n", {"u"}, {0}, {}, {}, {}, ""},
      {"main entries stay between ads",
       "#EXTINF:1,PRE_AD\na\n#EXTINF:300\nmain\n#EXTINF:2,PRE_AD\nb\n#EXT-X-ENDLIST\n",
       {"a", "b"}, {1, 2}, {}, {}, {}, "#EXTINF:300\nmain\n#EXT-X-ENDLIST\n"},
  };
  for (const EntryCase& c : cases) {
    ParsesList list(kHead + c.entries);
    ASSERT_TRUE(list.parses()) << c.name;
    EXPECT_EQ(list.pre_ad_urls_, c.pre_urls) << c.name;
    EXPECT_EQ(list.pre_ad_durations_, c.pre_durations) << c.name;
    EXPECT_EQ(list.post_ad_urls_, c.post_urls) << c.name;
    EXPECT_EQ(list.post_ad_durations_, c.post_durations) << c.name;
    EXPECT_EQ(list.mid_ad_urls_, c.mid_urls) << c.name;
    // Comparing the whole text also catches a line feed lost or left over where an entry was cut
    // out.
    EXPECT_EQ(list.text_, kHead + c.remaining) << c.name;
  }
}

// SKIP=N after the kind word gives the entry's skip offset, and leaves its kind, duration
// and URL as they would be without it.
TEST(ParsesList, SkipOffsetAfterTheKindWord) {
  // -1 and 0 are different answers: -1 means the entry gave no offset, 0 that it gave one which
  // makes the ad not skippable, as do negative or unreadable numbers. Seconds become milliseconds,
  // so 2.5 gives 2500, and the cut to a day gives 86400000, which still fits an int.
  struct Case {
    const char* name;
    std::string value;
    int skip_ms;  // -1: none given
  } cases[] = {
      {"comma after the word", "15,PRE_AD,SKIP=5", 5000},
      {"blank after the word", "15 PRE_AD SKIP=5", 5000},
      {"none", "15,PRE_AD", -1},
      {"zero: not skippable", "15,PRE_AD,SKIP=0", 0},
      {"fraction of a second", "15,PRE_AD,SKIP=2.5", 2500},
      {"negative: not skippable", "15,PRE_AD,SKIP=-4", 0},
      {"no number: not skippable", "15,PRE_AD,SKIP=x", 0},
      {"before the word it is no offset", "15,SKIP=5,PRE_AD", -1},
      {"cut to a day", "15,PRE_AD,SKIP=99999999999", 24 * 3600 * 1000},
      {"crlf", "15,PRE_AD,SKIP=3\r", 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string value = c.value;
    // Each value is written with the pre-roll word and run again with the other two put in its
    // place, so the offset rules are held to be the same for all three kinds.
    for (const std::string& kind : {kPreAdTag, kPostAdTag, kMidAdTag}) {
      std::string entry = value;
      // Every value in the table must contain kPreAdTag: without it find gives npos and replace
      // throws std::out_of_range.
      entry.replace(entry.find(kPreAdTag), kPreAdTag.size(), kind);
      ParsesList list(kHead + "#EXTINF:" + entry + "\nhttp://ad\n#EXTINF:300\nmain\n");
      ASSERT_TRUE(list.parses());
      EXPECT_EQ(list.text_, kHead + "#EXTINF:300\nmain\n");
      if (kind == kPreAdTag) {
        EXPECT_EQ(list.pre_ad_urls_, Strings{"http://ad"});
        EXPECT_EQ(list.pre_ad_durations_, Ints{15});
        EXPECT_EQ(list.pre_ad_skip_ms_, Ints{c.skip_ms});
        EXPECT_TRUE(list.post_ad_urls_.empty() && list.mid_ad_urls_.empty());
      } else if (kind == kPostAdTag) {
        EXPECT_EQ(list.post_ad_urls_, Strings{"http://ad"});
        EXPECT_EQ(list.post_ad_durations_, Ints{15});
        EXPECT_EQ(list.post_ad_skip_ms_, Ints{c.skip_ms});
        EXPECT_TRUE(list.pre_ad_urls_.empty() && list.mid_ad_urls_.empty());
      } else {
        // No duration is compared here, unlike in the other two branches; only the URL and the
        // offset are.
        EXPECT_EQ(list.mid_ad_urls_, Strings{"http://ad"});
        EXPECT_EQ(list.mid_ad_skip_ms_, Ints{c.skip_ms});
        EXPECT_TRUE(list.pre_ad_urls_.empty() && list.post_ad_urls_.empty());
      }
    }
  }
  // A main entry's SKIP= is nothing to the parser: it stays in the text.
  ParsesList list(kHead + "#EXTINF:300,SKIP=5\nmain\n");
  ASSERT_TRUE(list.parses());
  EXPECT_TRUE(list.pre_ad_urls_.empty());
  EXPECT_EQ(list.text_, kHead + "#EXTINF:300,SKIP=5\nmain\n");
}

// parses() works on text_, from which the first call has already cut the ads, and it must empty
// the lists before filling them. Otherwise the second call would still show the ads of the first.
TEST(ParsesList, SecondParseFindsNoAdvertisements) {
  ParsesList list(kHead + "#EXTINF:5,PRE_AD\na\n#EXTINF:300\nmain\n#EXTINF:6,POST_AD\nb\n");
  ASSERT_TRUE(list.parses());
  // Without an ad found by the first parse, the empty lists after the second would prove nothing.
  ASSERT_EQ(list.pre_ad_urls_.size(), 1u);
  // A copy, because the second parse may rewrite text_.
  const std::string after_first = list.text_;
  ASSERT_TRUE(list.parses());
  EXPECT_TRUE(list.pre_ad_urls_.empty() && list.pre_ad_durations_.empty());
  EXPECT_TRUE(list.post_ad_urls_.empty() && list.post_ad_durations_.empty());
  EXPECT_EQ(list.text_, after_first);
}

// The position goes in as the place to search from and comes out just past the line feed that
// ended the value, or unchanged when no value is found.
struct TitleCase {
  const char* name;
  std::string text;
  unsigned int from;
  std::string value;
  unsigned int position_after;
};

TEST(GetTitleValue, ReadsToTheNextLineFeed) {
  // In "#T:abc\nnext\n" the line feed is at index 6, so the position becomes 7. Blanks and line
  // feeds before a value are skipped but trailing blanks are kept: "v 1 " ends at the line feed at
  // index 12, giving 13. Starting at 1 misses the tag at 0 and finds the one at 5.
  const TitleCase cases[] = {
      {"simple", "#T:abc\nnext\n", 0, "abc", 7},
      {"skips blanks and empty lines", "#T: \n\n  v 1 \nz\n", 0, "v 1 ", 13},
      {"keeps carriage return", "#T:v\r\n", 0, "v\r", 6},
      {"from a later position", "#T:a\n#T:b\n", 1, "b", 10},
      {"absent tag", "#X:a\n", 2, "", 2},
      {"no line feed after the value", "#T:abc", 0, "", 0},
      {"only blanks after the tag", "x#T: \n \n", 1, "", 1},
      {"position past the end", "#T:a\n", 99, "", 99},
  };
  for (const TitleCase& c : cases) {
    // The function moves its position argument, so it gets a variable of its own rather than the
    // constant table's field.
    unsigned int position = c.from;
    EXPECT_EQ(getTitleValue("#T:", c.text, position), c.value) << c.name;
    EXPECT_EQ(position, c.position_after) << c.name;
  }
}

TEST(StrToDouble, ReadsALeadingNumber) {
  // Every expected value is exact in binary, which lets the loop compare with EXPECT_EQ instead of
  // a tolerance; a new case such as 0.1 would depend on rounding.
  const struct {
    const char* text;
    double value;
  } cases[] = {{"10", 10.0},  {"12.5s", 12.5}, {"abc", 0.0}, {"", 0.0},    {"  7.25\r", 7.25},
               {"-3.5", -3.5}, {".5", 0.5},    {"1e3", 1000.0}, {"+4", 4.0}};
  for (const auto& c : cases) EXPECT_EQ(str_to_double(c.text), c.value) << c.text;
}

TEST(LeadingInt, ReadsLikeAtoiWithoutOverflow) {
  // Numbers too large for an int stop at its limits, where atoi leaves the result undefined. A
  // sign counts only directly before a digit, so "- 4" reads as 0. The lowest int is written as
  // -2147483647 - 1 because 2147483648 is itself no int literal.
  const struct {
    const char* text;
    int value;
  } cases[] = {{"15,PRE_AD", 15},        {" \t-7 x", -7},      {"+3", 3},
               {"12.9", 12},             {"PRE_AD", 0},        {"", 0},
               {"- 4", 0},               {"2147483647", 2147483647},
               {"99999999999999", 2147483647}, {"-99999999999999", -2147483647 - 1}};
  for (const auto& c : cases) EXPECT_EQ(leadingInt(c.text), c.value) << c.text;
}

}  // namespace
