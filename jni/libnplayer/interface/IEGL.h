// IEGL: whatever sets up EGL for the application's surface. Every method is called on a
// video renderer thread only, by the drawing object. The engines of one player share one
// bridge and hand its surface over: one renderer holds the context at a time; the next
// one's InitEGL() takes it once the holder's ReleaseEGL() has given it up, and nothing is
// cleared or presented in between, so the last picture stays until the next replaces it.
// When the app's surface goes (setVideoSurface with none) the renderer gives it up
// (ReleaseEGL) at once, and for each new surface it calls InitEGL and UpdateSize again on the
// same thread: an implementation makes its EGL surface for the app's current surface there;
// the drawing object relies on nothing of the context it gave up but what the bridge says
// it keeps (keptProgram).
#pragma once

class IEGL {
 public:
  // Makes a GLES 2.0 context with a surface current on the calling thread; may wait, for a
  // bound of the implementation's, while another renderer holds it.
  virtual bool InitEGL() = 0;
  // Gives up what InitEGL() took, presenting nothing; harmless when InitEGL() failed or
  // never ran.
  virtual void ReleaseEGL() = 0;
  // Presents the frame drawn since the previous call.
  virtual void UpdateSurface() = 0;
  // The surface's current size in pixels.
  virtual void UpdateSize(int* width, int* height) = 0;
  // True when the driver behind this surface must not draw for two threads at once, even
  // on contexts of their own: the drawing object then takes a process-wide turn for each
  // frame (and for its set-up and tear-down). Off unless the implementation knows it needs it.
  virtual bool DrawsAlone() const { return false; }
  // A compiled program the drawing objects leave in this bridge's context for the next
  // holder, by its kind, so that a switch between engines compiles no shaders (tens to
  // hundreds of milliseconds on a software rasteriser). It lives as long as the context;
  // keptProgram gives 0 while none is kept, keepProgram false when the bridge keeps none
  // (the drawing object then deletes its own). Called by the holder only.
  virtual unsigned keptProgram(int /*kind*/) { return 0; }
  virtual bool keepProgram(int /*kind*/, unsigned /*program*/) { return false; }
  virtual ~IEGL() = default;
};
