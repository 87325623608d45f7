/*
 * Searches lists of small fixture libraries through platform::loadLibrary and checks which
 * candidate wins and what is left behind after each result. The helper load() passes a binder
 * callback that fills a table of function pointers, and hands the table out only when the search
 * succeeded. Ownership of an open library is checked by a move, and the last test runs the SDL,
 * OpenAL and FreeType loaders against the installed libraries.
 */
#include "platform/library.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_library.h"
#include "support/needs.hpp"

OM_TEST_NEEDS(audio);

namespace {

// The pointer types come from the fixture header's own declarations, so a changed signature there
// carries over here. Naming the functions inside decltype does not call them or require linking to
// them.
struct FixtureApi {
    decltype(&::fixture_answer) fixture_answer = nullptr;
    decltype(&::fixture_twice) fixture_twice = nullptr;
};

// The pointers in api are usable only while library stays open, so the two travel together.
struct Loaded {
    platform::LoadResult result;
    FixtureApi api;
    platform::SharedLibrary library;
};

Loaded load(const std::vector<std::string>& candidates) {
    Loaded loaded{platform::LoadResult::noLibrary, {}, {}};
    FixtureApi table;
    loaded.result = platform::loadLibrary(
        candidates,
        [&table](const platform::SymbolLookup& lookup) {
            // The && stops at the first name that cannot be bound, and the false it returns is
            // what marks an opened library as bad.
            return platform::bindSymbol(table.fixture_answer, lookup, "fixture_answer") &&
                   platform::bindSymbol(table.fixture_twice, lookup, "fixture_twice");
        },
        loaded.library);
    // Without this condition, a failed load could hand out pointers into a library that has been
    // closed again.
    if (loaded.result == platform::LoadResult::loaded) loaded.api = table;
    return loaded;
}

const std::string missing = "/nonexistent/libmissing.so";

TEST(LibraryLoader, BindsEveryFunctionOfAGoodLibrary) {
    Loaded loaded = load({GOOD_LIBRARY_1});
    ASSERT_EQ(loaded.result, platform::LoadResult::loaded);
    EXPECT_TRUE(loaded.library.isOpen());
    EXPECT_EQ(loaded.api.fixture_answer(), 10);
    EXPECT_EQ(loaded.api.fixture_twice(21), 42);
}

TEST(LibraryLoader, OutcomeFollowsTheCandidateOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> candidates;
        platform::LoadResult result;
        int answer;  // of the library that loaded
    };
    // The first good library answers 10 and the second 20, so the answer tells which candidate was
    // taken. A name that does not open is passed over, but a library that opens and fails to bind
    // ends the search, even with a good one behind it.
    const Case cases[] = {
        {"nothing opens", {missing}, platform::LoadResult::noLibrary, 0},
        {"no candidates", {}, platform::LoadResult::noLibrary, 0},
        {"second name after a missing one", {missing, GOOD_LIBRARY_2}, platform::LoadResult::loaded, 20},
        {"first good name wins", {GOOD_LIBRARY_2, GOOD_LIBRARY_1}, platform::LoadResult::loaded, 20},
        {"bad library ends the search", {BAD_LIBRARY, GOOD_LIBRARY_1}, platform::LoadResult::badLibrary, 0},
        {"bad after missing", {missing, BAD_LIBRARY, GOOD_LIBRARY_1}, platform::LoadResult::badLibrary, 0},
        {"good before bad", {GOOD_LIBRARY_1, BAD_LIBRARY}, platform::LoadResult::loaded, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded = load(c.candidates);
        EXPECT_EQ(loaded.result, c.result);
        EXPECT_EQ(loaded.library.isOpen(), c.result == platform::LoadResult::loaded);
        if (c.result == platform::LoadResult::loaded) {
            EXPECT_EQ(loaded.api.fixture_answer(), c.answer);
        }
    }
}

TEST(LibraryLoader, ABadLibraryIsClosedAndBindsNothing) {
    // The search is written out here because load() drops its table on failure, and its null
    // pointers would say nothing about what the binder wrote.
    platform::SharedLibrary library;
    FixtureApi table;
    const auto result = platform::loadLibrary(
        std::vector<std::string>{BAD_LIBRARY},
        [&table](const platform::SymbolLookup& lookup) {
            return platform::bindSymbol(table.fixture_answer, lookup, "fixture_answer") &&
                   platform::bindSymbol(table.fixture_twice, lookup, "fixture_twice");
        },
        library);
    EXPECT_EQ(result, platform::LoadResult::badLibrary);
    EXPECT_FALSE(library.isOpen());
    EXPECT_EQ(table.fixture_twice, nullptr);
}

TEST(LibraryLoader, SharedLibraryMovesOwnership) {
    platform::SharedLibrary first = platform::SharedLibrary::open(GOOD_LIBRARY_1);
    ASSERT_TRUE(first.isOpen());
    platform::SharedLibrary second = std::move(first);
    // The source must give up its handle, or two objects would each hold the same library as their
    // own.
    EXPECT_FALSE(first.isOpen());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_NE(second.find("fixture_answer"), nullptr);
    EXPECT_EQ(second.find("fixture_missing"), nullptr);
}

}  // namespace

#include "platform/freetype.hpp"
#include "platform/openal.hpp"
#include "platform/sdl.hpp"

namespace {

// Every function of the tables exists in the libraries this system installs.
TEST(LibraryLoader, PlatformLibrariesBindEveryFunction) {
    // The three loads come before the table accessors below, whose pointers they fill.
    EXPECT_EQ(platform::loadSdl(), platform::LoadResult::loaded);
    EXPECT_EQ(platform::loadOpenAl(), platform::LoadResult::loaded);
    EXPECT_EQ(platform::loadFreeType(), platform::LoadResult::loaded);
    EXPECT_NE(platform::sdl().SDL_Init, nullptr);
    EXPECT_NE(platform::al().alBufferData, nullptr);
    EXPECT_NE(platform::ft().FT_Render_Glyph, nullptr);
    // Loaded once: a second call answers the same without reloading.
    EXPECT_EQ(platform::loadSdl(), platform::LoadResult::loaded);
}

}  // namespace
