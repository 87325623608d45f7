// The root of the project's exceptions: a message and the source position
// that raised it. Every subsystem derives its own error type from it.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

namespace platform {

class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message, std::source_location where = std::source_location::current());

    const std::source_location& where() const noexcept { return where_; }
    // "message (file:line)", for places that report the position too.
    std::string describe() const;

  private:
    std::source_location where_;
};

}  // namespace platform
