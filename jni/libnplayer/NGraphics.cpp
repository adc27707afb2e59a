#include "NGraphics.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "NPicturePlanes.h"
#include "NVideoLayout.h"

namespace {

// The process's drawing turn, for bridges whose driver must not draw for two threads at
// once (IEGL::DrawsAlone). Recursive: a frame's drawing calls into more drawing.
std::recursive_mutex& drawingTurnLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Holds the drawing turn for its scope when `egl` asks for it; a no-op otherwise.
class DrawingTurn {
 public:
  explicit DrawingTurn(const IEGL* egl) {
    if (egl != nullptr && egl->DrawsAlone())
      hold_ = std::unique_lock<std::recursive_mutex>(drawingTurnLock());
  }

 private:
  std::unique_lock<std::recursive_mutex> hold_;
};

const char kVertexShader[] =
    "attribute vec4 a_position; \n"
    "attribute vec2 a_tex_coord_in; \n"
    "varying vec2 v_tex_coord_out; \n"
    "varying vec4 v_color; \n"
    "void main() { gl_Position = a_position; \n"
    " v_tex_coord_out = a_tex_coord_in; \n"
    "} \n";

const char kTestMatrixShader[] =
    "precision mediump float; \n"
    "varying lowp vec2 v_tex_coord_out; \n"
    "uniform sampler2D u_texture_x; \n"
    "void main() { \n"
    "mat3 test = mat3(1, 1.4075, 0, 1, -0.3455, -0.7169, 1, 1.779, 0); \n"
    "vec4 texX = texture2D(u_texture_x, v_tex_coord_out); \n"
    "vec3 change = vec3(texX.x, texX.y-0.5, texX.z-0.5); \n"
    "vec3 temp =  change * test; \n"
    "gl_FragColor = vec4(temp, 1.0); \n"
    "} \n";

const char kYuv2RgbShader[] =
    "precision mediump float; \n"
    "varying lowp vec2 v_tex_coord_out; \n"
    "uniform sampler2D u_texture_y; \n"
    "uniform sampler2D u_texture_u; \n"
    "uniform sampler2D u_texture_v; \n"
    "void main() { \n"
    "mat3 yuv2rgb = mat3(1, 0, 1.5958, 1, -0.39173, -0.81290, 1, 2.017, 0); \n"
    "vec3 yuv = vec3(1.1643 * (texture2D(u_texture_y, v_tex_coord_out).r - 0.0625),"
    "texture2D(u_texture_u,v_tex_coord_out).r - 0.5,"
    "texture2D(u_texture_v,v_tex_coord_out).r - 0.5); \n"
    "vec3 rgb = yuv * yuv2rgb; \n"
    "gl_FragColor = vec4(rgb, 1.0); \n"
    "} \n";

const char kPlainTextureShader[] =
    "precision mediump float; \n"
    "varying lowp vec2 v_tex_coord_out; \n"
    "uniform sampler2D u_texture_x; \n"
    "void main() { \n"
    "gl_FragColor = vec4(texture2D(u_texture_x, v_tex_coord_out)); \n"
    "} \n";

// The quad: four vertices of x, y, z, s, t, drawn as two triangles.
constexpr int kVertices = 4;
constexpr int kPositionComponents = 3;
constexpr int kTexCoordComponents = 2;
constexpr int kFloatsPerVertex = kPositionComponents + kTexCoordComponents;
constexpr GLsizei kVertexStride = kFloatsPerVertex * sizeof(GLfloat);
constexpr GLsizei kIndexCount = 6;
// Bottom right, top right, top left, bottom left of the viewport.
constexpr GLfloat kPositions[kVertices][kPositionComponents] = {
    {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}};
constexpr GLubyte kIndices[kIndexCount] = {0, 1, 2, 2, 3, 0};

// Orientations with a lay-out of their own; any other shows the whole texture upright.
constexpr int kOrientations = 4;
// Per orientation and vertex: whether s and t reach the picture's far edge (sW, sH) or
// stay at 0. Rows: upright, 90 degrees counter-clockwise, 90 clockwise, 180 degrees.
constexpr bool kFarEdge[kOrientations][kVertices][kTexCoordComponents] = {
    {{true, true}, {true, false}, {false, false}, {false, true}},
    {{false, true}, {true, true}, {true, false}, {false, false}},
    {{true, false}, {false, false}, {false, true}, {true, true}},
    {{false, false}, {false, true}, {true, true}, {true, false}}};

// Bytes per pixel of the interleaved mode-1 texels.
constexpr int kPackedPlanes = 3;
// Width of the values clz() counts in.
constexpr unsigned int kWordBits = 32;

// The quad for a picture turned `turns` clockwise quarter turns (its texture coordinates
// reaching s_far and t_far, or the whole texture when not `scaled`), spanning `extent` of
// the viewport about its centre.
void buildVertices(int turns, bool scaled, float s_far, float t_far, NQuadExtent extent,
                   GLfloat out[]) {
  const int row = turnsOrientation(turns);
  const float s_edge = scaled ? s_far : 1.0f;
  const float t_edge = scaled ? t_far : 1.0f;
  const float extents[kPositionComponents] = {extent.x, extent.y, 1.0f};
  for (int v = 0; v < kVertices; ++v) {
    GLfloat* record = out + v * kFloatsPerVertex;
    for (int c = 0; c < kPositionComponents; ++c) record[c] = kPositions[v][c] * extents[c];
    record[kPositionComponents] = kFarEdge[row][v][0] ? s_edge : 0.0f;
    record[kPositionComponents + 1] = kFarEdge[row][v][1] ? t_edge : 0.0f;
  }
}

// Fills the array and element buffers for the quad and points the attributes into them.
void buildQuad(GLuint program, const GLfloat vertices[], GLuint* vertex_buffer,
               GLuint* index_buffer) {
  glGenBuffers(1, vertex_buffer);
  glBindBuffer(GL_ARRAY_BUFFER, *vertex_buffer);
  glBufferData(GL_ARRAY_BUFFER, kVertices * kVertexStride, vertices, GL_STATIC_DRAW);
  const GLint position = glGetAttribLocation(program, "a_position");
  const GLint tex_coord = glGetAttribLocation(program, "a_tex_coord_in");
  glEnableVertexAttribArray(position);
  glEnableVertexAttribArray(tex_coord);
  glVertexAttribPointer(position, kPositionComponents, GL_FLOAT, GL_TRUE, kVertexStride,
                        nullptr);
  glVertexAttribPointer(tex_coord, kTexCoordComponents, GL_FLOAT, GL_TRUE, kVertexStride,
                        reinterpret_cast<const void*>(kPositionComponents * sizeof(GLfloat)));
  glGenBuffers(1, index_buffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, *index_buffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kIndices), kIndices, GL_STATIC_DRAW);
}

