// The package reader. Every field is checked against the file's length as it
// is read, so a damaged package is refused with a reason instead of being
// indexed with records that point nowhere.
#include "engine/pak/fmt.hpp"

#include <algorithm>
#include <array>
#include <source_location>
#include <span>

#include "engine/core/error.hpp"
#include "platform/format.hpp"

namespace engine {

namespace {

// Puts the value together byte by byte, lowest first, so the result is the same whatever the byte
// order of the machine. The bytes 2C 01 00 00 give 0x2C + 0x01 * 256 = 300. The span must hold at
// least four bytes, since indexing it checks nothing.
std::uint32_t readU32(std::span<const std::uint8_t> bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

[[nodiscard]] bool readExactly(platform::File& file, std::span<std::uint8_t> bytes) {
    return file.read(bytes) == bytes.size();
}

// The default argument is evaluated where the function is called, so the error carries the line in
// openPak that failed and not a line of this helper.
EngineError recordPastEnd(std::uint32_t number, std::uint32_t count,
                          std::source_location where = std::source_location::current()) {
    return EngineError(
        platform::format("Damaged PAK file: index record %s of %s runs past the end of the file", number,
                         count),
        where);
}

}  // namespace

PakFile openPak(const std::filesystem::path& path) {
    PakFile pak{platform::File(path, platform::File::Mode::read), {}};
    const std::uint64_t fileBytes = pak.file.size();

    std::array<std::uint8_t, pakHeaderBytes> header{};
    // The magic is read apart from the count, so that a file of fewer than eight bytes is reported
    // as not being a package rather than as a damaged one.
    if (!readExactly(pak.file, std::span(header).first(sizeof pakMagic)) ||
        !std::equal(std::begin(pakMagic), std::end(pakMagic), header.begin())) {
        throw EngineError("Not a Pellamo PAK file. (Invalid header)");
    }
    if (!readExactly(pak.file, std::span(header).subspan(sizeof pakMagic))) {
        throw EngineError("Damaged PAK file: it ends inside its header");
    }
    const std::uint32_t count = readU32(std::span(header).subspan(sizeof pakMagic));
    // Both header reads have succeeded, so the subtraction does not go below zero. A file of 38
    // bytes has room for (38 - 12) / 13 = 2 records, and a count of 3 is refused before it can
    // size the reserve below.
    const std::uint64_t mostRecords = (fileBytes - pakHeaderBytes) / pakRecordFixedBytes;
    if (count > mostRecords) {
        throw EngineError(platform::format(
            "Damaged PAK file: its index claims %s records, but its %s bytes hold at most %s", count,
            fileBytes, mostRecords));
    }

    pak.entries.reserve(count);
    // Follows the read position by hand: it grows after each successful read and tells how many
    // bytes are left for a path.
    std::uint64_t position = pakHeaderBytes;
    std::array<std::uint8_t, pakRecordFixedBytes> fixed{};
    for (std::uint32_t number = 1; number <= count; ++number) {
        if (!readExactly(pak.file, fixed)) throw recordPastEnd(number, count);
        position += pakRecordFixedBytes;
        PakEntry entry;
        entry.priority = fixed[0];
        entry.offset = readU32(std::span(fixed).subspan(1, 4));
        entry.size = readU32(std::span(fixed).subspan(5, 4));
        const std::uint32_t pathBytes = readU32(std::span(fixed).subspan(9, 4));
        // Tested before the resize, so that a damaged length cannot ask for up to 4 GiB of memory.
        // Comparing with the bytes left also avoids a sum.
        if (pathBytes > fileBytes - position) {
            throw EngineError(platform::format(
                "Damaged PAK file: the path of index record %s of %s (%s bytes) runs past the "
                "end of the file",
                number, count, pathBytes));
        }
        entry.path.resize(pathBytes);
        const std::span pathData(reinterpret_cast<std::uint8_t*>(entry.path.data()), entry.path.size());
        if (!readExactly(pak.file, pathData)) throw recordPastEnd(number, count);
        position += pathBytes;
        // Added in 64 bits because the sum can pass 32: offset 4294967295 with size 2 would wrap
        // to 1 and be accepted. Data that ends exactly at the end of the file is allowed.
        if (std::uint64_t{entry.offset} + entry.size > fileBytes) {
            throw EngineError(platform::format(
                "Damaged PAK file: the data of '%s' (%s bytes at offset %s) runs past the end "
                "of the file (%s bytes)",
                entry.path, entry.size, entry.offset, fileBytes));
        }
        // The key needs its own copy, since the entry and the path inside it are moved into the
        // map by the same call.
        std::string key = entry.path;
        pak.entries.insert_or_assign(std::move(key), std::move(entry));
    }
    return pak;
}

}  // namespace engine
