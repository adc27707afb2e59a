// Stress of the headless drawing's context lifetime, as the soak churns it but without
// decoding: K workers each make a bridge (NHeadlessEGL), hand it to one drawing thread after
// another (each makes an NGraphics, which takes the context, draws a few pictures and gives
// the context up as it is deleted, then the thread ends), with the next drawing thread
// started while the previous one still draws, as a playlist's switch does; then the worker
// deletes the bridge. With --own, each drawing thread makes and deletes its own bridge, as
// the Java form's EGL helper does. Finds in seconds what the soak meets once in thousands
// of cycles. --no-turn draws without the process-wide drawing turn NHeadlessEGL asks for
// (IEGL::DrawsAlone), as before it: Mesa 22.3's llvmpipe then crashes within a minute or two.
//
//   egl_stress [--workers K] [--rounds N] [--threads T] [--frames F] [--own] [--no-turn]
//
// Exit status: 0 when every round drew its pictures, 1 otherwise (a crash ends it sooner).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "NGraphics.h"
#include "NHeadlessEGL.h"
#include "NPicturePlanes.h"

namespace {

// As small as the soak's clips.
constexpr int kWidth = 160, kHeight = 120;

struct Options {
  int workers = 6, rounds = 300, threads = 3, frames = 4;
  bool own = false;
  bool turn = true;  // the drawing turn the bridge asks for (off: --no-turn)
};

// The bridge as it is, but with the drawing turn as the run asks: without it, the frames of
// different threads are drawn at once, as before the turn.
class TurnAsAsked final : public IEGL {
 public:
  TurnAsAsked(IEGL* egl, bool turn) : egl_(egl), turn_(turn) {}
  bool InitEGL() override { return egl_->InitEGL(); }
  void ReleaseEGL() override { egl_->ReleaseEGL(); }
  void UpdateSurface() override { egl_->UpdateSurface(); }
  void UpdateSize(int* width, int* height) override { egl_->UpdateSize(width, height); }
  bool DrawsAlone() const override { return turn_ && egl_->DrawsAlone(); }

 private:
  IEGL* egl_;
  bool turn_;
};

// One drawing thread's work: (with --own, make a bridge,) take the context, draw, give it up.
bool draw(const Options& o, IEGL* shared, int shade) {
  std::vector<uint8_t> picture(static_cast<size_t>(kWidth * kHeight * 3 / 2), static_cast<uint8_t>(shade));
  std::unique_ptr<NHeadlessEGL> own;
  if (o.own) own = std::make_unique<NHeadlessEGL>(kWidth, kHeight);
  TurnAsAsked egl(o.own ? own.get() : shared, o.turn);
  NGraphics graphics(nullptr, &egl, kWidth, kHeight, NGRAPHICS_MODE_PLANAR_YUV420);
  if (graphics.failed_) return false;
  for (int i = 0; i < o.frames; ++i) graphics.UpdatePlanes(contiguousPlanes(picture.data(), kWidth, kHeight));
  return true;
}

bool round(const Options& o, int shade) {
  std::atomic<int> drawn{0};
  std::unique_ptr<NHeadlessEGL> shared;
  if (!o.own) shared = std::make_unique<NHeadlessEGL>(kWidth, kHeight);
  std::vector<std::thread> drawers;
  for (int t = 0; t < o.threads; ++t) {
    drawers.emplace_back([&, t] {
      if (draw(o, shared.get(), shade + t)) drawn.fetch_add(1);
    });
  }
  for (std::thread& d : drawers) d.join();
  shared.reset();
  return drawn.load() == o.threads;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
    if (!std::strcmp(argv[i], "--workers")) o.workers = next();
    else if (!std::strcmp(argv[i], "--rounds")) o.rounds = next();
    else if (!std::strcmp(argv[i], "--threads")) o.threads = next();
    else if (!std::strcmp(argv[i], "--frames")) o.frames = next();
    else if (!std::strcmp(argv[i], "--own")) o.own = true;
    else if (!std::strcmp(argv[i], "--no-turn")) o.turn = false;
    else {
      std::fprintf(stderr, "egl_stress: unknown argument %s\n", argv[i]);
      std::exit(2);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  std::atomic<int> failed{0};
  const auto begin = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < o.workers; ++w) {
    workers.emplace_back([&, w] {
      for (int r = 0; r < o.rounds; ++r)
        if (!round(o, (w * 37 + r) % 200)) failed.fetch_add(1);
    });
  }
  for (std::thread& w : workers) w.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::printf("egl_stress: %d workers x %d rounds x %d drawing threads (%s bridges, %s): %d failed, %.1f s\n",
              o.workers, o.rounds, o.threads, o.own ? "own" : "shared", o.turn ? "drawing turn" : "no drawing turn",
              failed.load(), seconds);
  return failed.load() == 0 ? 0 : 1;
}
