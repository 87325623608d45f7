/*
 * Runs short Lua scripts against the game's scripting functions and checks what the calls leave
 * behind in the engine. Scripts go in by two ways: run() executes a snippet and returns its error
 * text, empty on success, while useContent() supplies packaged files and startScene() runs one as
 * a scene that can pause and be resumed. Lua globals last from one run() to the next within a
 * test, so a table made first serves later snippets. Results are read back through global(), the
 * character, dialogue and layer state, captured output, and sound mixed by a loopback device.
 * Tests that need the main window open it first and destroy it last.
 */
#include "runtime/scripting/api.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/music.hpp"
#include "engine/audio/sound.hpp"
#include "engine/audio/stream.hpp"
#include "engine/core/window.hpp"
#include "lua_fixture.hpp"
#include "ombrel/core/renderer.hpp"
#include "platform/file.hpp"
#include "runtime/elements/character.hpp"
#include "runtime/error.hpp"
#include "runtime/ingame.hpp"
#include "support/audio_context.hpp"
#include "support/damaged.hpp"
#include "support/gl_context.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(gl, audio, threads);

namespace {

namespace scripting = runtime::scripting;
using lua_testing::noDebugSuffix;

class ScriptApiTest : public lua_testing::ScriptingTest {
  protected:
    // Looks the name up at each call and returns a reference to the current record. After a second
    // define of the same name, call it again instead of using the earlier reference.
    runtime::Character& record(const char* name) { return runtime::requireCharacter(name); }
};

// One snippet and the exact text run() must return for it; the message has to match in full,
// including the suffix.
struct Case {
    const char* code;
    std::string expected;
};

TEST_F(ScriptApiTest, EveryFunctionTakesExactlyItsParameters) {
    // The method snippets below index this global, so it must exist before the table of cases is
    // run.
    ASSERT_EQ(run("alice = define('alice', 'models/alice')"), "");
    // Builds the message for a wrong argument count, so a case lists just the expected and the
    // given number.
    const auto count = [](int expected, int given) {
        return "Expected exactly " + std::to_string(expected) + " args, but was given " +
               std::to_string(given) + "." + noDebugSuffix;
    };
    // The colon form passes the table itself as the first argument: alice:show(1) counts as 2
    // given where 1 is expected, while alice.hide() with a dot passes none. Calling the table does
    // the same, so alice('a', 'b') counts as 3. An argument may be nil but must be written out,
    // which is why choice('q') is refused while choice('Well.', nil) is accepted further down.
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
    // Nothing took effect.
    EXPECT_EQ(runtime::characters().size(), 1u);
    // alice:show(1) named a valid character, so an unchanged record shows that the count is
    // checked before the method acts.
    EXPECT_FALSE(record("alice").shown);
    EXPECT_TRUE(runtime::dialogue().text().empty());
}

TEST_F(ScriptApiTest, CharacterMethodsChangeTheRecordTheTablesNameSelects) {
    ASSERT_EQ(run("alice = define('alice', 'models/alice'); bob = define('bob', nil)\n"
                  "alice:move(1.9); alice:forcetalk(true); alice:expr('surprised')\n"
                  "alice:jump(1.5); alice:show(); bob:move(5); bob:look(2); bob:show(); bob:hide()\n"
                  "talkspeed(0.25)"),
              "");
    runtime::Character& alice = record("alice");
    EXPECT_EQ(alice.file, "models/alice");
    // This test supplies no content for 'models/alice', yet define succeeds: the record keeps the
    // path and has no puppet.
    EXPECT_EQ(alice.puppet, nullptr);
    // The fraction is dropped, not rounded: move(1.9) gives slot 1, not 2.
    EXPECT_EQ(alice.slot, 1);
    EXPECT_TRUE(alice.forceTalk);
    // One expression name drives two values, the mouth shape and the eyebrow; 'surprised' sets
    // them to (-1, 1) and -1.
    EXPECT_EQ(alice.exprMouth, omath::vec2(-1, 1));
    EXPECT_EQ(alice.exprEyebrow, -1);
    EXPECT_EQ(alice.jump, 1.5f);
    EXPECT_TRUE(alice.shown);
    runtime::Character& bob = record("bob");
    // A nil file is accepted by define and stored as empty text.
    EXPECT_EQ(bob.file, "");
    EXPECT_EQ(bob.slot, 5);
    EXPECT_FALSE(bob.shown);
    EXPECT_EQ(runtime::dialogue().speed(), 0.25f);

    // Directions 0 to 2; any other leaves the targets.
    const struct {
        int direction;
        omath::vec2 head;
        omath::vec2 body;
    } looks[] = {
        {0, {-1, 0}, {-1, 1}}, {1, {0, 0}, {0, 0}},  {2, {1, 0}, {1, 1}},
        {3, {1, 0}, {1, 1}},   {-1, {1, 0}, {1, 1}},
    };
    // The order of the rows matters. Directions 3 and -1 expect (1, 0) and (1, 1) because that is
    // what direction 2 left in the record just before; moved ahead of it, they would fail.
    for (const auto& look : looks) {
        ASSERT_EQ(run("alice:look(" + std::to_string(look.direction) + ")"), "");
        EXPECT_EQ(alice.headTarget, look.head) << look.direction;
        EXPECT_EQ(alice.bodyTarget, look.body) << look.direction;
    }

    // The table finds its character by `name` at every call.
    ASSERT_EQ(run("alice.name = 'bob'; alice:jump(3); alice:destroy()"), "");
    // With its name changed, alice's table sent jump(3) to bob, so this record keeps the 1.5 from
    // before. The destroy that followed removed bob in the same way.
    EXPECT_EQ(alice.jump, 1.5f);
    EXPECT_EQ(runtime::findCharacter("bob"), nullptr);
    EXPECT_NE(runtime::findCharacter("alice"), nullptr);

    // A second define replaces the record; both tables act on the new one.
    ASSERT_EQ(run("alice.name = 'alice'; again = define('alice', 'models/other')\n"
                  "alice:move(2); again:jump(6)"),
              "");
    // Fetched again because the second define put a new record in place of the one the earlier
    // reference named.
    runtime::Character& replaced = record("alice");
    EXPECT_EQ(replaced.file, "models/other");
    // The slot was set through the old table and the jump below through the new one; both values
    // in one record show that the tables share it.
    EXPECT_EQ(replaced.slot, 2);
    EXPECT_EQ(replaced.jump, 6.0f);
    // The old record had forceTalk set to true. False here shows that a replacement starts afresh
    // and inherits nothing from it.
    EXPECT_FALSE(replaced.forceTalk);

    // The table sits at index 1 of a method call, so the first written argument is reported as
    // index 2.
    EXPECT_EQ(run("alice:move('left')"),
              "Expected value at stack index 2 to be of type number but it is text" + noDebugSuffix);
    // The name is read from the table onto the top of the stack, hence index -1. A number is not
    // converted to text, although Lua itself could do so.
    EXPECT_EQ(run("alice.name = 3; alice:show()"),
              "Expected value at stack index -1 to be of type text but it is number" + noDebugSuffix);
    // Called with a dot, two arguments satisfy the count check, but 5 lands where the table
    // belongs, so the type check is what refuses it.
    EXPECT_EQ(run("alice.move(5, 1)"),
              "Expected value at stack index 1 to be of type table but it is number" + noDebugSuffix);
}

TEST_F(ScriptApiTest, WaitingFunctionsShowTheirLineThenSuspendTheScene) {
    // Each assignment to trace stands after a waiting call, so its value tells which calls have
    // already returned.
    useContent({{"scenes/s",
                 "alice = define('alice', 'm')\n"
                 "think('hmm'); trace = 'thought'\n"
                 "alice('Hello'); trace = 'spoke'\n"
                 "answer = choice('Tea?', {'yes', 'no'}); trace = 'chose'\n"
                 "nothing = choice('Well.', nil); trace = 'done'"}});
    // Returns once the scene reaches its first wait, with 'hmm' on display and trace still unset.
    scripting::startScene("s");
    runtime::DialogueRenderer& lines = runtime::dialogue();
    // What the dialogue shows and the trace at each wait, and the number the
    // player's confirmation resumes with (0: none).
    const struct {
        const char32_t* text;
        const char* speaker;
        std::size_t options;
        const char* trace;
        int resumeWith;
    } steps[] = {
        {U"hmm", "", 0, "nil", 0},
        {U"Hello", "alice", 0, "thought", 0},
        {U"Tea?", "", 2, "spoke", 2},
        {U"Well.", "", 0, "chose", 0},
    };
    // Each round checks one wait and then resumes to the next. In the third, the dialogue shows
    // 'Tea?' with 2 options while trace is still 'spoke'; resuming with 2 makes choice return,
    // sets trace to 'chose' and stops at 'Well.'. The last resume runs the scene to its end.
    for (const auto& step : steps) {
        EXPECT_EQ(lines.text(), step.text);
        EXPECT_EQ(lines.speakerName(), step.speaker);
        EXPECT_EQ(lines.choices().size(), step.options);
        EXPECT_EQ(global("trace"), step.trace);
        if (step.resumeWith != 0) {
            // The number given here becomes the return value of choice in the script; the form
            // without an argument makes it return nil.
            scripting::resumeScene(step.resumeWith);
        } else {
            scripting::resumeScene();
        }
    }
    // The scene makes no jump call; 8 is what the record holds after the character has spoken a
    // line.
    EXPECT_EQ(record("alice").jump, 8.0f);
    EXPECT_EQ(global("answer"), "2");
    EXPECT_EQ(global("nothing"), "nil");
    EXPECT_EQ(global("trace"), "done");
}

TEST_F(ScriptApiTest, CaughtFailuresAreLoggedUnderTheirTagsAndTheSceneGoesOn) {
    // Destroying ghost removes the record but leaves the Lua table, so later calls through it run
    // and find no character. That is how each method's failure is reached here.
    useContent({{"scenes/s",
                 "alice = define('alice', 'm'); ghost = define('ghost', 'm'); ghost:destroy()\n"
                 "alice:expr('Happy'); ghost('hi'); ghost:hide(); ghost:show(); ghost:destroy()\n"
                 "ghost:move(1); ghost:look(1); ghost:expr('sad')\n"
                 "scene.bg('bg/missing'); scene.bg('bg/bad'); scene.cg('')\n"
                 "trace = 'went on'"},
                {"bg/bad", "not a picture"}});
    // A single startScene is enough to reach the last line: ghost('hi') fails before it shows
    // anything, so it does not suspend the scene as a spoken line would.
    const lua_testing::Captured output = lua_testing::captureOutput([] { scripting::startScene("s"); });
    EXPECT_EQ(global("trace"), "went on");
    const std::string ghost = "There is no character named 'ghost'";
    // Compares everything up to the entry for bg/bad exactly and in call order. The wording of
    // that entry, which reports a picture that cannot be decoded, is left open.
    EXPECT_EQ(output.err.substr(0, output.err.find("[SceneAPI->bg] error: bg/bad")),
              "[alice->expr] error: Unknown expression\n"
              "[ghost->__call] error: " +
                  ghost +
                  "\n"
                  "[ghost->hide] error: " +
                  ghost +
                  "\n"
                  "[ghost->show] error: " +
                  ghost +
                  "\n"
                  "[ghost->destroy] error: " +
                  ghost +
                  "\n"
                  "[ghost->move] error: " +
                  ghost +
                  "\n"
                  "[ghost->look] error: " +
                  ghost +
                  "\n"
                  "[ghost->expr] error: " +
                  ghost +
                  "\n"
                  "[SceneAPI->bg] error: No resource found at path 'bg/missing'\n");
    // Searched for on its own because it follows the entry whose text is not pinned. An empty name
    // is an error for cg, whereas scene.bg('') is accepted and clears the background.
    EXPECT_NE(output.err.find("[SceneAPI->cg] error: No resource found at path ''\n"), std::string::npos)
        << output.err;
    EXPECT_EQ(output.out, "");
    // The failed calls changed nothing.
    EXPECT_EQ(record("alice").exprMouth, omath::vec2(0, 0));
    EXPECT_TRUE(runtime::dialogue().text().empty());
    EXPECT_EQ(runtime::backgroundName(), "");
}

TEST_F(ScriptApiTest, OtherFailuresAreRaisedIntoTheScript) {
    useContent({{"models/broken", "not a puppet file"}});
    ASSERT_EQ(run("ghost = define('ghost', 'm'); ghost:destroy()"), "");
    const std::string ghost = "There is no character named 'ghost'" + noDebugSuffix;
    // forcetalk and jump raise for a missing character, while the methods in the previous test
    // only log it. set_title and exit fail because this test opens no window.
    const Case cases[] = {
        {"ghost:forcetalk(true)", ghost},
        {"ghost:jump(2)", ghost},
        {"play_bgm('m')", "No resource found at path 'm'" + noDebugSuffix},
        {"set_title('t')", "The game window does not exist yet" + noDebugSuffix},
        {"exit()", "The game window does not exist yet" + noDebugSuffix},
    };
    const lua_testing::Captured output = lua_testing::captureOutput([&] {
        for (const Case& c : cases)
            EXPECT_EQ(run(std::string(c.code) + "; reached = true"), c.expected) << c.code;
    });
    // The assignment was appended to every snippet, so nil shows that the raised error ended each
    // one before it got there.
    EXPECT_EQ(global("reached"), "nil");
    // A raised failure is reported once, to the script, and is not written to the log as well.
    EXPECT_EQ(output.out + output.err, "");

    // A damaged puppet file: the error reaches the script, the character
    // stays without a puppet.
    const lua_testing::Captured loading =
        lua_testing::captureOutput([&] { EXPECT_NE(run("broken = define('broken', 'models/broken')"), ""); });
    EXPECT_EQ(loading.out, "[Ombrel] info: Loading model models/broken...\n");
    // The error came out of define itself, so the assignment was never carried out; the record
    // checked next exists all the same.
    EXPECT_EQ(global("broken"), "nil");
    EXPECT_EQ(record("broken").puppet, nullptr);
}

// The example game's puppet: read, scaled, and every driven parameter bound
// to the puppet's own parameter of that name.
TEST_F(ScriptApiTest, DefineReadsThePuppetModelAndBindsItsParametersDisplay) {
    // The window comes first, then the puppet renderer, then the define that loads a puppet; the
    // end of the test takes them down in the reverse order.
    testing_support::openMainWindow();
    ombrel::initPuppetRenderer();
    const platform::Bytes puppet = platform::readFile(std::string(OM_EXAMPLE_CONTENT) + "/chars/mira.puppet");
    useContent({{"chars/mira", std::string(puppet.begin(), puppet.end())}});
    const lua_testing::Captured output =
        lua_testing::captureOutput([&] { EXPECT_EQ(run("mira = define('Mira', 'chars/mira')"), ""); });
    EXPECT_EQ(output.out, "[Ombrel] info: Loading model chars/mira...\n");
    EXPECT_EQ(global("mira"), "table");

    // Characters are found by the name given to define, 'Mira', not by the Lua variable mira or
    // the file path.
    runtime::Character& mira = record("Mira");
    EXPECT_EQ(mira.file, "chars/mira");
    ASSERT_NE(mira.puppet, nullptr);
    EXPECT_EQ(mira.puppet->transform.scale, omath::vec2(0.5f, 0.5f));
    const struct {
        const char* name;
        const ombrel::Parameter* bound;
    } parameters[] = {
        {"Breath", mira.breathParam},
        {"Eye:: Right:: Blink", mira.eyeRightBlinkParam},
        {"Eye:: Left:: Blink", mira.eyeLeftBlinkParam},
        {"Body:: Yaw-Pitch", mira.bodyParam},
        {"Head:: Yaw-Pitch", mira.headParam},
        {"Mouth:: Shape", mira.mouthParam},
        {"Eyebrow:: Emotion", mira.eyebrowParam},
    };
    // Comparing names alone would accept a copy. The pointer must be the very object the puppet
    // owns, so that a value written through the record moves the puppet.
    for (const auto& parameter : parameters) {
        ASSERT_NE(parameter.bound, nullptr) << parameter.name;
        EXPECT_EQ(parameter.bound->name, parameter.name);
        EXPECT_EQ(
            parameter.bound,
            mira.puppet->parameters[static_cast<std::size_t>(mira.puppet->findParameterIndex(parameter.name))]
                .get());
    }
    const int width = mira.puppet->findParameterIndex("Mouth:: Width");
    // The index is signed and negative when the parameter is missing; it must be checked before
    // the cast, which would turn -1 into a huge index.
    ASSERT_GE(width, 0);
    EXPECT_EQ(mira.puppet->parameters[static_cast<std::size_t>(width)]->value.x(), 0.5f);

    // Drops the characters, and with them the puppet, while the renderer and window still exist.
    // The reference mira must not be used after this.
    runtime::forgetCharacters();
    ombrel::shutdownPuppetRenderer();
    engine::destroyMainWindow();
}

TEST_F(ScriptApiTest, FlagsAreStoredUntilUnset) {
    // flags.set(nil) stores a flag under the empty name, so d is true. Names are case-sensitive: e
    // is false, and would be even with 'door' set.
    ASSERT_EQ(run("a = flags.hasflag('door'); flags.set('door'); b = flags.hasflag('door')\n"
                  "flags.unset('door'); c = flags.hasflag('door'); flags.set(nil)\n"
                  "d = flags.hasflag(''); e = flags.hasflag('Door')"),
              "");
    // Joins the five answers in order a to e, so one comparison covers them all.
    EXPECT_EQ(global("a") + global("b") + global("c") + global("d") + global("e"), "falsetruefalsetruefalse");
    EXPECT_EQ(run("flags.set(1)"),
              "Expected value at stack index 1 to be of type text but it is number" + noDebugSuffix);
}

TEST_F(ScriptApiTest, SetTitleAndExitActOnTheWindowDisplay) {
    testing_support::openMainWindow();
    useContent({{"scenes/s", "set_title('Chapter 1'); exit(); trace = 'after exit'"}});
    scripting::startScene("s");
    engine::Window& window = engine::mainWindow();
    EXPECT_EQ(window.title(), "Chapter 1");
    EXPECT_TRUE(window.isExitRequested());
    // The scene does not run on past exit(), although the window itself stays open with the
    // request merely noted.
    EXPECT_EQ(global("trace"), "nil");
    // nil is taken as empty text and clears the title.
    EXPECT_EQ(run("set_title(nil)"), "");
    EXPECT_EQ(window.title(), "");
    engine::destroyMainWindow();
}

TEST_F(ScriptApiTest, SceneLayersGetTheDecodedPicturesDisplay) {
    testing_support::openMainWindow();
    const platform::Bytes corners = platform::readFile(std::string(OM_TEST_FIXTURES) + "/images/corners.png");
    useContent({{"bg/corners", std::string(corners.begin(), corners.end())}});

    EXPECT_EQ(run("scene.bg('')"), "");
    EXPECT_EQ(runtime::backgroundFade(), 1.0f) << "the empty name is already the background's";
    ASSERT_EQ(run("scene.bg('bg/corners')"), "");
    EXPECT_EQ(runtime::backgroundName(), "bg/corners");
    // A changed name starts the fade again from 0; before this the empty name matched the current
    // one and left it at 1.
    EXPECT_EQ(runtime::backgroundFade(), 0.0f);
    const runtime::TextureRef shown = runtime::nextBackground();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width(), 4);
    ASSERT_EQ(run("scene.bg('bg/corners')"), "");
    // Asking for the current name again keeps the same texture object instead of decoding the
    // picture a second time.
    EXPECT_EQ(runtime::nextBackground(), shown);
    // Now that a picture is set, the empty name is a real change: it leaves no next texture and no
    // name.
    ASSERT_EQ(run("scene.bg('')"), "");
    EXPECT_EQ(runtime::nextBackground(), nullptr);
    EXPECT_EQ(runtime::backgroundName(), "");

