// JNIFFmpegNPlayerListener: the application's listener of one player. Every event the
// player passes on to the application becomes one call of the static Java method
// NMediaPlayer.postEventFromNative(event_target, what, arg1, arg2, null).
//
// Owns two JNI global references: clazz_ (the class of the Java player object) and
// object_ (the event target, a weak reference to that object, given to native_setup). Both
// are null when construction failed; such a listener delivers nothing.
//
// Threads: constructed on the Java thread of native_setup; notify() runs on whatever
// native thread produced the event (the player's event thread), which it attaches to the VM
// on its first event and leaves attached until the thread ends (getLastingJNIEnv), so that
// no event pays for an attach; the destructor runs on the thread that deletes the player. No lock: both references are only
// read after construction.
#pragma once

#include <jni.h>

#include "NPlayerListener.h"

class JNIFFmpegNPlayerListener final : public NPlayerListener {
 public:
  JNIFFmpegNPlayerListener(JNIEnv* env, jobject thiz, jobject event_target);
  ~JNIFFmpegNPlayerListener() override;
  JNIFFmpegNPlayerListener(const JNIFFmpegNPlayerListener&) = delete;
  JNIFFmpegNPlayerListener& operator=(const JNIFFmpegNPlayerListener&) = delete;

  void notify(int what, int arg1, int arg2) override;

 private:
  jclass clazz_ = nullptr;
  jobject object_ = nullptr;
};