struct TextureSetup {
  int unit;             // texture unit index, also the sampler's value
  const char* sampler;  // its name in the program
  GLint filter;         // minification and magnification
  bool repeat;          // wrap S and T set to GL_REPEAT (else the GL default)
  GLenum format;
  GLenum type;
};

// Allocates one texture on its unit, without data; pictures go into its top-left corner.
GLuint buildTexture(GLuint program, const TextureSetup& setup, int width, int height) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glActiveTexture(GL_TEXTURE0 + setup.unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(glGetUniformLocation(program, setup.sampler), setup.unit);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, setup.filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, setup.filter);
  if (setup.repeat) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  }
  glTexImage2D(GL_TEXTURE_2D, 0, setup.format, width, height, 0, setup.format, setup.type,
               nullptr);
  return texture;
}

void deleteBuffer(GLuint* buffer) {
  if (*buffer != 0) glDeleteBuffers(1, buffer);
  *buffer = 0;
}

void deleteTexture(GLuint* texture) {
  if (*texture != 0) glDeleteTextures(1, texture);
  *texture = 0;
}

void detachAndDelete(GLuint program, GLuint shader) {
  if (shader == 0 || program == 0) return;
  glDetachShader(program, shader);
  glDeleteShader(shader);
}

// Clears the window the bridge reports (UpdateSize), not the whole buffer behind it: a
// bridge's buffer may be larger than its window (the headless one is allocated at full HD,
// so that size changes never recreate it), and clearing all of it costs milliseconds on a
// software rasteriser, paid by the first picture after the set-up, at a playlist's switch
// inside its gap. (A size the app reports later is cleared around in full: the window may
// then be larger than the viewport.)
void clearWindow(int width, int height) {
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, width, height);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

