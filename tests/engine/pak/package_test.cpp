/*
 * Checks the registry of loaded packages: which files loadPaks picks up, which package answers for
 * a path, and what is logged for files it can't read. The fixture writes packages below
 * base/plpak, loads them with loadPaks(base) and reads them back through getResource,
 * resourceExists and contentPackages. The registry is shared by the whole process and loads add to
 * it, so the fixture empties it around each test.
 */
#include "engine/pak/package.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/error.hpp"
#include "support/packages.hpp"
#include "support/scratch.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class PackageRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override { engine::unloadPaks(); }
    // Runs before the members are destroyed, so the registry lets go of its packages while the
    // scratch directory still exists.
    void TearDown() override { engine::unloadPaks(); }

    // Writes a package holding these files at base/plpak/name.
    fs::path pack(const fs::path& base, const fs::path& name, const std::vector<support::StoredFile>& files) {
        // The name may hold folders of its own, such as "sub/damaged.pak", which is how the tests
        // build nested trees.
        const fs::path output = base / "plpak" / name;
        support::writePackage(output, files, scratch / "sources");
        return output;
    }

    std::string resourceText(std::string_view path) {
        const platform::Bytes bytes = engine::getResource(path);
        return std::string(bytes.begin(), bytes.end());
    }

    // The capture covers just the load, so the returned text holds the log lines of this one call
    // and nothing printed by the steps around it.
    std::string capturedLoad(const fs::path& base) {
        ::testing::internal::CaptureStdout();
        engine::loadPaks(base);
        return ::testing::internal::GetCapturedStdout();
    }

    support::ScratchDirectory scratch;
};

TEST_F(PackageRegistryTest, HigherPriorityWinsAndTiesKeepTheEarlierPackage) {
    // The five packages lie under separate bases, so the test decides the load order itself
    // instead of leaving it to the order of a directory scan.
    pack(scratch / "first", "a.pak", {{"bootstrap", "first"}, {"only/first", "1"}});
    pack(scratch / "second", "a.pak", {{"bootstrap", "second"}, {"only/second", "2"}});
    pack(scratch / "third", "a.pak", {{"bootstrap", "third", 1}});
    pack(scratch / "fourth", "a.pak", {{"bootstrap", "fourth", 1}});
    pack(scratch / "fifth", "a.pak", {{"bootstrap", "fifth", 0}});

    engine::loadPaks(scratch / "first");
    engine::loadPaks(scratch / "second");
    // A tie keeps what is already there: "second" loses "bootstrap" to "first" but still adds its
    // own path.
    EXPECT_EQ(resourceText("bootstrap"), "first");
    EXPECT_EQ(resourceText("only/second"), "2");
    engine::loadPaks(scratch / "third");
    EXPECT_EQ(resourceText("bootstrap"), "third");
    engine::loadPaks(scratch / "fourth");
    engine::loadPaks(scratch / "fifth");
    // "fourth" ties with "third" at priority 1 and "fifth" has only 0, so neither replaces it.
    EXPECT_EQ(resourceText("bootstrap"), "third");
    EXPECT_EQ(resourceText("only/first"), "1");
    // Packages that lost "bootstrap" stay loaded, since they may still hold other paths.
    EXPECT_EQ(engine::contentPackages().size(), 5u);
}

TEST_F(PackageRegistryTest, PathsAreComparedAsExactBytes) {
    pack(scratch.path(), "a.pak", {{"scenes/intro", "intro"}});
    engine::loadPaks(scratch.path());
    EXPECT_TRUE(engine::resourceExists("scenes/intro"));
    // Each of these would match if lookups folded case, turned backslashes round, tidied the path,
    // added an extension or accepted a folder name.
    for (const std::string_view near :
         {"Scenes/intro", "scenes/Intro", "scenes\\intro", "scenes//intro", "./scenes/intro",
          "scenes/intro.lua", "scenes/intro/", "scenes", ""}) {
        EXPECT_FALSE(engine::resourceExists(near)) << near;
        try {
            static_cast<void>(engine::getResource(near));
            ADD_FAILURE() << "found '" << near << "'";
        } catch (const engine::EngineError& error) {
            EXPECT_EQ(error.what(), "No resource found at path '" + std::string(near) + "'");
        }
    }
}

TEST_F(PackageRegistryTest, ReturnsEachResourceWholeIncludingEmptyOnes) {
    pack(scratch.path(), "a.pak", {{"before", "12345"}, {"empty", ""}, {"after", "abc"}});
    engine::loadPaks(scratch.path());
    EXPECT_TRUE(engine::resourceExists("empty"));
    // Empty content is a valid result and differs from a missing path, for which getResource
    // throws.
    EXPECT_TRUE(engine::getResource("empty").empty());
    // Lookups move the one file position back and forth.
    EXPECT_EQ(resourceText("after"), "abc");
    EXPECT_EQ(resourceText("before"), "12345");
    EXPECT_EQ(resourceText("after"), "abc");
}

TEST_F(PackageRegistryTest, NothingIsFoundWithoutPackages) {
    EXPECT_TRUE(engine::contentPackages().empty());
    EXPECT_FALSE(engine::resourceExists("bootstrap"));
    EXPECT_THROW(engine::getResource("bootstrap"), engine::EngineError);
}

