/*
 * Drives the scripting host with real Lua scripts and checks what they leave behind: globals read
 * back as text, the queued scene's name, the dialogue, captured output and the height of the main
 * Lua stack. Tests that need content pack it with useContent, start it through runBootstrap,
 * startScene or startPendingScene, and step a waiting scene with resumeScene. Scripts append to
 * the global `trace` around their waits, so its text shows which parts ran and in what order.
 * Bootstrap, scenes and chunks passed to run share one set of globals, which lets a chunk prepare
 * what a scene uses.
 */
#include "runtime/scripting/scripting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lua_fixture.hpp"
#include "runtime/ingame.hpp"
#include "runtime/scripting/utils.hpp"

namespace {

namespace scripting = runtime::scripting;
using lua_testing::noDebugSuffix;

// A script function that runs a full collection from inside a scene, so that
// a running scene left without a reference is freed at once.
scripting::ScriptResult collectGarbage(lua_State*) {
    // The collection goes through the main state instead of the calling scene's thread; threads of
    // one state share a heap, so the calling scene is a candidate too.
    platform::lua().lua_gc(scripting::mainLuaState(), LUA_GCCOLLECT, 0);
    return scripting::ScriptResult::none();
}

// Adds the global `collect` to the fixture's host, so that a scene can choose the exact moment of
// a collection, and a helper for bootstraps that must fail.
class ScriptingHostTest : public lua_testing::ScriptingTest {
  protected:
    // The base SetUp comes first because it initialises the host whose main state then receives
    // `collect`. pushScriptFunction leaves the function on the stack and lua_setglobal pops it, so
    // the stack is level when a test begins.
    void SetUp() override {
        ScriptingTest::SetUp();
        scripting::pushScriptFunction(state(), collectGarbage);
        platform::lua().lua_setglobal(state(), "collect");
    }

