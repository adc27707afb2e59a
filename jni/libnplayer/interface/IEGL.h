// IEGL: whatever sets up EGL for the application's surface. Every method is called on the
// video renderer thread only, by the drawing object.
#pragma once

class IEGL {
 public:
  // Makes a GLES 2.0 context with a surface current on the calling thread.
  virtual bool InitEGL() = 0;
  // Releases what InitEGL() set up; harmless when InitEGL() failed or never ran.
  virtual void ReleaseEGL() = 0;
  // Presents the frame drawn since the previous call.
  virtual void UpdateSurface() = 0;
  // The surface's current size in pixels.
  virtual void UpdateSize(int* width, int* height) = 0;
  virtual ~IEGL() = default;
};
