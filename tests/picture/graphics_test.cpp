// Drawing with real GLES2 (Mesa, headless): pictures go through NGraphics into a pbuffer and
// the presented frames are read back as pixels.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "NGraphics.h"
#include "NHeadlessEGL.h"
#include "NPicturePlanes.h"
#include "NPlayer.h"

namespace {

struct Rgb {
  int r, g, b;
};
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0}, kYellow{255, 255, 0};
// 8-bit limited-range YUV and the shader's rounded BT.601 constants stay within this of
// the RGB the picture was made from.
constexpr int kColourTolerance = 10;
// The engine's only mode, and the two it never asks for.
constexpr int kModeYuv444 = 1, kModeYuv420 = 2, kModeRgb565 = 3;

// The quadrants of a picture, as a viewer sees it: top left, top right, bottom left,
// bottom right.
struct Quadrants {
  Rgb tl, tr, bl, br;
};
// What tools/make_test_media.sh puts into quad.mp4.
constexpr Quadrants kQuad{kRed, kGreen, kBlue, kWhite};

struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  // The pixel at a fraction of the width and height, rows counted from the top.
  Rgb at(double fx, double fy) const {
    const int x = static_cast<int>(fx * width), y = static_cast<int>(fy * height);
    const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2]};
  }
};

::testing::AssertionResult near(const Rgb& got, const Rgb& want) {
  if (std::abs(got.r - want.r) <= kColourTolerance &&
      std::abs(got.g - want.g) <= kColourTolerance &&
      std::abs(got.b - want.b) <= kColourTolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got (" << got.r << "," << got.g << "," << got.b
                                       << ") want (" << want.r << "," << want.g << ","
                                       << want.b << ")";
}

// Checks the quadrant centres of the picture shown in the frame's top-left
// x_extent x y_extent part (1 x 1: the whole frame).
void expectQuadrants(const Frame& f, const Quadrants& q, double x_extent = 1,
                     double y_extent = 1) {
  ASSERT_GT(f.width, 0);
  EXPECT_TRUE(near(f.at(0.25 * x_extent, 0.25 * y_extent), q.tl)) << "top left";
  EXPECT_TRUE(near(f.at(0.75 * x_extent, 0.25 * y_extent), q.tr)) << "top right";
  EXPECT_TRUE(near(f.at(0.25 * x_extent, 0.75 * y_extent), q.bl)) << "bottom left";
  EXPECT_TRUE(near(f.at(0.75 * x_extent, 0.75 * y_extent), q.br)) << "bottom right";
}

// Arms a reader for the next presented frame, runs `present` (which presents on this
// thread) and returns what was shown.
template <typename Present>
Frame capture(NHeadlessEGL& egl, Present present) {
  Frame frame;
  egl.readNextFrame([&frame](const uint8_t* rgba, int w, int h) {
    frame.width = w;
    frame.height = h;
    frame.rgba.assign(rgba, rgba + static_cast<size_t>(w) * h * 4);
  });
  present();
  return frame;
}

// A w x h picture of four quadrants, converted by swscale into `format` and laid out as
// FFmpeg lays out a decoded picture (planes back to back, no row padding), in a buffer of
// exactly that size so that a read past it is caught by AddressSanitizer.
// With a `centre` colour, the middle half of the width and height is filled with it.
std::vector<uint8_t> makePicture(int w, int h, const Quadrants& q, AVPixelFormat format,
                                 const Rgb* centre = nullptr) {
  av_log_set_level(AV_LOG_ERROR);  // swscale's notes on conversions it approximates
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool right = x >= w / 2, bottom = y >= h / 2;
      const bool middle = x >= w / 4 && x < 3 * w / 4 && y >= h / 4 && y < 3 * h / 4;
      const Rgb& c = centre && middle ? *centre : bottom ? (right ? q.br : q.bl) : (right ? q.tr : q.tl);
      uint8_t* p = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
      p[0] = static_cast<uint8_t>(c.r);
      p[1] = static_cast<uint8_t>(c.g);
      p[2] = static_cast<uint8_t>(c.b);
    }
  }
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, format, SWS_POINT,
                                   nullptr, nullptr, nullptr);
  uint8_t* planes[4];
  int strides[4];
  av_image_alloc(planes, strides, w, h, format, 16);
  const uint8_t* src[1] = {rgb.data()};
  const int src_stride[1] = {w * 3};
  sws_scale(sws, src, src_stride, 0, h, planes, strides);
  std::vector<uint8_t> out(av_image_get_buffer_size(format, w, h, 1));
  av_image_copy_to_buffer(out.data(), static_cast<int>(out.size()), planes, strides, format,
                          w, h, 1);
  av_freep(&planes[0]);
  sws_freeContext(sws);
  return out;
}

