// Message text: a format whose every "%s" takes the next argument's text form
// (integers in decimal, floating-point numbers as printf's %g writes them,
// text unchanged). No other sequence is special, so a text with a percent
// sign, or any text given as the format, is written as it stands.
#pragma once

#include <array>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

// Replaces each "%s" by the next argument; a "%s" without an argument stays.
std::string fillFormat(std::string_view format, std::span<const std::string> arguments);

// printf's %g: six significant digits, no trailing zeros.
std::string formatGeneral(double value);

template <class T>
std::string toText(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, char>) {
        return std::string(1, value);
    } else if constexpr (std::is_integral_v<T>) {
        return std::to_string(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return formatGeneral(static_cast<double>(value));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(value));
    } else {
        std::ostringstream out;
        out << value;
        return out.str();
    }
}

template <class... Args>
std::string format(std::string_view text, const Args&... arguments) {
    if constexpr (sizeof...(Args) == 0) {
        return std::string(text);
    } else {
        const std::array<std::string, sizeof...(Args)> texts{toText(arguments)...};
        return fillFormat(text, texts);
    }
}

}  // namespace platform
