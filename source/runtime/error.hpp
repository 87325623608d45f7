// The runtime's exception type.
#pragma once

#include "platform/error.hpp"

namespace runtime {

class RuntimeError : public platform::Error {
  public:
    using platform::Error::Error;
};

}  // namespace runtime
