// Writes content packages: the "OWLPAK_0" header, one index record per file
// (priority, offset, size, virtual path), then the data of every file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace engine {

struct PakEntryBinding {
    std::uint8_t priority = 0;
    // The path the file is stored under; "\\" or "/" separate its components.
    std::string virtualPath;
    std::filesystem::path sourceFile;
};

// True when every component of the path is ".", ".." or a valid file name.
bool isValidVirtualPath(std::string_view path);

// Writes one package to outPath, replacing any file of that name only once
// the whole package has been written.
void writePak(std::span<const PakEntryBinding> entries, const std::filesystem::path& outPath);

}  // namespace engine
