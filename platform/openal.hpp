// OpenAL (OpenAL Soft), loaded at run time: the function table of the audio engine.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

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
    X(alSourcePlay)                  \
    X(alSourceStop)                  \
    X(alSourcePause)                 \
    X(alSourceRewind)                \
    X(alSourceQueueBuffers)          \
    X(alSourceUnqueueBuffers)        \
    X(alGenBuffers)                  \
    X(alDeleteBuffers)               \
    X(alBufferData)

struct OpenAlApi {
    PLATFORM_OPENAL_FUNCTIONS(PLATFORM_DECLARE_FUNCTION)
};

std::span<const std::string> openAlLibraryNames();
LoadResult loadOpenAl();
bool openAlLoaded();
const OpenAlApi& al();

}  // namespace platform
