// The library's entry point: the VM calls JNI_OnLoad once, from System.loadLibrary.
#include "JNIHelpers.h"
#include "NativeTables.h"

int jniRegisterNativeMethods(JNIEnv* env, const char* className,
                             const JNINativeMethod* methods, int count) {
  jclass clazz = env->FindClass(className);
  if (clazz == nullptr) return -1;
  int result = env->RegisterNatives(clazz, methods, count) < 0 ? -1 : 0;
  env->DeleteLocalRef(clazz);
  return result;
}

// A missing RegisterCodec class fails the whole load, before the player table is tried.
extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  sVm = vm;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), kNPlayerJniVersion) != JNI_OK) return -1;
  if (register_android_media_FFMpeg(env) != 0) return -1;
  if (register_android_media_FFMpegNPlayerAndroid(env) != 0) return -1;
  return kNPlayerJniVersion;
}
