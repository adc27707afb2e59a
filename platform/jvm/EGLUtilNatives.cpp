// The natives of the desktop EGL helper class com/vanto/nplayer/EGLUtil: one headless
// pbuffer surface (NHeadlessEGL) per drawing thread, made current on it by nativeInit. Its
// context lasts as long as the thread, as an app keeps its EGL context while its window is
// gone: nativeRelease gives it up, the next nativeInit takes it again (sized anew), and the
// programs the drawing keeps in it (nativeKeptProgram, nativeKeepProgram) are used again.
//
// Threads: every native but nativeResize runs on the drawing thread that calls EGLUtil; the
// surface is that thread's own (thread_local), so players drawing at once never share one.
// nativeResize runs on the thread that changes the window; sLiveLock guards sLive, the
// drawing threads' surfaces, which each thread adds and removes under it.
#include <jni.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "NHeadlessEGL.h"

namespace {

std::mutex sLiveLock;
std::vector<NHeadlessEGL*> sLive;

void track(NHeadlessEGL* surface) {
  std::lock_guard<std::mutex> hold(sLiveLock);
  sLive.push_back(surface);
}

void untrack(NHeadlessEGL* surface) {
  std::lock_guard<std::mutex> hold(sLiveLock);
  sLive.erase(std::remove(sLive.begin(), sLive.end(), surface), sLive.end());
}

// A drawing thread's surface; one that ends without ReleaseEGL is forgotten as it ends.
struct ThreadSurface {
  std::unique_ptr<NHeadlessEGL> egl;
  ~ThreadSurface() {
    if (egl) untrack(egl.get());
  }
};
thread_local ThreadSurface tThread;

// The thread's surface released and forgotten, before any resize can reach it again.
void dropSurface() {
  if (!tThread.egl) return;
  untrack(tThread.egl.get());
  tThread.egl->ReleaseEGL();
  tThread.egl.reset();
}

// RGBA, as NHeadlessEGL hands frames to readers.
constexpr size_t kBytesPerPixel = 4;
// UpdateSize's array: width, then height.
constexpr jsize kSizeElements = 2;

jboolean nativeInit(JNIEnv* /*env*/, jclass /*clazz*/, jint width, jint height) {
  // The thread's context again, unless the new size does not fit its pbuffer.
  if (tThread.egl && tThread.egl->setSurfaceSize(width, height) && tThread.egl->InitEGL()) return JNI_TRUE;
  dropSurface();
  tThread.egl = std::make_unique<NHeadlessEGL>(width, height);
  if (!tThread.egl->InitEGL()) {
    tThread.egl.reset();
    return JNI_FALSE;
  }
  track(tThread.egl.get());
  return JNI_TRUE;
}

void nativeRelease(JNIEnv* /*env*/, jclass /*clazz*/) {
  if (tThread.egl) tThread.egl->ReleaseEGL();
}

jint nativeKeptProgram(JNIEnv* /*env*/, jclass /*clazz*/, jint kind) {
  return tThread.egl ? static_cast<jint>(tThread.egl->keptProgram(kind)) : 0;
}

jboolean nativeKeepProgram(JNIEnv* /*env*/, jclass /*clazz*/, jint kind, jint program) {
  return tThread.egl && program > 0 && tThread.egl->keepProgram(kind, static_cast<unsigned>(program)) ? JNI_TRUE
                                                                                                    : JNI_FALSE;
}

void nativeResize(JNIEnv* /*env*/, jclass /*clazz*/, jint width, jint height) {
  std::lock_guard<std::mutex> hold(sLiveLock);
  for (NHeadlessEGL* surface : sLive) surface->setSurfaceSize(width, height);
}

jboolean nativePresent(JNIEnv* env, jclass /*clazz*/, jobjectArray frame_out) {
  if (!tThread.egl) return JNI_FALSE;
  if (frame_out == nullptr) {
    tThread.egl->UpdateSurface();
    return JNI_TRUE;
  }
  std::vector<uint8_t> pixels;
  tThread.egl->readNextFrame([&pixels](const uint8_t* rgba, int width, int height) {
    pixels.assign(rgba, rgba + static_cast<size_t>(width) * height * kBytesPerPixel);
  });
  tThread.egl->UpdateSurface();
  jbyteArray bytes = env->NewByteArray(static_cast<jsize>(pixels.size()));
  if (bytes == nullptr) return JNI_TRUE;  // OutOfMemoryError for the Java caller
  env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(pixels.size()),
                          reinterpret_cast<const jbyte*>(pixels.data()));
  env->SetObjectArrayElement(frame_out, 0, bytes);
  env->DeleteLocalRef(bytes);
  return JNI_TRUE;
}

void nativeSize(JNIEnv* env, jclass /*clazz*/, jintArray size) {
  if (!tThread.egl || size == nullptr || env->GetArrayLength(size) < kSizeElements) return;
  jint wh[kSizeElements] = {0, 0};
  tThread.egl->UpdateSize(&wh[0], &wh[1]);
  env->SetIntArrayRegion(size, 0, kSizeElements, wh);
}

const JNINativeMethod kEGLUtilMethods[] = {
    {const_cast<char*>("nativeInit"), const_cast<char*>("(II)Z"), reinterpret_cast<void*>(nativeInit)},
    {const_cast<char*>("nativeRelease"), const_cast<char*>("()V"), reinterpret_cast<void*>(nativeRelease)},
    {const_cast<char*>("nativePresent"), const_cast<char*>("([[B)Z"), reinterpret_cast<void*>(nativePresent)},
    {const_cast<char*>("nativeSize"), const_cast<char*>("([I)V"), reinterpret_cast<void*>(nativeSize)},
    {const_cast<char*>("nativeResize"), const_cast<char*>("(II)V"), reinterpret_cast<void*>(nativeResize)},
    {const_cast<char*>("nativeKeptProgram"), const_cast<char*>("(I)I"), reinterpret_cast<void*>(nativeKeptProgram)},
    {const_cast<char*>("nativeKeepProgram"), const_cast<char*>("(II)Z"), reinterpret_cast<void*>(nativeKeepProgram)},
};

}  // namespace

extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return -1;
  jclass clazz = env->FindClass("com/vanto/nplayer/EGLUtil");
  if (clazz == nullptr) return -1;
  if (env->RegisterNatives(clazz, kEGLUtilMethods, sizeof(kEGLUtilMethods) / sizeof(kEGLUtilMethods[0])) < 0)
    return -1;
  return JNI_VERSION_1_6;
}
