#include "DemoClip.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace {

std::string cacheFolder() {
  const char* xdg = getenv("XDG_CACHE_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/nplayer";
  const char* home = getenv("HOME");
  if (home && *home) return std::string(home) + "/.cache/nplayer";
  return "/tmp/nplayer";
}

bool makeFolders(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') {
      std::string part = path.substr(0, at);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// Runs a program with fixed arguments (no shell); true when it exits with 0.
bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string demoClip(std::string* error) {
  std::string folder = cacheFolder();
  std::string clip = folder + "/demo.mp4";
  if (access(clip.c_str(), R_OK) == 0) return clip;
  if (!makeFolders(folder)) {
    *error = "cannot make " + folder;
    return "";
  }
  std::string part = clip + ".part.mp4";
  // Ten seconds of a moving test picture with a 440 Hz tone.
  bool made = run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "testsrc2=size=640x360:rate=30:duration=10", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=44100:duration=10", "-c:v", "libx264", "-preset",
                   "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-shortest", part});
  if (!made || rename(part.c_str(), clip.c_str()) != 0) {
    unlink(part.c_str());
    *error = "cannot make the demo clip with the ffmpeg command";
    return "";
  }
  return clip;
}
