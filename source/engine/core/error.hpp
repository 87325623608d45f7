// The engine's exception type; the game loop's guard catches these and every
// other ordinary error and shows them on the fatal-error screen.
#pragma once

#include "platform/error.hpp"

namespace engine {

class EngineError : public platform::Error {
  public:
    using platform::Error::Error;
};

}  // namespace engine
