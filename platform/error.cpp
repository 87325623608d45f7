/*
 * Keeps the source position apart from the message, so what() stays plain and only describe()
 * joins the two.
 */
#include "platform/error.hpp"

namespace platform {

Error::Error(const std::string& message, std::source_location where)
    : std::runtime_error(message), where_(where) {}

std::string Error::describe() const {
    return std::string(what()) + " (" + where_.file_name() + ":" + std::to_string(where_.line()) + ")";
}

}  // namespace platform
