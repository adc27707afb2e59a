// IGraphics: the drawing interface the video renderer holds. Renderer thread only.
#pragma once

struct NPicturePlanes;

class IGraphics {
 public:
  virtual void UpdateWindow(void* picture) = 0;
  // The same for a planar YUV 4:2:0 picture whose planes lie anywhere, rows `stride` apart.
  virtual void UpdatePlanes(const NPicturePlanes& planes) = 0;
  virtual void CheckVideoOrientation() = 0;
  virtual ~IGraphics() = default;
};