    ASSERT_EQ(run("scene.cg('bg/corners')"), "");
    EXPECT_EQ(runtime::cgFade(), 0.0f);
    ASSERT_NE(runtime::nextCG(), nullptr);
    EXPECT_EQ(runtime::nextCG()->height(), 4);
    ASSERT_EQ(run("scene.popcg()"), "");
    EXPECT_EQ(runtime::nextCG(), nullptr);

    // Releases the layers' textures before the window goes.
    runtime::resetSceneLayers();
    engine::destroyMainWindow();
}

// The audio functions mixed by a loopback device. The effect is 0.5 s of
// stereo FLAC (441 Hz on the left), the music 1 s of stereo Ogg Vorbis
// (440 Hz); levels are the left channel's tone amplitude, compared with the
// same file played whole at gain 1 on the main channel.
class ScriptAudioWithAudio : public lua_testing::ScriptingTest {
  protected:
    // Half a second at 44100 frames per second, the full length of the effect.
    static constexpr std::size_t effectFrames = 22050;
    // 10 ms, or about 4.4 periods of the tone, so the zero crossings within a period do not count
    // as silence.
    static constexpr std::size_t window = 441;

    void SetUp() override {
        // The base fixture must be set up before useContent is called.
        ScriptingTest::SetUp();
        useContent({{"sfx/tone", fixtureText("stereo.flac")},
                    {"music/tone", fixtureText("stereo.ogg")},
                    {"sfx/bad", "not audio"}});
    }

