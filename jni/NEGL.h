// NEGL: the IEGL of the application. It reaches the EGL that the app manages in Java, by
// calling four static methods of the Java EGL class (by default com/vanto/nplayer/EGLUtil):
// InitEGL()Z, ReleaseEGL()V, UpdateSurface()V and UpdateSize([I)V; a fifth, DrawsAlone()Z,
// is asked once when the bridge is built, when the class has it (IEGL::DrawsAlone; false
// without it). Two more are optional, KeptProgram(I)I and KeepProgram(II)Z: a class that
// keeps its EGL context past a surface (as an app that preserves it while its window is
// gone) keeps the drawing's compiled programs with that context, by kind, and so knows when
// they go with it; without them the bridge keeps none (IEGL::keptProgram).
//
// Owns a JNI global reference to the EGL class (null when the class was not found: the
// bridge is then empty, and InitEGL() fails so the drawing code draws nothing).
//
// Threads: built on a Java thread (prepare/prepareAsync) or by NewEGL() on any thread; the
// four operations run on the video renderer thread, which each operation attaches to the VM
// for its own run only when needed, so a drawing thread is never left attached; the
// destructor runs on the thread that deletes the player. No lock: the reference and the
// method ids are written by the constructor only, and each operation fetches its thread's
// environment into a local of its own: two engines' renderers call at once at a switch
// (the next one's InitEGL waiting in Java while the finished one's ReleaseEGL runs).
// The class path is process-wide and unguarded: set it only while no bridge is being built.
#pragma once

#include <jni.h>

#include "IEGL.h"

class NEGL final : public IEGL {
 public:
  // Room of the class path buffer, terminator included; longer paths are cut.
  static constexpr int kClassPathCapacity = 1024;
  static char kNEGLClassPathName[kClassPathCapacity];

  explicit NEGL(JNIEnv* env);
  ~NEGL() override;
  NEGL(const NEGL&) = delete;
  NEGL& operator=(const NEGL&) = delete;

  bool InitEGL() override;
  void ReleaseEGL() override;
  void UpdateSurface() override;
  void UpdateSize(int* width, int* height) override;
  bool DrawsAlone() const override { return draws_alone_; }
  unsigned keptProgram(int kind) override;
  bool keepProgram(int kind, unsigned program) override;

  static void setClassPath(const char* path);
  bool empty() const { return clazz_ == nullptr; }

 private:
  // Runs one static void method with the thread's environment, then leaves no exception
  // behind and the thread as attached as it found it.
  void callVoid(jmethodID method);

  jclass clazz_ = nullptr;
  jmethodID init_egl_method_ = nullptr;
  jmethodID release_egl_method_ = nullptr;
  jmethodID update_surface_method_ = nullptr;
  jmethodID update_size_method_ = nullptr;
  jmethodID kept_program_method_ = nullptr;
  jmethodID keep_program_method_ = nullptr;
  bool draws_alone_ = false;
};

// A bridge for the calling thread, whatever thread it is; null without a JNI environment.
NEGL* NewEGL();
