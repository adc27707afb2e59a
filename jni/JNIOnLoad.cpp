// The library's entry point: the VM calls JNI_OnLoad once, from System.loadLibrary.
#include "JNIHelpers.h"
#include "NativeTables.h"

// A missing RegisterCodec class fails the whole load, before the player table is tried.
extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  sVm = vm;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), kNPlayerJniVersion) != JNI_OK) return -1;
  if (register_android_media_FFMpeg(env) != 0) return -1;
  if (register_android_media_FFMpegNPlayerAndroid(env) != 0) return -1;
  return kNPlayerJniVersion;
}
