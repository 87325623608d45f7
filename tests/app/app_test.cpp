/*
 * Runs the content build on small folder trees and checks the packages it writes to plpak, the
 * lines it prints and its exit status. Fixture tests work in a scratch directory, so their paths
 * are relative to it. They build either through build(), which calls buildContent directly and
 * lets its exceptions out, or through run(), which goes through runMain and captures both output
 * streams. The package is then read back in two ways: packageContents maps each path to its bytes,
 * while indexOrder parses the raw index and so also shows order and repeated paths.
 */
#include "app/app.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/pak/fmt.hpp"
#include "platform/file.hpp"
#include "support/child.hpp"
#include "support/scratch.hpp"

namespace {

namespace fs = std::filesystem;
using support::writeText;

using Contents = std::map<std::string, std::string>;

// Every entry of a package with the bytes its record points at.
Contents packageContents(const fs::path& path) {
    // The index comes from the engine's own reader, but the bytes are cut from the raw file. A
    // wrong offset or size in a record therefore shows up as wrong content.
    const engine::PakFile pak = engine::openPak(path);
    const platform::Bytes bytes = platform::readFile(path);
    Contents contents;
    for (const auto& [virtualPath, entry] : pak.entries) {
        // Offsets count from the start of the file, not from the end of the index.
        const auto begin = bytes.begin() + entry.offset;
        contents[virtualPath] = std::string(begin, begin + entry.size);
    }
    return contents;
}

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// Members are built in declaration order and destroyed in reverse: cwd needs scratch.path(), so
// scratch must stay declared first, and cwd is gone before scratch is.
class ContentBuildTest : public ::testing::Test {
  protected:
    std::string build(const std::vector<std::string>& directories) {
        std::ostringstream out;
        std::ostringstream warnings;
        runtime::buildContent(directories, out, warnings);
        // A tree that causes warnings fails here, so tests that expect them use run(). EXPECT is
        // needed because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(warnings.str(), "");
        return out.str();
    }

    RunResult run(std::vector<std::string> args) {
        // runMain takes the whole command line with the program's name in front. Without it the
        // flag would sit at index 0, where isContentBuild does not accept it.
        args.insert(args.begin(), "runtime");
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = runtime::runMain(args);
        std::string out = ::testing::internal::GetCapturedStdout();
        // Both captures end here, which lets one test call run() more than once: GoogleTest allows
        // only one active capture per stream.
        return {status, std::move(out), ::testing::internal::GetCapturedStderr()};
    }

    support::ScratchDirectory scratch;
    support::WorkingDirectory cwd{scratch.path()};
};

TEST_F(ContentBuildTest, StoresEveryFileUnderItsPathBelowTheDirectory) {
    writeText("content/bootstrap.lua", "boot");
    writeText("content/ui/speechbox.png", "box");
    writeText("content/scenes/intro.lua", "intro");
    writeText("content/scenes/deeper/still/here.txt", "deep");
    writeText("content/.hidden", "hidden");
    writeText("content/a.tar.gz", "archive");
    writeText("content/sub.d/file", "plain");
    fs::create_directories("content/empty/folder");

    const RunResult result = run({"--compile", "content"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The maps must be equal, so a record for the empty folder or any other extra path fails the
    // test too.
    const Contents expected = {
        {"bootstrap", "boot"},
        {"ui/speechbox", "box"},
        {"scenes/intro", "intro"},
        {".hidden", "hidden"},
        {"scenes/deeper/still/here", "deep"},
        {"a.tar", "archive"},
        {"sub.d/file", "plain"},
    };
    EXPECT_EQ(packageContents("plpak/content.pak"), expected);
}

// The virtual paths of a package's index, in its order.
std::vector<std::string> indexOrder(const fs::path& path) {
    // The raw bytes are parsed because a map such as Contents would sort the paths and merge
    // repeated ones.
    const platform::Bytes bytes = platform::readFile(path);
    // Reads a little-endian number: bytes 05 01 00 00 give 5 + 256 = 261. at() throws on a
    // truncated package instead of reading past its end.
    const auto u32 = [&bytes](std::size_t at) {
        return static_cast<std::uint32_t>(bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
                                          bytes.at(at + 3) << 24);
    };
    std::vector<std::string> paths;
    // Records start at byte 12, after a header whose last four bytes hold their count. Each has 13
    // fixed bytes, the name's length being the last four, then the name. A first record named "ab"
    // covers bytes 12 to 26, so the next starts at 27.
    std::size_t at = 12;
    for (std::uint32_t i = 0; i < u32(8); ++i) {
        const std::uint32_t length = u32(at + 9);
        paths.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at + 13),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + 13 + length));
        at += 13 + length;
    }
    return paths;
}

