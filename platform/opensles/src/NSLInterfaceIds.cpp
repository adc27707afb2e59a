// The interface ids. An id is compared by address only; the name helps in a debugger.
#include <SLES/OpenSLES.h>
#include <SLES/OpenSLES_Android.h>

namespace {
const SLInterfaceID_ kEngineId{"engine"};
const SLInterfaceID_ kVolumeId{"volume"};
const SLInterfaceID_ kPlayId{"play"};
const SLInterfaceID_ kBufferQueueId{"buffer queue"};
const SLInterfaceID_ kAndroidSimpleBufferQueueId{"android simple buffer queue"};
}  // namespace

extern "C" {
const SLInterfaceID SL_IID_ENGINE = &kEngineId;
const SLInterfaceID SL_IID_VOLUME = &kVolumeId;
const SLInterfaceID SL_IID_PLAY = &kPlayId;
const SLInterfaceID SL_IID_BUFFERQUEUE = &kBufferQueueId;
const SLInterfaceID SL_IID_ANDROIDSIMPLEBUFFERQUEUE = &kAndroidSimpleBufferQueueId;
}
