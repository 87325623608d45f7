// Scratch space for tests and benchmarks that touch the file system: a fresh
// folder under the system's temporary directory, removed with its contents
// at the end, a guard that switches the working directory and restores it,
// and small file helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file.hpp"

namespace support {

class ScratchDirectory {
  public:
    ScratchDirectory() {
        std::random_device entropy;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path candidate =
                base / ("om-scratch-" + std::to_string(entropy()) + std::to_string(entropy()));
            if (std::filesystem::create_directory(candidate)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("Cannot create a scratch folder in " + base.string());
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

  private:
    std::filesystem::path path_;
};

class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::filesystem::path& path)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    std::filesystem::path previous_;
};

inline platform::Bytes bytesOf(std::string_view text) { return platform::Bytes(text.begin(), text.end()); }

// Writes the file, creating the folders above it.
inline void writeBytes(const std::filesystem::path& path, std::span<const std::uint8_t> data) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    platform::writeFile(path, data);
}

inline void writeText(const std::filesystem::path& path, std::string_view text) {
    writeBytes(path, bytesOf(text));
}

// Whether the tests may make symbolic links in the folder: always on POSIX
// systems; Windows grants them only with a privilege, and Wine has none.
inline bool canMakeSymbolicLinks([[maybe_unused]] const std::filesystem::path& folder) {
#ifdef _WIN32
    const std::filesystem::path probe = folder / "om-symbolic-link-probe";
    std::error_code error;
    std::filesystem::create_symlink(folder, probe, error);
    std::error_code ignored;
    std::filesystem::remove(probe, ignored);
    return !error;
#else
    return true;
#endif
}

inline constexpr const char* noSymbolicLinks =
    "this system makes no symbolic links for the test (Windows needs a privilege for them, "
    "Wine has none); the check runs on Linux";

// A path written with "/" in the system's own separators, as the system
// reports paths.
inline std::string nativeSeparators(std::string path) {
    constexpr auto separator = static_cast<char>(std::filesystem::path::preferred_separator);
    for (char& character : path) {
        if (character == '/') character = separator;
    }
    return path;
}

}  // namespace support
