// The package writer. Sizes are taken and the whole index is laid out before
// the first byte is written, so the records carry their final offsets and
// the data follows in one sequential pass.
#include "engine/pak/encoder.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <system_error>

#include "engine/core/error.hpp"
#include "platform/file.hpp"
#include "platform/format.hpp"

namespace engine {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t maxFileNameBytes = 259;
constexpr std::string_view pathSeparators = "/\\";
constexpr std::string_view forbiddenNameCharacters = "\"*/:<>?\\|";
// Large enough that a copy is a few big reads and writes per file.
constexpr std::size_t copyChunkBytes = std::size_t{1} << 20;

bool isValidFileName(std::string_view name) {
    if (name.empty() || name.size() > maxFileNameBytes) return false;
    for (const char character : name) {
        // Without the cast, UTF-8 bytes from 128 up would be negative where char is signed and
        // would be refused as control characters.
        if (static_cast<unsigned char>(character) < 32) return false;
        if (forbiddenNameCharacters.find(character) != std::string_view::npos) return false;
    }
    return name.back() != '.' && name.back() != ' ';
}

// "C:" alone or before a separator; "a:b" stays a name with a colon in it.
bool hasDrivePrefix(std::string_view path) {
    if (path.size() < 2 || path[1] != ':') return false;
    if (path.size() > 2 && pathSeparators.find(path[2]) == std::string_view::npos) return false;
    const char drive = path[0];
    return (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
}

// Lowest byte first on every host: 0x01020304 is appended as 04 03 02 01.
void appendU32(platform::Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The field order must match what openPak reads, and the result must be exactly as long as
// layoutPak assumed, because the record offsets already count these bytes.
platform::Bytes encodeIndex(std::span<const PakEntry> records) {
    platform::Bytes index;
    index.insert(index.end(), std::begin(pakMagic), std::end(pakMagic));
    appendU32(index, static_cast<std::uint32_t>(records.size()));
    for (const PakEntry& record : records) {
        index.push_back(record.priority);
        appendU32(index, record.offset);
        appendU32(index, record.size);
        appendU32(index, static_cast<std::uint32_t>(record.path.size()));
        index.insert(index.end(), record.path.begin(), record.path.end());
    }
    return index;
}

std::vector<std::uint64_t> sourceSizes(std::span<const PakEntryBinding> entries) {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(entries.size());
    for (const PakEntryBinding& entry : entries) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(entry.sourceFile, error);
        if (error) {
            throw EngineError(
                platform::format("Cannot pack '%s': %s", entry.sourceFile.string(), error.message()));
        }
        sizes.push_back(size);
    }
    return sizes;
}

constexpr std::string_view pendingSuffix = ".tmp";
constexpr std::size_t pendingTagDigits = 16;

// The package a file of the form ".NAME." + 16 hexadecimal digits + ".tmp"
// belongs to (NAME), or nothing for any other name.
std::string_view pendingPackageOf(std::string_view name) {
    const std::size_t tail = 1 + pendingTagDigits + pendingSuffix.size();
    if (name.size() < 2 + tail || name[0] != '.' || !name.ends_with(pendingSuffix)) return {};
    const std::string_view tag = name.substr(name.size() - tail, tail - pendingSuffix.size());
    if (tag[0] != '.' || !std::all_of(tag.begin() + 1, tag.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return {};
    }
    return name.substr(1, name.size() - 1 - tail);
}

fs::path folderOf(const fs::path& file) {
    return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

// What an earlier build of the package left when it was ended before it
// could clean up; a failure to remove one only leaves it where it was.
void removeStalePending(const fs::path& target) {
    const std::string package = target.filename().string();
    std::error_code error;
    std::vector<fs::path> stale;
    for (fs::directory_iterator entry(folderOf(target), error), end; !error && entry != end;
         entry.increment(error)) {
        if (pendingPackageOf(entry->path().filename().string()) == package) stale.push_back(entry->path());
    }
    for (const fs::path& file : stale) fs::remove(file, error);
}

// The package under construction: a file beside the target that is removed
// unless it was moved into place.
class PendingPackage {
  public:
    explicit PendingPackage(const fs::path& target) : target_(target) {
        removeStalePending(target);
        std::random_device entropy;
        std::error_code error;
        do {
            const std::uint64_t tag = (std::uint64_t{entropy()} << 32) | entropy();
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(tag));
            // The suffix keeps it from matching "*.pak" while it is incomplete.
            fs::path name(".");
            name += target.filename().native();
            name += suffix;
            path_ = target.parent_path() / name;
        } while (fs::exists(path_, error));
    }
    ~PendingPackage() {
        if (committed_) return;
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    PendingPackage(const PendingPackage&) = delete;
    PendingPackage& operator=(const PendingPackage&) = delete;

    const fs::path& path() const noexcept { return path_; }

    void commit() {
        std::error_code error;
        fs::rename(path_, target_, error);
#ifdef _WIN32
        // Not every Windows runtime's rename replaces an existing file: move
        // the old package aside, and back if the new one cannot take its place.
        if (error && fs::is_regular_file(target_)) {
            fs::path aside = path_;
            aside += ".old";
            fs::rename(target_, aside, error);
            if (!error) {
                std::error_code restoreError;
                fs::rename(path_, target_, error);
                if (error) {
                    fs::rename(aside, target_, restoreError);
                } else {
                    fs::remove(aside, restoreError);
                }
            }
        }
#endif
        if (error) {
            throw EngineError(platform::format("Cannot replace '%s': %s", target_.string(), error.message()));
        }
        committed_ = true;
    }

  private:
    fs::path target_;
    fs::path path_;
    bool committed_ = false;
};

void copyData(const PakEntryBinding& entry, std::uint64_t size, platform::Bytes& buffer,
              platform::File& out) {
    platform::File source(entry.sourceFile, platform::File::Mode::read);
    std::uint64_t remaining = size;
    while (remaining > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
        const std::size_t count = source.read(std::span(buffer.data(), chunk));
        if (count == 0) break;
        out.write(std::span(buffer.data(), count));
        remaining -= count;
    }
    // The record already holds the size taken before writing began.
    std::uint8_t probe = 0;
    if (remaining > 0 || source.read(std::span(&probe, 1)) != 0) {
        throw EngineError(platform::format("Cannot pack '%s': it changed size while being packed",
                                           entry.sourceFile.string()));
    }
}

}  // namespace

std::string storedVirtualPath(std::string_view virtualPath) {
    std::string path(virtualPath);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool isPendingPackage(const fs::path& file, const fs::path& outPath) {
    if (pendingPackageOf(file.filename().string()).empty()) return false;
    std::error_code error;
    return fs::equivalent(folderOf(file), folderOf(outPath), error);
}

bool isValidVirtualPath(std::string_view path, PathRules rules) {
    if (path.empty()) return false;
    if (rules == PathRules::windows && hasDrivePrefix(path)) path.remove_prefix(2);
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(pathSeparators, start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        if (!component.empty() && component != "." && component != ".." && !isValidFileName(component)) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::vector<PakEntry> layoutPak(std::span<const PakEntryBinding> entries,
                                std::span<const std::uint64_t> sizes) {
    if (sizes.size() != entries.size()) {
        throw EngineError(
            platform::format("A package of %s files was given %s sizes", entries.size(), sizes.size()));
    }
    // Every count, offset, size and path length is bounded by the package's
    // size, so checking that one total keeps each field within 32 bits.
    std::uint64_t position = pakHeaderBytes;
    for (const PakEntryBinding& entry : entries) {
        const std::uint64_t recordBytes = pakRecordFixedBytes + entry.virtualPath.size();
        if (recordBytes > maxPakBytes - position) {
            throw EngineError(
                platform::format("Cannot write a package of %s files: its index alone would pass the "
                                 "format's limit of %s bytes",
                                 entries.size(), maxPakBytes));
        }
        position += recordBytes;
    }

    std::vector<PakEntry> records;
    records.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (sizes[i] > maxPakBytes - position) {
            throw EngineError(
                platform::format("Cannot pack '%s' (%s bytes): the package would pass the format's limit of "
                                 "%s bytes",
                                 entries[i].sourceFile.string(), sizes[i], maxPakBytes));
        }
        records.push_back({entries[i].priority, static_cast<std::uint32_t>(position),
                           static_cast<std::uint32_t>(sizes[i]), storedVirtualPath(entries[i].virtualPath)});
        position += sizes[i];
    }
    return records;
}

void writePak(std::span<const PakEntryBinding> entries, const fs::path& outPath) {
    for (const PakEntryBinding& entry : entries) {
        if (!isValidVirtualPath(entry.virtualPath)) {
            throw EngineError(platform::format("'%s' is not a valid virtual path", entry.virtualPath));
        }
    }
    const std::vector<std::uint64_t> sizes = sourceSizes(entries);
    const std::vector<PakEntry> records = layoutPak(entries, sizes);

    PendingPackage pending(outPath);
    platform::File out(pending.path(), platform::File::Mode::write);
    out.write(encodeIndex(records));
    const std::uint64_t largest = sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
    platform::Bytes buffer(static_cast<std::size_t>(std::clamp<std::uint64_t>(largest, 1, copyChunkBytes)));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        copyData(entries[i], sizes[i], buffer, out);
    }
    out.close();
    pending.commit();
}

}  // namespace engine
