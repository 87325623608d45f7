// The damaged-content fixtures that tests/fixtures/make_damaged.py writes
// into the build tree.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/file.hpp"

namespace support {

inline std::filesystem::path damagedFixturePath(std::string_view name) {
    return std::filesystem::path(OM_DAMAGED_FIXTURES) / name;
}

inline platform::Bytes damagedFixture(std::string_view name) {
    return platform::readFile(damagedFixturePath(name));
}

}  // namespace support
