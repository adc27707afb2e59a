// RecordedRun: a run of the nplayer command with its two logs that do not come from the
// engine's own figures, read back and their files removed: --frames (every picture
// presented, as read back from the surface) and --heard (the device's output in real time).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AvMarks.h"
#include "CommandRun.h"

struct RecordedRun {
  CommandRun run;
  std::vector<avmarks::FrameLine> frames;
  avmarks::Heard heard;
  bool logs_read = false;  // both logs were there and could be read
  std::string heard_path;  // the --heard file, when kept for the caller (who removes it)
};

// Runs nplayer with `args` plus --frames, --heard and --porcelain; `name` keeps the log files
// of tests running side by side apart. With keep_heard the WAV stays, in heard_path.
inline RecordedRun runNplayerRecorded(const std::string& args, const std::string& name, bool keep_heard = false) {
  const std::string base = testing::TempDir() + "/" + name + "_" + std::to_string(getpid());
  const std::string frames = base + ".txt", heard = base + ".wav";
  RecordedRun out;
  out.run = runNplayer(args + " --frames " + frames + " --heard " + heard + " --porcelain");
  const bool frames_read = avmarks::readFrames(frames, &out.frames);
  out.logs_read = avmarks::readHeard(heard, &out.heard) && frames_read;
  std::remove(frames.c_str());
  if (keep_heard)
    out.heard_path = heard;
  else
    std::remove(heard.c_str());
  return out;
}