    static std::string fixtureText(const char* name) {
        const platform::Bytes bytes = testing_support::audioFixture(name);
        return std::string(bytes.begin(), bytes.end());
    }

    // The left channel of the next frames of the mix.
    std::vector<float> listen(std::size_t frames) {
        // Rendering moves the mix forward, so successive calls hear successive stretches. The mix
        // has 2 channels, and index 0 is the left.
        return testing_support::channelOf(audio.render(frames), 2, 0);
    }

    // The same, past what a sound stopped just now may still play.
    std::vector<float> listenAfterStop(std::size_t frames) {
        return testing_support::channelOf(audio.renderAfterStop(frames), 2, 0);
    }

    // Measures the whole mix, so call it before the script starts any sound. The reference sound
    // is local and is gone on return, so it does not add to later measurements.
    double fullLevel(const char* fixture, double frequency) {
        engine::Sound reference(engine::AudioStream(testing_support::audioFixture(fixture)), "");
        reference.play(1.0f, 1.0f, omath::vec3(0, 0, 0));
        return testing_support::toneAmplitude(listen(effectFrames), frequency);
    }

    std::string warningFor(const char* function) {
        return std::string("[AudioEngine] warning: ") + function +
               ": no sound effect is loaded under 'sfx/tone'\n";
    }

