/*
 * Substitutes ready-made argument texts into a format in a single left-to-right pass, so a "%s"
 * inside an argument is copied and not expanded again.
 */
#include "platform/format.hpp"

#include <cstdio>

namespace platform {

std::string fillFormat(std::string_view format, std::span<const std::string> arguments) {
    std::string result;
    result.reserve(format.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // With the single argument "3", the format "%s/%s" gives "3/%s"; surplus arguments are
        // dropped.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next < arguments.size()) {
            result += arguments[next++];
            ++i;
        } else {
            result += format[i];
        }
    }
    return result;
}

std::string formatGeneral(double value) {
    char buffer[32];
    const int length = std::snprintf(buffer, sizeof buffer, "%g", value);
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace platform
