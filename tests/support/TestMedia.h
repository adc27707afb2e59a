// Paths of the test media: clips made by tools/make_test_media.sh in the build tree, and
// the real-world files in ../shared/media.
#pragma once

#include <string>

inline std::string testMedia(const std::string& name) {
  return std::string(NPLAYER_TEST_MEDIA_DIR) + "/" + name;
}

inline std::string sharedMedia(const std::string& name) {
  return std::string(NPLAYER_SHARED_MEDIA_DIR) + "/" + name;
}