    // Packs the bootstrap beside a scene `broken` that cannot be compiled, runs it and requires a
    // LuaException with exactly this message. An exception of another type is not caught here and
    // fails the test. The content is replaced on each call but the Lua state is not, so globals
    // set by an earlier bootstrap can still be there.
    void expectBootstrapFails(const std::string& bootstrap, const std::string& message) {
        useContent({{"bootstrap", bootstrap}, {"scenes/broken", "trace = = 1"}});
        try {
            scripting::runBootstrap();
            ADD_FAILURE() << "no failure for " << bootstrap;
        } catch (const scripting::LuaException& failure) {
            EXPECT_EQ(failure.what(), message) << bootstrap;
        }
    }
};

TEST_F(ScriptingHostTest, ScriptsSeeOnlyTheGameApi) {
    for (const char* name :
         {"print",        "pairs",   "ipairs",     "next",   "type",    "tostring", "tonumber",
          "pcall",        "error",   "assert",     "select", "rawget",  "rawset",   "setmetatable",
          "getmetatable", "load",    "loadstring", "dofile", "require", "unpack",   "collectgarbage",
          "_G",           "string",  "table",      "math",   "os",      "io",       "coroutine",
          "debug",        "package", "bit32"}) {
        EXPECT_EQ(global(name), "nil") << name;
    }
    for (const char* name : {"define", "think", "choice", "load_sfx", "play_sfx", "stop_sfx", "unload_sfx",
                             "play_bgm", "start_scene", "yield", "set_title", "talkspeed", "exit"}) {
        EXPECT_EQ(global(name), "function") << name;
    }
    EXPECT_EQ(run("assert(1)"), "test:1: attempt to call global 'assert' (a nil value)");
    // Lua evaluates arguments before it makes the call, so getting this message also shows that
    // `scene` exists and can be indexed: were it nil, reading scene.bg would have failed first
    // with an index error.
    EXPECT_EQ(run("s = type(scene.bg) .. type(scene.cg) .. type(scene.popcg) .. type(scene.change)"),
              "test:1: attempt to call global 'type' (a nil value)");
    // The loop keeps its iterator in a hidden variable, so the message for the absent `next`
    // carries no name.
    EXPECT_EQ(run("n = 0; for _ in next, _STORE do n = n + 1 end"), "test:1: attempt to call a nil value");
}

TEST_F(ScriptingHostTest, BootstrapRunsItsChunkThenItsFunctionSharingGlobalsWithScenes) {
    // The text after the NUL byte is not valid Lua, so the expected trace can appear only if none
    // of it reaches the compiler.
    useContent({
        {"bootstrap",
         "trace = 'chunk'; _STORE.hp = 3\n"
         "function bootstrap() trace = trace .. ' function'; start_scene('intro') end\0"
         "this is not Lua"},
        {"scenes/intro", "trace = trace .. ' scene ' .. _STORE.hp"},
    });
    scripting::runBootstrap();
    EXPECT_EQ(global("trace"), "chunk function scene 3");
}

TEST_F(ScriptingHostTest, BootstrapFailuresBecomeLuaExceptionsWithTheLuaMessage) {
    // The expected texts quote the script back because Lua names a chunk loaded under its own
    // source as [string "..."]. Compile errors and run-time errors in the chunk carry that prefix
    // with a line number.
    expectBootstrapFails("function bootstrap(",
                         "[string \"function bootstrap(\"]:1: <name> or '...' expected near <eof>");
    expectBootstrapFails("local x = nil + 1",
                         "[string \"local x = nil + 1\"]:1: attempt to perform arithmetic on a nil value");
    // The chunk itself succeeds here and the call of the undefined `bootstrap` fails. This case
    // stands before those that define the function, since one left over in the shared globals
    // could be found instead of nil.
    expectBootstrapFails("x = 1", "attempt to call a nil value");
    expectBootstrapFails("function bootstrap() yield() end", "attempt to yield from outside a coroutine");
    expectBootstrapFails("function bootstrap() end yield()", "attempt to yield from outside a coroutine");
    // From here on the error is raised inside start_scene, a script function, so it passes through
    // the traceback step and gains the suffix that tells of the absent `debug`.
    expectBootstrapFails("function bootstrap() start_scene('missing') end",
                         "No resource found at path 'scenes/missing'" + noDebugSuffix);
    expectBootstrapFails("function bootstrap() start_scene('broken') end",
                         "[string \"trace = = 1\"]:1: unexpected symbol near '='" + noDebugSuffix);
}

TEST_F(ScriptingHostTest, AWaitingFunctionInBootstrapDoesItsWorkBeforeFailing) {
    expectBootstrapFails("function bootstrap() scene.change('next') end",
                         "attempt to yield from outside a coroutine");
    // scene.change queues the name before it tries to suspend, so the name outlives the error from
    // the suspension, which cannot work outside a coroutine.
    EXPECT_EQ(scripting::pendingScene(), "next");
}

TEST_F(ScriptingHostTest, AMissingBootstrapIsReportedByItsPath) {
    useContent({{"scenes/intro", "yield()"}});
    try {
        scripting::runBootstrap();
        FAIL() << "no failure";
    } catch (const std::exception& failure) {
        // No suffix follows the path, unlike the same failure raised through start_scene: the
        // lookup fails before a script function is involved.
        EXPECT_EQ(std::string(failure.what()), "No resource found at path 'bootstrap'");
    }
}

TEST_F(ScriptingHostTest, ScenesRunToEachYieldAndTakeTheResumedValue) {
    useContent({{"scenes/tea",
                 "trace = 'a'; first = yield(); trace = trace .. 'b'\n"
                 "picked = choice('Which?', {'tea', 'coffee'}); trace = trace .. 'c'\n"
                 "again = choice('Sure?', {'yes'}); trace = trace .. 'd'"}});

    scripting::startScene("tea");
    EXPECT_EQ(global("trace"), "a");
    // The value becomes the result of the yield the scene waits in, so 7 lands in `first`. The
    // scene then runs on to choice, which shows its question and options and waits in turn.
    scripting::resumeScene(7);
    EXPECT_EQ(global("first"), "7");
    EXPECT_EQ(global("trace"), "ab");
    EXPECT_EQ(runtime::dialogue().text(), U"Which?");
    EXPECT_EQ(runtime::dialogue().choices(), (std::vector<std::u32string>{U"tea", U"coffee"}));
    scripting::resumeScene(2);
    EXPECT_EQ(global("picked"), "2");
    // Without a value the waiting call returns nothing, which the assignment turns into nil.
    scripting::resumeScene();
    EXPECT_EQ(global("again"), "nil");
    EXPECT_EQ(global("trace"), "abcd");
    // The main stack must be level again, since anything left by a start or a resume would pile up
    // from scene to scene.
    EXPECT_EQ(platform::lua().lua_gettop(state()), 0);
}

TEST_F(ScriptingHostTest, ResumingWithoutASceneDoesNothing) {
    EXPECT_EQ(scripting::sceneThread(), nullptr);
    scripting::resumeScene();
    scripting::resumeScene(1);
    EXPECT_EQ(scripting::sceneThread(), nullptr);
    EXPECT_EQ(platform::lua().lua_gettop(state()), 0);
}

TEST_F(ScriptingHostTest, AFinishedSceneIsOverAndSilent) {
    // The scene returns a function on purpose. Lua leaves a finished coroutine's results on its
    // stack, and resuming such a thread would call that function as a new body; `trace` staying
    // 'a' shows that this does not happen.
    useContent(
        {{"scenes/returns", "trace = 'a'; yield(); return function() trace = 'resumed after its end' end"}});
    const lua_testing::Captured output = lua_testing::captureOutput([&] {
        scripting::startScene("returns");
        // The first resume takes the scene to its end. The other two, and the one with a value
        // below, meet a finished scene and must neither run nor print anything.
        for (int i = 0; i < 3; ++i) scripting::resumeScene();
        scripting::resumeScene(1);
    });
    EXPECT_EQ(global("trace"), "a");
    EXPECT_EQ(output.out + output.err, "");
}

// A failed scene is over, the screen keeps what it shows, and one error line
// names the scene and the line it stopped at; resuming it again says nothing.
TEST_F(ScriptingHostTest, AFailedSceneIsOverAndLoggedOnceWithItsLine) {
    ASSERT_EQ(run("function helper() local x = nil + 1 end"), "");
    useContent({
        {"scenes/arithmetic", "trace = 'a'; yield()\ntrace = trace .. 'b'; local x = nil + 1; trace = 'c'"},
        {"scenes/method", "trace = 'a'\nlocal ada = {}\nada:shw()\ntrace = 'b'"},
        {"scenes/prints", "trace = 'a'; print('hello'); trace = 'b'"},
        {"scenes/api", "trace = 'a'\nyield()\nthink(42)\ntrace = 'b'"},
        {"scenes/inner", "local function f()\n  return nil + 1\nend\ntrace = 'a'; yield()\nf()\ntrace = 'b'"},
        {"scenes/helper", "trace = 'a'\n\nhelper()\ntrace = 'b'"},
        {"scenes/innerApi", "local function f()\n  think(42)\nend\ntrace = 'a'\nf()\ntrace = 'b'"},
    });
    const struct {
        const char* scene;
        // Resumes made after the start, before one more that carries a value. `method` fails
        // during the start itself and `arithmetic` on its first resume; the resumes beyond that
        // check that a scene which is over stays quiet.
        int resumes;
        const char* trace;
        std::string logged;
    } cases[] = {
        {"arithmetic", 3, "ab", "scenes/arithmetic:2: attempt to perform arithmetic on a nil value"},
        {"method", 1, "a", "scenes/method:3: attempt to call method 'shw' (a nil value)"},
        {"prints", 2, "a", "scenes/prints:1: attempt to call global 'print' (a nil value)"},
        {"api", 3, "a",
         "scenes/api:3: Expected value at stack index 1 to be of type text but it is number" + noDebugSuffix},
        {"inner", 2, "a", "scenes/inner:2: attempt to perform arithmetic on a nil value"},
        // The helper's own position, from the chunk that defined it, follows
        // the scene's line.
        {"helper", 1, "a", "scenes/helper:3: test:1: attempt to perform arithmetic on a nil value"},
        {"innerApi", 1, "a",
         "scenes/innerApi:2: Expected value at stack index 1 to be of type text but it is number" +
             noDebugSuffix},
    };
    for (const auto& c : cases) {
        const lua_testing::Captured output = lua_testing::captureOutput([&] {
            scripting::startScene(c.scene);
            for (int i = 0; i < c.resumes; ++i) scripting::resumeScene();
            scripting::resumeScene(1);
        });
        // These scripts all assign 'a' to `trace` before they can fail, so text from the previous
        // case cannot pass for a result.
        EXPECT_EQ(global("trace"), c.trace) << c.scene;
        EXPECT_EQ(output.out, "") << c.scene;
        EXPECT_EQ(output.err, "[Scripting] error: " + c.logged + "\n") << c.scene;
        EXPECT_EQ(platform::lua().lua_gettop(state()), 0) << c.scene;
    }
}

// A scene's first run happens inside start_scene, or in the update after
// scene.change: a failure there is logged under the new scene's name, and
// a scene that called start_scene goes on.
TEST_F(ScriptingHostTest, AFailureInASceneStartedByAnotherNamesTheNewScene) {
    useContent({
        {"scenes/starter", "trace = 'a'\nstart_scene('broken'); trace = trace .. ' after'"},
        {"scenes/changer", "trace = 'c'; yield()\nscene.change('broken')"},
        {"scenes/broken", "trace = trace .. ' broken'\nlocal x = nil .. 'x'"},
    });
    const std::string logged = "[Scripting] error: scenes/broken:2: attempt to concatenate a nil value\n";
    lua_testing::Captured output = lua_testing::captureOutput([&] { scripting::startScene("starter"); });
    EXPECT_EQ(global("trace"), "a broken after");
    EXPECT_EQ(output.err, logged);

    output = lua_testing::captureOutput([&] {
        scripting::startScene("changer");
        scripting::resumeScene();
    });
    // Queuing runs nothing of `broken` yet. Its failure appears in the startPendingScene below,
    // which logs a run-time error and does not throw it.
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(scripting::pendingScene(), "broken");
    output = lua_testing::captureOutput([&] {
        scripting::startPendingScene();
        scripting::resumeScene();
    });
    EXPECT_EQ(output.err, logged);
    EXPECT_EQ(global("trace"), "c broken");
    EXPECT_EQ(platform::lua().lua_gettop(state()), 0);
}

// The old scene is no longer referenced once the new one is current, yet it
// runs on; a collection at that moment must not free it.
TEST_F(ScriptingHostTest, StartSceneInsideASceneHandsOverAtTheOldScenesNextYield) {
    useContent({
        {"scenes/late",
         "trace = trace .. 'a1 '; yield()\n"
         "start_scene('b'); collect(); trace = trace .. 'a2 '; yield(); trace = trace .. 'a3 '"},
        {"scenes/early",
         "trace = trace .. 'a1 '\n"
         "start_scene('b'); collect(); trace = trace .. 'a2 '; yield(); trace = trace .. 'a3 '"},
        {"scenes/b",
         "trace = trace .. 'b1 '; yield(); trace = trace .. 'b2 '; yield(); trace = trace .. 'b3 "
         "'"},
    });
    // A successful start_scene removes the global of that name, so a copy is kept and put back for
    // each round.
    ASSERT_EQ(run("startSceneOnce = start_scene"), "");
    // `late` calls start_scene after one resume, `early` during its very first run inside
    // startScene, before that call has returned. Both must give the same trace.
    for (const auto& [first, resumes] : {std::pair{"late", 1}, std::pair{"early", 0}}) {
        ASSERT_EQ(run("trace = ''; start_scene = startSceneOnce"), "");
        scripting::startScene(first);
        for (int i = 0; i < resumes; ++i) scripting::resumeScene();
        // b1 lies between a1 and a2 because start_scene runs the new scene to its first yield
        // before it returns to the old one, which then runs to its own next yield.
        EXPECT_EQ(global("trace"), "a1 b1 a2 ") << first;
        EXPECT_EQ(global("start_scene"), "nil") << first;
        // These resumes go to `b`: the first adds b2, the second adds b3 and ends the scene, the
        // third finds it over. The old scene stays at its yield, so a3 is absent.
        for (int i = 0; i < 3; ++i) scripting::resumeScene();
        EXPECT_EQ(global("trace"), "a1 b1 a2 b2 b3 ") << first;
        EXPECT_EQ(platform::lua().lua_gettop(state()), 0) << first;
    }
}

TEST_F(ScriptingHostTest, StartSceneWorksOnceAndAFailedStartKeepsIt) {
    useContent({{"scenes/a", "trace = 'a'"}});
    EXPECT_EQ(run("start_scene('missing')"), "No resource found at path 'scenes/missing'" + noDebugSuffix);
    EXPECT_EQ(global("start_scene"), "function");
    // The first call succeeds and removes the global, so the second reads nil. It also shows that
    // start_scene works from a plain chunk, with no scene around it.
    EXPECT_EQ(run("start_scene('a'); start_scene('a')"),
              "test:1: attempt to call global 'start_scene' (a nil value)");
    EXPECT_EQ(global("trace"), "a");
}

// The in-game update starts a queued scene, then clears the queue: a change
// the new scene asks for before its first yield is lost.
TEST_F(ScriptingHostTest, SceneChangeQueuesTheNextSceneAndAnEarlyChangeIsDropped) {
    useContent({
        {"scenes/a", "trace = 'a1 '; yield(); scene.change('b'); trace = trace .. 'a2 '"},
        {"scenes/b",
         "trace = trace .. 'b1 '; scene.change('c'); trace = trace .. 'b2 '; yield(); trace = "
         "trace .. 'b3 '"},
        {"scenes/c", "trace = 'c started'"},
    });
    scripting::startScene("a");
    scripting::resumeScene();
    EXPECT_EQ(scripting::pendingScene(), "b");
    // a2 is absent because scene.change suspends the calling scene after queuing the name.
    EXPECT_EQ(global("trace"), "a1 ");

    scripting::startPendingScene();
    EXPECT_EQ(global("trace"), "a1 b1 ");
    EXPECT_EQ(scripting::pendingScene(), "");
    // The queue is empty, so this starts nothing and `b` stays current; the resume after it
    // carries `b` on past the change that was dropped.
    scripting::startPendingScene();
    scripting::resumeScene();
    EXPECT_EQ(global("trace"), "a1 b1 b2 ");
    scripting::resumeScene();
    EXPECT_EQ(global("trace"), "a1 b1 b2 b3 ");
}

TEST_F(ScriptingHostTest, APendingSceneThatCannotStartStaysPending) {
    useContent({
        {"scenes/a", "trace = 'a'; yield(); trace = 'a resumed'"},
        {"scenes/broken", "trace = = 1"},
    });
    scripting::startScene("a");
    // Kept for comparison: after each failed start the very same thread must still be the current
    // scene.
    lua_State* current = scripting::sceneThread();
    struct {
        const char* scene;
        const char* message;
    } const cases[] = {
        {"missing", "No resource found at path 'scenes/missing'"},
        {"broken", "[string \"trace = = 1\"]:1: unexpected symbol near '='"},
    };
    // The two cases fail at different stages, finding the script and compiling it. Both come
    // before the new scene could replace the current one.
    for (const auto& c : cases) {
        scripting::setPendingScene(c.scene);
        try {
            scripting::startPendingScene();
            ADD_FAILURE() << c.scene;
        } catch (const std::exception& failure) {
            EXPECT_EQ(std::string(failure.what()), c.message);
        }
        // The start throws and leaves the name queued, so the next case has to overwrite it.
        EXPECT_EQ(scripting::pendingScene(), c.scene);
        EXPECT_EQ(scripting::sceneThread(), current);
        EXPECT_EQ(platform::lua().lua_gettop(state()), 0);
    }
    // The failed starts have not moved `a`, so a single resume takes it past its yield.
    scripting::resumeScene();
    EXPECT_EQ(global("trace"), "a resumed");
}

}  // namespace
