// Registration of the binding's two native tables, called by JNI_OnLoad on the loading
// Java thread. Each returns 0, or -1 when the class or one of its methods is missing.
#pragma once

#include <jni.h>

int jniRegisterNativeMethods(JNIEnv* env, const char* className,
                             const JNINativeMethod* methods, int count);
// The 2-entry table of com/vanto/nplayer/RegisterCodec.
int register_android_media_FFMpeg(JNIEnv* env);
// The 30-entry table of com/vanto/nplayer/NMediaPlayer.
int register_android_media_FFMpegNPlayerAndroid(JNIEnv* env);