void drawQuad() { glDrawElements(GL_TRIANGLES, kIndexCount, GL_UNSIGNED_BYTE, nullptr); }

// GLES2 has no row length for uploads: rows `stride` apart go up in one call as rows of
// `stride` texels when the texture is that wide (the texels past `width` lie outside the
// picture, in the texture's unused part, as before), else one row at a time.
void uploadPlane(GLenum unit, const uint8_t* data, int stride, int width, int height, int texture_width) {
  glActiveTexture(unit);
  if (stride == width || (stride > width && stride <= texture_width)) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, stride, height, GL_LUMINANCE, GL_UNSIGNED_BYTE, data);
    return;
  }
  for (int row = 0; row < height; ++row)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, width, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                    data + static_cast<int64_t>(row) * stride);
}

}  // namespace

NGraphics::NGraphics(NDisplaySettings* display, IEGL* egl, int width, int height, int mode,
                     const NPictureShape& shape) {
  init();
  failed_ = true;  // until the last step
  if (egl == nullptr) return;
  egl_ = egl;
  display_ = display;
  orientation_ = 0;
  stream_turns_ = shape.rotation / kDegreesPerQuarterTurn;
  sample_aspect_ = sampleAspect(shape.sar_num, shape.sar_den);
  if (display_ != nullptr) scaling_mode_ = display_->scalingMode();
  if (width == 0 || height == 0) return;
  picture_width_ = width;
  picture_height_ = height;
  texture_width_ = static_cast<int>(GetAlignedSize(width));
  texture_height_ = static_cast<int>(GetAlignedSize(height));
  if (mode != NGRAPHICS_MODE_PACKED_YUV444 && mode != NGRAPHICS_MODE_PLANAR_YUV420 && mode != NGRAPHICS_MODE_RGB565) {
    mode_ = 0;
    return;
  }
  mode_ = mode;
  // Negative for sizes FFmpeg could not hold, which keeps the offsets below from
  // overflowing.
  packed_size_ = av_image_get_buffer_size(AV_PIX_FMT_YUV444P, width, height, 1);
  if (packed_size_ <= 0) return;
  if (mode_ == NGRAPHICS_MODE_PLANAR_YUV420) {
    u_offset_ = width * height;
    v_offset_ = u_offset_ + chromaExtent(width) * chromaExtent(height);
  }
  packed_buffer_ = static_cast<unsigned char*>(malloc(packed_size_));
  if (packed_buffer_ == nullptr) return;
  if (!egl_->InitEGL()) return;
  // Taken once the context is ours: InitEGL may wait for another renderer of this bridge,
  // which needs the turn to finish its frame and give the context up.
  DrawingTurn turn(egl_);
  egl_->UpdateSize(&surface_width_, &surface_height_);
  if (surface_width_ == 0 || surface_height_ == 0) return;
  if (!makeProgram()) return;
  const int laid_out = mode_ == NGRAPHICS_MODE_PACKED_YUV444   ? LoadShaderData()
                       : mode_ == NGRAPHICS_MODE_PLANAR_YUV420 ? LoadShaderDataYUV420(0)
                                                    : LoadShaderDataRGB565();
  if (laid_out == 0) return;
  glViewport(0, 0, surface_width_, surface_height_);
  clearWindow(surface_width_, surface_height_);
  // Cleared but not presented: the first frame on the screen is the first picture, not a
  // black one before it. The set-up's deferred work (the clear, the textures' storage) is
  // done here, while the first picture waits for its sound, rather than on that picture's
  // present, which at a playlist's switch lies inside the gap after the last picture.
  glFinish();
  failed_ = false;
}