// Depth first, each folder's entries in the byte order of their UTF-8 names
// (folders among the files), whatever order the system lists them in: the
// same tree gives the same package on every system.
TEST_F(ContentBuildTest, StoresEachFoldersEntriesInTheByteOrderOfTheirNames) {
    for (const char* file : {"b.txt", "ab.txt", "ab/c.txt", "caf\xc3\xa9.txt", "Zed.txt", "abc.txt",
                             "ab/Deep/x.txt", "a-b.txt", ".dot"}) {
        writeText(fs::path("content") / platform::pathFromUtf8(file), file);
    }
    build({"content"});
    // Names are compared with their extensions still on. The folder "ab" is a prefix of "ab.txt",
    // so its files precede the record "ab"; "ab.txt" precedes "abc.txt" because '.' sorts below
    // 'c'. Capitals sort below small letters, which puts "Zed" before "a-b" and "ab/Deep/x" before
    // "ab/c".
    const std::vector<std::string> expected = {".dot", "Zed", "a-b", "ab/Deep/x",  "ab/c",
                                               "ab",   "abc", "b",   "caf\xc3\xa9"};
    EXPECT_EQ(indexOrder("plpak/content.pak"), expected);
}

TEST(ContentVirtualPath, StripsOnlyTheLastComponentsExtension) {
    // A dot that opens the last component starts no extension, a dot in a folder's name is left
    // alone, and a leading slash is dropped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"bootstrap.lua", "bootstrap"},
        {"ui/speechbox.png", "ui/speechbox"},
        {".hidden", ".hidden"},
        {"dir/.hidden", "dir/.hidden"},
        {"a.tar.gz", "a.tar"},
        {"sub.d/file", "sub.d/file"},
        {"v1.2/notes.txt", "v1.2/notes"},
        {"name.", "name"},
        {"noext", "noext"},
        {"/leading/x.png", "leading/x"},
    };
    for (const auto& [relative, expected] : cases) {
        EXPECT_EQ(runtime::contentVirtualPath(relative), support::nativeSeparators(expected)) << relative;
    }
}

TEST_F(ContentBuildTest, TrailingSeparatorChangesNothing) {
    writeText("content/scenes/intro.lua", "intro");
    writeText("content/bootstrap.lua", "boot");
    const std::string plain = build({"content"});
    const Contents expected = packageContents("plpak/content.pak");
    for (const char* argument : {"content/", "content//", "./content/"}) {
        // With the old package gone, the comparison below can only pass on one this round has
        // written.
        fs::remove("plpak/content.pak");
        const std::string line = build({argument});
        // Only the text before " in " is compared, since the elapsed time after it differs from
        // run to run.
        EXPECT_EQ(line.substr(0, line.find(" in ")), plain.substr(0, plain.find(" in "))) << argument;
        EXPECT_EQ(packageContents("plpak/content.pak"), expected) << argument;
    }
}

TEST_F(ContentBuildTest, EmptyDirectoryGivesAnEmptyPackage) {
    fs::create_directory("nothing");
    build({"nothing"});
    // Just the header, which ends where indexOrder expects the first record.
    EXPECT_EQ(fs::file_size("plpak/nothing.pak"), 12u);
    EXPECT_TRUE(engine::openPak("plpak/nothing.pak").entries.empty());
}

TEST_F(ContentBuildTest, SymbolicLinksAreNeverStoredOrFollowed) {
    if (!support::canMakeSymbolicLinks(scratch.path())) GTEST_SKIP() << support::noSymbolicLinks;
    writeText("content/real.txt", "real");
    writeText("elsewhere/far.txt", "far");
    // The target is absolute because a relative one is resolved from the link's own folder:
    // "content/real.txt" would lead to content/content/real.txt and leave the link dangling.
    fs::create_symlink(fs::absolute("content/real.txt"), "content/alias.txt");
    fs::create_directory_symlink(fs::absolute("elsewhere"), "content/linked");
    fs::create_symlink("missing-target", "content/dangling");
    build({"content"});
    EXPECT_EQ(packageContents("plpak/content.pak"), (Contents{{"real", "real"}}));
}

