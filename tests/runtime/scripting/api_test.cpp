#include "runtime/scripting/api.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/window.hpp"
#include "lua_fixture.hpp"
#include "runtime/error.hpp"
#include "support/gl_context.hpp"

namespace {

namespace scripting = runtime::scripting;
using lua_testing::noDebugSuffix;

std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : ",") + part;
    return joined;
}

// A host whose every callback notes its call as "name(arguments)", or
// throws "boom" when asked to fail.
scripting::ScriptHost recordingHost(std::vector<std::string>& calls, bool fail) {
    auto note = [&calls, fail](std::string call) {
        calls.push_back(std::move(call));
        if (fail) throw runtime::RuntimeError("boom");
    };
    auto number = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return std::string(text);
    };
    scripting::ScriptHost host;
    host.defineCharacter = [=](const std::string& name, const std::string& model) {
        note("define(" + name + "," + model + ")");
    };
    host.think = [=](const std::string& text) { note("think(" + text + ")"); };
    host.choice = [=](const std::string& question, const std::vector<std::string>& options) {
        note("choice(" + question + ";" + join(options) + ")");
    };
    host.speak = [=](const std::string& name, const std::string& text) {
        note("speak(" + name + "," + text + ")");
    };
    host.hide = [=](const std::string& name) { note("hide(" + name + ")"); };
    host.show = [=](const std::string& name) { note("show(" + name + ")"); };
    host.destroy = [=](const std::string& name) { note("destroy(" + name + ")"); };
    host.move = [=](const std::string& name, std::int32_t slot) {
        note("move(" + name + "," + std::to_string(slot) + ")");
    };
    host.look = [=](const std::string& name, std::int32_t direction) {
        note("look(" + name + "," + std::to_string(direction) + ")");
    };
    host.forceTalk = [=](const std::string& name, bool on) {
        note("forcetalk(" + name + "," + (on ? "true" : "false") + ")");
    };
    host.expression = [=](const std::string& name, const std::string& expression) {
        note("expr(" + name + "," + expression + ")");
    };
    host.jump = [=](const std::string& name, float height) {
        note("jump(" + name + "," + number(static_cast<double>(height)) + ")");
    };
    host.talkSpeed = [=](float speed) {
        note("talkspeed(" + number(static_cast<double>(speed)) + ")");
    };
    host.background = [=](const std::string& path) { note("bg(" + path + ")"); };
    host.cg = [=](const std::string& path) { note("cg(" + path + ")"); };
    host.popCg = [=] { note("popcg()"); };
    host.loadSfx = [=](const std::string& name) { note("load_sfx(" + name + ")"); };
    host.playSfx = [=](const std::string& name, bool loop) {
        note("play_sfx(" + name + "," + (loop ? "true" : "false") + ")");
    };
    host.stopSfx = [=](const std::string& name) { note("stop_sfx(" + name + ")"); };
    host.unloadSfx = [=](const std::string& name) { note("unload_sfx(" + name + ")"); };
    host.playBgm = [=](const std::string& name) { note("play_bgm(" + name + ")"); };
    return host;
}

class ScriptApiTest : public lua_testing::ScriptingTest {
protected:
    void useHost(bool fail = false) { scripting::setScriptHost(recordingHost(calls, fail)); }

    // Defines alice with a working host, then installs the given one.
    void defineAlice(scripting::ScriptHost host) {
        useHost();
        ASSERT_EQ(run("alice = define('alice', 'models/alice')"), "");
        calls.clear();
        scripting::setScriptHost(std::move(host));
    }

    std::vector<std::string> calls;
};

struct Case {
    const char* code;
    std::string expected;
};

