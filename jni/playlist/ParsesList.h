// ParsesList: decides whether a data-source string is an extended playlist and, if so,
// takes its advertisement entries out of the text into lists of their own. What remains
// of the text is the main video's data source.
//
// Lines end with LF; an entry's URL line also drops one CR that ends it (CRLF texts), while
// every value keeps its CR.
//
// A value object: built, parsed and read on the caller's thread inside one call of the
// playlist player. It does no I/O, owns every string it holds and takes no locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Tags of the extended playlist, built before any parse.
extern const std::string kHeaderTag;          // must open the text
extern const std::string kVersionTag;         // required, non-empty value
extern const std::string kTargetDurationTag;  // required, non-empty value
extern const std::string kDiscontinuityTag;   // presence only
extern const std::string kEntryTag;           // opens every entry
extern const std::string kPreAdTag;           // played before the main video
extern const std::string kPostAdTag;          // played after it
extern const std::string kMidAdTag;           // played inside it
extern const std::string kEndListTag;         // closing tag; left in the text, not consulted
extern const std::string kSkipTag;            // "SKIP=N" after an ad's kind word: skippable
                                              // after N seconds

class ParsesList {
 public:
  explicit ParsesList(const std::string& text);

  // True when text_ is an extended playlist and the entry scan ran to its end. On false
  // the lists are empty and text_ is unchanged.
  bool parses();

  // The data source that opens `url`, an entry of a playlist text, under the rules its
  // main entries open under (a playlist text of that one entry): the media library then
  // refuses every protocol but files and HTTP(S) for it, as the text comes from an ad
  // server, not from the app.
  static std::string entrySource(const std::string& url);
  // The URL of an entry's source text (entrySource's inverse); the text itself when it is
  // not one.
  static std::string entryUrl(const std::string& source);

  // Results, in the order the player reads them. text_ loses every advertisement entry
  // in place, so a second parses() sees the text as the first one left it.
  std::string text_;
  double target_duration_ = 0.0;  // meaningful after a true parses()
  std::string version_;
  bool discontinuity_ = false;    // meaningful after a true parses()
  std::vector<std::string> pre_ad_urls_;
  std::vector<int> pre_ad_durations_;  // whole seconds, parallel to pre_ad_urls_
  std::vector<std::string> post_ad_urls_;
  std::vector<int> post_ad_durations_;  // whole seconds, parallel to post_ad_urls_
  std::vector<std::string> mid_ad_urls_;
  // Where each mid-roll entry stands among the main video's entries, parallel to
  // mid_ad_urls_: how many main entries come before it, and the sum of their #EXTINF
  // durations in ms (the main video's time at that point).
  std::vector<int> mid_ad_durations_;  // whole seconds, parallel to mid_ad_urls_
  std::vector<int> mid_ad_entries_before_;
  std::vector<int64_t> mid_ad_at_ms_;
  int main_entries_ = 0;  // the main video's entries, after a true parses()
  // The entries' skip offsets in ms, parallel to their URL lists; -1 where an entry names
  // none, 0 where it says SKIP=0 (never skippable).
  std::vector<int> pre_ad_skip_ms_;
  std::vector<int> post_ad_skip_ms_;
  std::vector<int> mid_ad_skip_ms_;

 private:
  void clearLists();
  bool readHeaderLines();
  // Files one advertisement entry under its kind; an entry of no known kind is dropped.
  void classify(const std::string& value, const std::string& url);
  // A main video's entry: counted, and its #EXTINF duration added to main_ms_.
  void countMainEntry(const std::string& value);

  int64_t main_ms_ = 0;  // the main entries' durations so far in the scan
};

// The value of the first `tag` at or after `position` in `text`: it starts after the tag
// and any whitespace (line feeds included) and ends before the next line feed. On success
// `position` moves just past that line feed; otherwise the result is empty and `position`
// stays. A value that no line feed follows counts as absent.
std::string getTitleValue(const std::string& tag, const std::string& text,
                          unsigned int& position);

// A leading decimal number read the way an input string stream extracts a double; 0.0
// when none can be read.
double str_to_double(const std::string& text);

// The skip offset (ms) an ad entry's value gives after its kind word at `kind_end`: the
// number after the first "SKIP=" there, in seconds (fractions kept), clamped to a day;
// 0 for a negative or unreadable one, -1 when the value has no "SKIP=" after the word.
int skipOffsetMs(const std::string& value, size_t kind_end);

// A leading integer read the way atoi reads one (whitespace, sign, digits), but clamped
// to the int range instead of overflowing.
int leadingInt(const std::string& text);
