/*
 * OpenSLES.h: the object and interface model of this tree's small OpenSL ES-shaped audio
 * layer (library nplayer_sles). It declares only what the audio output uses: an engine, an
 * output mix and a PCM buffer-queue audio player with a play interface and, when requested,
 * a volume interface.
 *
 * Model: every object and interface is a pointer to a pointer to a table of functions, and
 * every call passes the handle back as its first argument:
 *     (*object)->Realize(object, SL_BOOLEAN_FALSE);
 *     (*object)->GetInterface(object, SL_IID_ENGINE, &engine);
 *     (*object)->Destroy(object);
 * Every call returns an SLresult, SL_RESULT_SUCCESS (0) or one of the failures below.
 * Numeric values follow the published OpenSL ES 1.0.1 numbering so that code written
 * against a real platform behaves the same here; the declarations are this layer's own.
 *
 * Threads: every call may be made from any thread. Objects are independent; one object's
 * calls are serialised inside it. See NSLDevice.h for the device's pacing and callback rules.
 */
#ifndef NPLAYER_SLES_OPENSLES_H
#define NPLAYER_SLES_OPENSLES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t SLuint8;
typedef int16_t SLint16;
typedef uint16_t SLuint16;
typedef int32_t SLint32;
typedef uint32_t SLuint32;
typedef SLuint32 SLboolean;
typedef SLuint32 SLresult;
typedef SLuint32 SLmillisecond;

#define SL_BOOLEAN_FALSE ((SLboolean)0)
#define SL_BOOLEAN_TRUE ((SLboolean)1)

/* Results. */
#define SL_RESULT_SUCCESS ((SLresult)0x00000000)
#define SL_RESULT_PRECONDITIONS_VIOLATED ((SLresult)0x00000001)
#define SL_RESULT_PARAMETER_INVALID ((SLresult)0x00000002)
#define SL_RESULT_MEMORY_FAILURE ((SLresult)0x00000003)
#define SL_RESULT_RESOURCE_ERROR ((SLresult)0x00000004)
#define SL_RESULT_BUFFER_INSUFFICIENT ((SLresult)0x00000007)
#define SL_RESULT_CONTENT_UNSUPPORTED ((SLresult)0x00000009)
#define SL_RESULT_FEATURE_UNSUPPORTED ((SLresult)0x0000000C)
#define SL_RESULT_INTERNAL_ERROR ((SLresult)0x0000000D)

/* Object states (GetState). */
#define SL_OBJECT_STATE_UNREALIZED ((SLuint32)0x00000001)
#define SL_OBJECT_STATE_REALIZED ((SLuint32)0x00000002)

/* Play states. */
#define SL_PLAYSTATE_STOPPED ((SLuint32)0x00000001)
#define SL_PLAYSTATE_PAUSED ((SLuint32)0x00000002)
#define SL_PLAYSTATE_PLAYING ((SLuint32)0x00000003)

/* Data locators and formats. */
#define SL_DATALOCATOR_OUTPUTMIX ((SLuint32)0x00000004)
#define SL_DATALOCATOR_BUFFERQUEUE ((SLuint32)0x00000006)
#define SL_DATAFORMAT_PCM ((SLuint32)0x00000002)
#define SL_PCMSAMPLEFORMAT_FIXED_8 ((SLuint32)0x0008)
#define SL_PCMSAMPLEFORMAT_FIXED_16 ((SLuint32)0x0010)
#define SL_SPEAKER_FRONT_LEFT ((SLuint32)0x00000001)
#define SL_SPEAKER_FRONT_RIGHT ((SLuint32)0x00000002)
#define SL_SPEAKER_FRONT_CENTER ((SLuint32)0x00000004)
#define SL_BYTEORDER_BIGENDIAN ((SLuint32)0x00000001)
#define SL_BYTEORDER_LITTLEENDIAN ((SLuint32)0x00000002)
/* Sample rates are given in milliHertz. */
#define SL_SAMPLINGRATE_44_1 ((SLuint32)44100000)
#define SL_SAMPLINGRATE_48 ((SLuint32)48000000)

/* An interface id names an interface kind; ids are compared by address. */
struct SLInterfaceID_ {
  const char* name;
};
typedef const struct SLInterfaceID_* SLInterfaceID;

extern const SLInterfaceID SL_IID_ENGINE;
extern const SLInterfaceID SL_IID_VOLUME;
extern const SLInterfaceID SL_IID_PLAY;
/* Gives the same interface as SL_IID_ANDROIDSIMPLEBUFFERQUEUE (OpenSLES_Android.h). */
extern const SLInterfaceID SL_IID_BUFFERQUEUE;

/* Objects. */
struct SLObjectItf_;
typedef const struct SLObjectItf_* const* SLObjectItf;

