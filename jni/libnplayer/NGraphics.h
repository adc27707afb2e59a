// NGraphics: GLES2 drawing of one decoded picture at a time onto the surface of an IEGL.
// Owns one program (or borrows the one its bridge keeps for its context), a textured quad covering the viewport, and one or three textures
// (power-of-two sizes, pictures written into their top-left corner). Converts YUV to RGB in
// the fragment shader, lays the quad out for four orientations combined with the stream's
// own rotation, shapes it by the scaling mode and the picture's sample aspect ratio, and
// follows the surface size the engine reports.
//
// Threads: every method, the constructor and the destructor run on the video renderer
// thread, which owns the GL context InitEGL() made current. When the bridge draws alone
// (IEGL::DrawsAlone), each frame, the set-up after InitEGL() and the tear-down hold a
// process-wide recursive lock, the drawing turn, so that no two drawing objects of the
// process make GL calls at once.
// Reads the display settings it is given (orientation, scaling mode, the surface's size,
// whose change mark it takes); the stream's picture shape is given once, when it is made.
#pragma once

#include <GLES2/gl2.h>

#include "IEGL.h"
#include "IGraphics.h"
#include "NDisplaySettings.h"
#include "NVideoLayout.h"

// What UpdateWindow is given, chosen by the constructor's last argument; any other value
// makes a drawing object that draws nothing.
enum NGRAPHICS_MODE {
  NGRAPHICS_MODE_PACKED_YUV444 = 1,  // planar YUV 4:4:4, interleaved here into RGB texels
  NGRAPHICS_MODE_PLANAR_YUV420 = 2,  // planar YUV 4:2:0 as the video decoder hands it over
  NGRAPHICS_MODE_RGB565 = 3,         // 16-bit RGB pixels
};

class NGraphics final : public IGraphics {
 public:
  // `mode` is an NGRAPHICS_MODE. `display` is not owned and may be null (drawn upright,
  // stretched over a surface whose size never changes); it outlives the object.
  NGraphics(NDisplaySettings* display, IEGL* egl, int width, int height, int mode,
            const NPictureShape& shape = NPictureShape{});
  ~NGraphics() override;

  void UpdateWindow(void* picture) override;
  void UpdatePlanes(const NPicturePlanes& planes) override;
  void CheckVideoOrientation() override;

  void init();
  bool makeProgram();  // program_, kept by the bridge or compiled; false when it failed
  static GLuint LoadShader(unsigned int type, const char* source);
  static GLuint CreateProgram(unsigned int vertex_shader, unsigned int fragment_shader);
  int LoadShaderData();
  int LoadShaderDataRGB565();
  int LoadShaderDataYUV420(int orientation);
  int loadPacked(unsigned int pixel_type);
  // Applies a pending surface-size or scaling-mode change.
  void onSizeChange();
  // The quad's vertices for `orientation` and the current surface and scaling mode.
  void layOut(int orientation, GLfloat vertices[]);
  void clearBars();
  static unsigned int GetAlignedSize(unsigned int n);
  static unsigned int clz(unsigned int n);

  IEGL* egl_ = nullptr;
  GLuint program_ = 0;
  GLuint vertex_shader_ = 0;
  GLuint fragment_shader_ = 0;
  bool program_kept_ = false;  // program_ belongs to the bridge's context: not deleted here
  GLuint vertex_buffer_ = 0;
  GLuint index_buffer_ = 0;
  GLuint texture_x_ = 0;
  GLuint texture_y_ = 0, texture_u_ = 0, texture_v_ = 0;
  int picture_width_ = 0, picture_height_ = 0;
  int texture_width_ = 0, texture_height_ = 0;
  int surface_width_ = 0, surface_height_ = 0;
  int u_offset_ = 0, v_offset_ = 0;
  bool failed_ = false;
  int mode_ = 0;
  int packed_size_ = 0;
  unsigned char* packed_buffer_ = nullptr;
  NDisplaySettings* display_ = nullptr;
  int orientation_ = 0;
  int stream_turns_ = 0;       // clockwise quarter turns the stream asks for
  double sample_aspect_ = 1.0;  // a sample's width over its height
  int scaling_mode_ = NPLAYER_SCALING_MODE_SCALE_TO_FIT;  // what the quad is laid out for
  bool bars_ = false;          // the quad leaves part of the viewport uncovered
};
