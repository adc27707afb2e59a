/*
 * Bridges the native drawing code to a Java class that manages EGL, by calling that class's static
 * methods through JNI. The constructor resolves the class and its method ids once, and the later
 * calls only read them. Each of those calls gets the environment of its own thread, skips the Java
 * call if the class or method is absent, clears what Java threw and detaches only a thread it
 * attached itself. The class path must be set before a bridge is built, since a built one keeps
 * the class it found.
 */
#include "NEGL.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "JNIHelpers.h"

char NEGL::kNEGLClassPathName[NEGL::kClassPathCapacity] = "com/vanto/nplayer/EGLUtil";

namespace {

// UpdateSize's array: width, then height.
constexpr jsize kSizeElements = 2;

// A method the EGL class lacks leaves its id null (the call is then skipped) and no
// lookup error pending for the caller of prepare.
jmethodID staticMethod(JNIEnv* env, jclass clazz, const char* name, const char* signature) {
  jmethodID method = env->GetStaticMethodID(clazz, name, signature);
  if (env->ExceptionCheck()) env->ExceptionClear();
  return method;
}

}  // namespace

NEGL::NEGL(JNIEnv* env) {
  jclass clazz = env->FindClass(kNEGLClassPathName);
  if (clazz == nullptr) {
    // The lookup's NoClassDefFoundError gives way to the error the app is told about.
    env->ExceptionClear();
    const std::string message = std::string("prepare: the EGL class ") + kNEGLClassPathName +
                                " was not found (see setEGLClassPath); the video is not drawn";
    jniThrowException(env, "java/lang/RuntimeException", message.c_str());
    return;
  }
  // A local reference ends with the native call and belongs to one thread. The global one serves
  // the renderer thread later and keeps the class loaded, without which the method ids would
  // become invalid.
  clazz_ = static_cast<jclass>(env->NewGlobalRef(clazz));
  env->DeleteLocalRef(clazz);
  init_egl_method_ = staticMethod(env, clazz_, "InitEGL", "()Z");
  release_egl_method_ = staticMethod(env, clazz_, "ReleaseEGL", "()V");
  update_surface_method_ = staticMethod(env, clazz_, "UpdateSurface", "()V");
  update_size_method_ = staticMethod(env, clazz_, "UpdateSize", "([I)V");
  kept_program_method_ = staticMethod(env, clazz_, "KeptProgram", "(I)I");
  keep_program_method_ = staticMethod(env, clazz_, "KeepProgram", "(II)Z");
  jmethodID draws_alone = staticMethod(env, clazz_, "DrawsAlone", "()Z");
  if (draws_alone != nullptr) {
    draws_alone_ = env->CallStaticBooleanMethod(clazz_, draws_alone) == JNI_TRUE;
    // The value of a call that threw means nothing, so it is overwritten with false.
    if (describeAndClearException(env)) draws_alone_ = false;
  }
}

NEGL::~NEGL() {
  // An empty bridge holds no reference, so it needs no environment.
  if (clazz_ == nullptr) return;
  int attached = 0;
  JNIEnv* env = getJNIEnv(&attached);
  if (env == nullptr) return;
  env->DeleteGlobalRef(clazz_);
  if (attached) detachCurThread();
}

bool NEGL::InitEGL() {
  int attached = 0;
  JNIEnv* env = getJNIEnv(&attached);
  bool ok = false;
  if (env != nullptr && clazz_ != nullptr && init_egl_method_ != nullptr) {
    ok = env->CallStaticBooleanMethod(clazz_, init_egl_method_) == JNI_TRUE;
    if (describeAndClearException(env)) ok = false;
  }
  if (attached) detachCurThread();
  return ok;
}

// A null method id makes this a no-op, so a class without ReleaseEGL or UpdateSurface is accepted.
void NEGL::callVoid(jmethodID method) {
  int attached = 0;
  JNIEnv* env = getJNIEnv(&attached);
  if (env != nullptr && clazz_ != nullptr && method != nullptr) {
    env->CallStaticVoidMethod(clazz_, method);
    describeAndClearException(env);
  }
  if (attached) detachCurThread();
}

void NEGL::ReleaseEGL() { callVoid(release_egl_method_); }

void NEGL::UpdateSurface() { callVoid(update_surface_method_); }

void NEGL::UpdateSize(int* width, int* height) {
  int attached = 0;
  JNIEnv* env = getJNIEnv(&attached);
  if (env != nullptr && clazz_ != nullptr && update_size_method_ != nullptr) {
    jintArray size = env->NewIntArray(kSizeElements);
    if (describeAndClearException(env) || size == nullptr) {
      // No array, no size: the output stays as it was.
    } else {
      // Java fills the array in place. If it throws or writes nothing, the elements are still the
      // zeros of a new array, and the outputs become 0 by 0.
      env->CallStaticVoidMethod(clazz_, update_size_method_, size);
      describeAndClearException(env);
      jint* elements = env->GetIntArrayElements(size, nullptr);
      if (!describeAndClearException(env) && elements != nullptr) {
        *width = elements[0];
        *height = elements[1];
        env->ReleaseIntArrayElements(size, elements, 0);
      }
      // On a thread that stays attached with no Java frame to return to, local references would
      // pile up with each call.
      env->DeleteLocalRef(size);
    }
  }
  if (attached) detachCurThread();
}

unsigned NEGL::keptProgram(int kind) {
  // Keeping needs both methods: a class with KeptProgram but no KeepProgram counts as having
  // neither.
  if (kept_program_method_ == nullptr || keep_program_method_ == nullptr) return 0;
  int attached = 0;
  JNIEnv* env = getJNIEnv(&attached);
  jint program = 0;
  if (env != nullptr && clazz_ != nullptr) {
    program = env->CallStaticIntMethod(clazz_, kept_program_method_, static_cast<jint>(kind));
    // 0 stands for no program. Without the check a Java -1 would turn into 4294967295 in the cast
    // below.
    if (describeAndClearException(env) || program < 0) program = 0;
  }
  if (attached) detachCurThread();
  return static_cast<unsigned>(program);
}

bool NEGL::keepProgram(int kind, unsigned program) {
  if (kept_program_method_ == nullptr || keep_program_method_ == nullptr) return false;
  int attached = 0;
  JNIEnv* env = getJNIEnv(&attached);
  bool kept = false;
  if (env != nullptr && clazz_ != nullptr) {
    kept = env->CallStaticBooleanMethod(clazz_, keep_program_method_, static_cast<jint>(kind),
                                        static_cast<jint>(program)) == JNI_TRUE;
    if (describeAndClearException(env)) kept = false;
  }
  if (attached) detachCurThread();
  return kept;
}

void NEGL::setClassPath(const char* path) {
  // The path must not be null. One of 2000 characters is cut to 1023, with the terminator at index
  // 1023.
  size_t n = std::min(strlen(path), static_cast<size_t>(kClassPathCapacity - 1));
  memcpy(kNEGLClassPathName, path, n);
  kNEGLClassPathName[n] = '\0';
}

// The bridge returned may be empty. On a thread that was already attached, the constructor's
// exception stays pending for the caller.
NEGL* NewEGL() {
  int attached = 0;
  JNIEnv* env = getJNIEnv(&attached);
  if (env == nullptr) return nullptr;
  NEGL* egl = new NEGL(env);
  if (attached) {
    // No Java caller on this thread sees an exception: report and clear it.
    describeAndClearException(env);
    detachCurThread();
  }
  return egl;
}