TEST_F(ContentBuildTest, FailureStopsWithStatusOneAndKeepsEarlierPackages) {
    writeText("good/bootstrap.lua", "boot");
    writeText("later/x.lua", "never built");
    // The bad directory stands in the middle, so one run shows both that the package before it
    // survives and that the one after it is never started.
    const RunResult result = run({"--compile", "good", "missing", "later"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("missing"), std::string::npos) << result.err;
    EXPECT_EQ(packageContents("plpak/good.pak"), (Contents{{"bootstrap", "boot"}}));
    EXPECT_FALSE(fs::exists("plpak/later.pak"));
    EXPECT_FALSE(fs::exists("plpak/missing.pak"));
    EXPECT_TRUE(result.out.starts_with(support::nativeSeparators("Built plpak/good.pak in "))) << result.out;

    // A rebuild that fails leaves the package of the last good build. A name
    // ending in a blank is one the writer refuses and both systems can hold.
    writeText("good/bad .lua", "the writer refuses this name");
    // On disk the blank sits inside "bad .lua"; it ends the name only once the extension has been
    // stripped.
    const RunResult again = run({"--compile", "good"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("'bad ' is not a valid virtual path"), std::string::npos) << again.err;
    EXPECT_EQ(packageContents("plpak/good.pak"), (Contents{{"bootstrap", "boot"}}));
}

TEST_F(ContentBuildTest, FileNamedPlpakIsInTheWay) {
    writeText("plpak", "a file, not a folder");
    writeText("content/bootstrap.lua", "boot");
    const RunResult result = run({"--compile", "content"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("plpak"), std::string::npos) << result.err;
    // The build must fail without removing or replacing the user's file.
    EXPECT_TRUE(fs::is_regular_file("plpak"));
}

TEST(ContentBuildCommandLine, NeedsTheFlagFollowedByADirectory) {
    using Args = std::vector<std::string>;
    // The flag must be the first argument after the program's name, spelled exactly so, with at
    // least one directory after it.
    const std::vector<std::pair<Args, bool>> cases = {
        {{"runtime"}, false},
        {{"runtime", "--compile"}, false},
        {{"runtime", "--compile", "content"}, true},
        {{"runtime", "--compile", "a", "b"}, true},
        {{"runtime", "--Compile", "content"}, false},
        {{"runtime", "content", "--compile"}, false},
        {{"runtime", "-compile", "content"}, false},
    };
    for (const auto& [args, expected] : cases) {
        EXPECT_EQ(runtime::isContentBuild(args), expected) << ::testing::PrintToString(args);
    }
}

TEST_F(ContentBuildTest, PrintsOneLinePerPackageInCommandLineOrder) {
    writeText("a/one.lua", "1");
    writeText("b/two.lua", "2");
    const RunResult result = run({"--compile", "a", "b"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The text goes into a regular expression, where a backslash must itself be escaped: the
    // literal holds two backslashes, which match one.
    const std::string separator = fs::path::preferred_separator == '/' ? "/" : "\\\\";
    // The time may take any form a stream gives a floating-point number by default, such as 12,
    // 0.53 or 1.2e-05.
    const std::regex lines("Built plpak" + separator +
                           "a\\.pak in [0-9]+(\\.[0-9]+)?(e[-+][0-9]+)? ms\n"
                           "Built plpak" +
                           separator + "b\\.pak in [0-9]+(\\.[0-9]+)?(e[-+][0-9]+)? ms\n");
    EXPECT_TRUE(std::regex_match(result.out, lines)) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(packageContents("plpak/a.pak"), (Contents{{"one", "1"}}));
    EXPECT_EQ(packageContents("plpak/b.pak"), (Contents{{"two", "2"}}));
}

// Files that become one resource are all stored and the later record wins,
// as before; standard error names each such resource with its files.
TEST_F(ContentBuildTest, FilesThatBecomeOneResourceAreNamedOnStandardError) {
    writeText("content/scenes/s.lua", "play");
    writeText("content/scenes/s.lua~", "backup");
    writeText("content/bg/room.png", "png");
    writeText("content/bg/room.jpg", "jpg");
    writeText("content/bg/room.bmp", "bmp");
    writeText("content/bg/other.png", "other");
    // Byte order decides the winners: .bmp, .jpg, .png makes the png last, and "s.lua" comes
    // before the longer "s.lua~", so the backup wins.
    const RunResult result = run({"--compile", "content"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with(support::nativeSeparators("Built plpak/content.pak in ")))
        << result.out;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    // Appended in steps: GCC 12 misreads "'" + text as an overlapping copy (-Wrestrict).
    const auto file = [](const char* path) {
        std::string quoted(1, '\'');
        quoted += support::nativeSeparators(path);
        quoted += '\'';
        return quoted;
    };
    // Two files are worded "both" and "the later", three "all" and "the last". The warnings follow
    // the order of the index, bg before scenes.
    EXPECT_EQ(result.err, "Warning: " + file("content/bg/room.bmp") + ", " + file("content/bg/room.jpg") +
                              " and " + file("content/bg/room.png") +
                              " all become the resource 'bg/room'; the last, " + file("content/bg/room.png") +
                              ", wins\n" + "Warning: " + file("content/scenes/s.lua") + " and " +
                              file("content/scenes/s.lua~") +
                              " both become the resource 'scenes/s'; the later, " +
                              file("content/scenes/s.lua~") + ", wins\n");
    // The losing files keep their records, six for six files; only reading by path settles on one.
    EXPECT_EQ(indexOrder("plpak/content.pak"), (std::vector<std::string>{"bg/other", "bg/room", "bg/room",
                                                                         "bg/room", "scenes/s", "scenes/s"}));
    EXPECT_EQ(packageContents("plpak/content.pak"),
              (Contents{{"bg/other", "other"}, {"bg/room", "png"}, {"scenes/s", "backup"}}));
}

TEST_F(ContentBuildTest, FolderHoldingPlpakDoesNotPackItsOwnOutput) {
    writeText("game/bootstrap.lua", "boot");
    const support::WorkingDirectory inGame("game");
    // From the second round on, the folder being packed already holds the package of the round
    // before.
    for (int round = 0; round < 3; ++round) {
        build({"../game"});
        EXPECT_EQ(packageContents("plpak/game.pak"), (Contents{{"bootstrap", "boot"}})) << "round " << round;
    }
}

// A build of the game folder from inside it, after one that was ended by a
// signal: the temporary package left in plpak is neither packed nor kept.
TEST_F(ContentBuildTest, TemporariesLeftInPlpakAreNeverPacked) {
    writeText("game/bootstrap.lua", "boot");
    writeText("game/plpak/.game.pak.0123456789abcdef.tmp", "half a package");
    writeText("game/plpak/.other.pak.0123456789abcdef.tmp", "half of another");
    const support::WorkingDirectory inGame("game");
    build({"../game"});
    EXPECT_EQ(packageContents("plpak/game.pak"), (Contents{{"bootstrap", "boot"}}));
    // Only leftovers that carry this package's name are removed.
    EXPECT_FALSE(fs::exists("plpak/.game.pak.0123456789abcdef.tmp"));
    EXPECT_TRUE(fs::exists("plpak/.other.pak.0123456789abcdef.tmp")) << "another package's is left alone";
}

// A folder the build cannot read is named as itself, not as the folder on
// the command line. Root reads any folder, so the build runs in a child that
// has given up root.
TEST_F(ContentBuildTest, AnUnreadableSubfolderIsNamedAsItself) {
#ifdef _WIN32
    GTEST_SKIP() << "it takes a folder's read permission away and gives up root in a forked child: "
                    "Windows has no fork, and under Wine the program runs as this machine's root";
#else
    writeText("content/bootstrap.lua", "boot");
    writeText("content/chars/locked/hidden.lua", "never read");
    // Made beforehand and opened to everyone, because a child that has changed its user could not
    // create or fill it in a folder owned by root.
    fs::create_directory("plpak");
    fs::permissions("plpak", fs::perms::all);
    fs::permissions("content/chars/locked", fs::perms::none);
    const std::string outcome = support::runInChild([] {
        // The group has to go first: once the user is no longer root, setgid would be refused.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return std::string("cannot drop root");
        try {
            std::ostringstream out;
            runtime::buildContent(std::vector<std::string>{"content"}, out, out);
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        // A build that wrongly succeeds returns this text and so fails the comparison below.
        return std::string("built");
    });
    // Given back before the check, since without these rights an ordinary user could not empty the
    // folder when the scratch tree is cleared.
    fs::permissions("content/chars/locked", fs::perms::owner_all);
    EXPECT_EQ(outcome, "Cannot read the directory 'content/chars/locked': Permission denied");
#endif
}

}  // namespace