NGraphics::~NGraphics() {
  DrawingTurn turn(egl_);
  if (packed_buffer_ != nullptr) free(packed_buffer_);
  packed_buffer_ = nullptr;
  if (!program_kept_) {  // a kept one stays in the context for the next engine
    detachAndDelete(program_, vertex_shader_);
    detachAndDelete(program_, fragment_shader_);
    if (program_ != 0) glDeleteProgram(program_);
  }
  deleteBuffer(&vertex_buffer_);
  deleteBuffer(&index_buffer_);
  if (mode_ == NGRAPHICS_MODE_PLANAR_YUV420) {
    deleteTexture(&texture_y_);
    deleteTexture(&texture_u_);
    deleteTexture(&texture_v_);
  } else {
    deleteTexture(&texture_x_);
  }
  if (egl_ != nullptr) egl_->ReleaseEGL();
}

void NGraphics::init() {
  egl_ = nullptr;
  program_ = vertex_shader_ = fragment_shader_ = 0;
  program_kept_ = false;
  vertex_buffer_ = index_buffer_ = 0;
  texture_x_ = texture_y_ = texture_u_ = texture_v_ = 0;
  picture_width_ = picture_height_ = 0;
  texture_width_ = texture_height_ = 0;
  surface_width_ = surface_height_ = 0;
  u_offset_ = v_offset_ = 0;
  failed_ = false;
  mode_ = 0;
  packed_size_ = 0;
  packed_buffer_ = nullptr;
  display_ = nullptr;
  orientation_ = 0;
  stream_turns_ = 0;
  sample_aspect_ = 1.0;
  scaling_mode_ = NPLAYER_SCALING_MODE_SCALE_TO_FIT;
  bars_ = false;
}

// The bridge's kept program of this mode when there is one; else compiled here, and left to
// the bridge for the engines after this one when it keeps programs.
bool NGraphics::makeProgram() {
  program_ = egl_->keptProgram(mode_);
  if (program_ != 0) {
    program_kept_ = true;
    glUseProgram(program_);
    return true;
  }
  vertex_shader_ = LoadShader(GL_VERTEX_SHADER, kVertexShader);
  if (vertex_shader_ == 0) return false;
  const char* fragment = mode_ == NGRAPHICS_MODE_PACKED_YUV444   ? kTestMatrixShader
                         : mode_ == NGRAPHICS_MODE_PLANAR_YUV420 ? kYuv2RgbShader
                                                      : kPlainTextureShader;
  fragment_shader_ = LoadShader(GL_FRAGMENT_SHADER, fragment);
  if (fragment_shader_ == 0) return false;
  program_ = CreateProgram(vertex_shader_, fragment_shader_);
  if (program_ == 0) return false;
  program_kept_ = egl_->keepProgram(mode_, program_);
  return true;
}

GLuint NGraphics::LoadShader(unsigned int type, const char* source) {
  GLuint shader = glCreateShader(type);
  if (shader == 0) return 0;
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  glReleaseShaderCompiler();
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

GLuint NGraphics::CreateProgram(unsigned int vertex_shader, unsigned int fragment_shader) {
  if (vertex_shader == 0 || fragment_shader == 0) return 0;
  GLuint program = glCreateProgram();
  if (program == 0) return 0;
  glAttachShader(program, vertex_shader);
  glAttachShader(program, fragment_shader);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    glDeleteProgram(program);
    return 0;
  }
  glUseProgram(program);
  return program;
}