TEST_F(PackageRegistryTest, BadPackagesAreLoggedAndSkipped) {
    const fs::path good = pack(scratch.path(), "good.pak", {{"bootstrap", "good"}});
    support::writeText(scratch / "plpak" / "other.pak", "OWLPAK_1 and then some");
    support::writeText(scratch / "plpak" / "short.pak", "OWL");
    pack(scratch.path(), "sub/damaged.pak", {{"x", "0123456789"}});
    // Twenty bytes keep the 12-byte header and 8 bytes of the only record, whose fixed fields
    // alone need 13, so the file has the right magic but a broken index.
    fs::resize_file(scratch / "plpak" / "sub" / "damaged.pak", 20);

    const std::vector<std::string> lines = linesOf(capturedLoad(scratch.path()));
    // One scan line and one warning for each of the three bad files; the good package adds no
    // line.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[PAK] info: Scanning " + scratch.path().string() + "...");
    const std::vector<std::string> warnings(lines.begin() + 1, lines.end());
    for (const char* name : {"other.pak", "short.pak", "sub/damaged.pak"}) {
        // The log prints the path in native form, so the slash in "sub/damaged.pak" has to become
        // the platform's separator before the texts can match.
        const fs::path path = scratch / "plpak" / fs::path(name).make_preferred();
        const std::string expected =
            "[Engine] warning: Failed to load content package '" + path.string() + "', reason: ";
        // Directory iteration has no fixed order, so each warning is searched for by its
        // beginning. The size check below then asks for some reason text without tying the test to
        // its wording.
        const auto line = std::find_if(warnings.begin(), warnings.end(),
                                       [&](const auto& text) { return text.starts_with(expected); });
        ASSERT_NE(line, warnings.end()) << name;
        EXPECT_GT(line->size(), expected.size()) << "no reason given for " << name;
    }
    ASSERT_EQ(engine::contentPackages().size(), 1u);
    EXPECT_EQ(engine::contentPackages()[0].file.path(), good);
    EXPECT_EQ(resourceText("bootstrap"), "good");
}

TEST_F(PackageRegistryTest, MissingOrEmptyFolderLogsOnlyTheScan) {
    EXPECT_EQ(capturedLoad(scratch / "nothing"),
              "[PAK] info: Scanning " + (scratch / "nothing").string() + "...\n");
    fs::create_directories(scratch / "empty" / "plpak");
    EXPECT_EQ(capturedLoad(scratch / "empty"),
              "[PAK] info: Scanning " + (scratch / "empty").string() + "...\n");
    EXPECT_TRUE(engine::contentPackages().empty());
}

TEST_F(PackageRegistryTest, ScansBreadthFirstAndOnlyRegularPakFiles) {
    const fs::path root = scratch / "plpak";
    pack(scratch.path(), "top.pak", {{"top", ""}});
    pack(scratch.path(), "left/one.pak", {{"left", ""}});
    pack(scratch.path(), "left/deep/two.pak", {{"left-deep", ""}});
    pack(scratch.path(), "right/three.pak", {{"right", ""}});
    pack(scratch.path(), "right/deep/four.pak", {{"right-deep", ""}});
    // A directory whose name ends in .pak is walked like any other folder and not opened as a
    // package.
    pack(scratch.path(), "folder.pak/inside.pak", {{"inside", ""}});
    // Lies beside the scanned root, so only the linked folder made below could lead the scan to
    // it.
    pack(scratch.path() / "outside", "hidden.pak", {{"outside", ""}});
    support::writeText(root / "notes.txt", "not a package");
    support::writeText(root / "upper.PAK", "not a package either");
    if (support::canMakeSymbolicLinks(scratch.path())) {
        // All three links have valid targets, so following one would show up as an extra package:
        // the first as link.pak, the second as linked-folder/hidden.pak. The third points back to
        // the root and would send the scan round in circles.
        fs::create_symlink(root / "top.pak", root / "link.pak");
        fs::create_directory_symlink(scratch / "outside" / "plpak", root / "linked-folder");
        fs::create_directory_symlink(root, root / "left" / "loop");
    } else {
        std::cout << "Without its links: " << support::noSymbolicLinks << "\n";
    }

    engine::loadPaks(scratch.path());
    std::vector<std::size_t> depths;
    std::vector<std::string> found;
    for (const engine::PakFile& package : engine::contentPackages()) {
        const fs::path relative = package.file.path().lexically_relative(root);
        // Depth is the number of path parts below the root: top.pak gives 1, left/one.pak 2 and
        // left/deep/two.pak 3.
        depths.push_back(static_cast<std::size_t>(std::distance(relative.begin(), relative.end())));
        found.push_back(relative.generic_string());
    }
    // Breadth first means that depths never go down; the order within one depth is left open. This
    // check uses the load order, so the names are sorted only afterwards.
    EXPECT_TRUE(std::is_sorted(depths.begin(), depths.end())) << ::testing::PrintToString(found);
    std::sort(found.begin(), found.end());
    const std::vector<std::string> expected = {"folder.pak/inside.pak", "left/deep/two.pak", "left/one.pak",
                                               "right/deep/four.pak",   "right/three.pak",   "top.pak"};
    EXPECT_EQ(found, expected);
}

}  // namespace
