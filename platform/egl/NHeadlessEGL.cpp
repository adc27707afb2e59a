#include "NHeadlessEGL.h"

#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Bytes per pixel of the frames handed to readers (GL_RGBA, GL_UNSIGNED_BYTE).
constexpr int kBytesPerPixel = 4;
// Bits per colour channel of the pbuffer: the 8-bit RGBA frames readers expect.
constexpr EGLint kChannelBits = 8;
// GLES major version the drawing needs.
constexpr EGLint kGlesVersion = 2;

// eglGetPlatformDisplayEXT gives every caller the same surfaceless display, and
// eglTerminate would end it for all of them (and Mesa's llvmpipe leaves allocations behind
// when its driver is unloaded). So the display, once initialised, stays for the process's
// life; eglInitialize on an initialised display only reports its version.
EGLDisplay surfacelessDisplay() {
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) return EGL_NO_DISPLAY;
  EGLDisplay display =
      get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
  return eglInitialize(display, nullptr, nullptr) == EGL_TRUE ? display : EGL_NO_DISPLAY;
}

}  // namespace

NHeadlessEGL::NHeadlessEGL(int width, int height)
    : pbuffer_width_(std::max(width, kMinPbufferWidth)),
      pbuffer_height_(std::max(height, kMinPbufferHeight)),
      width_(std::max(width, 0)),
      height_(std::max(height, 0)) {
  // The display is up before playback, as a device's is long before an app draws: its
  // first initialisation loads the driver (tens of ms on llvmpipe), which would otherwise
  // fall on the first picture's path. A failure here shows again in InitEGL().
  surfacelessDisplay();
}

NHeadlessEGL::~NHeadlessEGL() { destroySurfaceAndContext(); }

bool NHeadlessEGL::InitEGL() {
  std::unique_lock<std::mutex> hold(mutex_);
  if (init_fails_) return false;
  // A thread that holds the context already has it; a second drawing object on the same
  // thread would otherwise wait for itself.
  if (held_ && context_ != EGL_NO_CONTEXT && eglGetCurrentContext() == context_) return false;
  if (!given_up_.wait_for(hold, std::chrono::milliseconds(kHandOverWaitMs), [this] { return !held_; }))
    return false;
  if (context_ == EGL_NO_CONTEXT) {
    display_ = surfacelessDisplay();
    if (display_ == EGL_NO_DISPLAY) return false;
    if (!createSurfaceAndContext()) {
      hold.unlock();
      destroySurfaceAndContext();
      return false;
    }
  } else if (eglMakeCurrent(display_, surface_, surface_, context_) != EGL_TRUE) {
    return false;
  }
  held_ = true;
  return true;
}

unsigned NHeadlessEGL::keptProgram(int kind) {
  std::lock_guard<std::mutex> hold(mutex_);
  return kind >= 0 && kind < kKeptKinds ? kept_[kind] : 0;
}

bool NHeadlessEGL::keepProgram(int kind, unsigned program) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (kind < 0 || kind >= kKeptKinds || kept_[kind] != 0) return false;
  kept_[kind] = program;
  return true;
}

bool NHeadlessEGL::createSurfaceAndContext() {
  const EGLint config_attributes[] = {
      EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
      EGL_RED_SIZE,     kChannelBits,    EGL_GREEN_SIZE,      kChannelBits,
      EGL_BLUE_SIZE,    kChannelBits,    EGL_ALPHA_SIZE,      kChannelBits,
      EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (eglChooseConfig(display_, config_attributes, &config, 1, &configs) != EGL_TRUE ||
      configs < 1) {
    return false;
  }
  const EGLint surface_attributes[] = {EGL_WIDTH, pbuffer_width_, EGL_HEIGHT, pbuffer_height_,
                                       EGL_NONE};
  surface_ = eglCreatePbufferSurface(display_, config, surface_attributes);
  if (surface_ == EGL_NO_SURFACE) return false;
  if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) return false;
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, kGlesVersion, EGL_NONE};
  context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attributes);
  if (context_ == EGL_NO_CONTEXT) return false;
  return eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
}

