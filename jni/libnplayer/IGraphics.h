// IGraphics: the drawing interface the video renderer holds. Renderer thread only.
#pragma once

class IGraphics {
 public:
  virtual void UpdateWindow(void* picture) = 0;
  virtual void CheckVideoOrientation() = 0;
  virtual ~IGraphics() = default;
};