    // As a member it is constructed before SetUp runs and destroyed after TearDown, so the device
    // is there for the whole test.
    testing_support::LoopbackAudio audio;
};

TEST_F(ScriptAudioWithAudio, ASecondLoadKeepsTheFirstSoundWithoutReadingThePackage) {
    const double full = fullLevel("stereo.flac", 441);
    // Levels below are ratios to this value, so it must not be near zero. It also keeps the effect
    // above the 0.1 quiet threshold: 0.2 * 0.65 = 0.13.
    ASSERT_GT(full, 0.2);
    ASSERT_EQ(run("load_sfx('sfx/tone')"), "");
    const engine::Sound* first = scripting::api::soundEffect("sfx/tone");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->channel(), "");

    // Read again, the name would now give bytes that do not decode, and a
    // logged error.
    useContent({{"sfx/tone", "not audio"}});
    const lua_testing::Captured output =
        lua_testing::captureOutput([&] { EXPECT_EQ(run("load_sfx('sfx/tone')"), ""); });
    EXPECT_EQ(output.out + output.err, "");
    // The same address as before: the second load left the stored sound in place.
    EXPECT_EQ(scripting::api::soundEffect("sfx/tone"), first);

    ASSERT_EQ(run("play_sfx('sfx/tone', false)"), "");
    EXPECT_EQ(testing_support::sourceFloat(first->alSource(), AL_PITCH), 1.0f);
    const std::vector<float> mix = listen(2 * effectFrames);
    const std::span<const float> heard(mix);
    // Effects play at 0.65 of full gain; a reference of 0.4 would give 0.26 here.
    EXPECT_NEAR(testing_support::toneAmplitude(heard.first(effectFrames), 441) / full, 0.65, 0.01);
    // Twice the effect's length was rendered, so the first half must sound throughout and the
    // second must be quiet.
    EXPECT_TRUE(testing_support::playsWholeThenEnds(heard, effectFrames, window, 0.1))
        << "a one-shot plays once";
}

