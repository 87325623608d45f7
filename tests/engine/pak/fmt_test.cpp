/*
 * Checks engine::openPak against package files built byte by byte. rawPackage lays out the magic,
 * a record count, the index records and then any data, without checking that the values agree. The
 * fixture writes those bytes into a scratch directory, and the tests look at the index that
 * openPak returns or at the text of the exception it throws.
 */
#include "engine/pak/fmt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/error.hpp"
#include "support/bytes.hpp"
#include "support/packages.hpp"
#include "support/scratch.hpp"

namespace {

namespace fs = std::filesystem;
using support::appendText;
using support::appendU32;
using support::bytesOf;
using namespace std::string_view_literals;

// The fixed fields take 13 bytes in the file (1 + 4 + 4 + 4) and the path follows with no
// terminator. pathLength is kept apart from path so that the two can disagree.
struct RawRecord {
    std::uint8_t priority;
    std::uint32_t offset;
    std::uint32_t size;
    std::uint32_t pathLength;
    std::string path;
};

// A package assembled by hand, so that any field can be made wrong.
platform::Bytes rawPackage(std::uint32_t count, const std::vector<RawRecord>& records,
                           std::string_view tail = {}) {
    // Offsets count from the start of the file, not from the end of the index. A caller adds up 12
    // bytes for magic and count, then 13 plus the path length for each record: one record with
    // path "d" puts the tail at byte 26.
    platform::Bytes bytes = bytesOf("OWLPAK_0");
    appendU32(bytes, count);
    for (const RawRecord& record : records) {
        bytes.push_back(record.priority);
        appendU32(bytes, record.offset);
        appendU32(bytes, record.size);
        appendU32(bytes, record.pathLength);
        appendText(bytes, record.path);
    }
    appendText(bytes, tail);
    return bytes;
}

class PakReaderTest : public ::testing::Test {
  protected:
    fs::path store(const platform::Bytes& bytes) {
        const fs::path path = scratch / "test.pak";
        support::writeBytes(path, bytes);
        return path;
    }

    support::ScratchDirectory scratch;
};

TEST_F(PakReaderTest, IndexesEveryRecord) {
    // Header 12, records 16 + 17, data from byte 45: "abc" then "hello".
    const fs::path path = store(rawPackage(2, {{7, 48, 5, 3, "a/b"}, {0, 45, 3, 4, "root"}}, "abchello"));
    const engine::PakFile pak = engine::openPak(path);
    ASSERT_EQ(pak.entries.size(), 2u);
    const engine::PakEntry& first = pak.entries.at("a/b");
    EXPECT_EQ(first.priority, 7);
    EXPECT_EQ(first.offset, 48u);
    EXPECT_EQ(first.size, 5u);
    EXPECT_EQ(first.path, "a/b");
    EXPECT_EQ(pak.entries.at("root").offset, 45u);
    EXPECT_TRUE(pak.file.isOpen());
}

TEST_F(PakReaderTest, AcceptsDataEndingExactlyAtTheEndOfTheFile) {
    // A zero-size entry may sit at the very end, as the writer puts one there.
    const fs::path path = store(rawPackage(2, {{0, 40, 3, 1, "x"}, {0, 43, 0, 1, "e"}}, "xyz"));
    // The index ends at 12 + 14 + 14 = 40 and three data bytes make the file 43 long, so offset 43
    // with size 0 points just past the last byte and must still be accepted.
    const engine::PakFile pak = engine::openPak(path);
    EXPECT_EQ(pak.entries.at("x").size, 3u);
    EXPECT_EQ(pak.entries.at("e").offset, 43u);
}

TEST_F(PakReaderTest, LaterDuplicateRecordReplacesTheEarlierOne) {
    support::writePackage(scratch / "dup.pak", {{"same", "first", 1}, {"same", "second!", 0}},
                          scratch / "src");
    // The count at byte 8 shows that both records reached the file, so it is the reader that
    // reduces them to one entry.
    EXPECT_EQ(support::u32At(platform::readFile(scratch / "dup.pak"), 8), 2u);
    const engine::PakFile pak = engine::openPak(scratch / "dup.pak");
    ASSERT_EQ(pak.entries.size(), 1u);
    EXPECT_EQ(pak.entries.at("same").size, 7u);
    // The later record wins even with the lower priority: inside one package only the order of the
    // records counts.
    EXPECT_EQ(pak.entries.at("same").priority, 0);
}

TEST_F(PakReaderTest, RefusesFilesWithoutTheMagic) {
    // The sv literals are 12 bytes long, a whole header with a count of zero, so nothing but the
    // magic can be the reason to refuse them.
    const std::vector<platform::Bytes> notPackages = {
        {},
        bytesOf("OWLPA"),
        bytesOf("OWLPAK_1\0\0\0\0"sv),
        bytesOf("owlpak_0\0\0\0\0"sv),
        bytesOf("PK\x03\x04 a zip archive"),
    };
    for (const platform::Bytes& bytes : notPackages) {
        try {
            static_cast<void>(engine::openPak(store(bytes)));
            ADD_FAILURE() << "opened " << bytes.size() << " bytes";
        } catch (const engine::EngineError& error) {
            EXPECT_STREQ(error.what(), "Not a Pellamo PAK file. (Invalid header)");
        }
    }
}

TEST_F(PakReaderTest, RefusesDamagedPackagesSayingWhatIsWrong) {
    struct Case {
        const char* damage;
        platform::Bytes bytes;
        std::string reason;
    };
    // In the third case the 26 bytes after the header could hold two records with empty paths, but
    // the first takes 14 and leaves 12, one short of the second's fixed fields. In the last case
    // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, which would look like an end inside the file.
    const std::vector<Case> cases = {
        {"header cut inside the count", bytesOf("OWLPAK_0\x01\0"sv), "ends inside its header"},
        {"count larger than the file can hold", rawPackage(0xFFFF'FFFFu, {}), "claims 4294967295 records"},
        {"count one past what is there", rawPackage(2, {{0, 38, 0, 1, "a"}}, "twelve bytes"),
         "index record 2 of 2 runs past the end"},
        {"path length past the end", rawPackage(1, {{0, 12, 0, 1000, "short"}}),
         "the path of index record 1 of 1 (1000 bytes)"},
        {"data past the end", rawPackage(1, {{0, 26, 100, 1, "d"}}, "tiny"),
         "the data of 'd' (100 bytes at offset 26) runs past the end"},
        {"offset past the end", rawPackage(1, {{0, 1000, 0, 1, "d"}}), "the data of 'd'"},
        {"offset and size wrapping 32 bits", rawPackage(1, {{0, 0xFFFF'FFFFu, 2, 1, "w"}}),
         "the data of 'w'"},
    };
    for (const Case& c : cases) {
        try {
            static_cast<void>(engine::openPak(store(c.bytes)));
            ADD_FAILURE() << "opened a package with " << c.damage;
        } catch (const engine::EngineError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("Damaged PAK file"), std::string::npos) << c.damage;
            EXPECT_NE(message.find(c.reason), std::string::npos) << c.damage << ": " << message;
        }
    }
}

TEST_F(PakReaderTest, MissingFileIsNamed) {
    const fs::path missing = scratch / "nowhere.pak";
    try {
        static_cast<void>(engine::openPak(missing));
        FAIL() << "opened a file that does not exist";
    } catch (const platform::Error& error) {
        EXPECT_NE(std::string(error.what()).find(missing.string()), std::string::npos) << error.what();
    }
}

}  // namespace
