// The puppet library's exception type: a message and the source position.
#pragma once

#include "platform/error.hpp"

namespace ombrel {

class Error : public platform::Error {
  public:
    using platform::Error::Error;
};

}  // namespace ombrel
