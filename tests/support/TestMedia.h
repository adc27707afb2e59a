// Paths of the test media: clips made by tools/make_test_media.sh in the build tree, and
// the real-world files kept in tests/media (their origins and licences in SOURCES.tsv there).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

inline std::string testMedia(const std::string& name) {
  return std::string(NPLAYER_TEST_MEDIA_DIR) + "/" + name;
}

// A real-world file by name. A missing one fails the test that asked for it, by name, rather
// than letting it read as a file the player refused.
inline std::string realMedia(const std::string& name) {
  std::string path = std::string(NPLAYER_REAL_MEDIA_DIR) + "/" + name;
  if (!std::filesystem::exists(path))
    ADD_FAILURE() << "test media missing: " << path << " (tests/media/SOURCES.tsv lists them)";
  return path;
}

// Every real-world file that SOURCES.tsv lists, by name; empty if the list cannot be read.
inline std::vector<std::string> realMediaNames() {
  std::vector<std::string> names;
  std::ifstream list(std::string(NPLAYER_REAL_MEDIA_DIR) + "/SOURCES.tsv");
  std::string line;
  std::getline(list, line);  // the column names
  while (std::getline(list, line)) {
    std::string name = line.substr(0, line.find('\t'));
    if (!name.empty()) names.push_back(name);
  }
  return names;
}
