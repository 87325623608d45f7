/*
 * Tells callers whether OpenAL can be used and supplies the create and delete calls that AlHandle
 * makes through its Kind; a name still 0 after creation ends in failToGenerate.
 */
#include "engine/audio/device.hpp"

#include "engine/core/error.hpp"
#include "engine/core/log.hpp"
#include "platform/format.hpp"

namespace engine {

namespace {

// Stays true after the first warning, so later calls are quiet.
bool warnedSilent = false;

}  // namespace

bool audioAvailable() {
    // The loaded test comes first, so without OpenAL the context query is skipped.
    const bool available = platform::openAlLoaded() && platform::al().alcGetCurrentContext() != nullptr;
    if (!available && !warnedSilent) {
        warnedSilent = true;
        logger().warning("AudioEngine", "No audio device is open: sound effects and music are silent.");
    }
    return available;
}

void AlSourceKind::generate(ALuint& name) { platform::al().alGenSources(1, &name); }
void AlSourceKind::destroy(ALuint name) noexcept { platform::al().alDeleteSources(1, &name); }
void AlBufferKind::generate(ALuint& name) { platform::al().alGenBuffers(1, &name); }
void AlBufferKind::destroy(ALuint name) noexcept { platform::al().alDeleteBuffers(1, &name); }

void failToGenerate(const char* what) {
    throw EngineError(platform::format("OpenAL could not create a %s.", what));
}

}  // namespace engine
