/*
 * Steps characters through hand-picked times and deltas and checks the values they write into
 * puppet parameters. A puppet has to be set before bindParameters, which looks the parameters up
 * by name; update then writes through the pointers found. Many tests use a bare puppet that holds
 * nothing but named parameters, while two load the example puppet with a window and renderer open
 * and check that its nodes follow. The rest cover fading, stage placement and the shared
 * collection of characters kept by name.
 */
#include "runtime/elements/character.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "ombrel/clock.hpp"
#include "ombrel/core/nodes/drivers/simplephysics.hpp"
#include "ombrel/core/nodes/node.hpp"
#include "ombrel/core/param.hpp"
#include "ombrel/core/puppet.hpp"
#include "ombrel/core/renderer.hpp"
#include "ombrel/fmt/package.hpp"
#include "platform/file.hpp"
#include "runtime/error.hpp"
#include "support/gl_context.hpp"
#include "support/needs.hpp"

OM_TEST_NEEDS(gl);

namespace {

using runtime::AnimationClock;
using runtime::Character;

// A puppet holding parameters of the given names.
std::unique_ptr<ombrel::Puppet> puppetWith(const std::vector<std::string>& names) {
    // Parameters keep the order of the names, which the binding test relies on when it compares by
    // index. The puppet owns them, so pointers bound to them are good only as long as it lives.
    auto puppet = std::make_unique<ombrel::Puppet>();
    for (const std::string& name : names) {
        auto parameter = std::make_unique<ombrel::Parameter>();
        parameter->name = name;
        puppet->parameters.push_back(std::move(parameter));
    }
    return puppet;
}

// The order matches the bound array in the binding test, which uses these names to label failures.
// The space after each double colon is part of the name.
const std::vector<std::string> drivenNames = {"Breath",           "Eye:: Right:: Blink", "Eye:: Left:: Blink",
                                              "Body:: Yaw-Pitch", "Head:: Yaw-Pitch",    "Mouth:: Shape",
                                              "Eyebrow:: Emotion"};

// A whole second of delta leaves a ten-thousandth of a gap (a hundred-
// millionth at twice the rate); a huge delta closes it.
constexpr float closesTheGap = 100.0f;

TEST(CharacterTest, ExpressionsSetMouthAndEyebrowByExactName) {
    const struct {
        const char* name;
        omath::vec2 mouth;
        float eyebrow;
    } table[] = {
        {"sad", {-1, 0}, -1},        {"smug", {1, 0}, 0},       {"angry", {-1, 0}, 1},
        {"happy", {1, 0}, 0},        {"neutral", {0.5f, 0}, 0}, {"surprised", {-1, 1}, -1},
        {"uninterested", {0, 0}, 0},
    };
    Character character;
    // One character runs through the whole table, so each row must also overwrite what the row
    // before it set.
    for (const auto& row : table) {
        character.setExpression(row.name);
        EXPECT_EQ(character.exprMouth, row.mouth) << row.name;
        EXPECT_EQ(character.exprEyebrow, row.eyebrow) << row.name;
    }
    // The table's last row leaves the mouth at (0, 0), the value the check after each refusal
    // expects. A row added at the end with another mouth shape would break that check.
    for (const char* wrong : {"Happy", "", "happy "}) {
        try {
            character.setExpression(wrong);
            ADD_FAILURE() << wrong << " was accepted";
        } catch (const runtime::RuntimeError& error) {
            EXPECT_STREQ(error.what(), "Unknown expression");
        }
        EXPECT_EQ(character.exprMouth, omath::vec2(0, 0)) << "unchanged after " << wrong;
    }
}

TEST(CharacterTest, ParametersAreBoundByNameAndMissingOnesStayUnbound) {
    // With no puppet, binding and updating must still work: the breath is computed as (sin 1 + 1)
    // / 2, about 0.92, with no parameter to receive it.
    Character bare;
    bare.bindParameters();
    bare.update(true, {1.0, 0.5f, 1});
    EXPECT_EQ(bare.breathParam, nullptr);
    EXPECT_FLOAT_EQ(bare.breath, static_cast<float>((std::sin(1.0) + 1) / 2));

    Character full;
    full.puppet = puppetWith({"Mouth:: Width", "Breath", "Eye:: Right:: Blink", "Eye:: Left:: Blink",
                              "Body:: Yaw-Pitch", "Head:: Yaw-Pitch", "Mouth:: Shape", "Eyebrow:: Emotion"});
    full.bindParameters();
    const auto& parameters = full.puppet->parameters;
    EXPECT_EQ(parameters[0]->value.x(), 0.5f) << "the mouth's width is set half open";
    const ombrel::Parameter* bound[] = {full.breathParam, full.eyeRightBlinkParam, full.eyeLeftBlinkParam,
                                        full.bodyParam,   full.headParam,          full.mouthParam,
                                        full.eyebrowParam};
    // Parameter 0 is the mouth's width, which has no pointer in this list, hence the shift by one.
    for (std::size_t i = 0; i < std::size(bound); ++i) {
        EXPECT_EQ(bound[i], parameters[i + 1].get()) << drivenNames[i];
    }

    Character partial;
    // Matching is exact: a shortened name and one in lower case both stay unbound.
    partial.puppet = puppetWith({"Breath", "Head:: Yaw", "mouth:: shape"});
    partial.bindParameters();
    EXPECT_EQ(partial.breathParam, partial.puppet->parameters[0].get());
    EXPECT_EQ(partial.headParam, nullptr);
    EXPECT_EQ(partial.mouthParam, nullptr);
    // The sine of pi / 2 is 1, so the breath reaches (1 + 1) / 2 = 1. The unbound head parameter
    // must keep its zero value through the same update.
    partial.update(false, {std::numbers::pi / 2, 0.1f, 1});
    EXPECT_EQ(partial.puppet->parameters[0]->value.x(), 1.0f) << "breath at pi / 2";
    EXPECT_EQ(partial.puppet->parameters[1]->value, omath::vec2(0, 0));
}

// GoogleTest builds a new fixture for each test, so eased values and blink times do not carry over
// from one to the next.
class AnimatedCharacterTest : public testing::Test {
  protected:
    void SetUp() override {
        character.puppet = puppetWith(drivenNames);
        character.bindParameters();
    }
    Character character;
};

TEST_F(AnimatedCharacterTest, EyesCloseForTheFifthOfASecondBeforeTheBlinkTime) {
    character.nextBlinkTime = 4;
    // Blinks repeat every six seconds: 9.9 and 15.85 fall at 3.9 and 3.85 of their cycles, inside
    // the closed span from 3.8 to 4, while 15.7 falls at 3.7, before it.
    const struct {
        double time;
        float closed;
    } moments[] = {{3.79, 0}, {3.81, 1}, {3.99, 1}, {4.0, 0}, {4.5, 0}, {9.9, 1}, {15.85, 1}, {15.7, 0}};
    for (const auto& moment : moments) {
        // The huge delta brings the lids all the way to their target in one step, which allows
        // exact comparison.
        character.update(false, {moment.time, closesTheGap, 1});
        EXPECT_EQ(character.blink, moment.closed) << moment.time;
        EXPECT_EQ(character.eyeLeftBlinkParam->value.x(), moment.closed);
        EXPECT_EQ(character.eyeRightBlinkParam->value.x(), moment.closed);
    }
    EXPECT_EQ(character.nextBlinkTime, 4) << "drawn again only at the cycle's very start";
    // Time 6.0 is the start of a cycle, where a new blink time is drawn. The draw may give 4
    // again, so an unchanged value is accepted.
    character.update(false, {6.0, 0.1f, 1});
    EXPECT_TRUE(character.nextBlinkTime == 3 || character.nextBlinkTime == 4 || character.nextBlinkTime == 5)
        << character.nextBlinkTime;
}

TEST_F(AnimatedCharacterTest, HeadBodyAndEyebrowEaseTowardTheirTargets) {
    character.setHeadTarget({1, 0});
    character.setBodyTarget({-1, 1});
    character.setExpression("angry");
    character.update(false, {0.0, 1.0f, 1});
    // After one second a ten-thousandth of the gap is left; the head nods
    // with the breath, which is 0.5 at time 0.
    EXPECT_FLOAT_EQ(character.headParam->value.x(), 0.9999f);
    // The nod arrives whole, as 0.5 * 0.05 = 0.025. Were it eased like the turn, 0.0249975 would
    // be left.
    EXPECT_FLOAT_EQ(character.headParam->value.y(), 0.5f * 0.05f);
    EXPECT_FLOAT_EQ(character.bodyParam->value.x(), -0.9999f);
    EXPECT_FLOAT_EQ(character.bodyParam->value.y(), 0.9999f);
    EXPECT_FLOAT_EQ(character.eyebrowParam->value.x(), 0.9999f);
    EXPECT_EQ(character.breathParam->value.x(), 0.5f);
}

TEST_F(AnimatedCharacterTest, ASilentMouthTakesTheExpressionsShape) {
    // Starting away from the target gives both axes a gap, 1.5 in x and 1 in y, so x ends at 0.5 -
    // 0.00015 = 0.49985.
    character.mouthParam->value = omath::vec2(-1, 1);
    character.setExpression("surprised");
    character.setExpression("neutral");
    character.update(false, {0.0, 0.5f, 1});
    // Half a second at twice the rate: a ten-thousandth of the gap is left.
    EXPECT_FLOAT_EQ(character.mouthParam->value.x(), 0.5f - 1.5f * 0.0001f);
    EXPECT_FLOAT_EQ(character.mouthParam->value.y(), 0.0001f);
    EXPECT_EQ(character.mouthTarget, omath::vec2(0.5f, 0));
}

TEST_F(AnimatedCharacterTest, ATalkingMouthPicksShapesInTheSecondHalfOfItsCycle) {
    character.setExpression("happy");
    // No random shape or expression can produce (7, 7), so any write to the target shows.
    character.mouthTarget = omath::vec2(7, 7);
    // At speed 2 the cycle is 0.1 s: the first half keeps the target, the
    // second picks random shapes, its last 5 % aims at the expression.
    character.update(true, {10.03, 0.0f, 2});
    EXPECT_EQ(character.mouthTarget, omath::vec2(7, 7));
    for (double time : {10.06, 10.07, 10.09}) {
        character.update(true, {time, 0.0f, 2});
        EXPECT_GE(character.mouthTarget.x(), 0.0f) << time;
        EXPECT_LT(character.mouthTarget.x(), 1.0f) << time;
        EXPECT_GE(character.mouthTarget.y(), 0.0f) << time;
        EXPECT_LT(character.mouthTarget.y(), 1.0f) << time;
    }
    character.update(true, {10.097, 0.0f, 2});
    EXPECT_EQ(character.mouthTarget, omath::vec2(1, 0));
    // The same moment with a huge delta now carries the parameter to the target.
    character.update(true, {10.097, closesTheGap, 2});
    EXPECT_EQ(character.mouthParam->value, omath::vec2(1, 0));
}

// The example game's puppet takes what a character writes in one frame: its
// next update moves the parts those parameters drive (node uuids as in
// tools/puppets/figure.json).
TEST(CharacterPuppetTest, OneFrameOfAnimationMovesTheExamplePuppetsPartsDisplay) {
    testing_support::openMainWindow();
    ombrel::initPuppetRenderer();
    {
        Character character;
        character.puppet = ombrel::readPuppetFile(
            platform::readFile(std::string(OM_EXAMPLE_CONTENT) + "/chars/mira.puppet"));
        character.bindParameters();
        character.setExpression("surprised");
        character.setHeadTarget({1, 0});
        character.setBodyTarget({-1, 1});
        // Full breath at pi / 2, inside the blink that ends at 1.7.
        character.nextBlinkTime = 1.7f;
        character.update(false, {std::numbers::pi / 2, closesTheGap, 1});
        ombrel::Puppet& puppet = *character.puppet;
        // The character has only written parameters so far; the nodes read below take them up in
        // this update, so it must come after the character's.
        puppet.update();

        const struct {
            std::uint32_t node;
            const char* value;
            float expected;
        } moved[] = {
            {10, "transform.s.y", 1.03f},                                 // the body breathes
            {20, "transform.t.y", -25.0f},                                // and lifts the head
            {31, "transform.s.y", 0.08f},                                 // both eyes shut
            {32, "transform.s.y", 0.08f},  {20, "transform.t.x", 70.0f},  // the head turns right
            {10, "transform.t.x", -30.0f},                                // the body left
            {34, "transform.r.z", 0.35f},                                 // raised brows
            {34, "transform.t.y", -25.0f}, {35, "transform.s.y", 1.6f},   // an open mouth
            {35, "transform.s.x", 1.0f},                                  // at the width set when bound
        };
        for (const auto& part : moved) {
            const ombrel::Node* node = ombrel::Puppet::findNodeByUuid(puppet.root(), part.node);
            ASSERT_NE(node, nullptr) << part.node;
            EXPECT_NEAR(node->getBindableValue(part.value), part.expected, 1e-4)
                << node->name << " " << part.value;
        }
    }
    // The block above has ended, so the character and its puppet are destroyed before the renderer
    // and the window go.
    ombrel::shutdownPuppetRenderer();
    engine::destroyMainWindow();
}

// The example puppet hangs a pendulum ribbon and a springy tuft from its
// head: turned at once, the tuft's spring lags behind and sways it, then
// settles upright again.
TEST(CharacterPuppetTest, TheExamplePuppetsTuftSwaysAfterAHeadTurnAndSettlesDisplay) {
    testing_support::openMainWindow();
    ombrel::initPuppetRenderer();
    {
        const auto puppet = ombrel::readPuppetFile(
            platform::readFile(std::string(OM_EXAMPLE_CONTENT) + "/chars/mira.puppet"));
        std::vector<ombrel::PhysicsModel> models;
        for (ombrel::Driver* driver : puppet->drivers) {
            // Casting to a reference throws if a driver is of another type, so an unexpected
            // driver fails the test instead of being left out of the list.
            models.push_back(dynamic_cast<ombrel::SimplePhysics&>(*driver).modelType());
        }
        EXPECT_EQ(models, (std::vector<ombrel::PhysicsModel>{ombrel::PhysicsModel::pendulum,
                                                             ombrel::PhysicsModel::springPendulum}));
        const auto parameter = [&](const char* name) -> ombrel::Parameter& {
            const int index = puppet->findParameterIndex(name);
            // A negative index means the name is missing. It is reported here, and the cast then
            // turns it into a huge number that at() rejects with an exception.
            EXPECT_GE(index, 0) << name;
            return *puppet->parameters.at(static_cast<std::size_t>(index));
        };
        ombrel::Parameter& head = parameter("Head:: Yaw-Pitch");
        const ombrel::Parameter& bounce = parameter("Tuft:: Bounce");
        const ombrel::Node& tuft = *ombrel::Puppet::findNodeByUuid(puppet->root(), 48);
        double now = 0;
        // The clock reads a local variable that run() advances by a sixtieth of a second per step,
        // so the physics do not depend on how fast the test runs.
        ombrel::setTimeSource([&now] { return now; });
        const auto run = [&](double seconds) {
            // Calling run(1.0 / 60) makes exactly one step, because end and the advanced now are
            // the same sum.
            for (double end = now + seconds; now < end;) {
                now += 1.0 / 60;
                ombrel::updateClock();
                puppet->update();
            }
        };
        // Two seconds let the physics come to rest, so that a later sway can be put down to the
        // turn.
        run(2);
        EXPECT_NEAR(bounce.value.x(), 0, 1e-3);
        EXPECT_NEAR(bounce.value.y(), 0, 1e-3);

        // Writing the parameter directly skips a character's easing, so the head jumps within one
        // frame.
        head.value = omath::vec2(1, 0);
        float sway = 0;
        for (int frame = 0; frame < 30; ++frame) {
            run(1.0 / 60);
            // This has to come before std::min, which would keep the old sway and hide a NaN.
            ASSERT_TRUE(omath::vecIsFinite(bounce.value));
            sway = std::min(sway, bounce.value.x());
            // The node's rotation must follow the parameter in each frame at 0.6 of its value: a
            // bounce of -0.05 turns the tuft by -0.03.
            EXPECT_NEAR(tuft.getBindableValue("transform.r.z"), 0.6f * bounce.value.x(), 1e-4);
        }
        EXPECT_LT(sway, -0.05f) << "the tuft's tip stays behind the turn";
        // The head stays turned during these four seconds, so the return to zero shows that the
        // tuft answers movement, not the head's position.
        run(4);
        EXPECT_NEAR(bounce.value.x(), 0, 1e-3);
        EXPECT_NEAR(bounce.value.y(), 0, 1e-3);
    }
    ombrel::shutdownPuppetRenderer();
    engine::destroyMainWindow();
}

TEST(CharacterStageTest, FadesTakeTenFramesEachWay) {
    Character character;
    character.shown = true;
    for (int frame = 1; frame <= 10; ++frame) {
        EXPECT_TRUE(character.stepFade());
        // The comparison is exact on purpose: a rounding residue at the end of the fade would fail
        // it, as would reaching full alpha a frame early.
        EXPECT_EQ(character.alpha == 1.0f, frame == 10) << frame << ": " << character.alpha;
    }
    character.shown = false;
    for (int frame = 1; frame <= 9; ++frame) {
        EXPECT_TRUE(character.stepFade()) << frame << ": " << character.alpha;
        EXPECT_GT(character.alpha, 0.05f);
    }
    // The result turns false on the very step that reaches zero, and stays false when a hidden
    // character is stepped again.
    EXPECT_FALSE(character.stepFade());
    EXPECT_EQ(character.alpha, 0.0f) << "exactly 0 on the 10th frame";
    EXPECT_FALSE(character.stepFade());
}

TEST(CharacterStageTest, SlotsStandLeftCentreAndRightAndAnyOtherAtTheCentre) {
    const std::pair<int, float> slots[] = {{0, -512}, {1, 0}, {2, 512}, {7, 0}, {-1, 0}};
    for (const auto& [slot, x] : slots) EXPECT_EQ(Character::stageX(slot), x) << slot;

    Character character;
    character.puppet = puppetWith({});
    character.slot = 2;
    // One second leaves a ten-thousandth of the way from 0 to 512, so x is 511.9488. The scale and
    // the height are not eased and must have their full values after this single call.
    character.placeOnStage(1.0f);
    const ombrel::Transform& placement = character.puppet->transform;
    EXPECT_EQ(placement.scale, omath::vec2(0.4f, 0.4f));
    EXPECT_EQ(placement.translation.y(), 512);
    EXPECT_FLOAT_EQ(placement.translation.x(), 512 * (1 - 0.0001f));
    // The matrix follows at once, not at the puppet's next update.
    EXPECT_EQ(placement.matrix(0, 0), 0.4f);
    EXPECT_EQ(placement.matrix(1, 3), 512.0f);
}

TEST(CharacterRecordsTest, DefineReplacesByNameAndLeavesAbsentModelsWithoutPuppets) {
    Character& first = runtime::defineCharacter("Mira", "models/mira");
    first.slot = 2;
    EXPECT_EQ(first.name, "Mira");
    EXPECT_EQ(first.file, "models/mira");
    EXPECT_EQ(first.puppet, nullptr);
    EXPECT_TRUE(first.nextBlinkTime == 3 || first.nextBlinkTime == 4 || first.nextBlinkTime == 5);
    // NaN compares unequal even to itself, so isnan is needed to see that no breath has been
    // computed yet.
    EXPECT_TRUE(std::isnan(first.breath));
    runtime::defineCharacter("Theo", "");
    // Defining the name again starts a fresh record: the slot set to 2 above is back at 0.
    const Character& second = runtime::defineCharacter("Mira", "models/other");
    EXPECT_EQ(second.slot, 0);
    EXPECT_EQ(runtime::requireCharacter("Mira").file, "models/other");

    std::vector<std::string> names;
    runtime::forEachCharacter([&](Character& c) { names.push_back(c.name); });
    // Although Mira was defined again after Theo, she appears once and still comes first.
    EXPECT_EQ(names, (std::vector<std::string>{"Mira", "Theo"}));
    runtime::removeCharacter("Mira");
    // Removing an unknown name is not an error. Looking one up depends on the function:
    // findCharacter returns null, requireCharacter throws.
    runtime::removeCharacter("Nobody");
    EXPECT_EQ(runtime::findCharacter("Mira"), nullptr);
    EXPECT_THROW(runtime::requireCharacter("Mira"), runtime::RuntimeError);
    // The records outlive the test body, so they are cleared here to keep Theo out of later tests.
    runtime::forgetCharacters();
    EXPECT_TRUE(runtime::characters().empty());
}

}  // namespace
