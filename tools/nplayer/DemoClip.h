// The demo clip `nplayer play` shows without a SOURCE: made with the ffmpeg command on first
// use, in the user's cache folder.
#pragma once

#include <string>

// The clip's path, made first when missing; empty when it could not be made.
std::string demoClip(std::string* error);
