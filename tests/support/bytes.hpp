// Building and reading raw little-endian byte strings in tests, written
// independently of the code under test so that a layout fault cannot cancel
// itself out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/file.hpp"

namespace support {

inline void appendU32(platform::Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

inline void appendText(platform::Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

inline std::uint32_t u32At(const platform::Bytes& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes.at(at + i)} << (8 * i);
    return value;
}

}  // namespace support
