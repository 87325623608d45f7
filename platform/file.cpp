/*
 * Wraps C stdio streams in an owning handle and turns their failures into exceptions. Most
 * operations clear errno, make the call and leave the wording to fail(), which adds the system's
 * reason if errno was set. readFile() and writeFile() are built on the File class, while
 * entryKind() reports through an error code instead of raising.
 */
#include "platform/file.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/error.hpp"
#include "platform/windows_api.hpp"

namespace platform {

std::FILE* openCFile(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    // Widening byte by byte is enough because fopen modes are plain ASCII.
    const std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8Text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

EntryKind entryKind(const std::filesystem::directory_entry& entry, std::error_code& error) {
    // The Windows branch sets error only on failure, so an old value would otherwise survive a
    // success.
    error.clear();
#ifdef _WIN32
    // The standard library's status follows links on Windows.
    const DWORD attributes = GetFileAttributesW(entry.path().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        return EntryKind::other;
    }
    // Tested before the directory bit, because a junction or a link to a folder carries both.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::directory;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::other;
    return EntryKind::file;
#else
    const std::filesystem::file_status status = entry.symlink_status(error);
    if (error) return EntryKind::other;
    switch (status.type()) {
        case std::filesystem::file_type::regular: return EntryKind::file;
        case std::filesystem::file_type::directory: return EntryKind::directory;
        case std::filesystem::file_type::symlink: return EntryKind::link;
        default: return EntryKind::other;
    }
#endif
}

// Write mode creates the file or empties an existing one.
File::File(const std::filesystem::path& path, Mode mode)
    : handle_(openCFile(path, mode == Mode::read ? "rb" : "wb")), path_(path) {
    if (!handle_) fail("open");
}

void File::fail(const char* what) const {
    // Saved first, since building the message may allocate and change errno.
    const int code = errno;
    std::string message = "Cannot " + std::string(what) + " '" + utf8Text(path_) + "'";
    if (code != 0) message += ": " + std::string(std::strerror(code));
    throw Error(message);
}

std::size_t File::read(std::span<std::uint8_t> data) {
    // An empty span may carry a null pointer, which fread must not be given.
    if (data.empty()) return 0;
    errno = 0;
    const std::size_t count = std::fread(data.data(), 1, data.size(), handle_.get());
    // A short count means either the end of the file or an error; ferror tells them apart.
    if (count < data.size() && std::ferror(handle_.get())) fail("read");
    return count;
}

void File::write(std::span<const std::uint8_t> data) {
    if (data.empty()) return;
    errno = 0;
    if (std::fwrite(data.data(), 1, data.size(), handle_.get()) != data.size()) fail("write");
}

void File::seek(std::uint64_t position) {
    errno = 0;
#ifdef _WIN32
    const int result = _fseeki64(handle_.get(), static_cast<__int64>(position), SEEK_SET);
#else
    const int result = fseeko(handle_.get(), static_cast<off_t>(position), SEEK_SET);
#endif
    if (result != 0) fail("seek in");
}

std::uint64_t File::tell() {
#ifdef _WIN32
    const auto position = _ftelli64(handle_.get());
#else
    const auto position = ftello(handle_.get());
#endif
    // Checked while still signed: -1 would turn into a huge position.
    if (position < 0) fail("tell position in");
    return static_cast<std::uint64_t>(position);
}

// Measures by seeking to the end, then returns to the old position, so reading can go on
// undisturbed.
std::uint64_t File::size() {
    const std::uint64_t position = tell();
    errno = 0;
    if (std::fseek(handle_.get(), 0, SEEK_END) != 0) fail("seek in");
    const std::uint64_t end = tell();
    seek(position);
    return end;
}

void File::close() {
    // Ownership is given up first, so the stream is not closed a second time when fail() raises.
    std::FILE* file = handle_.release();
    errno = 0;
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (!flushed || !closed) fail("write");
}

Bytes readFile(const std::filesystem::path& path) {
    File file(path, File::Mode::read);
    Bytes data(static_cast<std::size_t>(file.size()));
    // Trims the buffer if fewer bytes arrive than size() announced.
    data.resize(file.read(data));
    return data;
}

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> data) {
    File file(path, File::Mode::write);
    file.write(data);
    // Closed explicitly because the destructor ignores fclose's result, and buffered data that
    // cannot be written would go unnoticed.
    file.close();
}

}  // namespace platform
