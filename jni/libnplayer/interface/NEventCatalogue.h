// The event catalogue (NEventCatalogue.def) as rows to look events up in: who hears each
// event, its family, what it does to a command's run, and its human line. The commands
// decide with it what ends a run and how a line reads; the Java side's NMediaEvents is made
// from the same table. Header only; constant data, any thread.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdio>
#include <string>

#include "NEvents.h"

// Who hears an event: an engine's listeners or the application (see the table's header).
enum NEVENT_HEARD_BY {
  NEVENT_HEARD_BY_ENGINE,
  NEVENT_HEARD_BY_APP,
  NEVENT_HEARD_BY_BOTH,
  NEVENT_HEARD_BY_UNSENT,
  NEVENT_HEARD_BY_RETIRED,
};

enum NEVENT_FAMILY {
  NEVENT_FAMILY_INFO,
  NEVENT_FAMILY_ERROR,
  NEVENT_FAMILY_AD,
  NEVENT_FAMILY_PROGRESS,
};

// What an event does to a command's run.
enum NEVENT_RUN {
  NEVENT_RUN_GOES_ON,
  NEVENT_RUN_ENDS,
  NEVENT_RUN_ENDS_ENGINE,  // the table's word; nplayerEventRun() makes it ENDS or GOES_ON
  NEVENT_RUN_FAILS,
  NEVENT_RUN_FAILS_AT_END,
};

// The listener a command hears events as: one engine's, or the application's.
enum NEVENT_LISTENER {
  NEVENT_LISTENER_ENGINE,
  NEVENT_LISTENER_APP,
};

struct NEventRow {
  const char* name;  // NAME of NPLAYER_EVENT_<NAME>, NPLAYER_APP_<NAME>, MEDIA_<NAME>
  int number;
  NEVENT_HEARD_BY heard_by;
  NEVENT_FAMILY family;
  NEVENT_RUN run;
  const char* text;  // the human line's template
};

// A row of the break kinds, the ad milestones or the causes.
struct NNamedNumber {
  const char* name;
  int number;
  const char* text;
};

#define NPLAYER_EVENT(name, number, heard_by, family, run, text) \
  {#name, number, NEVENT_HEARD_BY_##heard_by, NEVENT_FAMILY_##family, NEVENT_RUN_##run, text},
#define NPLAYER_BREAK NPLAYER_SKIP_ROW
#define NPLAYER_MILESTONE NPLAYER_SKIP_ROW
#define NPLAYER_CAUSE NPLAYER_SKIP_ROW
inline constexpr NEventRow kNEventRows[] = {
#include "NEventCatalogue.def"
};
#undef NPLAYER_EVENT
#undef NPLAYER_BREAK
#undef NPLAYER_MILESTONE
#undef NPLAYER_CAUSE

#define NPLAYER_NAMED_ROW(name, number, text) {#name, number, text},

#define NPLAYER_EVENT NPLAYER_SKIP_ROW
#define NPLAYER_BREAK NPLAYER_NAMED_ROW
#define NPLAYER_MILESTONE NPLAYER_SKIP_ROW
#define NPLAYER_CAUSE NPLAYER_SKIP_ROW
inline constexpr NNamedNumber kNBreakKinds[] = {
#include "NEventCatalogue.def"
};
#undef NPLAYER_BREAK
#undef NPLAYER_MILESTONE

#define NPLAYER_BREAK NPLAYER_SKIP_ROW
#define NPLAYER_MILESTONE NPLAYER_NAMED_ROW
inline constexpr NNamedNumber kNAdMilestones[] = {
#include "NEventCatalogue.def"
};
#undef NPLAYER_MILESTONE
#undef NPLAYER_CAUSE

#define NPLAYER_MILESTONE NPLAYER_SKIP_ROW
#define NPLAYER_CAUSE NPLAYER_NAMED_ROW
inline constexpr NNamedNumber kNCauses[] = {
#include "NEventCatalogue.def"
};
#undef NPLAYER_EVENT
#undef NPLAYER_BREAK
#undef NPLAYER_MILESTONE
#undef NPLAYER_CAUSE
#undef NPLAYER_NAMED_ROW

// The row of `what` as `listener` hears it; null for a number that listener never hears.
inline const NEventRow* nplayerEventRow(int what, NEVENT_LISTENER listener) {
  for (const NEventRow& row : kNEventRows) {
    if (row.number != what) continue;
    bool engine = row.heard_by == NEVENT_HEARD_BY_ENGINE || row.heard_by == NEVENT_HEARD_BY_BOTH;
    bool app = row.heard_by != NEVENT_HEARD_BY_ENGINE;
    if (listener == NEVENT_LISTENER_ENGINE ? engine : app) return &row;
  }
  return nullptr;
}

// What `what` does to a run that hears events as `listener`: one engine's source played to
// its end ends a run of one engine, while the playlist player goes on from it.
inline NEVENT_RUN nplayerEventRun(int what, NEVENT_LISTENER listener) {
  const NEventRow* row = nplayerEventRow(what, listener);
  if (row == nullptr) return NEVENT_RUN_GOES_ON;
  if (row->run != NEVENT_RUN_ENDS_ENGINE) return row->run;
  return listener == NEVENT_LISTENER_ENGINE ? NEVENT_RUN_ENDS : NEVENT_RUN_GOES_ON;
}

inline bool nplayerRunFails(NEVENT_RUN run) {
  return run == NEVENT_RUN_FAILS || run == NEVENT_RUN_FAILS_AT_END;
}

// The text of `number` in a table of named numbers, or "?".
template <size_t N>
const char* nplayerNumberText(const NNamedNumber (&table)[N], int number) {
  for (const NNamedNumber& row : table)
    if (row.number == number) return row.text;
  return "?";
}

// A figure given in hundredths of its unit, as "+6.68" or "-13.97"; INT32_MIN, no figure,
// as "none".
inline std::string nplayerCentiText(int centi) {
  if (centi == INT32_MIN) return "none";
  char text[24];
  std::snprintf(text, sizeof text, "%+.2f", centi / 100.0);
  return text;
}

// The human line of an event: its row's template filled in, or "event WHAT ARG1 ARG2" for
// a number the listener never hears. The Java side's NMediaEvents.text() reads the same
// templates the same way.
inline std::string nplayerEventText(int what, int arg1, int arg2, NEVENT_LISTENER listener) {
  const NEventRow* row = nplayerEventRow(what, listener);
  if (row == nullptr)
    return "event " + std::to_string(what) + " " + std::to_string(arg1) + " " + std::to_string(arg2);
  std::string out;
  for (const char* p = row->text; *p != '\0'; ++p) {
    if (*p != '{') {
      out += *p;
      continue;
    }
    std::string field;
    for (++p; *p != '\0' && *p != '}'; ++p) field += *p;
    if (*p == '\0') break;
    if (field == "1") out += std::to_string(arg1);
    else if (field == "2") out += std::to_string(arg2);
    else if (field == "break1") out += nplayerNumberText(kNBreakKinds, arg1);
    else if (field == "milestone2") out += nplayerNumberText(kNAdMilestones, arg2);
    else if (field == "centi2") out += nplayerCentiText(arg2);
    else out += "{" + field + "}";
  }
  return out;
}
