// NVideoLayout: where a picture goes on the surface. It combines the turn the stream asks
// for (phones record sideways and say so in the container), the orientation the app
// chooses, the picture's sample aspect ratio (non-square pixels) and the app's scaling
// mode. Pure functions and constants, callable from any thread; NGraphics lays its quad out
// with them on the renderer thread, and NPlayer reports the shown size with them.
#pragma once

// How the picture fills the surface: Android's MediaPlayer.VIDEO_SCALING_MODE_* values,
// and a letterbox mode of our own.
enum NPLAYER_SCALING_MODE {
  // Stretched over the whole surface, whatever its shape: the default.
  NPLAYER_SCALING_MODE_SCALE_TO_FIT = 1,
  // Fills the surface with the aspect ratio kept; what overflows is cut off.
  NPLAYER_SCALING_MODE_SCALE_TO_FIT_WITH_CROPPING = 2,
  // The whole picture with the aspect ratio kept; black bars fill the rest.
  NPLAYER_SCALING_MODE_LETTERBOX = 3,
};

constexpr bool isScalingMode(int mode) {
  return mode >= NPLAYER_SCALING_MODE_SCALE_TO_FIT && mode <= NPLAYER_SCALING_MODE_LETTERBOX;
}

// Quarter turns in a full turn; every turn here is counted in clockwise quarter turns.
constexpr int kQuarterTurns = 4;
// The engine keeps the stream's rotation in degrees.
constexpr int kDegreesPerQuarterTurn = 90;

// The clockwise quarter turns that show a picture upright, from the counter-clockwise angle
// in degrees of its display matrix (av_display_rotation_get), as FFmpeg's own autorotate
// reads it. An angle more than kRotationSlackDegrees away from a right angle, or NaN (a
// singular matrix), turns nothing, as FFmpeg leaves such pictures alone.
int displayMatrixTurns(double counter_clockwise_degrees);
// The same from a container's "rotate" tag: clockwise degrees as text. Anything but a whole
// multiple of 90 turns nothing.
int rotateTagTurns(const char* tag);
// Clockwise quarter turns of the app's orientation: 0 upright, 1 a quarter turn
// counter-clockwise, 2 a quarter turn clockwise, 3 half a turn; other values (the unscaled
// whole-texture lay-out) turn nothing.
int orientationTurns(int orientation);
// The orientation (0 to 3, as above) that turns a picture by `turns` clockwise quarter turns.
int turnsOrientation(int turns);

// What a stream says of its pictures' shape: the clockwise degrees (0, 90, 180, 270) that
// turn them upright, and the sample aspect ratio (0 : 1 when unknown, square samples).
struct NPictureShape {
  int rotation = 0;
  int sar_num = 0;
  int sar_den = 1;
};

// The width of a sample over its height, sar_num : sar_den; 1 where it is unknown (either
// not positive) or beyond any real pixel's shape.
double sampleAspect(int sar_num, int sar_den);
// The size a w x h picture (both positive) is shown at, as Android's players report it:
// the width widened or narrowed by the sample aspect ratio, then width and height swapped
// for an odd number of quarter turns.
void shownSize(int width, int height, int sar_num, int sar_den, int turns, int* shown_width,
               int* shown_height);

// The picture's half extents in the viewport's coordinates (1, 1: corner to corner; above
// 1: cut off at that edge; below 1: a bar beside it), for a picture of display aspect ratio
// `aspect` (width / height as shown, turns applied) in a surface_width x surface_height
// viewport. Unknown scaling modes and empty sizes fill the viewport.
struct NQuadExtent {
  float x;
  float y;
};
NQuadExtent quadExtent(int scaling_mode, double aspect, int surface_width, int surface_height);
