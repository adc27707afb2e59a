// The event numbers are the contract with the Java side: each name keeps its number.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "NEventCatalogue.h"
#include "NEvents.h"

namespace {

// One expected number for one event name. The value comes from the header at compile time and the
// number is typed by hand in the table, so the two can disagree only when one side was changed
// alone.
struct Pinned {
  const char* name;
  int value;
  int number;
};

// Takes the name once and uses it twice: #name gives its spelling for the failure message, the
// bare name gives its value. PIN(NPLAYER_EVENT_PREPARED, 1000) becomes {"NPLAYER_EVENT_PREPARED",
// NPLAYER_EVENT_PREPARED, 1000}.
#define PIN(name, number) {#name, name, number}

// Numbers repeat here on purpose: an engine event and an app event may share one, as 1001 does for
// both COMPLETED names and 2004 for the stall tick and NPLAYER_APP_STALLED. Only names listed here
// are held to their number by the test below.
const Pinned kPinned[] = {
    PIN(NPLAYER_EVENT_SEEK_COMPLETE, 4),
    PIN(NPLAYER_EVENT_PREPARED, 1000),
    PIN(NPLAYER_EVENT_COMPLETED, 1001),
    PIN(NPLAYER_EVENT_RUN_FAILED, 1002),
    PIN(NPLAYER_EVENT_NETWORK_LOST, 1005),
    PIN(NPLAYER_EVENT_OPEN_FAILED, 1006),
    PIN(NPLAYER_EVENT_PREPARE_FAILED, 1007),
    PIN(NPLAYER_EVENT_SEEK_FAILED, 1009),
    PIN(NPLAYER_EVENT_STARTED, 1017),
    PIN(NPLAYER_EVENT_VIDEO_SIZE, 1030),
    PIN(NPLAYER_EVENT_AD_COUNTDOWN, 1040),
    PIN(NPLAYER_TICK_POSITION, 2000),
    PIN(NPLAYER_TICK_PRELOAD, 2001),
    PIN(NPLAYER_TICK_BUFFERING, 2002),
    PIN(NPLAYER_TICK_MAIN_PREPARE_TIMEOUT, 2003),
    PIN(NPLAYER_TICK_STALL, 2004),
    PIN(NPLAYER_TICK_AD_PREPARE_TIMEOUT, 2005),
    PIN(NPLAYER_APP_SEEK_COMPLETE, 4),
    PIN(NPLAYER_APP_PREPARED, 1000),
    PIN(NPLAYER_APP_COMPLETED, 1001),
    PIN(NPLAYER_APP_RUN_FAILED, 1002),
    PIN(NPLAYER_APP_BUFFERING_START, 1003),
    PIN(NPLAYER_APP_BUFFERING_END, 1004),
    PIN(NPLAYER_APP_NETWORK_LOST, 1005),
    PIN(NPLAYER_APP_OPEN_FAILED, 1006),
    PIN(NPLAYER_APP_PREPARE_FAILED, 1007),
    PIN(NPLAYER_APP_EVENT_1008, 1008),
    PIN(NPLAYER_APP_SEEK_FAILED, 1009),
    PIN(NPLAYER_APP_PREPARE_TIMEOUT, 1010),
    PIN(NPLAYER_APP_AD_STARTED, 1011),
    PIN(NPLAYER_APP_AD_COMPLETED, 1012),
    PIN(NPLAYER_APP_STARTED, 1017),
    PIN(NPLAYER_APP_MAIN_COMPLETED, 1018),
    PIN(NPLAYER_APP_ALL_COMPLETED, 1019),
    PIN(NPLAYER_APP_VIDEO_SIZE, 1030),
    PIN(NPLAYER_APP_BUFFERED_PERCENT, 1031),
    PIN(NPLAYER_APP_AD_COUNTDOWN, 1040),
    PIN(NPLAYER_APP_POSITION, 2000),
    PIN(NPLAYER_APP_STALLED, 2004),
    PIN(NPLAYER_APP_AD_PREPARE_TIMEOUT, 2005),
    PIN(NPLAYER_APP_DOWNLOAD_SPEED, 2006),
};

TEST(EventNumbers, EachNameKeepsItsNumber) {
  // EXPECT rather than ASSERT, so one run reports every name that moved.
  for (const Pinned& pin : kPinned) EXPECT_EQ(pin.value, pin.number) << pin.name;
}

// Lines added to the catalogue side by side (a merge of two new events) must not give one
// number or one name twice, and every template field must be one the commands fill in
// (with arg1 1 and arg2 2, a break kind and a milestone that exist).
TEST(EventCatalogue, NumbersAndNamesAreTakenOnceAndTextsAreFilled) {
  // Names must be unique over the whole catalogue, whoever hears them.
  std::set<std::string> names;
  // Numbers are kept apart by listener, since the same number may mean one thing to the engine's
  // listener and another to the app's.
  std::set<int> engine_numbers, app_numbers;
  // The row must be taken by reference: the checks below compare its address with the one the
  // lookup returns, and a copy would never match.
  for (const NEventRow& row : kNEventRows) {
    EXPECT_TRUE(names.insert(row.name).second) << "name taken twice: " << row.name;
    // The lookup gives one row for a number and listener, so this holds only for the row that
    // really answers to its number there.
    if (nplayerEventRow(row.number, NEVENT_LISTENER_ENGINE) == &row)
      EXPECT_TRUE(engine_numbers.insert(row.number).second) << "engine number taken twice: " << row.number;
    if (nplayerEventRow(row.number, NEVENT_LISTENER_APP) == &row)
      EXPECT_TRUE(app_numbers.insert(row.number).second) << "app number taken twice: " << row.number;
    // Catches a row hidden behind another with the same number: the lookup then returns the other
    // row's address, and this one matches for neither listener.
    EXPECT_TRUE(nplayerEventRow(row.number, NEVENT_LISTENER_ENGINE) == &row ||
                nplayerEventRow(row.number, NEVENT_LISTENER_APP) == &row)
        << row.name << " is heard by nobody (a number taken twice?)";
    // Rows heard by the engine's listener alone are worded for it; all others, those heard by both
    // included, are worded for the app.
    const std::string text = nplayerEventText(row.number, 1, 2, row.heard_by == NEVENT_HEARD_BY_ENGINE
                                                                     ? NEVENT_LISTENER_ENGINE
                                                                     : NEVENT_LISTENER_APP);
    // A brace left over is a field nothing replaced. This and the next check read the finished
    // text, so a template cannot use a literal '{' or '?' of its own.
    EXPECT_EQ(text.find('{'), std::string::npos) << row.name << ": " << text;
    EXPECT_EQ(text.find('?'), std::string::npos) << row.name << ": " << text;
  }
}

// What ends a run, as each listener hears it: the table's one word for an event decides
// both commands' runs alike.
TEST(EventCatalogue, RunsEndAndFailAsTheListenerHearsThem) {
  // The listener decides as much as the number: 1001 ends a run for the engine's listener, but the
  // app's goes on until NPLAYER_APP_ALL_COMPLETED, 1019. A number the listener has no event for,
  // such as 4242, leaves the run going.
  struct Case { int what; NEVENT_LISTENER listener; NEVENT_RUN run; } cases[] = {
      {NPLAYER_EVENT_COMPLETED, NEVENT_LISTENER_ENGINE, NEVENT_RUN_ENDS},
      {NPLAYER_APP_COMPLETED, NEVENT_LISTENER_APP, NEVENT_RUN_GOES_ON},
      {NPLAYER_APP_ALL_COMPLETED, NEVENT_LISTENER_APP, NEVENT_RUN_ENDS},
      {NPLAYER_APP_ALL_COMPLETED, NEVENT_LISTENER_ENGINE, NEVENT_RUN_GOES_ON},
      {NPLAYER_EVENT_SEEK_FAILED, NEVENT_LISTENER_ENGINE, NEVENT_RUN_FAILS_AT_END},
      {NPLAYER_APP_SEEK_FAILED, NEVENT_LISTENER_APP, NEVENT_RUN_FAILS_AT_END},
      {NPLAYER_APP_PREPARE_TIMEOUT, NEVENT_LISTENER_APP, NEVENT_RUN_FAILS},
      {NPLAYER_APP_AD_PREPARE_TIMEOUT, NEVENT_LISTENER_APP, NEVENT_RUN_GOES_ON},  // retired
      {NPLAYER_APP_AD_SKIPPED, NEVENT_LISTENER_APP, NEVENT_RUN_GOES_ON},
      {NPLAYER_EVENT_OPEN_FAILED, NEVENT_LISTENER_ENGINE, NEVENT_RUN_FAILS},
      {NPLAYER_EVENT_PRIMED, NEVENT_LISTENER_APP, NEVENT_RUN_GOES_ON},  // 1062 is no app event
      {4242, NEVENT_LISTENER_APP, NEVENT_RUN_GOES_ON},
  };
  for (const Case& c : cases) EXPECT_EQ(nplayerEventRun(c.what, c.listener), c.run) << c.what << " " << c.listener;
  // An event unknown to the listener still gets a text: the word "event", its number and both
  // arguments.
  EXPECT_EQ(nplayerEventText(NPLAYER_EVENT_PRIMED, 0, 0, NEVENT_LISTENER_APP), "event 1062 0 0");
}

}  // namespace
