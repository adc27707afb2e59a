// The natives of the desktop EGL helper class com/vanto/nplayer/EGLUtil: one headless
// pbuffer surface (NHeadlessEGL) per drawing thread, made current on it by nativeInit.
//
// Threads: every native runs on the drawing thread that calls EGLUtil; the surface is that
// thread's own (thread_local), so players drawing at once never share one.
#include <jni.h>

#include <memory>
#include <vector>

#include "NHeadlessEGL.h"

namespace {

thread_local std::unique_ptr<NHeadlessEGL> tSurface;

// RGBA, as NHeadlessEGL hands frames to readers.
constexpr size_t kBytesPerPixel = 4;
// UpdateSize's array: width, then height.
constexpr jsize kSizeElements = 2;

jboolean nativeInit(JNIEnv* /*env*/, jclass /*clazz*/, jint width, jint height) {
  if (tSurface) tSurface->ReleaseEGL();
  tSurface = std::make_unique<NHeadlessEGL>(width, height);
  if (tSurface->InitEGL()) return JNI_TRUE;
  tSurface.reset();
  return JNI_FALSE;
}

void nativeRelease(JNIEnv* /*env*/, jclass /*clazz*/) {
  if (!tSurface) return;
  tSurface->ReleaseEGL();
  tSurface.reset();
}

jboolean nativePresent(JNIEnv* env, jclass /*clazz*/, jobjectArray frame_out) {
  if (!tSurface) return JNI_FALSE;
  if (frame_out == nullptr) {
    tSurface->UpdateSurface();
    return JNI_TRUE;
  }
  std::vector<uint8_t> pixels;
  tSurface->readNextFrame([&pixels](const uint8_t* rgba, int width, int height) {
    pixels.assign(rgba, rgba + static_cast<size_t>(width) * height * kBytesPerPixel);
  });
  tSurface->UpdateSurface();
  jbyteArray bytes = env->NewByteArray(static_cast<jsize>(pixels.size()));
  if (bytes == nullptr) return JNI_TRUE;  // OutOfMemoryError for the Java caller
  env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(pixels.size()),
                          reinterpret_cast<const jbyte*>(pixels.data()));
  env->SetObjectArrayElement(frame_out, 0, bytes);
  env->DeleteLocalRef(bytes);
  return JNI_TRUE;
}

void nativeSize(JNIEnv* env, jclass /*clazz*/, jintArray size) {
  if (!tSurface || size == nullptr || env->GetArrayLength(size) < kSizeElements) return;
  jint wh[kSizeElements] = {0, 0};
  tSurface->UpdateSize(&wh[0], &wh[1]);
  env->SetIntArrayRegion(size, 0, kSizeElements, wh);
}

const JNINativeMethod kEGLUtilMethods[] = {
    {const_cast<char*>("nativeInit"), const_cast<char*>("(II)Z"), reinterpret_cast<void*>(nativeInit)},
    {const_cast<char*>("nativeRelease"), const_cast<char*>("()V"), reinterpret_cast<void*>(nativeRelease)},
    {const_cast<char*>("nativePresent"), const_cast<char*>("([[B)Z"), reinterpret_cast<void*>(nativePresent)},
    {const_cast<char*>("nativeSize"), const_cast<char*>("([I)V"), reinterpret_cast<void*>(nativeSize)},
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