// Gives the context up, if this thread holds it: nothing is cleared or presented.
void NHeadlessEGL::ReleaseEGL() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!held_ || context_ == EGL_NO_CONTEXT || eglGetCurrentContext() != context_) return;
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  // Frees this thread's EGL state, so that a drawing thread that ends leaves nothing.
  eglReleaseThread();
  held_ = false;
  given_up_.notify_all();
}

void NHeadlessEGL::setSurfaceGone(bool gone) {
  std::lock_guard<std::mutex> hold(mutex_);
  gone_ = gone;
}

bool NHeadlessEGL::held() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return held_;
}

void NHeadlessEGL::destroySurfaceAndContext() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (display_ == EGL_NO_DISPLAY) return;
  if (context_ != EGL_NO_CONTEXT && eglGetCurrentContext() == context_) {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
  if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  eglReleaseThread();
  context_ = EGL_NO_CONTEXT;
  for (unsigned& program : kept_) program = 0;  // gone with the context
  surface_ = EGL_NO_SURFACE;
  display_ = EGL_NO_DISPLAY;
  held_ = false;
}

void NHeadlessEGL::UpdateSurface() {
  if (context_ == EGL_NO_CONTEXT || eglGetCurrentContext() != context_) return;
  FrameReader once;
  FrameReader every;
  PixelReader centre;
  int width;
  int height;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (gone_) return;
    once.swap(next_reader_);
    every = every_reader_;
    centre = centre_reader_;
    width = width_;
    height = height_;
  }
  if (centre && width > 0 && height > 0) {
    uint8_t pixel[kBytesPerPixel] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts rows from the bottom; the centre row as seen from the top is height / 2.
    glReadPixels(width / 2, height - 1 - height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    centre(pixel);
  }
  if (once || every) {
    readFrame(width, height);
    if (once) once(frame_.data(), width, height);
    if (every) every(frame_.data(), width, height);
  }
  eglSwapBuffers(display_, surface_);
  presented_.fetch_add(1, std::memory_order_acq_rel);
}

void NHeadlessEGL::readFrame(int width, int height) {
  const size_t row = static_cast<size_t>(width) * kBytesPerPixel;
  frame_.resize(row * static_cast<size_t>(height));
  if (frame_.empty()) return;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame_.data());
  // GL gives the bottom row first; readers get the rows as they are seen.
  std::vector<uint8_t> swap_row(row);
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = frame_.data() + row * top;
    uint8_t* b = frame_.data() + row * bottom;
    std::memcpy(swap_row.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, swap_row.data(), row);
  }
}

void NHeadlessEGL::UpdateSize(int* width, int* height) {
  std::lock_guard<std::mutex> hold(mutex_);
  *width = width_;
  *height = height_;
}

bool NHeadlessEGL::setSurfaceSize(int width, int height) {
  if (width < 0 || height < 0 || width > pbuffer_width_ || height > pbuffer_height_) {
    return false;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  width_ = width;
  height_ = height;
  return true;
}

void NHeadlessEGL::setInitFails(bool fails) {
  std::lock_guard<std::mutex> hold(mutex_);
  init_fails_ = fails;
}

void NHeadlessEGL::readNextFrame(FrameReader reader) {
  std::lock_guard<std::mutex> hold(mutex_);
  next_reader_ = std::move(reader);
}

void NHeadlessEGL::setCentreReader(PixelReader reader) {
  std::lock_guard<std::mutex> hold(mutex_);
  centre_reader_ = std::move(reader);
}

void NHeadlessEGL::setFrameReader(FrameReader reader) {
  std::lock_guard<std::mutex> hold(mutex_);
  every_reader_ = std::move(reader);
}
