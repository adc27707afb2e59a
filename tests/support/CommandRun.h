// The nplayer command run as a user runs it: `nplayer play ARGS` with its standard error
// folded into its output, collected whole once the command has exited. Runs on the
// calling test's thread and blocks until the command ends.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "NEvents.h"

// What one run of the command left: its exit status (-1 when it did not exit normally
// or could not be started) and everything it printed.
struct CommandRun {
  int status = -1;
  std::string output;
};

inline CommandRun runNplayer(const std::string& args) {
  CommandRun run;
  std::string command = std::string(NPLAYER_BIN_DIR) + "/nplayer play " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> chunk;
  size_t n;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.output.append(chunk.data(), n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A playlist text written where the test may leave files; returns its path. The name is
// this process's own: tests run in parallel processes (and other checkouts' runs share the
// folder), and one writing a file of the same name while another reads it gives the
// reader half a playlist.
inline std::string writeTextFile(const std::string& name, const std::string& text) {
  std::string path = testing::TempDir() + "/nplayer_" + std::to_string(getpid()) + "_" + name;
  FILE* file = fopen(path.c_str(), "w");
  if (file) {
    fputs(text.c_str(), file);
    fclose(file);
  }
  return path;
}

// One porcelain event line of a run: "event AT_MS WHAT ARG1 ARG2".
struct EventLine {
  int what;
  int arg1;
  int arg2;
};

// Every event line of a run's output, in order.
inline std::vector<EventLine> eventsOf(const std::string& output) {
  std::vector<EventLine> events;
  std::istringstream in(output);
  std::string word;
  long long at;
  EventLine e{};
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    if ((fields >> word >> at >> e.what >> e.arg1 >> e.arg2) && word == "event") events.push_back(e);
  }
  return events;
}

// The porcelain event lines of a run without the periodic ones (position, countdown, video
// size, ad progress): "WHAT ARG1" each, or "WHAT ARG1 ARG2" with `with_arg2`.
inline std::vector<std::string> eventLines(const std::string& output, bool with_arg2) {
  std::vector<std::string> lines;
  for (const EventLine& e : eventsOf(output)) {
    if (e.what == NPLAYER_APP_POSITION || e.what == NPLAYER_APP_AD_COUNTDOWN ||
        e.what == NPLAYER_APP_VIDEO_SIZE || e.what == NPLAYER_APP_AD_PROGRESS)
      continue;
    std::string text = std::to_string(e.what) + " " + std::to_string(e.arg1);
    if (with_arg2) text += " " + std::to_string(e.arg2);
    lines.push_back(text);
  }
  return lines;
}