TEST_F(ScriptAudioWithAudio, FailedLoadsAreLoggedStoreNothingAndTheSceneGoesOn) {
    const platform::Bytes channelless = support::damagedFixture("channelless.xm");
    useContent({{"sfx/bad", "not audio"},
                {"sfx/silent", std::string(channelless.begin(), channelless.end())},
                {"scenes/s",
                 "load_sfx('sfx/none'); load_sfx('sfx/bad'); load_sfx(nil)\n"
                 "load_sfx('sfx/silent'); trace = 'went on'"}});
    const lua_testing::Captured output = lua_testing::captureOutput([] { scripting::startScene("s"); });
    EXPECT_EQ(global("trace"), "went on");
    // One line for each load, in call order. The nil name is reported as empty text, which leaves
    // nothing between the two colons of the third line.
    EXPECT_EQ(output.err,
              "[AudioEngine] error: sfx/none: No resource found at path 'sfx/none'\n"
              "[AudioEngine] error: sfx/bad: Cannot decode stream: unrecognized encoding.\n"
              "[AudioEngine] error: : No resource found at path ''\n"
              "[AudioEngine] error: sfx/silent: Cannot decode stream: the xm module has no channels.\n");
    EXPECT_EQ(output.out, "");
    for (const char* name : {"sfx/none", "sfx/bad", "", "sfx/silent"}) {
        EXPECT_EQ(scripting::api::soundEffect(name), nullptr) << name;
    }
}

