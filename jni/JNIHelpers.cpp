/*
 * Gives native threads a JNI environment in two ways: getJNIEnv attaches for a short use that the
 * caller ends, while getLastingJNIEnv attaches once and leaves the detach to a thread-specific
 * key's destructor. Both return null while sVm is unset. The remaining helpers wrap class lookup,
 * throwing and exception clearing.
 */
#include "JNIHelpers.h"

#include <pthread.h>

JavaVM* sVm = nullptr;
jmethodID sPostEventMethod = nullptr;

JNIEnv* getJNIEnv(int* attached) {
  if (sVm == nullptr) return nullptr;
  JNIEnv* env = nullptr;
  // GetEnv gives 0 on an attached thread and a negative code such as JNI_EDETACHED (-2) otherwise.
  // *attached stays untouched here, so the caller's 0 keeps it from detaching a thread it did not
  // attach.
  if (sVm->GetEnv(reinterpret_cast<void**>(&env), kNPlayerJniVersion) >= 0) return env;
  if (sVm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) < 0) return nullptr;
  *attached = 1;
  return env;
}

void detachCurThread() {
  if (sVm != nullptr) sVm->DetachCurrentThread();
}

namespace {

// Set (to any non-null value) on a thread that getLastingJNIEnv() attached; its destructor
// runs as the thread ends and detaches it.
pthread_key_t sLastingAttachKey;
pthread_once_t sLastingAttachOnce = PTHREAD_ONCE_INIT;

void detachEndingThread(void* /*mark*/) { detachCurThread(); }

void makeLastingAttachKey() { pthread_key_create(&sLastingAttachKey, detachEndingThread); }

}  // namespace

JNIEnv* getLastingJNIEnv() {
  if (sVm == nullptr) return nullptr;
  JNIEnv* env = nullptr;
  if (sVm->GetEnv(reinterpret_cast<void**>(&env), kNPlayerJniVersion) >= 0) return env;
  pthread_once(&sLastingAttachOnce, makeLastingAttachKey);
  JavaVMAttachArgs args{kNPlayerJniVersion, const_cast<char*>(kNPlayerAttachedThreadName), nullptr};
  if (sVm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args) < 0) return nullptr;
  // Threads the VM already knew returned above unmarked, so the key's destructor, which pthreads
  // skips for a null value, detaches only threads attached here.
  pthread_setspecific(sLastingAttachKey, sVm);
  return env;
}

int jniThrowException(JNIEnv* env, const char* className, const char* msg) {
  jclass clazz = env->FindClass(className);
  if (clazz == nullptr) return -1;
  env->ThrowNew(clazz, msg);
  env->DeleteLocalRef(clazz);
  return 0;
}

bool describeAndClearException(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionDescribe();
  env->ExceptionClear();
  return true;
}

int jniRegisterNativeMethods(JNIEnv* env, const char* className,
                             const JNINativeMethod* methods, int count) {
  jclass clazz = env->FindClass(className);
  if (clazz == nullptr) return -1;
  int result = env->RegisterNatives(clazz, methods, count) < 0 ? -1 : 0;
  env->DeleteLocalRef(clazz);
  return result;
}
