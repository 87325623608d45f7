// OpenAL (OpenAL Soft), loaded at run time: the function table of the audio engine.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include "platform/library.hpp"

namespace platform {

#define PLATFORM_OPENAL_FUNCTIONS(X) \
    X(alcOpenDevice)                 \
    X(alcCloseDevice)                \
    X(alcCreateContext)              \
    X(alcDestroyContext)             \
    X(alcMakeContextCurrent)         \
    X(alcGetCurrentContext)          \
    X(alcGetContextsDevice)          \
    X(alcGetError)                   \
    X(alcGetString)                  \
    X(alcGetIntegerv)                \
    X(alcIsExtensionPresent)         \
    X(alcGetProcAddress)             \
    X(alGetError)                    \
    X(alGetString)                   \
    X(alIsExtensionPresent)          \
    X(alGetEnumValue)                \
    X(alGetProcAddress)              \
    X(alListenerf)                   \
    X(alGenSources)                  \
    X(alDeleteSources)               \
    X(alSourcef)                     \
    X(alSourcei)                     \
    X(alSource3f)                    \
    X(alGetSourcef)                  \
    X(alGetSourcei)                  \
    X(alGetSource3f)                 \
    X(alIsSource)                    \
    X(alSourcePlay)                  \
    X(alSourceStop)                  \
    X(alSourcePause)                 \
    X(alSourceRewind)                \
    X(alSourceQueueBuffers)          \
    X(alSourceUnqueueBuffers)        \
    X(alGenBuffers)                  \
    X(alDeleteBuffers)               \
    X(alIsBuffer)                    \
    X(alGetBufferi)                  \
    X(alBufferData)

struct OpenAlApi {
    PLATFORM_OPENAL_FUNCTIONS(PLATFORM_DECLARE_FUNCTION)
};

std::span<const std::string> openAlLibraryNames();
LoadResult loadOpenAl();
bool openAlLoaded();
const OpenAlApi& al();

// ALC_SOFT_loopback: a device that mixes into memory when asked, faster than
// real time; tests and benchmarks read the mix back through it.
struct OpenAlLoopbackApi {
    LPALCLOOPBACKOPENDEVICESOFT alcLoopbackOpenDeviceSOFT = nullptr;
    LPALCISRENDERFORMATSUPPORTEDSOFT alcIsRenderFormatSupportedSOFT = nullptr;
    LPALCRENDERSAMPLESSOFT alcRenderSamplesSOFT = nullptr;
};

// The loopback functions of the loaded OpenAL; nullptr before loadOpenAl or
// when the library lacks them. Main thread only.
const OpenAlLoopbackApi* alLoopback();

}  // namespace platform