// The set-up of the two packed modes: one RGB texture, the quad laid out upright.
int NGraphics::loadPacked(unsigned int pixel_type) {
  if (program_ == 0) return 0;
  GLfloat vertices[kVertices * kFloatsPerVertex];
  layOut(0, vertices);
  buildQuad(program_, vertices, &vertex_buffer_, &index_buffer_);
  // Rows of 3 (or 2) bytes per pixel are packed; GL's default 4-byte row alignment would
  // read past the end of the picture for most widths.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const TextureSetup rgb = {0, "u_texture_x", GL_LINEAR, true, GL_RGB, pixel_type};
  texture_x_ = buildTexture(program_, rgb, texture_width_, texture_height_);
  return 1;
}

int NGraphics::LoadShaderData() { return loadPacked(GL_UNSIGNED_BYTE); }

int NGraphics::LoadShaderDataRGB565() { return loadPacked(GL_UNSIGNED_SHORT_5_6_5); }

int NGraphics::LoadShaderDataYUV420(int orientation) {
  if (program_ == 0) return 0;
  deleteBuffer(&vertex_buffer_);
  deleteBuffer(&index_buffer_);
  deleteTexture(&texture_y_);
  deleteTexture(&texture_u_);
  deleteTexture(&texture_v_);
  GLfloat vertices[kVertices * kFloatsPerVertex];
  layOut(orientation, vertices);
  buildQuad(program_, vertices, &vertex_buffer_, &index_buffer_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Half the luma texture, but never smaller than the picture's chroma plane (a one-pixel
  // wide or high picture still has one chroma sample).
  const int chroma_width = std::max(texture_width_ >> 1, chromaExtent(picture_width_));
  const int chroma_height = std::max(texture_height_ >> 1, chromaExtent(picture_height_));
  const TextureSetup y = {0, "u_texture_y", GL_LINEAR, false, GL_LUMINANCE, GL_UNSIGNED_BYTE};
  const TextureSetup u = {1, "u_texture_u", GL_NEAREST, false, GL_LUMINANCE, GL_UNSIGNED_BYTE};
  const TextureSetup v = {2, "u_texture_v", GL_NEAREST, false, GL_LUMINANCE, GL_UNSIGNED_BYTE};
  texture_y_ = buildTexture(program_, y, texture_width_, texture_height_);
  texture_u_ = buildTexture(program_, u, chroma_width, chroma_height);
  texture_v_ = buildTexture(program_, v, chroma_width, chroma_height);
  glActiveTexture(GL_TEXTURE0);
  return 1;
}

void NGraphics::CheckVideoOrientation() {
  if (display_ == nullptr) return;
  const int wanted = display_->orientation();
  if (wanted == orientation_) return;
  DrawingTurn turn(egl_);
  // Modes 1 and 3 keep their upright lay-out; only mode 2 has orientations.
  if (mode_ == NGRAPHICS_MODE_PLANAR_YUV420) LoadShaderDataYUV420(wanted);
  // The value the quad was laid out for: a change that arrived meanwhile differs from it
  // and is applied at the next picture.
  orientation_ = wanted;
}

void NGraphics::onSizeChange() {
  if (display_ == nullptr) return;
  bool relay = false;
  if (display_->takeSizeChange(&surface_width_, &surface_height_)) {
    glViewport(0, 0, surface_width_, surface_height_);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    relay = true;
  }
  const int scaling = display_->scalingMode();
  if (scaling != scaling_mode_) {
    scaling_mode_ = scaling;
    relay = true;
  }
  // The quad's shape follows the surface's in every mode that keeps the aspect ratio.
  if (relay && program_ != 0 && vertex_buffer_ != 0) {
    GLfloat vertices[kVertices * kFloatsPerVertex];
    layOut(mode_ == NGRAPHICS_MODE_PLANAR_YUV420 ? orientation_ : 0, vertices);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(vertices), vertices);
  }
}

