#include "support/needs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/openal.hpp"
#include "support/gl_context.hpp"

OM_TEST_NEEDS(gl, audio, threads);

namespace {

using testing_support::Need;
using testing_support::Needs;
using testing_support::needsNamed;
using testing_support::usedNeeds;

constexpr bool onlyNeed(Needs needs, Need need) {
    Needs one;
    one.add(need);
    return needs.within(one) && needs.has(need);
}

// The declaration as the preprocessor writes it out, and lists it never sees.
static_assert(onlyNeed(needsNamed("gl"), Need::gl));
static_assert(onlyNeed(needsNamed(" threads "), Need::threads));
static_assert(needsNamed("gl, audio,display").has(Need::audio) &&
              needsNamed("gl, audio,display").has(Need::display));
static_assert(needsNamed("glx, thread, ").within(Needs{}));
static_assert(needsNamed("").within(Needs{}));
static_assert(!needsNamed("gl, threads").within(needsNamed("gl")));

#ifdef _WIN32
constexpr bool windowNeedsADisplay = true;  // Wine draws it in the test X server
#else
constexpr bool windowNeedsADisplay = false;  // SDL's off-screen driver
#endif

// Each use shows as its need once it has happened, in any order a program
// gets there; the threads Mesa's rasteriser starts for the window are its
// own, not the program's, and the report names every need used beyond what
// was declared.
TEST(UsedNeeds, EachUseShowsAsItsNeedAndOnlyTheProgramsOwnThreadsCount) {
    EXPECT_TRUE(usedNeeds().within(Needs{}));

    testing_support::openMainWindow();
    EXPECT_TRUE(usedNeeds().has(Need::gl));
    EXPECT_EQ(usedNeeds().has(Need::display), windowNeedsADisplay);
    EXPECT_FALSE(usedNeeds().has(Need::audio));
#ifdef __linux__
    const auto threads = std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                       std::filesystem::directory_iterator());
    EXPECT_GT(threads, 1) << "Mesa's rasteriser runs threads of its own (LP_NUM_THREADS=2)";
#endif
    EXPECT_FALSE(usedNeeds().has(Need::threads));

    ASSERT_EQ(platform::loadOpenAl(), platform::LoadResult::loaded);
    EXPECT_TRUE(usedNeeds().has(Need::audio));
    EXPECT_FALSE(usedNeeds().has(Need::threads));

    std::thread([] {}).join();
    EXPECT_TRUE(usedNeeds().has(Need::threads));

    // (Declaring a display leaves out the one the window needs under Wine.)
    std::ostringstream said;
    EXPECT_FALSE(testing_support::usedOnlyDeclaredNeeds(needsNamed("audio, display"), "a_test", said));
    const std::string advice =
        "(with its other needs) to its source, after #include \"support/needs.hpp\".\n";
    EXPECT_EQ(said.str(),
              "a_test opened a window or an OpenGL context, but its source does not declare it: "
              "add the line\nOM_TEST_NEEDS(gl);\n" +
                  advice +
                  "a_test started a thread of its own, but its source does not declare it: "
                  "add the line\nOM_TEST_NEEDS(threads);\n" +
                  advice);
    said.str("");
    EXPECT_TRUE(testing_support::usedOnlyDeclaredNeeds(testing_support::declaredNeeds, "a_test", said));
    EXPECT_EQ(said.str(), "");
}

}  // namespace
