// The 30 natives of com/vanto/nplayer/NMediaPlayer, and in a table of their own the playback
// settings (volume, looping, speed). Each forwards to the VantoPlayer of the calling Java
// object, found through the handle in its int field "mNativeContext".
//
// Threads and locks: natives run on the app's Java threads. Those marked "held" in the
// table at the end hold their player's own lock (an NPlayerCall on the handle table) from
// their first step to their last, so calls on one player are serialised and the player
// cannot be deleted under a call, while calls on other players go on: no lock of the
// process is held across a call into a player. Every native lets its player go before it
// throws: an exception only becomes visible to Java when the native returns, and the lock
// must not wait for that. The player's own threads never take these locks; they reach Java
// through the listener alone.
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

#include "JNIFFmpegNPlayerListener.h"
#include "JNIHelpers.h"
#include "NEGL.h"
#include "NPlayerHandles.h"
#include "NativeTables.h"
#include "VantoPlayer.h"

namespace {

jfieldID sNativeContextField = nullptr;

constexpr const char* kISE = "java/lang/IllegalStateException";
constexpr const char* kIAE = "java/lang/IllegalArgumentException";
constexpr const char* kRE = "java/lang/RuntimeException";
constexpr const char* kOutOfMemory = "Out of memory";
constexpr const char* kUserAgentRefused = "setHttpUserAgent: a user agent holds no CR or LF";

// What each refusal says: in words what was wrong, so an app developer reading the
// exception knows what to mend.
constexpr const char* kNoPlayer = "the player has been released (or was never set up)";
constexpr const char* kNoSurfacePlayer = "setSurface: the player has been released (or was never set up)";
constexpr const char* kPrepareNoPlayer = "prepare: the player has been released (or was never set up)";
constexpr const char* kPrepareTwice =
    "prepare: this data source is already prepared or preparing; call reset() or setDataSource() first";
constexpr const char* kPrepareNoSource = "prepare: no data source set; call setDataSource() first";
constexpr const char* kPrepareRefused = "prepare: the player refused to prepare this data source";

// The exception a native owes its caller, thrown once its player is let go.
struct Outcome {
  const char* clazz = nullptr;
  const char* message = nullptr;
  void fail(const char* c, const char* m = nullptr) {
    clazz = c;
    message = m;
  }
  void raise(JNIEnv* env) const {
    if (clazz != nullptr) jniThrowException(env, clazz, message);
  }
};

int handleOf(JNIEnv* env, jobject thiz) {
  if (sNativeContextField == nullptr) return 0;  // native_init has not run
  return env->GetIntField(thiz, sNativeContextField);
}

// The calling object's player, held for the native's run.
struct HeldPlayer : NPlayerCall {
  HeldPlayer(JNIEnv* env, jobject thiz) : NPlayerCall(sPlayers, handleOf(env, thiz)) {}
};

// The common shape of a held native without a result: no player throws `missing`. `f`
// takes the player, or the player and the hold.
template <typename F>
void withHeldPlayerAndCall(JNIEnv* env, jobject thiz, const char* missing_class,
                    const char* missing_message, F f) {
  Outcome out;
  HeldPlayer hold(env, thiz);
  if (VantoPlayer* player = hold.player()) {
    f(player, hold);
  } else {
    out.fail(missing_class, missing_message);
  }
  hold.end();
  out.raise(env);
}

template <typename F>
void withHeldPlayer(JNIEnv* env, jobject thiz, const char* missing_class,
                    const char* missing_message, F f) {
  withHeldPlayerAndCall(env, thiz, missing_class, missing_message,
                        [&](VantoPlayer* player, NPlayerCall&) { f(player); });
}

// The same for a getter: its value, or ISE and 0 without a player.
template <typename F>
jint heldGetter(JNIEnv* env, jobject thiz, F f) {
  int value = 0;
  withHeldPlayer(env, thiz, kISE, kNoPlayer, [&](VantoPlayer* player) { f(player, &value); });
  return value;
}

// String-argument natives: no player, then a null string, then characters that cannot
// be had are refused in that order; the player copies whatever it keeps. `f` may report
// that the player refused the text: it then gets `out` to fail.
template <typename F>
void withHeldString(JNIEnv* env, jobject thiz, jstring text, const char* null_message, F f) {
  Outcome out;
  HeldPlayer hold(env, thiz);
  VantoPlayer* player = hold.player();
  if (player == nullptr) {
    out.fail(kISE, kNoPlayer);
  } else if (text == nullptr) {
    out.fail(kIAE, null_message);
  } else {
    const char* chars = env->GetStringUTFChars(text, nullptr);
    if (chars == nullptr) {
      env->ExceptionClear();  // the VM's OutOfMemoryError gives way to the table's error
      out.fail(kRE, kOutOfMemory);
    } else {
      if constexpr (std::is_invocable_v<F, VantoPlayer*, const char*, Outcome*>)
        f(player, chars, &out);
      else if constexpr (std::is_invocable_v<F, VantoPlayer*, const char*, NPlayerCall&>)
        f(player, chars, hold);
      else if constexpr (std::is_invocable_v<F, VantoPlayer*, const char*, NPlayerCall&, Outcome*>)
        f(player, chars, hold, &out);
      else
        f(player, chars);
      env->ReleaseStringUTFChars(text, chars);
    }
  }
  hold.end();
  out.raise(env);
}

void addPostADUrl(JNIEnv* env, jobject thiz, jstring url) {
  withHeldString(env, thiz, url, "addPostADUrl: the URL is null",
                 [](VantoPlayer* p, const char* s) { p->addPostADUrl(s); });
}

// An empty path is refused here, as null is (Android's IllegalArgumentException), and the
// player stays as it was.
void setDataSource(JNIEnv* env, jobject thiz, jstring url) {
  withHeldString(env, thiz, url, "setDataSource: the source is null",
                 [](VantoPlayer* p, const char* s, NPlayerCall& call, Outcome* out) {
                   if (s[0] == '\0') return out->fail(kIAE, "setDataSource: the source is empty");
                   call.prepareAsked() = false;
                   p->setDataSource(s);
                 });
}

// A null surface is the app's surface gone (its surfaceDestroyed): the player keeps playing
// with nowhere to draw until a new one is given.
void setVideoSurface(JNIEnv* env, jobject thiz, jobject surface) {
  Outcome out;
  HeldPlayer hold(env, thiz);
  VantoPlayer* player = hold.player();
  if (player == nullptr) {
    out.fail(kIAE, kNoSurfacePlayer);
  } else {
    player->setVideoSurface(env, surface);
  }
  hold.end();
  out.raise(env);
}

// prepare and prepareAsync. A second request for the same data source is refused before it
// reaches the engine, which would otherwise fail it into its error state. An EGL class that
// cannot be found still leaves the player an (empty) bridge, so it plays without video.
// prepare() then waits for the outcome with its player let go: a release or reset from
// another thread (which ends the wait) goes on meanwhile.
void prepareWith(JNIEnv* env, jobject thiz, bool wait) {
  Outcome out;
  jthrowable egl_error = nullptr;
  std::shared_ptr<PlaylistWait> outcome;
  HeldPlayer hold(env, thiz);
  VantoPlayer* player = hold.player();
  if (player == nullptr) {
    out.fail(kISE, kPrepareNoPlayer);
  } else if (player->phase() < 0) {
    // Nothing to prepare: the player would take the request and never answer it.
    out.fail(kISE, kPrepareNoSource);
  } else if (hold.prepareAsked()) {
    out.fail(kISE, kPrepareTwice);
  } else {
    hold.prepareAsked() = true;
    NEGL* egl = new (std::nothrow) NEGL(env);
    // The bridge's error waits while the player runs, which may call into Java on this
    // thread (a failure event), and no JNI call may be made with an exception pending.
    if (env->ExceptionCheck()) {
      egl_error = env->ExceptionOccurred();
      env->ExceptionClear();
    }
    if (egl != nullptr) player->setEGL(egl);
    if (wait)
      outcome = player->beginPrepare();
    else if (player->prepareAsync() != 0)
      out.fail(kISE, kPrepareRefused);
  }
  hold.end();
  int result = 0;
  // Its failure or time-out reaches the app as onError or onInfo, as prepareAsync's does.
  if (outcome) outcome->waitFor(std::chrono::milliseconds(VantoPlayer::kPrepareWaitMs), &result);
  if (out.clazz != nullptr) {
    out.raise(env);
  } else if (egl_error != nullptr) {
    env->Throw(egl_error);
  }
  if (egl_error != nullptr) env->DeleteLocalRef(egl_error);
}

void prepare(JNIEnv* env, jobject thiz) { prepareWith(env, thiz, true); }
void prepareAsync(JNIEnv* env, jobject thiz) { prepareWith(env, thiz, false); }

void start(JNIEnv* env, jobject thiz) {
  withHeldPlayer(env, thiz, kISE, "start: the player has been released (or was never set up)",
                 [](VantoPlayer* p) { p->start(); });
}

// A stopped main video may be prepared again (Android's Stopped -> Preparing).
void stop(JNIEnv* env, jobject thiz) {
  withHeldPlayerAndCall(env, thiz, kISE, "stop: the player has been released (or was never set up)",
                        [](VantoPlayer* p, NPlayerCall& call) {
                          if (p->stop() > 0) call.prepareAsked() = false;
                        });
}

jint getVideoWidth(JNIEnv* env, jobject thiz) {
  return heldGetter(env, thiz, [](VantoPlayer* p, int* v) { p->getVideoWidth(v); });
}

jint getVideoHeight(JNIEnv* env, jobject thiz) {
  return heldGetter(env, thiz, [](VantoPlayer* p, int* v) { p->getVideoHeight(v); });
}

void seekTo(JNIEnv* env, jobject thiz, jint ms) {
  HeldPlayer hold(env, thiz);
  if (VantoPlayer* player = hold.player()) player->seekTo(ms);
}

void pause(JNIEnv* env, jobject thiz) {
  withHeldPlayer(env, thiz, kISE, "pause: the player has been released (or was never set up)",
                 [](VantoPlayer* p) { p->pause(); });
}

jboolean isPlaying(JNIEnv* env, jobject thiz) {
  HeldPlayer hold(env, thiz);
  VantoPlayer* player = hold.player();
  return player != nullptr && player->isPlaying() ? JNI_TRUE : JNI_FALSE;
}

jboolean isSeeking(JNIEnv* env, jobject thiz) {
  HeldPlayer hold(env, thiz);
  VantoPlayer* player = hold.player();
  return player != nullptr && player->isSeeking() ? JNI_TRUE : JNI_FALSE;
}

jint getCurrentPosition(JNIEnv* env, jobject thiz) {
  return heldGetter(env, thiz, [](VantoPlayer* p, int* v) { p->getCurrentPosition(v); });
}

jint getDuration(JNIEnv* env, jobject thiz) {
  return heldGetter(env, thiz, [](VantoPlayer* p, int* v) { p->getDuration(v); });
}

// The handle goes first, so that any native running after this one finds no player; a
// call on this player already under way ends first, and one waiting for it finds no player
// then. The player's release has its event thread reset every engine before deletion, with
// no lock held, so calls on other players go on meanwhile. Without a player there is
// nothing to release: apps release in onError and again in onDestroy.
void release(JNIEnv* env, jobject thiz) {
  std::shared_ptr<NPlayerHandles::Entry> entry = sPlayers.take(handleOf(env, thiz));
  if (entry == nullptr) return;
  env->SetIntField(thiz, sNativeContextField, 0);
  VantoPlayer* player = nullptr;
  {
    std::lock_guard<std::mutex> calls(entry->calls);
    std::swap(player, entry->player);
  }
  if (player == nullptr) return;  // released by a call on another thread just before
  player->release();
  delete player;
}

void reset(JNIEnv* env, jobject thiz) {
  withHeldPlayerAndCall(env, thiz, kISE, kNoPlayer, [](VantoPlayer* p, NPlayerCall& call) {
    p->reset();
    call.prepareAsked() = false;
  });
}

// The argument is ignored, and only the absence of a player is reported.
void setAudioStreamType(JNIEnv* env, jobject thiz, jint /*type*/) {
  withHeldPlayer(env, thiz, kISE, kNoPlayer, [](VantoPlayer*) {});
}

void nativeInit(JNIEnv* env, jclass /*clazz*/) {
  jclass clazz = env->FindClass("com/vanto/nplayer/NMediaPlayer");
  if (clazz == nullptr) {
    env->ExceptionClear();
    jniThrowException(env, kRE, "native_init: class com.vanto.nplayer.NMediaPlayer not found");
    return;
  }
  sNativeContextField = env->GetFieldID(clazz, "mNativeContext", "I");
  if (sNativeContextField == nullptr) {
    env->ExceptionClear();
    jniThrowException(env, kRE, "native_init: NMediaPlayer has no int field mNativeContext");
    env->DeleteLocalRef(clazz);
    return;
  }
  sPostEventMethod = env->GetStaticMethodID(clazz, "postEventFromNative",
                                            "(Ljava/lang/Object;IIILjava/lang/Object;)V");
  if (sPostEventMethod == nullptr) {
    env->ExceptionClear();
    jniThrowException(env, kRE,
                      "native_init: NMediaPlayer has no static method postEventFromNative"
                      "(Object, int, int, int, Object)");
  }
  env->DeleteLocalRef(clazz);
}

// No player: the path applies to bridges built afterwards; the app sets it while nothing
// prepares.
void setEglPath(JNIEnv* env, jclass /*clazz*/, jstring path) {
  if (path == nullptr) {
    jniThrowException(env, kIAE, "setEGLClassPath: the class path is null");
    return;
  }
  const char* chars = env->GetStringUTFChars(path, nullptr);
  if (chars == nullptr) {
    env->ExceptionClear();
    jniThrowException(env, kRE, kOutOfMemory);
    return;
  }
  NEGL::setClassPath(chars);
  env->ReleaseStringUTFChars(path, chars);
}

// No lock: the player is nobody else's until its handle is stored.
void nativeSetup(JNIEnv* env, jobject thiz, jobject event_target) {
  VantoPlayer* player = new (std::nothrow) VantoPlayer();
  if (player == nullptr) {
    jniThrowException(env, kRE, kOutOfMemory);
    return;
  }
  // A listener whose class lookup failed leaves its exception pending; it is the caller's,
  // so it is thrown as it stands.
  player->setListener(new JNIFFmpegNPlayerListener(env, thiz, event_target));
  env->SetIntField(thiz, sNativeContextField, sPlayers.add(player));
}

void nativeFinalize(JNIEnv* /*env*/, jobject /*thiz*/) {}

// The player's suspend and resume do nothing and give no value; 0 says "done".
jint suspendResume(JNIEnv* env, jobject thiz, jboolean suspend) {
  jint result = -1;
  withHeldPlayer(env, thiz, kISE, kNoPlayer, [&](VantoPlayer* p) {
    if (suspend) {
      p->suspend();
    } else {
      p->resume();
    }
    result = 0;
  });
  return result;
}

jint getFileDuration(JNIEnv* /*env*/, jobject /*thiz*/, jstring /*path*/) { return 0; }

void registerAVcodec(JNIEnv* /*env*/, jobject /*thiz*/) {}

void setHttpUserAgent(JNIEnv* env, jobject thiz, jstring agent) {
  // A refused agent (one that would add header lines) leaves the previous one in force; the
  // app hears of it, as it would of any other argument the player cannot take.
  withHeldString(env, thiz, agent, "setHttpUserAgent: the user agent is null",
                 [](VantoPlayer* p, const char* s, Outcome* out) {
                   if (p->setHttpUserAgent(s) != 0) out->fail(kIAE, kUserAgentRefused);
                 });
}

void setTrustedCertificates(JNIEnv* env, jobject thiz, jstring pem_path) {
  withHeldString(env, thiz, pem_path, "setTrustedCertificates: the path is null",
                 [](VantoPlayer* p, const char* s) { p->setTrustedCertificates(s); });
}

void setVideoOrientation(JNIEnv* env, jobject thiz, jint orientation) {
  withHeldPlayer(env, thiz, kISE, kNoPlayer,
                 [&](VantoPlayer* p) { p->setVideoOrientation(orientation); });
}

void changeVideoSize(JNIEnv* env, jobject thiz, jint width, jint height) {
  withHeldPlayer(env, thiz, kISE, kNoPlayer,
                 [&](VantoPlayer* p) { p->changeVideoSize(width, height); });
}

// ---- Playback settings (the calls of Android's MediaPlayer an app reaches for) ----

void setMaxVideoBitrate(JNIEnv* env, jobject thiz, jint kbps) {
  withHeldPlayer(env, thiz, kISE, "setMaxVideoBitrate: the player has been released (or was never set up)",
                 [&](VantoPlayer* p) { p->setMaxVideoBitrate(kbps); });
}

void setVolume(JNIEnv* env, jobject thiz, jfloat left, jfloat right) {
  withHeldPlayer(env, thiz, kISE, "setVolume: the player has been released (or was never set up)",
                 [&](VantoPlayer* p) { p->setVolume(left, right); });
}

void setLooping(JNIEnv* env, jobject thiz, jboolean looping) {
  withHeldPlayer(env, thiz, kISE, "setLooping: the player has been released (or was never set up)",
                 [&](VantoPlayer* p) { p->setLooping(looping == JNI_TRUE); });
}

// A setting the player refuses (`set` returns non-zero) is the caller's error: IAE with
// `refused_message`, thrown once the player is let go.
template <typename Set>
void setOrRefuse(JNIEnv* env, jobject thiz, const char* missing, const char* refused_message, Set set) {
  bool refused = false;
  withHeldPlayer(env, thiz, kISE, missing, [&](VantoPlayer* p) { refused = set(p) != 0; });
  if (refused && !env->ExceptionCheck()) jniThrowException(env, kIAE, refused_message);
}

void setPlaybackSpeed(JNIEnv* env, jobject thiz, jfloat speed) {
  setOrRefuse(env, thiz, "setPlaybackSpeed: the player has been released (or was never set up)",
              "setPlaybackSpeed: the speed must lie between 0.5 and 2.0",
              [&](VantoPlayer* p) { return p->setPlaybackSpeed(speed); });
}

jfloat getPlaybackSpeed(JNIEnv* env, jobject thiz) {
  float speed = 1.0f;
  withHeldPlayer(env, thiz, kISE, "getPlaybackSpeed: the player has been released (or was never set up)",
                 [&](VantoPlayer* p) { speed = p->getPlaybackSpeed(); });
  return speed;
}

jboolean isLooping(JNIEnv* env, jobject thiz) {
  bool looping = false;
  withHeldPlayer(env, thiz, kISE, "isLooping: the player has been released (or was never set up)",
                 [&](VantoPlayer* p) { looping = p->isLooping(); });
  return looping ? JNI_TRUE : JNI_FALSE;
}

// ---- Scaling mode ----

// The Java side refuses unknown modes with the mode in its message; this is the last guard.
void setVideoScalingMode(JNIEnv* env, jobject thiz, jint mode) {
  bool refused = false;
  withHeldPlayer(env, thiz, kISE, kNoPlayer,
                 [&](VantoPlayer* p) { refused = p->setVideoScalingMode(mode) != 0; });
  if (refused && !env->ExceptionCheck()) jniThrowException(env, kIAE, "unsupported video scaling mode");
}

// ---- Skippable ads ----

void setAdSkipOffset(JNIEnv* env, jobject thiz, jint ms) {
  withHeldPlayer(env, thiz, kISE, nullptr, [&](VantoPlayer* p) { p->setAdSkipOffset(ms); });
}

// ---- Ads at the programme's loudness ----

// The Java side checks the target first; this is the last guard.
void setAdLoudness(JNIEnv* env, jobject thiz, jfloat lufs) {
  setOrRefuse(env, thiz, "setAdLoudness: the player has been released (or was never set up)",
              "setAdLoudness: the loudness must be NaN or lie between -60 and -5 LUFS",
              [&](VantoPlayer* p) { return p->setAdLoudness(lufs); });
}

// ---- Mid-roll breaks ----

void setMidRollsEnabled(JNIEnv* env, jobject thiz, jboolean enabled) {
  withHeldPlayer(env, thiz, kISE, nullptr,
                 [&](VantoPlayer* p) { p->setMidRollsEnabled(enabled == JNI_TRUE); });
}

// Like isPlaying: without a player nothing plays, so nothing is skipped.
jboolean skipAd(JNIEnv* env, jobject thiz) {
  HeldPlayer hold(env, thiz);
  VantoPlayer* player = hold.player();
  return player != nullptr && player->skipAd() ? JNI_TRUE : JNI_FALSE;
}

// ---- Ads from an ad server ----

void setAdTagUrl(JNIEnv* env, jobject thiz, jstring url) {
  withHeldString(env, thiz, url, "setAdTagUrl: the URL is null",
                 [](VantoPlayer* p, const char* s) { p->setAdTagUrl(s); });
}

void setAdMaxBitrate(JNIEnv* env, jobject thiz, jint kbps) {
  withHeldPlayer(env, thiz, kISE, nullptr, [&](VantoPlayer* p) { p->setAdMaxBitrate(kbps); });
}

// Without a player no ad plays: null, as for an ad without a click-through.
jstring onAdClicked(JNIEnv* env, jobject thiz) {
  std::string through;
  {
    HeldPlayer hold(env, thiz);
    VantoPlayer* player = hold.player();
    if (player) through = player->onAdClicked();
  }
  return through.empty() ? nullptr : env->NewStringUTF(through.c_str());
}

// {sent, lost} so far, after waiting up to wait_ms for the pings under way. The wait holds
// no player: a release meanwhile goes on, and the pinger outlives it for this call.
jintArray getAdPings(JNIEnv* env, jobject thiz, jint wait_ms) {
  std::shared_ptr<TrackingPinger> pinger;
  {
    HeldPlayer hold(env, thiz);
    if (VantoPlayer* player = hold.player()) pinger = player->adPinger();
  }
  if (pinger && wait_ms > 0) pinger->waitIdle(static_cast<int64_t>(wait_ms) * 1000);
  const jint counts[2] = {pinger ? pinger->sent() : 0, pinger ? pinger->lost() : 0};
  jintArray out = env->NewIntArray(2);
  if (out) env->SetIntArrayRegion(out, 0, 2, counts);
  return out;
}

#define NATIVE(name, signature, function) \
  { const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(function) }

// In registration order; the comment says whether the native holds its player (NPlayerCall).
const JNINativeMethod kNMediaPlayerMethods[] = {
    NATIVE("addPostADUrl", "(Ljava/lang/String;)V", addPostADUrl),  // held
    NATIVE("setDataSource", "(Ljava/lang/String;)V", setDataSource),  // held
    NATIVE("_setVideoSurface", "(Landroid/view/Surface;)V", setVideoSurface),  // held
    NATIVE("prepare", "()V", prepare),  // held
    NATIVE("prepareAsync", "()V", prepareAsync),  // held
    NATIVE("_start", "()V", start),  // held
    NATIVE("_stop", "()V", stop),  // held
    NATIVE("getVideoWidth", "()I", getVideoWidth),  // held
    NATIVE("getVideoHeight", "()I", getVideoHeight),  // held
    NATIVE("seekTo", "(I)V", seekTo),  // held
    NATIVE("_pause", "()V", pause),  // held
    NATIVE("isPlaying", "()Z", isPlaying),  // held
    NATIVE("isSeeking", "()Z", isSeeking),  // held
    NATIVE("getCurrentPosition", "()I", getCurrentPosition),  // held
    NATIVE("getDuration", "()I", getDuration),  // held
    NATIVE("_release", "()V", release),  // takes the entry out, then held only to let go
    NATIVE("_reset", "()V", reset),  // held
    NATIVE("setAudioStreamType", "(I)V", setAudioStreamType),  // held
    NATIVE("native_init", "()V", nativeInit),  // none
    NATIVE("native_set_egl_path", "(Ljava/lang/String;)V", setEglPath),  // none
    NATIVE("native_setup", "(Ljava/lang/Object;)V", nativeSetup),  // none: the player is new
    NATIVE("native_finalize", "()V", nativeFinalize),  // none
    NATIVE("native_suspend_resume", "(Z)I", suspendResume),  // held
    NATIVE("getFileDuration", "(Ljava/lang/String;)I", getFileDuration),  // none
    NATIVE("registerAVcodec", "()V", registerAVcodec),  // none
    NATIVE("setHttpUserAgent", "(Ljava/lang/String;)V", setHttpUserAgent),  // held
    NATIVE("setVideoOrientation", "(I)V", setVideoOrientation),  // held
    NATIVE("changeVideoSize", "(II)V", changeVideoSize),  // held
    NATIVE("setTrustedCertificates", "(Ljava/lang/String;)V", setTrustedCertificates),  // held
    // Scaling mode.
    NATIVE("_setVideoScalingMode", "(I)V", setVideoScalingMode),  // held
    // Skippable ads.
    NATIVE("setAdSkipOffset", "(I)V", setAdSkipOffset),  // held
    NATIVE("_setAdLoudness", "(F)V", setAdLoudness),     // held
    NATIVE("skipAd", "()Z", skipAd),  // held
    // Mid-roll breaks.
    NATIVE("setMidRollsEnabled", "(Z)V", setMidRollsEnabled),  // held
    // Ads from an ad server.
    NATIVE("_setAdTagUrl", "(Ljava/lang/String;)V", setAdTagUrl),  // held
    NATIVE("_setAdMaxBitrate", "(I)V", setAdMaxBitrate),  // held
    NATIVE("onAdClicked", "()Ljava/lang/String;", onAdClicked),  // held
    NATIVE("_getAdPings", "(I)[I", getAdPings),  // held only to take its pinger
};

// The playback settings, after the table above; all hold their player.
const JNINativeMethod kPlaybackSettingMethods[] = {
    NATIVE("_setVolume", "(FF)V", setVolume),
    NATIVE("_setMaxVideoBitrate", "(I)V", setMaxVideoBitrate),
    NATIVE("setLooping", "(Z)V", setLooping),
    NATIVE("isLooping", "()Z", isLooping),
    NATIVE("setPlaybackSpeed", "(F)V", setPlaybackSpeed),
    NATIVE("getPlaybackSpeed", "()F", getPlaybackSpeed),
};

#undef NATIVE

}  // namespace

int register_android_media_FFMpegNPlayerAndroid(JNIEnv* env) {
  if (jniRegisterNativeMethods(env, "com/vanto/nplayer/NMediaPlayer", kNMediaPlayerMethods,
                               sizeof(kNMediaPlayerMethods) / sizeof(kNMediaPlayerMethods[0])) != 0)
    return -1;
  return jniRegisterNativeMethods(env, "com/vanto/nplayer/NMediaPlayer", kPlaybackSettingMethods,
                                  sizeof(kPlaybackSettingMethods) / sizeof(kPlaybackSettingMethods[0]));
}