struct SLObjectItf_ {
  /* Only synchronous realisation (async SL_BOOLEAN_FALSE) is offered. */
  SLresult (*Realize)(SLObjectItf self, SLboolean async);
  SLresult (*GetState)(SLObjectItf self, SLuint32* pState);
  /* pInterface points at a variable of the interface's handle type. */
  SLresult (*GetInterface)(SLObjectItf self, const SLInterfaceID iid, void* pInterface);
  void (*Destroy)(SLObjectItf self);
};

typedef struct SLEngineOption_ {
  SLuint32 feature;
  SLuint32 data;
} SLEngineOption;

typedef struct SLDataLocator_OutputMix_ {
  SLuint32 locatorType; /* SL_DATALOCATOR_OUTPUTMIX */
  SLObjectItf outputMix;
} SLDataLocator_OutputMix;

typedef struct SLDataFormat_PCM_ {
  SLuint32 formatType;    /* SL_DATAFORMAT_PCM */
  SLuint32 numChannels;
  SLuint32 samplesPerSec; /* milliHertz */
  SLuint32 bitsPerSample;
  SLuint32 containerSize;
  SLuint32 channelMask;   /* SL_SPEAKER_* bits, one per channel */
  SLuint32 endianness;
} SLDataFormat_PCM;

typedef struct SLDataSource_ {
  void* pLocator;
  void* pFormat;
} SLDataSource;

typedef struct SLDataSink_ {
  void* pLocator;
  void* pFormat;
} SLDataSink;

/* Engine interface. */
struct SLEngineItf_;
typedef const struct SLEngineItf_* const* SLEngineItf;

struct SLEngineItf_ {
  SLresult (*CreateAudioPlayer)(SLEngineItf self, SLObjectItf* pPlayer, SLDataSource* pAudioSrc,
                                SLDataSink* pAudioSnk, SLuint32 numInterfaces,
                                const SLInterfaceID* pInterfaceIds,
                                const SLboolean* pInterfaceRequired);
  SLresult (*CreateOutputMix)(SLEngineItf self, SLObjectItf* pMix, SLuint32 numInterfaces,
                              const SLInterfaceID* pInterfaceIds,
                              const SLboolean* pInterfaceRequired);
};

/* Volume interface of an audio player (requested with SL_IID_VOLUME). Levels are in
 * millibels (hundredths of a decibel; 0 is the full level, SL_MILLIBEL_MIN silence), the
 * stereo position in permille from -1000 (left only) to 1000 (right only). The position is a
 * balance: it only takes effect while enabled, and on a stereo player it attenuates the
 * channel away from it linearly (position -500 halves the right channel); a mono player
 * ignores it. */
typedef SLint16 SLmillibel;
typedef SLint16 SLpermille;
#define SL_MILLIBEL_MAX ((SLmillibel)0x7FFF)
#define SL_MILLIBEL_MIN ((SLmillibel)(-SL_MILLIBEL_MAX - 1))

struct SLVolumeItf_;
typedef const struct SLVolumeItf_* const* SLVolumeItf;

struct SLVolumeItf_ {
  SLresult (*SetVolumeLevel)(SLVolumeItf self, SLmillibel level);
  SLresult (*GetVolumeLevel)(SLVolumeItf self, SLmillibel* pLevel);
  SLresult (*GetMaxVolumeLevel)(SLVolumeItf self, SLmillibel* pMaxLevel);
  SLresult (*SetMute)(SLVolumeItf self, SLboolean mute);
  SLresult (*GetMute)(SLVolumeItf self, SLboolean* pMute);
  SLresult (*EnableStereoPosition)(SLVolumeItf self, SLboolean enable);
  SLresult (*IsEnabledStereoPosition)(SLVolumeItf self, SLboolean* pEnable);
  SLresult (*SetStereoPosition)(SLVolumeItf self, SLpermille stereoPosition);
  SLresult (*GetStereoPosition)(SLVolumeItf self, SLpermille* pStereoPosition);
};

/* Play interface. */
struct SLPlayItf_;
typedef const struct SLPlayItf_* const* SLPlayItf;

struct SLPlayItf_ {
  SLresult (*SetPlayState)(SLPlayItf self, SLuint32 state);
  SLresult (*GetPlayState)(SLPlayItf self, SLuint32* pState);
  /* What has been heard since the player last left SL_PLAYSTATE_STOPPED, in milliseconds of
     its sound: the device's output latency is taken off, as a phone's is. It stands still
     while nothing plays (paused, or the queue ran dry) and is 0 again after a stop. */
  SLresult (*GetPosition)(SLPlayItf self, SLmillisecond* pMsec);
};

/* Creates an unrealised engine object. Options are accepted and ignored. */
SLresult slCreateEngine(SLObjectItf* pEngine, SLuint32 numOptions,
                        const SLEngineOption* pEngineOptions, SLuint32 numInterfaces,
                        const SLInterfaceID* pInterfaceIds,
                        const SLboolean* pInterfaceRequired);

#ifdef __cplusplus
}
#endif

#endif /* NPLAYER_SLES_OPENSLES_H */
