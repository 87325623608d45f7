// The holder of one module-level object that lives for the whole run (the
// sprite batch, the atlas collection, the game framebuffer): made once by
// its owner, reached through the owning module's accessor, released on
// request. Depends on the engine's error type only.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "engine/core/error.hpp"

namespace engine {

// Kept in a function-local static of its module: that is destroyed before
// the platform libraries its object calls into are closed at exit.
template <class T>
class Slot {
  public:
    template <class... Args>
    T& emplace(Args&&... arguments) {
        object_ = std::make_unique<T>(std::forward<Args>(arguments)...);
        return *object_;
    }
    // `what` names the object in the error raised when it was not made yet.
    T& get(const char* what) const {
        if (!object_) throw EngineError(std::string("The ") + what + " does not exist yet");
        return *object_;
    }
    bool has() const { return object_ != nullptr; }
    void reset() { object_.reset(); }

  private:
    std::unique_ptr<T> object_;
};

}  // namespace engine
