/*
 * Makes the demo media in a cache folder with ffmpeg and hands back the files already there on
 * later calls. demoPlaylist() gets the main clip from demoClip(), which also creates the folder,
 * then makes the ads and writes the list last; an existing list is returned without a look at the
 * clips it names. Each file is built under a part name and renamed into place, so an interrupted
 * run leaves nothing incomplete under the final name. On failure the path is empty and *error,
 * which must not be null, holds the reason.
 */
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
  // A variable that is set but empty counts as unset.
  if (xdg && *xdg) return std::string(xdg) + "/nplayer";
  const char* home = getenv("HOME");
  if (home && *home) return std::string(home) + "/.cache/nplayer";
  return "/tmp/nplayer";
}

bool makeFolders(const std::string& path) {
  // Creates each level in turn, "/a" and then "/a/b", and accepts those that exist. Starting at 1
  // skips the leading slash, before which there is no name to create.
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
  // The pointers lead into the strings of args, which must stay unchanged until the program has
  // been started.
  for (auto& a : args) argv.push_back(a.data());
  // posix_spawnp finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // A program ended by a signal has no exit code and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Makes `clip` with the ffmpeg command from lavfi inputs, through a part file.
bool makeClip(const std::string& clip, const std::vector<std::string>& inputs_and_codecs) {
  // The part name still ends in .mp4 because ffmpeg picks the container format from the extension.
  std::string part = clip + ".part.mp4";
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  args.insert(args.end(), inputs_and_codecs.begin(), inputs_and_codecs.end());
  args.push_back(part);
  // Both names are in the same folder, so the rename replaces the clip in one step.
  if (!run(args) || rename(part.c_str(), clip.c_str()) != 0) {
    unlink(part.c_str());
    return false;
  }
  return true;
}

// A short ad: one colour and one tone, in the demo clip's size and sound layout.
bool makeAd(const std::string& clip, const char* colour, int tone_hz, int seconds) {
  std::string d = std::to_string(seconds);
  return makeClip(clip, {"-f", "lavfi", "-i", std::string("color=c=") + colour + ":s=640x360:r=30:d=" + d,
                         "-f", "lavfi", "-i", "sine=frequency=" + std::to_string(tone_hz) +
                         ":sample_rate=44100:duration=" + d,
                         "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                         "-ac", "2", "-shortest"});
}

}  // namespace

std::string demoFolder() { return cacheFolder(); }

std::string demoPlaylist(std::string* error) {
  std::string folder = cacheFolder();
  std::string list = folder + "/ads.txt";
  if (access(list.c_str(), R_OK) == 0) return list;
  std::string main = demoClip(error);
  if (main.empty()) return "";
  struct Ad { const char* file; const char* colour; int tone_hz; int seconds; } ads[] = {
      {"ad1.mp4", "red", 660, 3}, {"ad2.mp4", "blue", 880, 2}, {"post.mp4", "yellow", 330, 2}};
  for (const Ad& ad : ads) {
    std::string clip = folder + "/" + ad.file;
    // Each ad is checked by itself, so a retry after a failure makes only the ones still missing.
    if (access(clip.c_str(), R_OK) != 0 && !makeAd(clip, ad.colour, ad.tone_hz, ad.seconds)) {
      *error = "cannot make the demo ads with the ffmpeg command";
      return "";
    }
  }
  // The EXTINF lengths repeat the seconds of the ads table and the ten seconds of the main clip;
  // change them together.
  std::string text = "#PLSEXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:2\n"
                     "#EXTINF:3,PRE_AD\n" + folder + "/ad1.mp4\n"
                     "#EXTINF:2,PRE_AD\n" + folder + "/ad2.mp4\n"
                     "#EXTINF:10\n" + main + "\n";
  std::string part = list + ".part";
  FILE* file = fopen(part.c_str(), "w");
  bool written = file && fputs(text.c_str(), file) >= 0;
  // Buffered text may reach the disk only on closing, so a full disk can show up here after fputs
  // has succeeded.
  if (file && fclose(file) != 0) written = false;
  if (!written || rename(part.c_str(), list.c_str()) != 0) {
    unlink(part.c_str());
    *error = "cannot write " + list;
    return "";
  }
  return list;
}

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
