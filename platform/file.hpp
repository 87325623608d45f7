// Files as the engine uses them: whole-file reads and writes, an open binary
// file with positioned reads, the kind of a folder's entry, and paths as
// UTF-8 text. Failures raise platform::Error naming the file and the
// system's reason. On Windows every name goes through the wide (UTF-16)
// functions, so any name a folder holds can be opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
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
    [[nodiscard]] std::size_t read(std::span<std::uint8_t> data);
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

[[nodiscard]] Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> data);

// fopen with a path of any name; nullptr and errno set when it fails.
[[nodiscard]] std::FILE* openCFile(const std::filesystem::path& path, const char* mode);

// "/", and on Windows "\\" too.
constexpr bool isPathSeparator(char character) {
    return character == '/' || (std::filesystem::path::preferred_separator == '\\' && character == '\\');
}

// A path from UTF-8 text and back. (Narrow text means the ANSI code page to
// std::filesystem on Windows.)
std::filesystem::path pathFromUtf8(std::string_view text);
std::string utf8Text(const std::filesystem::path& path);

// What a folder's entry is in itself, a link never followed. On Windows
// every reparse point (symbolic link, junction) counts as a link.
enum class EntryKind { file, directory, link, other };
EntryKind entryKind(const std::filesystem::directory_entry& entry, std::error_code& error);

}  // namespace platform
