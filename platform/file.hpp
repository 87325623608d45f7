// Files as the engine uses them: whole-file reads and writes, and an open
// binary file with positioned reads. Failures raise platform::Error naming
// the file and the system's reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace platform {

using Bytes = std::vector<std::uint8_t>;

class File {
public:
    enum class Mode { read, write };

    File() = default;
    File(const std::filesystem::path& path, Mode mode);

    bool isOpen() const noexcept { return handle_ != nullptr; }
    const std::filesystem::path& path() const noexcept { return path_; }

    // Reads up to data.size() bytes; returns how many were read (fewer only at the end).
    std::size_t read(std::span<std::uint8_t> data);
    void write(std::span<const std::uint8_t> data);
    void seek(std::uint64_t position);
    std::uint64_t tell();
    std::uint64_t size();
    // Flushes and closes; raises when the data could not be written.
    void close();

private:
    struct Closer {
        void operator()(std::FILE* file) const noexcept { std::fclose(file); }
    };
    [[noreturn]] void fail(const char* what) const;

    std::unique_ptr<std::FILE, Closer> handle_;
    std::filesystem::path path_;
};

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> data);

}  // namespace platform