// Mode 1 takes three full-size planes; grey levels (U = V = 128) show as themselves.
std::vector<uint8_t> makeGreyPlanes(int w, int h, const int levels[4]) {
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<uint8_t> out(3 * n, 128);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int level = levels[(y >= h / 2) * 2 + (x >= w / 2)];
      out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(level);
    }
  }
  return out;
}

Quadrants greyQuadrants(const int levels[4]) {
  auto grey = [](int v) { return Rgb{v, v, v}; };
  return {grey(levels[0]), grey(levels[1]), grey(levels[2]), grey(levels[3])};
}

// A GL context for tests that call the shader helpers directly.
class CurrentContext {
 public:
  CurrentContext() : egl_(64, 64) { ok_ = egl_.InitEGL(); }
  ~CurrentContext() { egl_.ReleaseEGL(); }
  bool ok() const { return ok_; }

 private:
  NHeadlessEGL egl_;
  bool ok_ = false;
};

TEST(GraphicsTest, AlignsSizesToPowersOfTwo) {
  struct Case {
    unsigned int n, aligned;
  };
  const Case cases[] = {{0, 0},       {1, 1},       {2, 2},           {3, 4},
                        {360, 512},   {640, 1024},  {720, 1024},      {1024, 1024},
                        {1080, 2048}, {0x80000000u, 0x80000000u},     {0x80000001u, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(NGraphics::GetAlignedSize(c.n), c.aligned) << c.n;
  }
  EXPECT_EQ(NGraphics::clz(0), 32u);
  EXPECT_EQ(NGraphics::clz(1), 31u);
  EXPECT_EQ(NGraphics::clz(0x80000000u), 0u);
}

TEST(GraphicsTest, PlanarPictureFillsTopLeftOfPowerOfTwoTextures) {
  NPlayer player;
  NHeadlessEGL egl(1024, 512);
  NGraphics graphics(&player.display(), &egl, 640, 360, kModeYuv420);
  ASSERT_FALSE(graphics.failed_);
  EXPECT_EQ(graphics.texture_width_, 1024);
  EXPECT_EQ(graphics.texture_height_, 512);
  EXPECT_EQ(graphics.u_offset_, 230400);
  EXPECT_EQ(graphics.v_offset_, 288000);
  EXPECT_EQ(egl.presentedFrames(), 0) << "nothing is presented before the first picture";

  std::vector<uint8_t> picture = makePicture(640, 360, kQuad, AV_PIX_FMT_YUV420P);
  expectQuadrants(capture(egl, [&] { graphics.UpdateWindow(picture.data()); }), kQuad);

  // Unscaled coordinates show the whole texture on a surface of its size, so the
  // picture's edges sit at 640 x 360 pixels: sW 0.625, sH 0.703125.
  player.setVideoOrientation(7);
  graphics.CheckVideoOrientation();
  Frame f = capture(egl, [&] { graphics.UpdateWindow(picture.data()); });
  expectQuadrants(f, kQuad, 0.625, 0.703125);
  EXPECT_TRUE(near(f.at(636.0 / 1024, 356.0 / 512), kWhite));
  EXPECT_FALSE(near(f.at(644.0 / 1024, 100.0 / 512), kGreen)) << "unfilled part at the right";
  EXPECT_FALSE(near(f.at(100.0 / 1024, 364.0 / 512), kBlue)) << "unfilled part at the bottom";
}

TEST(GraphicsTest, OrientationsTurnThePicture) {
  struct Case {
    int orientation;
    Quadrants shown;
  };
  const Case cases[] = {
      {0, kQuad},
      {1, {kGreen, kWhite, kRed, kBlue}},  // counter-clockwise: its right edge at the top
      {2, {kBlue, kRed, kWhite, kGreen}},  // clockwise: its left edge at the top
      {3, {kWhite, kBlue, kGreen, kRed}},  // upside down
      {0, kQuad},
  };
  NPlayer player;
  NHeadlessEGL egl(320, 240);
  NGraphics graphics(&player.display(), &egl, 320, 240, kModeYuv420);
  ASSERT_FALSE(graphics.failed_);
  std::vector<uint8_t> picture = makePicture(320, 240, kQuad, AV_PIX_FMT_YUV420P);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    player.setVideoOrientation(c.orientation);
    graphics.CheckVideoOrientation();
    EXPECT_EQ(graphics.orientation_, c.orientation);
    expectQuadrants(capture(egl, [&] { graphics.UpdateWindow(picture.data()); }), c.shown);
  }
}

