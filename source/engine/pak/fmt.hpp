// Opens one content package and indexes it by virtual path. The layout:
// the magic, the record count (u32), the index records (priority u8, data
// offset u32, data size u32, path length u32, path bytes), then the data.
// All integers are little-endian. Depends on platform files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "platform/file.hpp"

namespace engine {

inline constexpr char pakMagic[8] = {'O', 'W', 'L', 'P', 'A', 'K', '_', '0'};
// The magic and the record count.
inline constexpr std::uint64_t pakHeaderBytes = 12;
// An index record without its path.
inline constexpr std::uint64_t pakRecordFixedBytes = 13;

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

// Throws when the file cannot be opened, is not a package, or its index or
// any entry's data runs past the end of the file. A path that occurs twice
// in the index keeps its later record.
[[nodiscard]] PakFile openPak(const std::filesystem::path& path);

}  // namespace engine
