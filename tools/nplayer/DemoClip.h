// The demo clip `nplayer play` shows without a SOURCE, and an ad playlist around it (used
// as `@DEMO_FOLDER/ads.txt`): made with the ffmpeg command on first use, in the user's
// cache folder.
#pragma once

#include <string>

// The clip's path, made first when missing; empty when it could not be made.
std::string demoClip(std::string* error);

// The folder of the demo files.
std::string demoFolder();

// A small ad playlist around the demo clip, made first when missing: two pre-roll ads
// (ad1.mp4 red, 3 s; ad2.mp4 blue, 2 s) before the demo clip, and beside them post.mp4
// (yellow, 2 s) to add as a post-roll. Its path, or empty when it could not be made.
std::string demoPlaylist(std::string* error);