TEST(GraphicsTest, SizeChangeMovesViewportAndClears) {
  NPlayer player;
  NHeadlessEGL egl(1000, 600);
  NGraphics graphics(&player.display(), &egl, 320, 240, kModeYuv420);
  ASSERT_FALSE(graphics.failed_);
  std::vector<uint8_t> picture = makePicture(320, 240, kQuad, AV_PIX_FMT_YUV420P);
  expectQuadrants(capture(egl, [&] { graphics.UpdateWindow(picture.data()); }), kQuad);

  // Two changes before the next picture: the later one counts. The surface itself stays
  // 1000 x 600, so the viewport is the bottom-left 800 x 480 and the rest is cleared.
  player.changeVideoSize(900, 540);
  player.changeVideoSize(800, 480);
  Frame f = capture(egl, [&] { graphics.UpdateWindow(picture.data()); });
  EXPECT_EQ(graphics.surface_width_, 800);
  EXPECT_EQ(graphics.surface_height_, 480);
  EXPECT_FALSE(player.display().sizeChangePending());
  const double top = 120.0 / 600;  // first row of the viewport, counted from the top
  Frame viewport;
  viewport.width = 800;
  viewport.height = 480;
  for (int y = 120; y < 600; ++y) {
    const uint8_t* row = f.rgba.data() + static_cast<size_t>(y) * 1000 * 4;
    viewport.rgba.insert(viewport.rgba.end(), row, row + 800 * 4);
  }
  expectQuadrants(viewport, kQuad);
  EXPECT_TRUE(near(f.at(850.0 / 1000, 0.5), kBlack)) << "right of the viewport";
  EXPECT_TRUE(near(f.at(0.5, top / 2), kBlack)) << "above the viewport";
  EXPECT_TRUE(near(f.at(950.0 / 1000, 0.9), kBlack));
}

// FFmpeg's 4:2:0 planes of an odd-sized picture round the chroma size up.
TEST(GraphicsTest, OddSizedPicturesKeepTheirChroma) {
  struct Case {
    int w, h;
  };
  const Case cases[] = {{161, 121}, {318, 178}, {33, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    NPlayer player;
    NHeadlessEGL egl(c.w * 2, c.h * 2);
    NGraphics graphics(&player.display(), &egl, c.w, c.h, kModeYuv420);
    ASSERT_FALSE(graphics.failed_);
    const int cw = (c.w + 1) / 2, ch = (c.h + 1) / 2;
    std::vector<uint8_t> picture = makePicture(c.w, c.h, kQuad, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(graphics.u_offset_, c.w * c.h);
    EXPECT_EQ(graphics.v_offset_, c.w * c.h + cw * ch);
    EXPECT_EQ(static_cast<size_t>(graphics.v_offset_ + cw * ch), picture.size());
    expectQuadrants(capture(egl, [&] { graphics.UpdateWindow(picture.data()); }), kQuad);
  }
}

// Planes whose rows lie further apart than the picture is wide, as a decoder's frames have
// them: within the texture's width (uploaded whole), beyond it (row by row), and planes far
// from each other. The padding holds a colour that must not show.
TEST(GraphicsTest, PlanesWithRowPaddingShowTheSamePicture) {
  struct Case {
    int w, h, pad;  // pad: bytes after each row of every plane
  };
  const Case cases[] = {{160, 120, 0}, {160, 120, 32}, {161, 121, 40}, {160, 120, 200}};
  constexpr uint8_t kPadding = 255;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " +" << c.pad);
    const std::vector<uint8_t> picture = makePicture(c.w, c.h, kQuad, AV_PIX_FMT_YUV420P);
    const NPicturePlanes packed = contiguousPlanes(picture.data(), c.w, c.h);
    const int widths[3] = {c.w, (c.w + 1) / 2, (c.w + 1) / 2};
    const int heights[3] = {c.h, (c.h + 1) / 2, (c.h + 1) / 2};
    std::vector<uint8_t> padded[3];
    NPicturePlanes planes{};
    for (int k = 0; k < 3; ++k) {
      planes.stride[k] = widths[k] + c.pad;
      padded[k].assign(static_cast<size_t>(planes.stride[k]) * heights[k], kPadding);
      for (int row = 0; row < heights[k]; ++row)
        std::copy_n(packed.data[k] + row * widths[k], widths[k], padded[k].begin() + row * planes.stride[k]);
      planes.data[k] = padded[k].data();
    }
    NPlayer player;
    NHeadlessEGL egl(c.w * 2, c.h * 2);
    NGraphics graphics(&player.display(), &egl, c.w, c.h, kModeYuv420);
    ASSERT_FALSE(graphics.failed_);
    expectQuadrants(capture(egl, [&] { graphics.UpdatePlanes(planes); }), kQuad);
  }
}

