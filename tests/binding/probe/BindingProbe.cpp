// Native side of the binding tests and benchmarks (class com.vanto.nplayer.test.NativeProbe):
// drives the binding's listener and EGL bridge from native threads that the VM does not
// know, the way the player's event and renderer threads do, and tells the Java test what
// the VM saw of those threads.
#include <GLES2/gl2.h>
#include <jni.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "JNIFFmpegNPlayerListener.h"
#include "JNIHelpers.h"
#include "NEGL.h"

namespace {

bool threadAttached() {
  JNIEnv* env = nullptr;
  return sVm->GetEnv(reinterpret_cast<void**>(&env), kNPlayerJniVersion) == JNI_OK;
}

int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

template <typename T>
T* from(jlong handle) {
  return reinterpret_cast<T*>(static_cast<intptr_t>(handle));
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_vanto_nplayer_test_NativeProbe_newListener(
    JNIEnv* env, jclass, jobject player, jobject event_target) {
  return reinterpret_cast<intptr_t>(new JNIFFmpegNPlayerListener(env, player, event_target));
}

JNIEXPORT void JNICALL Java_com_vanto_nplayer_test_NativeProbe_deleteListener(JNIEnv*, jclass,
                                                                              jlong listener) {
  delete from<NPlayerListener>(listener);
}

// Sends `count` events (what, i, arg2) from a new native thread. Unless `preattached`,
// true when the thread was unattached before its first event and attached after each (the
// listener attaches it once, for the rest of its life). With `preattached` the thread
// attaches itself first, as a thread that another library attached would be; then true when
// it stayed attached with no exception left pending after each event.
JNIEXPORT jboolean JNICALL Java_com_vanto_nplayer_test_NativeProbe_notifyFromNativeThread(
    JNIEnv*, jclass, jlong listener, jint what, jint arg2, jint count, jboolean preattached) {
  bool ok = true;
  std::thread([&] {
    JNIEnv* env = nullptr;
    if (preattached) sVm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
    for (int i = 0; i < count; ++i) {
      ok = ok && threadAttached() == (preattached || i > 0);
      from<NPlayerListener>(listener)->notify(what, i, arg2);
      ok = ok && threadAttached();
      if (preattached) ok = ok && !env->ExceptionCheck();
    }
    if (preattached) sVm->DetachCurrentThread();
  }).join();
  return ok ? JNI_TRUE : JNI_FALSE;
}

// The same on the calling Java thread, which must stay attached.
JNIEXPORT jboolean JNICALL Java_com_vanto_nplayer_test_NativeProbe_notifyHere(
    JNIEnv*, jclass, jlong listener, jint what, jint arg1, jint arg2) {
  from<NPlayerListener>(listener)->notify(what, arg1, arg2);
  return threadAttached() ? JNI_TRUE : JNI_FALSE;
}

// Benchmark: `count` events from one native thread, `interval_us` apart, each carrying the
// monotonic clock in ns (arg1 high, arg2 low 32 bits) taken just before notify(). With
// `attach`, the thread is attached once for the run, so the per-event attach and detach
// drop out. Returns the ns spent inside notify(), summed over the run.
JNIEXPORT jlong JNICALL Java_com_vanto_nplayer_test_NativeProbe_timedEvents(
    JNIEnv*, jclass, jlong listener, jint what, jint count, jint interval_us, jboolean attach) {
  int64_t inside = 0;
  std::thread([&] {
    JNIEnv* env = nullptr;
    if (attach) sVm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
    for (int i = 0; i < count; ++i) {
      int64_t now = monotonicNs();
      from<NPlayerListener>(listener)->notify(what, static_cast<int>(now >> 32),
                                              static_cast<int>(now & 0xffffffff));
      inside += monotonicNs() - now;
      if (interval_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(interval_us));
    }
    if (attach) sVm->DetachCurrentThread();
  }).join();
  return inside;
}

// A bridge built on this Java thread, as prepare builds it.
JNIEXPORT jlong JNICALL Java_com_vanto_nplayer_test_NativeProbe_newEGL(JNIEnv* env, jclass) {
  return reinterpret_cast<intptr_t>(new NEGL(env));
}

// A bridge built on a new native thread through NewEGL().
JNIEXPORT jlong JNICALL Java_com_vanto_nplayer_test_NativeProbe_newEGLOnNativeThread(JNIEnv*,
                                                                                   jclass) {
  NEGL* egl = nullptr;
  std::thread([&] { egl = NewEGL(); }).join();
  return reinterpret_cast<intptr_t>(egl);
}

JNIEXPORT void JNICALL Java_com_vanto_nplayer_test_NativeProbe_deleteEGL(JNIEnv*, jclass,
                                                                        jlong egl) {
  delete from<IEGL>(egl);
}

// Draws `frames` frames of one colour on a new native thread through the bridge, as the
// renderer does: InitEGL, UpdateSize, clear, UpdateSurface..., ReleaseEGL. Returns
// {InitEGL's result, width, height, 1 when the thread was unattached around every call}.
JNIEXPORT jintArray JNICALL Java_com_vanto_nplayer_test_NativeProbe_drawOnNativeThread(
    JNIEnv* env, jclass, jlong handle, jint rgb, jint frames) {
  IEGL* egl = from<IEGL>(handle);
  jint result[4] = {0, -1, -1, 1};
  std::thread([&] {
    auto check = [&] {
      if (threadAttached()) result[3] = 0;
    };
    check();
    result[0] = egl->InitEGL() ? 1 : 0;
    check();
    int width = -1, height = -1;
    egl->UpdateSize(&width, &height);
    check();
    result[1] = width;
    result[2] = height;
    for (int i = 0; i < frames; ++i) {
      if (result[0]) {
        glViewport(0, 0, width, height);
        glClearColor(static_cast<float>((rgb >> 16) & 0xff) / 255.0f,
                     static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
                     static_cast<float>(rgb & 0xff) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
      }
      egl->UpdateSurface();
      check();
    }
    egl->ReleaseEGL();
    check();
  }).join();
  jintArray out = env->NewIntArray(4);
  env->SetIntArrayRegion(out, 0, 4, result);
  return out;
}

// What the bridge learnt of its class when it was built (IEGL::DrawsAlone).
JNIEXPORT jboolean JNICALL Java_com_vanto_nplayer_test_NativeProbe_drawsAlone(JNIEnv*, jclass, jlong egl) {
  return from<IEGL>(egl)->DrawsAlone() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jstring JNICALL Java_com_vanto_nplayer_test_NativeProbe_eglClassPath(JNIEnv* env,
                                                                             jclass) {
  return env->NewStringUTF(NEGL::kNEGLClassPathName);
}

}  // extern "C"
