/*
 * OpenSLES_Android.h: the simple PCM buffer queue of this tree's OpenSL ES-shaped layer.
 *
 * A player's source is a buffer queue of numBuffers slots. Enqueue hands the device a
 * buffer without copying: the caller keeps the bytes untouched until the buffer's completion
 * callback (or until Clear, a transition to SL_PLAYSTATE_STOPPED, or Destroy). The callback
 * runs once per completely played buffer, on the player's own device thread, never
 * re-entrantly and never concurrently with another callback of the same player.
 */
#ifndef NPLAYER_SLES_OPENSLES_ANDROID_H
#define NPLAYER_SLES_OPENSLES_ANDROID_H

#include <SLES/OpenSLES.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE ((SLuint32)0x800007BD)

typedef struct SLDataLocator_AndroidSimpleBufferQueue_ {
  SLuint32 locatorType; /* SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE */
  SLuint32 numBuffers;
} SLDataLocator_AndroidSimpleBufferQueue;

extern const SLInterfaceID SL_IID_ANDROIDSIMPLEBUFFERQUEUE;

struct SLAndroidSimpleBufferQueueItf_;
typedef const struct SLAndroidSimpleBufferQueueItf_* const* SLAndroidSimpleBufferQueueItf;

typedef void (*slAndroidSimpleBufferQueueCallback)(SLAndroidSimpleBufferQueueItf caller,
                                                   void* pContext);

typedef struct SLAndroidSimpleBufferQueueState_ {
  SLuint32 count; /* buffers queued, the playing one included */
  SLuint32 index; /* buffers completed since the player was created */
} SLAndroidSimpleBufferQueueState;

struct SLAndroidSimpleBufferQueueItf_ {
  /* SL_RESULT_BUFFER_INSUFFICIENT when numBuffers are already queued. */
  SLresult (*Enqueue)(SLAndroidSimpleBufferQueueItf self, const void* pBuffer, SLuint32 size);
  /* Drops every queued buffer without calling the callback. */
  SLresult (*Clear)(SLAndroidSimpleBufferQueueItf self);
  SLresult (*GetState)(SLAndroidSimpleBufferQueueItf self,
                       SLAndroidSimpleBufferQueueState* pState);
  /* Only while the player is stopped; a null callback unregisters. */
  SLresult (*RegisterCallback)(SLAndroidSimpleBufferQueueItf self,
                               slAndroidSimpleBufferQueueCallback callback, void* pContext);
};

#ifdef __cplusplus
}
#endif

#endif /* NPLAYER_SLES_OPENSLES_ANDROID_H */
