// The natives of com/vanto/nplayer/RegisterCodec. They once registered FFmpeg's codecs and
// formats; FFmpeg 5 registers everything itself, so Java's calls land on functions that
// have nothing left to do. The table stays, so that apps calling them keep working.
#include "JNIHelpers.h"
#include "NativeTables.h"

namespace {

void registerAllCodecs(JNIEnv* /*env*/, jclass /*clazz*/) {}
void registerAllFormats(JNIEnv* /*env*/, jclass /*clazz*/) {}

const JNINativeMethod kRegisterCodecMethods[] = {
    {const_cast<char*>("native_avcodec_register_all"), const_cast<char*>("()V"),
     reinterpret_cast<void*>(registerAllCodecs)},
    {const_cast<char*>("native_av_register_all"), const_cast<char*>("()V"),
     reinterpret_cast<void*>(registerAllFormats)},
};

}  // namespace

int register_android_media_FFMpeg(JNIEnv* env) {
  return jniRegisterNativeMethods(env, "com/vanto/nplayer/RegisterCodec", kRegisterCodecMethods,
                                  sizeof(kRegisterCodecMethods) / sizeof(kRegisterCodecMethods[0]));
}
