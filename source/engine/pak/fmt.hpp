// Opens one content package and indexes it by virtual path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "platform/file.hpp"

namespace engine {

inline constexpr char pakMagic[8] = {'O', 'W', 'L', 'P', 'A', 'K', '_', '0'};

struct PakEntry {
    std::uint8_t priority = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::string path;
};

struct PakFile {
    // Open for reading for as long as the package is loaded.
    platform::File file;
    std::unordered_map<std::string, PakEntry> entries;
};

PakFile openPak(const std::filesystem::path& path);

}  // namespace engine
