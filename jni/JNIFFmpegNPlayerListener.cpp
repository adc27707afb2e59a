/*
 * Turns each player event into one static Java call, using global references taken at construction
 * and dropped in the destructor. The destructor detaches its thread only if it had to attach it,
 * while notify relies on the lasting attachment.
 */
#include "JNIFFmpegNPlayerListener.h"

#include "JNIHelpers.h"

JNIFFmpegNPlayerListener::JNIFFmpegNPlayerListener(JNIEnv* env, jobject thiz,
                                                   jobject event_target) {
  jclass clazz = env->GetObjectClass(thiz);
  if (clazz == nullptr) {
    jniThrowException(env, "java/lang/Exception", "native_setup: the class of the NMediaPlayer object cannot be had; it hears no events");
    return;
  }
  // GetObjectClass gives a local reference, valid only on this thread until the native returns;
  // the global one also serves the event thread.
  clazz_ = static_cast<jclass>(env->NewGlobalRef(clazz));
  object_ = env->NewGlobalRef(event_target);
  env->DeleteLocalRef(clazz);
}

JNIFFmpegNPlayerListener::~JNIFFmpegNPlayerListener() {
  int attached = 0;
  JNIEnv* env = getJNIEnv(&attached);
  if (env == nullptr) return;
  if (object_ != nullptr) env->DeleteGlobalRef(object_);
  if (clazz_ != nullptr) env->DeleteGlobalRef(clazz_);
  if (attached) detachCurThread();
}

void JNIFFmpegNPlayerListener::notify(int what, int arg1, int arg2) {
  if (clazz_ == nullptr || sPostEventMethod == nullptr) return;
  JNIEnv* env = getLastingJNIEnv();
  if (env == nullptr) return;
  env->CallStaticVoidMethod(clazz_, sPostEventMethod, object_, what, arg1, arg2, nullptr);
  describeAndClearException(env);
}
