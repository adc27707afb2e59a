// The nplayer command run as a user runs it: `nplayer play ARGS` with its standard error
// folded into its output, collected whole once the command has exited. Runs on the
// calling test's thread and blocks until the command ends.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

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
