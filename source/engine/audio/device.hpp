// Whether sound can be made, and the owners of OpenAL sources and buffers.
// Start-up opens the default device and makes a context current when there
// is a device; without one the game runs silently, and every Sound and
// Music then holds no OpenAL object and does nothing. Depends on the
// OpenAL function table and the logger.
#pragma once

#include <utility>

#include "platform/openal.hpp"

namespace engine {

// True when OpenAL is loaded and a context is current. The first time it is
// false, a warning under "AudioEngine" says that the game runs silently.
bool audioAvailable();

// One generated OpenAL object, deleted with its owner. Empty (name 0) when
// default-constructed or moved from.
template <class Kind>
class AlHandle {
  public:
    AlHandle() = default;
    // Generates one object; raises EngineError when OpenAL gives none.
    static AlHandle generate();

    ~AlHandle() { reset(); }
    AlHandle(AlHandle&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
    AlHandle& operator=(AlHandle&& other) noexcept {
        if (this != &other) {
            reset();
            name_ = std::exchange(other.name_, 0);
        }
        return *this;
    }
    AlHandle(const AlHandle&) = delete;
    AlHandle& operator=(const AlHandle&) = delete;

    ALuint get() const noexcept { return name_; }
    explicit operator bool() const noexcept { return name_ != 0; }

    void reset() noexcept {
        if (name_ != 0) Kind::destroy(name_);
        name_ = 0;
    }

  private:
    explicit AlHandle(ALuint name) : name_(name) {}
    ALuint name_ = 0;
};

struct AlSourceKind {
    static constexpr const char* what = "source";
    static void generate(ALuint& name);
    static void destroy(ALuint name) noexcept;
};

struct AlBufferKind {
    static constexpr const char* what = "buffer";
    static void generate(ALuint& name);
    static void destroy(ALuint name) noexcept;
};

using AlSource = AlHandle<AlSourceKind>;
using AlBuffer = AlHandle<AlBufferKind>;

[[noreturn]] void failToGenerate(const char* what);

template <class Kind>
AlHandle<Kind> AlHandle<Kind>::generate() {
    // OpenAL leaves the name untouched on failure; its error state is shared
    // with the music threads, so the name is what tells.
    ALuint name = 0;
    Kind::generate(name);
    if (name == 0) failToGenerate(Kind::what);
    return AlHandle(name);
}

}  // namespace engine