TEST_F(ScriptAudioWithAudio, ALoopRepeatsUntilStoppedAndUnloadingSilencesIt) {
    const double full = fullLevel("stereo.flac", 441);
    ASSERT_EQ(run("load_sfx('sfx/tone'); play_sfx('sfx/tone', true)"), "");
    const std::vector<float> looped = listen(3 * effectFrames);
    // The result equals the size when no quiet window is found, so there is no gap where one
    // repeat meets the next.
    EXPECT_EQ(testing_support::firstQuietWindow(looped, window, 0.1), looped.size());
    for (std::size_t repeat = 0; repeat < 3; ++repeat) {
        const std::span<const float> one = std::span(looped).subspan(repeat * effectFrames, effectFrames);
        EXPECT_NEAR(testing_support::toneAmplitude(one, 441) / full, 0.65, 0.01) << "repeat " << repeat;
    }

    ASSERT_EQ(run("stop_sfx('sfx/tone')"), "");
    EXPECT_EQ(testing_support::peak(listenAfterStop(effectFrames)), 0.0f);

    // Played again without looping, after a loop: the flag is set anew.
    ASSERT_EQ(run("play_sfx('sfx/tone', false)"), "");
    const std::vector<float> once = listen(2 * effectFrames);
    EXPECT_TRUE(testing_support::playsWholeThenEnds(once, effectFrames, window, 0.1));

    ASSERT_EQ(run("play_sfx('sfx/tone', true)"), "");
    // The source id is noted before unloading, since afterwards no sound is left to ask for it.
    const ALuint source = scripting::api::soundEffect("sfx/tone")->alSource();
    ASSERT_EQ(run("unload_sfx('sfx/tone')"), "");
    EXPECT_EQ(scripting::api::soundEffect("sfx/tone"), nullptr);
    EXPECT_FALSE(platform::al().alIsSource(source));
    EXPECT_EQ(testing_support::peak(listenAfterStop(effectFrames)), 0.0f);
}

