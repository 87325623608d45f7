/*
 * Checks the package writer at three levels: the path rule, the layout arithmetic and the files
 * written to disk. writePak takes bindings of priority, virtual path and source file; the tests
 * read its output back as raw bytes or through openPak. The format is a 12-byte header, then one
 * index record per file, then the data, so the expected offsets follow from the path lengths: a
 * record takes 13 bytes plus its path. Failure tests also list the output folder, since a refused
 * or broken write must leave neither a partial package nor a temporary file.
 */
#include "engine/pak/encoder.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/error.hpp"
#include "engine/pak/fmt.hpp"
#include "support/bytes.hpp"
#include "support/packages.hpp"
#include "support/scratch.hpp"

namespace {

namespace fs = std::filesystem;
using engine::PakEntryBinding;
using support::appendText;
using support::appendU32;
using support::bytesOf;
using support::u32At;
using support::writePackage;
using support::writeText;

// The order of a directory iteration is unspecified, so a caller that expects more than one name
// must sort the result.
std::vector<std::string> folderContents(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

class PakWriterTest : public ::testing::Test {
  protected:
    support::ScratchDirectory scratch;
};

TEST_F(PakWriterTest, WritesTheIndexAndDataByteForByte) {
    writePackage(scratch / "out.pak", {{"scenes\\intro", "0123456789"}, {"bootstrap", "abc"}},
                 scratch / "src");
    const platform::Bytes written = platform::readFile(scratch / "out.pak");
    // Header 12, records 13 + 12 = 25 and 13 + 9 = 22, data 10 + 3: together 72.
    ASSERT_EQ(written.size(), 72u);

    // The data blocks may be stored in either order; each offset must point
    // at its own file's bytes and the blocks must fill the data area.
    const std::uint32_t introOffset = u32At(written, 13);
    const std::uint32_t bootstrapOffset = u32At(written, 38);
    // The index ends at 59. With the ten-byte block first the other starts at 69; with the
    // three-byte block first it starts at 62.
    const bool introFirst = introOffset == 59 && bootstrapOffset == 69;
    const bool bootstrapFirst = bootstrapOffset == 59 && introOffset == 62;
    ASSERT_TRUE(introFirst || bootstrapFirst) << introOffset << ", " << bootstrapOffset;

    platform::Bytes expected = bytesOf("OWLPAK_0");
    appendU32(expected, 2);
    expected.push_back(0);
    appendU32(expected, introOffset);
    appendU32(expected, 10);
    appendU32(expected, 12);
    // The binding used a backslash; the stored path has a forward slash.
    appendText(expected, "scenes/intro");
    expected.push_back(0);
    appendU32(expected, bootstrapOffset);
    appendU32(expected, 3);
    appendU32(expected, 9);
    appendText(expected, "bootstrap");
    ASSERT_EQ(expected.size(), 59u);
    appendText(expected, introFirst ? "0123456789abc" : "abc0123456789");
    EXPECT_EQ(written, expected);
}

// Eight bytes of signature and a zero count make a complete package; having no files is not an
// error.
TEST_F(PakWriterTest, EmptyListGivesTheHeaderAlone) {
    engine::writePak({}, scratch / "empty.pak");
    platform::Bytes expected = bytesOf("OWLPAK_0");
    appendU32(expected, 0);
    EXPECT_EQ(platform::readFile(scratch / "empty.pak"), expected);
}

TEST_F(PakWriterTest, ZeroLengthFileTakesNoRoomInTheDataArea) {
    writePackage(scratch / "out.pak", {{"empty", ""}, {"three", "xyz"}}, scratch / "src");
    const engine::PakFile pak = engine::openPak(scratch / "out.pak");
    const engine::PakEntry& empty = pak.entries.at("empty");
    const engine::PakEntry& three = pak.entries.at("three");
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(three.size, 3u);
    // 12 + 18 + 18 bytes of index; the empty block sits where the next one starts.
    EXPECT_EQ(std::min(empty.offset, three.offset), 48u);
    // Both orders are allowed: the empty file shares offset 48 with the other one, or follows it
    // at 51. Either way the package ends at 51.
    EXPECT_TRUE(empty.offset == three.offset || empty.offset == three.offset + 3u);
    EXPECT_EQ(fs::file_size(scratch / "out.pak"), 51u);
}

TEST_F(PakWriterTest, FilesLargerThanOneCopyChunkArriveWhole) {
    // 2.5 MiB plus 7 is an odd size, so no even chunk size divides it and a last, partial chunk
    // must be copied too. Random content makes a repeated or misplaced chunk visible, and the
    // fixed seed keeps the run repeatable.
    std::string content(5 * 1024 * 1024 / 2 + 7, '\0');
    std::mt19937 random(7);
    for (char& byte : content) byte = static_cast<char>(random());
    writePackage(scratch / "out.pak", {{"large", content, 3}, {"small", "s"}}, scratch / "src");

    const platform::Bytes written = platform::readFile(scratch / "out.pak");
    const engine::PakEntry large = engine::openPak(scratch / "out.pak").entries.at("large");
    EXPECT_EQ(large.priority, 3);
    ASSERT_EQ(large.size, content.size());
    // Offsets count from the start of the package, not from the start of the data area.
    const auto stored = written.begin() + large.offset;
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary text.
    EXPECT_TRUE(std::string(stored, stored + large.size) == content);
}

struct VirtualPathCase {
    // A std::string with an explicit length can carry the embedded zero byte of one of the cases.
    std::string path;
    bool posix;
    bool windows;
};

TEST(VirtualPathRule, AcceptsNamesAndRefusesWhatAFileSystemWouldNot) {
    // The limit applies to each segment, not to the whole path: 259 characters pass, even behind
    // "dir/", and 260 are refused.
    const std::string longest(259, 'n');
    // A segment may not end in a dot or a space, wherever it stands, except that "." and ".."
    // themselves are accepted. A colon is allowed only under the Windows rules and only as a drive
    // letter that ends the path or is followed by a separator, so "C:name" and "1:/content" fail
    // under both rules.
    const std::vector<VirtualPathCase> cases = {
        {"bootstrap", true, true},
        {"scenes/intro", true, true},
        {"scenes\\intro", true, true},
        {"ui/speech box.png", true, true},
        {".", true, true},
        {"..", true, true},
        {"../up/./here", true, true},
        {"/", true, true},
        {".hidden", true, true},
        {"utf8/\xc3\xa9t\xc3\xa9", true, true},
        {longest, true, true},
        {"dir/" + longest, true, true},
        {"", false, false},
        {"a:b", false, false},
        {"dir/a:b/c", false, false},
        {"dir/name.", false, false},
        {"dir/name ", false, false},
        {"name./dir", false, false},
        {"tab\there", false, false},
        {std::string("nul\0byte", 8), false, false},
        {"\x1f", false, false},
        {longest + "n", false, false},
        {"a*b", false, false},
        {"a?b", false, false},
        {"a\"b", false, false},
        {"a<b", false, false},
        {"a>b", false, false},
        {"a|b", false, false},
        {"...", false, false},
        {"C:/content", false, true},
        {"C:", false, true},
        {"c:\\content", false, true},
        {"C:name", false, false},
        {"1:/content", false, false},
    };
    for (const VirtualPathCase& c : cases) {
        EXPECT_EQ(engine::isValidVirtualPath(c.path, engine::PathRules::posix), c.posix)
            << "posix: '" << c.path << "'";
        EXPECT_EQ(engine::isValidVirtualPath(c.path, engine::PathRules::windows), c.windows)
            << "windows: '" << c.path << "'";
    }
}

TEST_F(PakWriterTest, InvalidPathIsRefusedBeforeAnythingIsWritten) {
    writeText(scratch / "src" / "file", "data");
    // The bad path comes second, so a writer that checked each binding only on reaching it would
    // already have created output.
    const std::vector<PakEntryBinding> bindings = {
        {0, "good", scratch / "src" / "file"},
        {0, "dir/name.", scratch / "src" / "file"},
    };
    fs::create_directory(scratch / "out");
    try {
        engine::writePak(bindings, scratch / "out" / "a.pak");
        FAIL() << "an invalid virtual path was written";
    } catch (const engine::EngineError& error) {
        EXPECT_STREQ(error.what(), "'dir/name.' is not a valid virtual path");
    }
    EXPECT_TRUE(folderContents(scratch / "out").empty());
}

TEST_F(PakWriterTest, FailedWriteKeepsTheEarlierPackageAndLeavesNoTemporary) {
    writeText(scratch / "src" / "old", "old bytes");
    writeText(scratch / "src" / "new", "new bytes");
    const fs::path output = scratch / "out" / "a.pak";
    fs::create_directory(scratch / "out");
    engine::writePak(std::vector<PakEntryBinding>{{0, "old", scratch / "src" / "old"}}, output);
    const platform::Bytes earlier = platform::readFile(output);

    // Every list begins with a good file, so the failure comes from the second entry: a missing
    // source, an invalid path, and a folder in place of a file.
    std::vector<std::vector<PakEntryBinding>> failing = {
        {{0, "new", scratch / "src" / "new"}, {0, "missing", scratch / "src" / "missing"}},
        {{0, "new", scratch / "src" / "new"}, {0, "a:b", scratch / "src" / "new"}},
        {{0, "new", scratch / "src" / "new"}, {0, "folder", scratch / "src"}},
    };
    // Reports size 0 but has content: fails only once the data is being copied.
    const fs::path growing = "/proc/self/status";
    // The path exists only on systems with a Linux-style /proc; elsewhere the other cases stand
    // alone.
    if (fs::exists(growing)) {
        failing.push_back({{0, "new", scratch / "src" / "new"}, {0, "grows", growing}});
    }
    for (const std::vector<PakEntryBinding>& bindings : failing) {
        EXPECT_THROW(engine::writePak(bindings, output), platform::Error) << bindings.back().virtualPath;
        // The old package must stay byte for byte the same, so the new one may take its place only
        // once it is complete.
        EXPECT_EQ(platform::readFile(output), earlier) << bindings.back().virtualPath;
        EXPECT_EQ(folderContents(scratch / "out"), std::vector<std::string>{"a.pak"});
    }

    // After the failures a good write to the same path still replaces the old package and leaves
    // nothing beside it.
    engine::writePak(std::vector<PakEntryBinding>{{0, "new", scratch / "src" / "new"}}, output);
    EXPECT_TRUE(engine::openPak(output).entries.contains("new"));
    EXPECT_EQ(folderContents(scratch / "out"), std::vector<std::string>{"a.pak"});
}

// A build ended by a signal cannot remove its temporary file: the next write
// of that package does, and only files of exactly that naming go.
TEST_F(PakWriterTest, StaleTemporariesOfThePackageAreRemovedByTheNextWrite) {
    writeText(scratch / "src" / "new", "new bytes");
    const fs::path out = scratch / "out";
    // Near misses of the pattern, a dot, the package name, sixteen hex digits and ".tmp": too few
    // digits, a "g" among them, another package's name, no leading dot, and an extra suffix. All
    // must survive the write.
    const std::vector<std::string> kept = {".a.pak.0123.tmp", ".a.pak.0123456789abcdeg.tmp",
                                           ".b.pak.0123456789abcdef.tmp", "a.pak.0123456789abcdef.tmp",
                                           ".a.pak.0123456789abcdef.tmp.old"};
    for (const std::string& name : kept) writeText(out / name, "kept");
    // Hex digits count in either case.
    for (const char* name : {".a.pak.0123456789abcdef.tmp", ".a.pak.FEDCBA9876543210.tmp"}) {
        writeText(out / name, "an interrupted build");
        EXPECT_TRUE(engine::isPendingPackage(out / name, out / "a.pak")) << name;
    }
    // This check is wider than the cleanup: it accepts a temporary file of any package in the same
    // folder, while writing a.pak removes only its own. The file for b.pak is therefore pending
    // here and yet among the kept ones.
    EXPECT_TRUE(engine::isPendingPackage(out / ".b.pak.0123456789abcdef.tmp", out / "a.pak"));
    EXPECT_FALSE(engine::isPendingPackage(out / ".a.pak.0123.tmp", out / "a.pak"));
    EXPECT_FALSE(engine::isPendingPackage(scratch / "src" / ".a.pak.0123456789abcdef.tmp", out / "a.pak"))
        << "only beside the package";

    engine::writePak(std::vector<PakEntryBinding>{{0, "new", scratch / "src" / "new"}}, out / "a.pak");
    std::vector<std::string> expected = kept;
    expected.push_back("a.pak");
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> found = folderContents(out);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

TEST_F(PakWriterTest, MissingSourceIsNamedInTheError) {
    const std::vector<PakEntryBinding> bindings = {{0, "gone", scratch / "gone.png"}};
    try {
        engine::writePak(bindings, scratch / "a.pak");
        FAIL() << "a missing source file was packed";
    } catch (const platform::Error& error) {
        // Only the source path is looked for, since the rest of the message may come from the
        // system and vary.
        EXPECT_NE(std::string(error.what()).find((scratch / "gone.png").string()), std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(fs::exists(scratch / "a.pak"));
}

TEST(PakLayout, PlacesDataAfterTheIndexInBindingOrder) {
    const std::vector<PakEntryBinding> bindings = {
        {2, "scenes\\intro", "intro.lua"},
        {0, "bootstrap", "bootstrap.lua"},
    };
    // Sizes are matched to bindings by position. The layout works from these numbers alone, so the
    // source files need not exist.
    const std::vector<std::uint64_t> sizes = {10, 3};
    const std::vector<engine::PakEntry> records = engine::layoutPak(bindings, sizes);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].priority, 2);
    EXPECT_EQ(records[0].path, "scenes/intro");
    // The index ends at 12 + 25 + 22 = 59, and the second file follows the ten bytes of the first
    // at 69.
    EXPECT_EQ(records[0].offset, 59u);
    EXPECT_EQ(records[0].size, 10u);
    EXPECT_EQ(records[1].path, "bootstrap");
    EXPECT_EQ(records[1].offset, 69u);
}

TEST(PakLayout, RefusesPackagesPastTheFormatLimits) {
    const std::vector<PakEntryBinding> one = {{0, "f", "big.bin"}};
    const std::vector<PakEntryBinding> two = {{0, "a", "first.bin"}, {0, "b", "second.bin"}};
    // One record of "f" ends the index at byte 26.
    const std::uint64_t fits = engine::maxPakBytes - 26;
    const std::vector<std::uint64_t> largest = {fits};
    const std::vector<engine::PakEntry> records = engine::layoutPak(one, largest);
    EXPECT_EQ(records[0].offset, 26u);
    EXPECT_EQ(records[0].size, fits);
    // Two records end the index at byte 40; an empty file may end the package.
    const std::vector<std::uint64_t> full = {engine::maxPakBytes - 40, 0};
    EXPECT_EQ(engine::layoutPak(two, full)[1].offset, engine::maxPakBytes);

    struct Case {
        const std::vector<PakEntryBinding>* bindings;
        std::vector<std::uint64_t> sizes;
        std::string named;
    };
    const std::uint64_t gib = std::uint64_t{1} << 30;
    // The sizes probe the limit by one byte and the ways a sum could wrap. In 32 bits 5 GiB would
    // look like 1 GiB, and in 64 bits the largest value plus 26 would come out as 25. With two
    // files each fits alone, and the error must name the one that crosses the limit, the second.
    const std::vector<Case> refused = {
        {&one, {fits + 1}, "big.bin"},
        {&one, {5 * gib}, "big.bin"},
        {&one, {~std::uint64_t{0}}, "big.bin"},
        {&two, {3 * gib, 3 * gib}, "second.bin"},
        {&two, {engine::maxPakBytes - 40, 1}, "second.bin"},
    };
    for (const Case& c : refused) {
        try {
            engine::layoutPak(*c.bindings, c.sizes);
            // Non-fatal, so the remaining cases still run.
            ADD_FAILURE() << "accepted " << c.sizes.front();
        } catch (const engine::EngineError& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
            // The message must state the limit as well, 4294967295, the largest value a 32-bit
            // field can hold.
            EXPECT_NE(std::string(error.what()).find("4294967295"), std::string::npos) << error.what();
        }
    }
}

TEST_F(PakWriterTest, FileOfFourGibibytesIsRefusedBeforeWriting) {
    const fs::path huge = scratch / "huge.bin";
    // resize_file needs an existing file, so an empty one is created first. Growing it usually
    // takes no disk space, as the file system leaves a hole.
    writeText(huge, "");
    std::error_code error;
    fs::resize_file(huge, engine::maxPakBytes + 1, error);
    if (error) GTEST_SKIP() << "no sparse files here: " << error.message();
    const std::vector<PakEntryBinding> bindings = {{0, "huge", huge}};
    EXPECT_THROW(engine::writePak(bindings, scratch / "huge.pak"), engine::EngineError);
    // Only the source remains: the size is refused before the package or a temporary file appears
    // in the folder.
    EXPECT_EQ(folderContents(scratch.path()), std::vector<std::string>{"huge.bin"});
}

}  // namespace