TEST_F(ScriptApiTest, EveryFunctionTakesExactlyItsParameters) {
    defineAlice(recordingHost(calls, false));
    const auto count = [](int expected, int given) {
        return "Expected exactly " + std::to_string(expected) + " args, but was given " +
               std::to_string(given) + "." + noDebugSuffix;
    };
    const Case cases[] = {
        {"define('a')", count(2, 1)},
        {"think()", count(1, 0)},
        {"choice('q')", count(2, 1)},
        {"scene.bg()", count(1, 0)},
        {"scene.cg('a', 'b')", count(1, 2)},
        {"scene.popcg(1)", count(0, 1)},
        {"scene.change()", count(1, 0)},
        {"load_sfx()", count(1, 0)},
        {"play_sfx('a')", count(2, 1)},
        {"stop_sfx()", count(1, 0)},
        {"unload_sfx('a', 'b')", count(1, 2)},
        {"play_bgm()", count(1, 0)},
        {"start_scene()", count(1, 0)},
        {"yield(1)", count(0, 1)},
        {"set_title()", count(1, 0)},
        {"talkspeed()", count(1, 0)},
        {"exit(true)", count(0, 1)},
        {"flags.set()", count(1, 0)},
        {"flags.unset('a', 'b')", count(1, 2)},
        {"flags.hasflag()", count(1, 0)},
        {"alice.hide()", count(1, 0)},
        {"alice:show(1)", count(1, 2)},
        {"alice:destroy(1)", count(1, 2)},
        {"alice:move()", count(2, 1)},
        {"alice:look()", count(2, 1)},
        {"alice:forcetalk()", count(2, 1)},
        {"alice:expr()", count(2, 1)},
        {"alice:jump()", count(2, 1)},
        {"alice()", count(2, 1)},
        {"alice('a', 'b')", count(2, 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
    EXPECT_TRUE(calls.empty()) << join(calls);
}

TEST_F(ScriptApiTest, ArgumentsReachTheHostConverted) {
    useHost();
    useContent({{"scenes/s",
                 "alice = define('alice', 'models/alice'); bob = define('bob', nil)\n"
                 "alice:move(1.9); alice:look(-2); alice:forcetalk(true); alice:expr('happy')\n"
                 "alice:jump(1.5); alice:hide(); alice:show(); talkspeed(0.25)\n"
                 "scene.bg('bg/park'); scene.cg(nil); scene.popcg()\n"
                 "load_sfx('sfx/door'); play_sfx('sfx/door', false); stop_sfx('sfx/door')\n"
                 "unload_sfx('sfx/door'); play_bgm('')\n"
                 "alice.name = 'bob'; alice:destroy(); bob.name = nil; bob:hide()"}});
    scripting::startScene("s");
    EXPECT_EQ(join(calls),
              "define(alice,models/alice),define(bob,),move(alice,1),look(alice,-2),"
              "forcetalk(alice,true),expr(alice,happy),jump(alice,1.5),hide(alice),show(alice),"
              "talkspeed(0.25),bg(bg/park),cg(),popcg(),load_sfx(sfx/door),"
              "play_sfx(sfx/door,false),stop_sfx(sfx/door),unload_sfx(sfx/door),play_bgm(),"
              "destroy(bob),hide()");
    EXPECT_EQ(
        run("alice.name = 'alice'; alice:move('left')"),
        "Expected value at stack index 2 to be of type number but it is text" + noDebugSuffix);
    calls.clear();
    EXPECT_EQ(run("alice.move({}, 1)"), "");
    EXPECT_EQ(join(calls), "move(,1)");
    EXPECT_EQ(
        run("alice.name = 3; alice:show()"),
        "Expected value at stack index -1 to be of type text but it is number" + noDebugSuffix);
    EXPECT_EQ(
        run("alice.move(5, 1)"),
        "Expected value at stack index 1 to be of type table but it is number" + noDebugSuffix);
}

TEST_F(ScriptApiTest, WaitingFunctionsSuspendTheSceneAfterTheirWork) {
    useHost();
    useContent({{"scenes/s",
                 "alice = define('alice', 'm')\n"
                 "think('hmm'); trace = 'thought'\n"
                 "alice('Hello'); trace = 'spoke'\n"
                 "answer = choice('Tea?', {'yes', 'no'}); trace = 'chose'\n"
                 "nothing = choice('Well.', nil); trace = 'done'"}});
    scripting::startScene("s");
    // What the host saw and the trace at each wait, and the number the
    // player's confirmation resumes with (0: none).
    const struct {
        const char* calls;
        const char* trace;
        int resumeWith;
    } steps[] = {
        {"define(alice,m),think(hmm)", "nil", 0},
        {"speak(alice,Hello)", "thought", 0},
        {"choice(Tea?;yes,no)", "spoke", 2},
        {"choice(Well.;)", "chose", 0},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(join(calls), step.calls);
        EXPECT_EQ(global("trace"), step.trace);
        calls.clear();
        if (step.resumeWith != 0) {
            scripting::resumeScene(step.resumeWith);
        } else {
            scripting::resumeScene();
        }
    }
    EXPECT_EQ(global("answer"), "2");
    EXPECT_EQ(global("nothing"), "nil");
    EXPECT_EQ(global("trace"), "done");
}

TEST_F(ScriptApiTest, CaughtFailuresAreLoggedUnderTheirTagsAndTheSceneGoesOn) {
    defineAlice(recordingHost(calls, true));
    useContent({{"scenes/s",
                 "think('x'); alice('hi'); choice('q', {'a'}); alice:hide(); alice:show()\n"
                 "alice:destroy(); alice:move(1); alice:look(1); alice:expr('sad')\n"
                 "scene.bg('p'); scene.cg('p'); scene.popcg(); load_sfx('sfx/door')\n"
                 "alice.name = 'bob'; alice:hide(); trace = 'went on'"}});
    const lua_testing::Captured output =
        lua_testing::captureOutput([] { scripting::startScene("s"); });
    EXPECT_EQ(global("trace"), "went on");
    EXPECT_EQ(output.err,
              "[CharAPI->think] error: boom\n"
              "[alice->__call] error: boom\n"
              "[CharAPI->choice] error: boom\n"
              "[alice->hide] error: boom\n"
              "[alice->show] error: boom\n"
              "[alice->destroy] error: boom\n"
              "[alice->move] error: boom\n"
              "[alice->look] error: boom\n"
              "[alice->expr] error: boom\n"
              "[SceneAPI->bg] error: boom\n"
              "[SceneAPI->cg] error: boom\n"
              "[SceneAPI->popcg] error: boom\n"
              "[AudioEngine] error: sfx/door: boom\n"
              "[bob->hide] error: boom\n");
    EXPECT_EQ(output.out, "");
}

TEST_F(ScriptApiTest, OtherFailuresAreRaisedIntoTheScript) {
    defineAlice(recordingHost(calls, true));
    const std::string boom = "boom" + noDebugSuffix;
    const Case cases[] = {
        {"define('bob', 'm')", boom},
        {"alice:forcetalk(true)", boom},
        {"alice:jump(2)", boom},
        {"talkspeed(1)", boom},
        {"play_sfx('s', true)", boom},
        {"stop_sfx('s')", boom},
        {"unload_sfx('s')", boom},
        {"play_bgm('m')", boom},
        {"set_title('t')", "The game window does not exist yet" + noDebugSuffix},
        {"exit()", "The game window does not exist yet" + noDebugSuffix},
    };
    const lua_testing::Captured output = lua_testing::captureOutput([&] {
        for (const Case& c : cases)
            EXPECT_EQ(run(std::string(c.code) + "; reached = true"), c.expected) << c.code;
    });
    EXPECT_EQ(global("reached"), "nil");
    EXPECT_EQ(output.out + output.err, "");
}

TEST_F(ScriptApiTest, FunctionsWithoutAHostBodyAreNotAvailableYet) {
    defineAlice({});
    const auto missing = [](const char* name) {
        return std::string(name) + " is not available yet" + noDebugSuffix;
    };
    const Case cases[] = {
        {"define('bob', 'm')", missing("define")}, {"think('x')", missing("think")},
        {"choice('q', {})", missing("choice")},    {"alice('hi')", missing("calling a character")},
        {"alice:hide()", missing("hide")},         {"alice:show()", missing("show")},
        {"alice:destroy()", missing("destroy")},   {"alice:move(0)", missing("move")},
        {"alice:look(0)", missing("look")},        {"alice:forcetalk(false)", missing("forcetalk")},
        {"alice:expr('sad')", missing("expr")},    {"alice:jump(1)", missing("jump")},
        {"talkspeed(1)", missing("talkspeed")},    {"scene.bg('p')", missing("scene.bg")},
        {"scene.cg('p')", missing("scene.cg")},    {"scene.popcg()", missing("scene.popcg")},
        {"load_sfx('s')", missing("load_sfx")},    {"play_sfx('s', true)", missing("play_sfx")},
        {"stop_sfx('s')", missing("stop_sfx")},    {"unload_sfx('s')", missing("unload_sfx")},
        {"play_bgm('m')", missing("play_bgm")},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
}

TEST_F(ScriptApiTest, FlagsAreStoredUntilUnset) {
    ASSERT_EQ(run("a = flags.hasflag('door'); flags.set('door'); b = flags.hasflag('door')\n"
                  "flags.unset('door'); c = flags.hasflag('door'); flags.set(nil)\n"
                  "d = flags.hasflag(''); e = flags.hasflag('Door')"),
              "");
    EXPECT_EQ(global("a") + global("b") + global("c") + global("d") + global("e"),
              "falsetruefalsetruefalse");
    EXPECT_EQ(
        run("flags.set(1)"),
        "Expected value at stack index 1 to be of type text but it is number" + noDebugSuffix);
}

TEST_F(ScriptApiTest, SetTitleAndExitActOnTheWindowDisplay) {
    testing_support::openMainWindow();
    useContent({{"scenes/s", "set_title('Chapter 1'); exit(); trace = 'after exit'"}});
    scripting::startScene("s");
    engine::Window& window = engine::mainWindow();
    EXPECT_EQ(window.title(), "Chapter 1");
    EXPECT_TRUE(window.isExitRequested());
    EXPECT_EQ(global("trace"), "nil");
    EXPECT_EQ(run("set_title(nil)"), "");
    EXPECT_EQ(window.title(), "");
    engine::destroyMainWindow();
}

}  // namespace