// Either call does nothing but warn, whether the name was never loaded or
// was unloaded; the script goes on.
TEST_F(ScriptAudioWithAudio, NamesNotLoadedArePlayedAndStoppedAsNothing) {
    const lua_testing::Captured output = lua_testing::captureOutput([&] {
        // Of the eight calls, two plays and two stops find nothing loaded and warn. Both unloads
        // of an absent name are silent, so four warnings are expected.
        EXPECT_EQ(run("play_sfx('sfx/tone', true); stop_sfx('sfx/tone'); unload_sfx('sfx/tone')\n"
                      "load_sfx('sfx/tone'); unload_sfx('sfx/tone'); unload_sfx('sfx/tone')\n"
                      "play_sfx('sfx/tone', false); stop_sfx('sfx/tone'); reached = true"),
                  "");
    });
    EXPECT_EQ(global("reached"), "true");
    EXPECT_EQ(output.out, warningFor("play_sfx") + warningFor("stop_sfx") + warningFor("play_sfx") +
                              warningFor("stop_sfx"));
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(testing_support::peak(listen(effectFrames)), 0.0f);
}

TEST_F(ScriptAudioWithAudio, MusicLoopsAtHalfVolumeAndStopsBeforeTheNextLoads) {
    const double full = fullLevel("stereo.ogg", 440);
    ASSERT_GT(full, 0.2);
    ASSERT_EQ(run("play_bgm('music/tone')"), "");
    const engine::Music* music = scripting::api::backgroundMusic();
    ASSERT_NE(music, nullptr);
    EXPECT_TRUE(music->isPlaying());
    EXPECT_EQ(music->channel(), "");
    // The source may start a little after play_bgm returns, so its state is polled instead of read
    // once.
    ASSERT_TRUE(testing_support::waitFor(
        [&] { return testing_support::sourceInt(music->alSource(), AL_SOURCE_STATE) == AL_PLAYING; }));
    EXPECT_EQ(testing_support::sourceFloat(music->alSource(), AL_PITCH), 1.0f);
    // Past the end of the one-second piece: it loops.
    const std::vector<float> heard = testing_support::channelOf(
        testing_support::renderStreaming(audio, music->alSource(), 3 * 44100 / 2), 2, 0);
    // The threshold lies below the quietest music that can pass: a reference just above 0.2 at
    // half volume is still about 0.1.
    EXPECT_EQ(testing_support::firstQuietWindow(heard, window, 0.05), heard.size());
    EXPECT_NEAR(testing_support::toneAmplitude(std::span(heard).first(effectFrames), 440) / full, 0.5, 0.02);

    // A name that does not load: the old music has stopped all the same.
    EXPECT_EQ(run("play_bgm('music/none'); reached = true"),
              "No resource found at path 'music/none'" + noDebugSuffix);
    EXPECT_EQ(global("reached"), "nil");
    EXPECT_EQ(scripting::api::backgroundMusic(), nullptr);
    EXPECT_TRUE(engine::playingMusic().empty());
    EXPECT_EQ(testing_support::peak(listenAfterStop(effectFrames)), 0.0f);

    // The empty name stops the music and leaves none.
    ASSERT_EQ(run("play_bgm('music/tone')"), "");
    ASSERT_EQ(engine::playingMusic().size(), 1u);
    ASSERT_EQ(run("play_bgm('')"), "");
    EXPECT_EQ(scripting::api::backgroundMusic(), nullptr);
    EXPECT_TRUE(engine::playingMusic().empty());
    EXPECT_EQ(testing_support::peak(listenAfterStop(effectFrames)), 0.0f);

    // A module without channels is refused: it once kept a worker spinning
    // and closing the game waiting for it.
    const platform::Bytes channelless = support::damagedFixture("channelless.xm");
    useContent({{"music/silent", std::string(channelless.begin(), channelless.end())}});
    EXPECT_EQ(run("play_bgm('music/silent')"),
              "Cannot decode stream: the xm module has no channels." + noDebugSuffix);
    EXPECT_EQ(scripting::api::backgroundMusic(), nullptr);
    EXPECT_TRUE(engine::playingMusic().empty());
}

// What the scripts loaded goes while OpenAL is still there, not at static
// destruction.
TEST_F(ScriptAudioWithAudio, ReleasingTheAudioDeletesEverySourceAndStopsTheMusic) {
    ASSERT_EQ(run("load_sfx('sfx/tone'); play_sfx('sfx/tone', true); play_bgm('music/tone')"), "");
    // Both source ids are taken while the sounds exist; releaseAudio removes the objects they come
    // from.
    const ALuint effect = scripting::api::soundEffect("sfx/tone")->alSource();
    const ALuint music = scripting::api::backgroundMusic()->alSource();
    scripting::api::releaseAudio();
    EXPECT_EQ(scripting::api::soundEffect("sfx/tone"), nullptr);
    EXPECT_EQ(scripting::api::backgroundMusic(), nullptr);
    EXPECT_TRUE(engine::playingMusic().empty());
    // An empty lookup alone would not show that the OpenAL source was deleted, so OpenAL itself is
    // asked about each id.
    EXPECT_FALSE(platform::al().alIsSource(effect));
    EXPECT_FALSE(platform::al().alIsSource(music));
    EXPECT_EQ(testing_support::peak(listenAfterStop(effectFrames)), 0.0f);
}

}  // namespace
