// A test-only OpenAL32.dll for the Windows build where OpenAL Soft cannot be
// built: it exports every function the engine binds, and no device opens,
// so the engine and the tests take the silent path of a machine without
// audio. Never installed or shipped.
#define AL_API __declspec(dllexport)
#define ALC_API __declspec(dllexport)

#include "platform/openal.hpp"

extern "C" {

ALCdevice* ALC_APIENTRY alcOpenDevice(const ALCchar*) { return nullptr; }
ALCboolean ALC_APIENTRY alcCloseDevice(ALCdevice*) { return ALC_FALSE; }
ALCcontext* ALC_APIENTRY alcCreateContext(ALCdevice*, const ALCint*) { return nullptr; }
void ALC_APIENTRY alcDestroyContext(ALCcontext*) {}
ALCboolean ALC_APIENTRY alcMakeContextCurrent(ALCcontext* context) {
    return context == nullptr ? ALC_TRUE : ALC_FALSE;
}
ALCcontext* ALC_APIENTRY alcGetCurrentContext() { return nullptr; }
ALCdevice* ALC_APIENTRY alcGetContextsDevice(ALCcontext*) { return nullptr; }
ALCenum ALC_APIENTRY alcGetError(ALCdevice*) { return ALC_NO_ERROR; }
const ALCchar* ALC_APIENTRY alcGetString(ALCdevice*, ALCenum) { return ""; }
void ALC_APIENTRY alcGetIntegerv(ALCdevice*, ALCenum, ALCsizei size, ALCint* values) {
    for (ALCsizei i = 0; values != nullptr && i < size; ++i) values[i] = 0;
}
ALCboolean ALC_APIENTRY alcIsExtensionPresent(ALCdevice*, const ALCchar*) { return ALC_FALSE; }
ALCvoid* ALC_APIENTRY alcGetProcAddress(ALCdevice*, const ALCchar*) { return nullptr; }

// Without a current context every call below does nothing.
ALenum AL_APIENTRY alGetError() { return AL_NO_ERROR; }
const ALchar* AL_APIENTRY alGetString(ALenum) { return ""; }
ALboolean AL_APIENTRY alIsExtensionPresent(const ALchar*) { return AL_FALSE; }
ALenum AL_APIENTRY alGetEnumValue(const ALchar*) { return 0; }
void* AL_APIENTRY alGetProcAddress(const ALchar*) { return nullptr; }
void AL_APIENTRY alListenerf(ALenum, ALfloat) {}
void AL_APIENTRY alGenSources(ALsizei, ALuint*) {}
void AL_APIENTRY alDeleteSources(ALsizei, const ALuint*) {}
void AL_APIENTRY alSourcef(ALuint, ALenum, ALfloat) {}
void AL_APIENTRY alSourcei(ALuint, ALenum, ALint) {}
void AL_APIENTRY alSource3f(ALuint, ALenum, ALfloat, ALfloat, ALfloat) {}
void AL_APIENTRY alGetSourcef(ALuint, ALenum, ALfloat* value) {
    if (value != nullptr) *value = 0;
}
void AL_APIENTRY alGetSourcei(ALuint, ALenum, ALint* value) {
    if (value != nullptr) *value = 0;
}
void AL_APIENTRY alGetSource3f(ALuint, ALenum, ALfloat* x, ALfloat* y, ALfloat* z) {
    for (ALfloat* value : {x, y, z}) {
        if (value != nullptr) *value = 0;
    }
}
ALboolean AL_APIENTRY alIsSource(ALuint) { return AL_FALSE; }
void AL_APIENTRY alSourcePlay(ALuint) {}
void AL_APIENTRY alSourceStop(ALuint) {}
void AL_APIENTRY alSourcePause(ALuint) {}
void AL_APIENTRY alSourceRewind(ALuint) {}
void AL_APIENTRY alSourceQueueBuffers(ALuint, ALsizei, const ALuint*) {}
void AL_APIENTRY alSourceUnqueueBuffers(ALuint, ALsizei, ALuint*) {}
void AL_APIENTRY alGenBuffers(ALsizei, ALuint*) {}
void AL_APIENTRY alDeleteBuffers(ALsizei, const ALuint*) {}
ALboolean AL_APIENTRY alIsBuffer(ALuint) { return AL_FALSE; }
void AL_APIENTRY alGetBufferi(ALuint, ALenum, ALint* value) {
    if (value != nullptr) *value = 0;
}
void AL_APIENTRY alBufferData(ALuint, ALenum, const ALvoid*, ALsizei, ALsizei) {}

// Refers to every function the engine binds: one missing above fails this
// library's link instead of the engine's start-up.
#define STANDIN_ADDRESS(name) reinterpret_cast<const void*>(&::name),
__declspec(dllexport) extern const void* const omStandinFunctions[];
const void* const omStandinFunctions[] = {PLATFORM_OPENAL_FUNCTIONS(STANDIN_ADDRESS)};

}  // extern "C"
