// Writes content packages: the "OWLPAK_0" header, one index record per file
// (priority, offset, size, virtual path), then the data of every file.
// Depends on the package record types of engine.pak.fmt and on platform files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pak/fmt.hpp"

namespace engine {

struct PakEntryBinding {
    std::uint8_t priority = 0;
    // The path the file is stored under; "\\" or "/" separate its components.
    std::string virtualPath;
    std::filesystem::path sourceFile;
};

// Windows path rules also accept a leading drive letter with its colon
// ("C:", "C:/x").
enum class PathRules { posix, windows };
#ifdef _WIN32
inline constexpr PathRules hostPathRules = PathRules::windows;
#else
inline constexpr PathRules hostPathRules = PathRules::posix;
#endif

// True when the path is not empty and every component between separators
// ("\\" or "/") is ".", ".." or a valid file name: 1 to 259 bytes, no byte
// below 32, none of "*/:<>?\| and the double quote, not ending in a dot or a
// blank. Repeated, leading and trailing separators are allowed.
[[nodiscard]] bool isValidVirtualPath(std::string_view path, PathRules rules = hostPathRules);

// The virtual path as a package stores it: "/" between its components.
std::string storedVirtualPath(std::string_view virtualPath);

// The largest package the 32-bit offsets and sizes can describe.
inline constexpr std::uint64_t maxPakBytes = 0xFFFF'FFFFu;

// The index records of a package holding these files with these sizes: one
// record per binding in the order given, "/" as separator, the data stored
// back to back in the same order right after the index. Throws when the
// package would be larger than maxPakBytes.
std::vector<PakEntry> layoutPak(std::span<const PakEntryBinding> entries,
                                std::span<const std::uint64_t> sizes);

// Writes one package to outPath. Every virtual path and the package's size
// are checked before anything is written; the package is written beside
// outPath and replaces it only once it is complete, so on failure an earlier
// package of that name is left as it was.
// A package under construction is written as ".NAME.%016x.tmp" beside it
// (NAME the package's file name); a build that was ended by a signal leaves
// one behind, which the next writePak of that package removes.
void writePak(std::span<const PakEntryBinding> entries, const std::filesystem::path& outPath);

// True for a file of that naming (of any package) in the folder of the
// package `outPath`: a package under construction or left behind, never
// content.
bool isPendingPackage(const std::filesystem::path& file, const std::filesystem::path& outPath);

}  // namespace engine
