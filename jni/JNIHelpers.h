// The binding's JNI plumbing shared by event delivery and the EGL bridge: the VM that loaded
// the library, the Java method events go to, and per-thread access to a JNI environment.
//
// Threads: every function may run on any thread. sVm is written once by JNI_OnLoad and
// sPostEventMethod once by native_init, both before any player exists; afterwards they are
// only read. A JNIEnv is never kept: each caller asks for it again on its own thread.
#pragma once

#include <jni.h>

// The JNI version the library asks the VM for.
constexpr jint kNPlayerJniVersion = JNI_VERSION_1_4;

extern JavaVM* sVm;
extern jmethodID sPostEventMethod;

// The calling thread's environment, attaching the thread when the VM does not know it;
// then *attached becomes 1 (the caller sets it to 0 first) and the caller detaches the
// thread with detachCurThread() when done. Null when no environment can be had.
JNIEnv* getJNIEnv(int* attached);
void detachCurThread();

// The name a thread attached by getLastingJNIEnv() has in the VM.
constexpr const char* kNPlayerAttachedThreadName = "nplayer native events";

// The environment of a thread that calls into Java again and again (the player's event
// thread, which delivers every event): a thread the VM does not know is attached on its
// first call, as a daemon (it never holds the VM's exit back), stays attached, and is
// detached when it ends. So an event costs no attach. Null when no environment can be had.
JNIEnv* getLastingJNIEnv();

// Throws a new instance of className (slashed JNI name) with msg, which may be null for an
// exception without a message. -1 when the class cannot be found (its lookup error stays
// pending), else 0. The exception surfaces in Java when the native returns.
int jniThrowException(JNIEnv* env, const char* className, const char* msg);

// After a call into Java from a thread that no Java code is waiting on (an event or
// drawing thread): a throwing listener or EGL helper must cost one call, not leave an
// exception pending that makes every later JNI call on the thread undefined. The
// exception goes to the VM's standard error output (the stack trace the Java developer
// needs) and is cleared. True when there was one.
bool describeAndClearException(JNIEnv* env);

// Registers a native table on className (slashed JNI name): 0, or -1 when the class or
// one of its methods is missing. The tables' own files call it; JNI_OnLoad calls them.
int jniRegisterNativeMethods(JNIEnv* env, const char* className,
                             const JNINativeMethod* methods, int count);