// swscale's chroma is unreliable at such sizes, so the planes are written directly: red in
// limited-range BT.601.
TEST(GraphicsTest, TinyPicturesStillHaveAChromaSample) {
  const uint8_t kRedY = 81, kRedU = 90, kRedV = 240;
  const int sizes[][2] = {{1, 1}, {1, 3}, {3, 1}};
  const Quadrants red{kRed, kRed, kRed, kRed};
  for (const auto& s : sizes) {
    SCOPED_TRACE(::testing::Message() << s[0] << "x" << s[1]);
    const size_t luma = static_cast<size_t>(s[0]) * s[1];
    const size_t chroma = static_cast<size_t>((s[0] + 1) / 2) * ((s[1] + 1) / 2);
    std::vector<uint8_t> picture(luma, kRedY);
    picture.insert(picture.end(), chroma, kRedU);
    picture.insert(picture.end(), chroma, kRedV);
    NPlayer player;
    NHeadlessEGL egl(16, 16);
    NGraphics graphics(&player.display(), &egl, s[0], s[1], kModeYuv420);
    ASSERT_FALSE(graphics.failed_);
    expectQuadrants(capture(egl, [&] { graphics.UpdateWindow(picture.data()); }), red);
  }
}

// Modes 1 and 3 draw before they upload: each frame shows the previous call's picture.
// The odd width also checks that their packed rows are read without padding.
TEST(GraphicsTest, PackedModesShowThePreviousPicture) {
  const int w = 81, h = 61;
  const int levels_a[4] = {40, 100, 160, 220}, levels_b[4] = {220, 160, 100, 40};
  const Quadrants rgb_b{kWhite, kBlue, kGreen, kRed};
  struct Case {
    int mode;
    std::vector<uint8_t> a, b;
    Quadrants shown_a, shown_b;
  };
  const Case cases[] = {
      {kModeYuv444, makeGreyPlanes(w, h, levels_a), makeGreyPlanes(w, h, levels_b),
       greyQuadrants(levels_a), greyQuadrants(levels_b)},
      {kModeRgb565, makePicture(w, h, kQuad, AV_PIX_FMT_RGB565),
       makePicture(w, h, rgb_b, AV_PIX_FMT_RGB565), kQuad, rgb_b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    NPlayer player;
    NHeadlessEGL egl(w * 4, h * 4);
    NGraphics graphics(&player.display(), &egl, w, h, c.mode);
    ASSERT_FALSE(graphics.failed_);
    std::vector<uint8_t> a = c.a, b = c.b;
    Frame first = capture(egl, [&] { graphics.UpdateWindow(a.data()); });
    EXPECT_FALSE(near(first.at(0.25, 0.25), c.shown_a.tl)) << "the texture as allocated";
    expectQuadrants(capture(egl, [&] { graphics.UpdateWindow(b.data()); }), c.shown_a);
    expectQuadrants(capture(egl, [&] { graphics.UpdateWindow(b.data()); }), c.shown_b);
  }
}

// Where the picture lands for each scaling mode, sample aspect ratio, stream rotation and
// app orientation. The picture has the four quadrant colours with a yellow middle half, so
// the probes tell bars (black), a cut-off edge (yellow where the uncut picture shows a
// quadrant) and each turn (which colour sits in which corner) apart.
TEST(GraphicsTest, ScalingModesPlaceThePictureOnTheSurface) {
  struct Probe {
    double fx, fy;  // fraction of the surface, rows from the top
    Rgb colour;
  };
  struct Case {
    const char* what;
    int scaling;
    int picture_w, picture_h;
    AVRational sar;
    int rotation, orientation;
    int surface_w, surface_h;
    std::vector<Probe> probes;
  };
  constexpr int kFit = NPLAYER_SCALING_MODE_SCALE_TO_FIT;
  constexpr int kCrop = NPLAYER_SCALING_MODE_SCALE_TO_FIT_WITH_CROPPING;
  constexpr int kBox = NPLAYER_SCALING_MODE_LETTERBOX;
  const AVRational square{1, 1}, unknown{0, 1};
  // A 2:1 picture as shown upright: in a square surface stretched, boxed above and below
  // (it spans rows 0.25 to 0.75), or cut at both sides (columns 0.25 to 0.75 of it show).
  const std::vector<Probe> stretched = {{0.1, 0.1, kRed},   {0.9, 0.1, kGreen}, {0.1, 0.9, kBlue},
                                        {0.9, 0.9, kWhite}, {0.5, 0.5, kYellow}, {0.1, 0.4, kRed}};
  const std::vector<Probe> boxed = {{0.5, 0.1, kBlack},  {0.5, 0.9, kBlack},  {0.05, 0.3, kRed},
                                    {0.95, 0.3, kGreen}, {0.05, 0.7, kBlue},  {0.95, 0.7, kWhite},
                                    {0.5, 0.5, kYellow}};
  const std::vector<Probe> cropped = {{0.05, 0.05, kRed},  {0.95, 0.05, kGreen}, {0.05, 0.95, kBlue},
                                      {0.95, 0.95, kWhite}, {0.05, 0.4, kYellow}, {0.95, 0.6, kYellow},
                                      {0.5, 0.5, kYellow}};
  const Case cases[] = {
      {"stretch 2:1", kFit, 320, 160, square, 0, 0, 200, 200, stretched},
      {"letterbox 2:1", kBox, 320, 160, square, 0, 0, 200, 200, boxed},
      {"crop 2:1", kCrop, 320, 160, square, 0, 0, 200, 200, cropped},
      {"unknown sample aspect counts as square", kBox, 320, 160, unknown, 0, 0, 200, 200, boxed},
      // Square in samples, twice as wide in pixels shown: the same as a 2:1 picture.
      {"letterbox, samples 2:1", kBox, 160, 160, {2, 1}, 0, 0, 200, 200, boxed},
      {"crop, samples 2:1", kCrop, 160, 160, {2, 1}, 0, 0, 200, 200, cropped},
      {"stretch, samples 2:1", kFit, 160, 160, {2, 1}, 0, 0, 200, 200, stretched},
      // 2:1 in samples, half as wide in pixels: square, so nothing is boxed.
      {"letterbox, samples 1:2", kBox, 320, 160, {1, 2}, 0, 0, 200, 200,
       {{0.3, 0.03, kRed}, {0.3, 0.97, kBlue}, {0.03, 0.3, kRed}, {0.97, 0.7, kWhite}, {0.5, 0.5, kYellow}}},
      // 4:3 in a 8:3 surface: shown 200 x 150 between bars of 100 at each side.
      {"pillarbox 4:3", kBox, 320, 240, square, 0, 0, 400, 150,
       {{0.1, 0.5, kBlack}, {0.9, 0.5, kBlack}, {0.27, 0.05, kRed}, {0.73, 0.05, kGreen},
        {0.27, 0.95, kBlue}, {0.73, 0.95, kWhite}, {0.5, 0.5, kYellow}}},
      // 4:3 in a 1:3 surface: its middle quarter of columns (0.375 to 0.625) shows.
      {"crop 4:3 into a tall surface", kCrop, 320, 240, square, 0, 0, 100, 300,
       {{0.2, 0.05, kRed}, {0.8, 0.05, kGreen}, {0.2, 0.95, kBlue}, {0.8, 0.95, kWhite},
        {0.5, 0.5, kYellow}, {0.1, 0.5, kYellow}}},
      // Turned a quarter clockwise it is 1:2: bars at the sides, its left edge at the top.
      {"stream turned 90, letterbox", kBox, 320, 160, square, 90, 0, 200, 200,
       {{0.1, 0.5, kBlack}, {0.9, 0.5, kBlack}, {0.3, 0.05, kBlue}, {0.7, 0.05, kRed},
        {0.3, 0.95, kWhite}, {0.7, 0.95, kGreen}, {0.5, 0.5, kYellow}}},
      {"stream turned 180", kFit, 320, 160, square, 180, 0, 200, 200,
       {{0.1, 0.1, kWhite}, {0.9, 0.1, kBlue}, {0.1, 0.9, kGreen}, {0.9, 0.9, kRed}}},
      {"stream turned 270", kFit, 320, 160, square, 270, 0, 200, 200,
       {{0.1, 0.1, kGreen}, {0.9, 0.1, kWhite}, {0.1, 0.9, kRed}, {0.9, 0.9, kBlue}}},
      // The app's quarter turn back counter-clockwise makes it upright again.
      {"stream 90 and app counter-clockwise", kBox, 320, 160, square, 90, 1, 200, 200, boxed},
      {"stream 90 and app clockwise", kFit, 320, 160, square, 90, 2, 200, 200,
       {{0.1, 0.1, kWhite}, {0.9, 0.1, kBlue}, {0.1, 0.9, kGreen}, {0.9, 0.9, kRed}}},
      // Samples 2:1 turned a quarter: 1:2 shown, pillarboxed.
      {"samples 2:1 turned 270", kBox, 160, 160, {2, 1}, 270, 0, 200, 200,
       {{0.1, 0.5, kBlack}, {0.9, 0.5, kBlack}, {0.3, 0.05, kGreen}, {0.7, 0.95, kBlue}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NPlayer player;
    player.video_rotation_ = c.rotation;
    player.video_sample_aspect_ = c.sar;
    ASSERT_EQ(player.setVideoScalingMode(c.scaling), 0);
    player.setVideoOrientation(c.orientation);
    NHeadlessEGL egl(c.surface_w, c.surface_h);
    NGraphics graphics(&player.display(), &egl, c.picture_w, c.picture_h, kModeYuv420, player.pictureShape());
    ASSERT_FALSE(graphics.failed_);
    graphics.CheckVideoOrientation();
    std::vector<uint8_t> picture = makePicture(c.picture_w, c.picture_h, kQuad, AV_PIX_FMT_YUV420P, &kYellow);
    const Frame f = capture(egl, [&] { graphics.UpdateWindow(picture.data()); });
    ASSERT_EQ(f.width, c.surface_w);
    for (const Probe& p : c.probes)
      EXPECT_TRUE(near(f.at(p.fx, p.fy), p.colour)) << "at " << p.fx << ", " << p.fy;
  }
}

// A change of mode or surface between two pictures re-lays the picture at the next one;
// bars are black even where the previous picture was drawn, and an unknown mode changes
// nothing.
TEST(GraphicsTest, ScalingModeAndSurfaceChangesApplyAtTheNextPicture) {
  NPlayer player;
  NHeadlessEGL egl(400, 400);
  NGraphics graphics(&player.display(), &egl, 320, 160, kModeYuv420);
  ASSERT_FALSE(graphics.failed_);
  std::vector<uint8_t> picture = makePicture(320, 160, kQuad, AV_PIX_FMT_YUV420P, &kYellow);
  Frame f = capture(egl, [&] { graphics.UpdateWindow(picture.data()); });
  EXPECT_TRUE(near(f.at(0.3, 0.1), kRed)) << "stretched by default";

  ASSERT_EQ(player.setVideoScalingMode(NPLAYER_SCALING_MODE_LETTERBOX), 0);
  f = capture(egl, [&] { graphics.UpdateWindow(picture.data()); });
  EXPECT_TRUE(near(f.at(0.5, 0.1), kBlack)) << "bar above";
  EXPECT_TRUE(near(f.at(0.3, 0.9), kBlack)) << "bar below";
  EXPECT_TRUE(near(f.at(0.1, 0.3), kRed));

  for (int refused : {0, 4, -1}) EXPECT_EQ(player.setVideoScalingMode(refused), -1) << refused;
  // A tall surface: the 2:1 picture now spans 0.4375 to 0.5625 of its height.
  player.changeVideoSize(100, 400);
  f = capture(egl, [&] { graphics.UpdateWindow(picture.data()); });
  Frame viewport;  // the surface is the bottom-left 100 x 400 of the pbuffer's 400 x 400
  viewport.width = 100;
  viewport.height = 400;
  for (int y = 0; y < 400; ++y) {
    const uint8_t* row = f.rgba.data() + static_cast<size_t>(y) * 400 * 4;
    viewport.rgba.insert(viewport.rgba.end(), row, row + 100 * 4);
  }
  EXPECT_TRUE(near(viewport.at(0.5, 0.4), kBlack));
  EXPECT_TRUE(near(viewport.at(0.5, 0.6), kBlack));
  EXPECT_TRUE(near(viewport.at(0.05, 0.45), kRed));
  EXPECT_TRUE(near(viewport.at(0.5, 0.5), kYellow));

  ASSERT_EQ(player.setVideoScalingMode(NPLAYER_SCALING_MODE_SCALE_TO_FIT_WITH_CROPPING), 0);
  f = capture(egl, [&] { graphics.UpdateWindow(picture.data()); });
  for (int y = 0; y < 400; ++y)
    std::copy_n(f.rgba.data() + static_cast<size_t>(y) * 400 * 4, 100 * 4, viewport.rgba.begin() + y * 100 * 4);
  // Its middle eighth of columns fills the height.
  EXPECT_TRUE(near(viewport.at(0.2, 0.05), kRed));
  EXPECT_TRUE(near(viewport.at(0.8, 0.95), kWhite));
  EXPECT_TRUE(near(viewport.at(0.5, 0.5), kYellow));
  EXPECT_TRUE(near(viewport.at(0.05, 0.4), kYellow)) << "the quadrants' outer parts are cut off";
}

// An IEGL that only counts, with a chosen InitEGL result and surface size.
class RecordingEGL : public IEGL {
 public:
  RecordingEGL(bool init_result, int width, int height)
      : init_result_(init_result), width_(width), height_(height) {}
  bool InitEGL() override {
    ++init_calls;
    return init_result_;
  }
  void ReleaseEGL() override { ++release_calls; }
  void UpdateSurface() override { ++surface_calls; }
  void UpdateSize(int* width, int* height) override {
    ++size_calls;
    *width = width_;
    *height = height_;
  }
  int init_calls = 0, release_calls = 0, surface_calls = 0, size_calls = 0;

 private:
  bool init_result_;
  int width_, height_;
};

TEST(GraphicsTest, FailedConstructionDrawsNothingAndStillReleases) {
  struct Case {
    const char* what;
    bool give_egl;
    bool init_result;
    int surface_w, surface_h;
    int picture_w, picture_h, mode;
    int init_calls, size_calls;
  };
  const Case cases[] = {
      {"no IEGL", false, true, 320, 240, 320, 240, kModeYuv420, 0, 0},
      {"zero width", true, true, 320, 240, 0, 240, kModeYuv420, 0, 0},
      {"zero height", true, true, 320, 240, 320, 0, kModeYuv420, 0, 0},
      {"mode 4", true, true, 320, 240, 320, 240, 4, 0, 0},
      {"InitEGL false", true, false, 320, 240, 320, 240, kModeYuv420, 1, 0},
      {"zero surface width", true, true, 0, 240, 320, 240, kModeYuv420, 1, 1},
      {"zero surface height", true, true, 320, 0, 320, 240, kModeRgb565, 1, 1},
  };
  std::vector<uint8_t> picture(320 * 240 * 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NPlayer player;
    RecordingEGL egl(c.init_result, c.surface_w, c.surface_h);
    {
      NGraphics graphics(&player.display(), c.give_egl ? &egl : nullptr, c.picture_w, c.picture_h,
                         c.mode);
      EXPECT_TRUE(graphics.failed_);
      EXPECT_EQ(graphics.program_, 0u);
      EXPECT_EQ(graphics.vertex_shader_, 0u);
      EXPECT_EQ(graphics.texture_y_, 0u);
      EXPECT_EQ(graphics.texture_x_, 0u);
      EXPECT_EQ(egl.init_calls, c.init_calls);
      EXPECT_EQ(egl.size_calls, c.size_calls);
      graphics.UpdateWindow(picture.data());
      player.setVideoOrientation(1);
      graphics.CheckVideoOrientation();
      // The new orientation is recorded where there is an engine to read it from.
      EXPECT_EQ(graphics.orientation_, c.give_egl ? 1 : 0);
      EXPECT_EQ(egl.surface_calls, 0) << "nothing presented";
      EXPECT_EQ(egl.release_calls, 0);
    }
    EXPECT_EQ(egl.release_calls, c.give_egl ? 1 : 0);
  }
  NHeadlessEGL refusing(64, 64);
  refusing.setInitFails(true);
  {
    NGraphics graphics(nullptr, &refusing, 64, 64, kModeYuv420);
    EXPECT_TRUE(graphics.failed_);
  }
  EXPECT_EQ(refusing.presentedFrames(), 0);
}

TEST(GraphicsTest, ShaderAndProgramFailuresGiveZero) {
  CurrentContext context;
  ASSERT_TRUE(context.ok());
  EXPECT_EQ(NGraphics::LoadShader(GL_FRAGMENT_SHADER, "this is not GLSL"), 0u);
  const GLuint vs = NGraphics::LoadShader(
      GL_VERTEX_SHADER, "varying vec2 v; void main() { v = vec2(0.0); gl_Position = vec4(0.0); }");
  // Same varying, another type: compiles, does not link.
  const GLuint fs = NGraphics::LoadShader(
      GL_FRAGMENT_SHADER,
      "precision mediump float; varying vec3 v; void main() { gl_FragColor = vec4(v, 1.0); }");
  ASSERT_NE(vs, 0u);
  ASSERT_NE(fs, 0u);
  EXPECT_EQ(NGraphics::CreateProgram(0, fs), 0u);
  EXPECT_EQ(NGraphics::CreateProgram(vs, 0), 0u);
  EXPECT_EQ(NGraphics::CreateProgram(vs, fs), 0u);
  glDeleteShader(vs);
  glDeleteShader(fs);
}

// As in the engine: each renderer thread owns its context and draws until told to stop,
// while another thread arms readers. Two at once share the surfaceless display.
TEST(GraphicsTest, RenderersOnTheirOwnThreadsAreReadFromOutside) {
  struct Renderer {
    Quadrants colours;
    NHeadlessEGL egl{128, 96};
    NPlayer player;
    std::atomic<bool> stop{false};
    std::atomic<int> frames_seen{0};
    std::promise<void> constructed;  // the set-up is behind us
    std::thread thread;
  };
  const Quadrants other{kWhite, kBlue, kGreen, kRed};
  std::unique_ptr<Renderer> renderers[2] = {std::make_unique<Renderer>(),
                                           std::make_unique<Renderer>()};
  renderers[0]->colours = kQuad;
  renderers[1]->colours = other;
  for (auto& r : renderers) {
    r->egl.setFrameReader([&r](const uint8_t*, int, int) { r->frames_seen.fetch_add(1); });
    r->thread = std::thread([&r] {
      NGraphics graphics(&r->player.display(), &r->egl, 64, 48, kModeYuv420);
      r->constructed.set_value();
      std::vector<uint8_t> picture = makePicture(64, 48, r->colours, AV_PIX_FMT_YUV420P);
      while (!r->stop.load()) graphics.UpdateWindow(picture.data());
    });
  }
  for (auto& r : renderers) {
    r->constructed.get_future().wait();
    std::promise<Frame> shown;
    r->egl.readNextFrame([&shown](const uint8_t* rgba, int w, int h) {
      Frame f;
      f.width = w;
      f.height = h;
      f.rgba.assign(rgba, rgba + static_cast<size_t>(w) * h * 4);
      shown.set_value(std::move(f));
    });
    std::future<Frame> frame = shown.get_future();
    ASSERT_EQ(frame.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    expectQuadrants(frame.get(), r->colours);
  }
  for (auto& r : renderers) {
    r->stop.store(true);
    r->thread.join();
    EXPECT_GE(r->frames_seen.load(), 1);
    EXPECT_GE(r->egl.presentedFrames(), r->frames_seen.load());
  }
}

// llvmpipe crashes now and then when two threads draw at once, even on contexts of their
// own (bench/egl_stress.cpp), so the headless bridge asks for the drawing turn: however many
// renderers draw side by side, one frame is drawn at a time. The frame reader runs inside
// the frame, and lingers there so that frames drawn at once would overlap in it.
TEST(GraphicsTest, BridgesThatDrawAloneDrawOneFrameAtATime) {
  constexpr int kRenderers = 4, kFrames = 25;
  constexpr auto kLinger = std::chrono::microseconds(300);
  std::atomic<int> inside{0}, most_inside{0}, frames{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kRenderers; ++t) {
    threads.emplace_back([&, t] {
      NHeadlessEGL egl(64, 48);
      ASSERT_TRUE(egl.DrawsAlone());
      egl.setFrameReader([&](const uint8_t*, int, int) {
        const int now = inside.fetch_add(1) + 1;
        for (int seen = most_inside.load(); now > seen && !most_inside.compare_exchange_weak(seen, now);) {
        }
        for (auto until = std::chrono::steady_clock::now() + kLinger; std::chrono::steady_clock::now() < until;)
          std::this_thread::yield();
        inside.fetch_sub(1);
        frames.fetch_add(1);
      });
      NGraphics graphics(nullptr, &egl, 64, 48, kModeYuv420);
      std::vector<uint8_t> picture = makePicture(64, 48, t % 2 ? kQuad : Quadrants{kRed, kRed, kRed, kRed},
                                                 AV_PIX_FMT_YUV420P);
      for (int i = 0; i < kFrames; ++i) graphics.UpdateWindow(picture.data());
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(frames.load(), kRenderers * kFrames);
  EXPECT_EQ(most_inside.load(), 1);
}

// The drawing objects of one engine after another on one bridge, each on a renderer thread
// of its own: the first compiles the program and leaves it in the bridge's context; the
// next takes that one up, compiling nothing, and still draws its own picture.
TEST(GraphicsTest, TheNextDrawingObjectOnABridgeUsesTheProgramKeptThere) {
  NHeadlessEGL egl(128, 96);
  const Quadrants other{kWhite, kBlue, kGreen, kRed};
  GLuint first_program = 0;
  for (const Quadrants* colours : {&kQuad, &other, &kQuad}) {
    std::thread renderer([&] {
      NPlayer player;
      NGraphics graphics(&player.display(), &egl, 64, 48, kModeYuv420);
      ASSERT_FALSE(graphics.failed_);
      EXPECT_TRUE(graphics.program_kept_);
      if (first_program == 0)
        first_program = graphics.program_;
      else
        EXPECT_EQ(graphics.program_, first_program);
      std::vector<uint8_t> picture = makePicture(64, 48, *colours, AV_PIX_FMT_YUV420P);
      expectQuadrants(capture(egl, [&] { graphics.UpdateWindow(picture.data()); }), *colours);
    });
    renderer.join();
  }
  EXPECT_NE(first_program, 0u);
}

}  // namespace