void NGraphics::layOut(int orientation, GLfloat vertices[]) {
  // Modes 1 and 3 are always shown as they come; only mode 2 turns.
  const bool turning = mode_ == NGRAPHICS_MODE_PLANAR_YUV420;
  const int turns = turning ? stream_turns_ + orientationTurns(orientation) : 0;
  const bool scaled = !turning || (orientation >= 0 && orientation < kOrientations);
  double aspect = picture_width_ * sample_aspect_ / picture_height_;
  if (turns % 2 != 0) aspect = 1.0 / aspect;
  const NQuadExtent extent = quadExtent(scaling_mode_, aspect, surface_width_, surface_height_);
  // A window's buffer holds anything after a swap: where the picture leaves bars, they are
  // cleared before every picture.
  bars_ = extent.x < 1.0f || extent.y < 1.0f;
  buildVertices(turns, scaled, static_cast<float>(static_cast<double>(picture_width_) / texture_width_),
                static_cast<float>(static_cast<double>(picture_height_) / texture_height_), extent, vertices);
}

void NGraphics::clearBars() {
  if (!bars_) return;
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

void NGraphics::UpdateWindow(void* picture) {
  if (failed_) return;
  DrawingTurn turn(egl_);
  const unsigned char* bytes = static_cast<const unsigned char*>(picture);
  if (mode_ == NGRAPHICS_MODE_PLANAR_YUV420) {
    if (bytes != nullptr) UpdatePlanes(contiguousPlanes(bytes, picture_width_, picture_height_));
    return;
  }
  onSizeChange();
  if (mode_ == NGRAPHICS_MODE_PACKED_YUV444) {
    const int pixels = packed_size_ / kPackedPlanes;
    for (int k = 0; k < pixels; ++k) {
      packed_buffer_[kPackedPlanes * k] = bytes[k];
      packed_buffer_[kPackedPlanes * k + 1] = bytes[pixels + k];
      packed_buffer_[kPackedPlanes * k + 2] = bytes[2 * pixels + k];
    }
    clearBars();
    drawQuad();
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture_width_, picture_height_, GL_RGB,
                    GL_UNSIGNED_BYTE, packed_buffer_);
  } else if (mode_ == NGRAPHICS_MODE_RGB565) {
    clearBars();
    drawQuad();
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture_width_, picture_height_, GL_RGB,
                    GL_UNSIGNED_SHORT_5_6_5, bytes);
  } else {
    return;
  }
  egl_->UpdateSurface();
  glFlush();
}

void NGraphics::UpdatePlanes(const NPicturePlanes& planes) {
  if (failed_ || mode_ != NGRAPHICS_MODE_PLANAR_YUV420) return;
  DrawingTurn turn(egl_);
  onSizeChange();
  const int chroma_width = chromaExtent(picture_width_);
  const int chroma_height = chromaExtent(picture_height_);
  const int texture_chroma_width = std::max(texture_width_ >> 1, chroma_width);
  uploadPlane(GL_TEXTURE0, planes.data[0], planes.stride[0], picture_width_, picture_height_, texture_width_);
  uploadPlane(GL_TEXTURE1, planes.data[1], planes.stride[1], chroma_width, chroma_height, texture_chroma_width);
  uploadPlane(GL_TEXTURE2, planes.data[2], planes.stride[2], chroma_width, chroma_height, texture_chroma_width);
  clearBars();
  drawQuad();
  egl_->UpdateSurface();
  glFlush();
}

unsigned int NGraphics::GetAlignedSize(unsigned int n) {
  if ((n & (n - 1)) == 0) return n;  // 0 or a power of two
  const unsigned int bits = kWordBits - clz(n);
  return bits == kWordBits ? 0 : 1u << bits;  // 0: no power of two above n fits
}

unsigned int NGraphics::clz(unsigned int n) {
  return n == 0 ? kWordBits : static_cast<unsigned int>(__builtin_clz(n));
}
