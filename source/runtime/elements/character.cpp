/*
 * Keeps the defined characters by name and animates their puppets: breathing, blinking, head,
 * body, eyebrows and mouth. defineCharacter stores a record, loads its model and binds named
 * puppet parameters to pointers, through which update then writes. setExpression only changes
 * targets, and update moves the parameters toward them step by step. Parameters that a model lacks
 * are skipped. Fading and the place on stage are stepped by their own methods, apart from update.
 */
#include "runtime/elements/character.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <utility>

#include "engine/core/log.hpp"
#include "engine/math/transform.hpp"
#include "engine/pak/package.hpp"
#include "ombrel/fmt/package.hpp"
#include "platform/format.hpp"
#include "runtime/error.hpp"

namespace runtime {

namespace {

// A function-local static: the puppets go before the platform libraries
// they call into are closed at exit.
CharacterMap& definedCharacters() {
    static CharacterMap records;
    return records;
}

std::mt19937& randomGenerator() {
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

float randomUnit() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(randomGenerator()); }

// Both ends are included, so the result is 3, 4 or 5. The blink, which ends at that time, thus
// lies wholly inside the cycle of 6.
float randomBlinkTime() {
    return static_cast<float>(std::uniform_int_distribution<int>(3, 5)(randomGenerator()));
}

// The mouth is the target of both axes of the mouth shape parameter, the eyebrow that of a single
// axis. Two names may share values: smug and happy give the same face.
struct Expression {
    std::string_view name;
    omath::vec2 mouth;
    float eyebrow;
};

constexpr std::array<Expression, 7> expressions{{
    {"sad", {-1, 0}, -1},
    {"smug", {1, 0}, 0},
    {"angry", {-1, 0}, 1},
    {"happy", {1, 0}, 0},
    {"neutral", {0.5f, 0}, 0},
    {"surprised", {-1, 1}, -1},
    {"uninterested", {0, 0}, 0},
}};

constexpr float blinkLength = 0.2f;
constexpr double blinkCycle = 6.0;
constexpr double headNod = 0.05;
constexpr float mouthPeriod = 0.2f;

}  // namespace

// Leaves 0.0001 to the power of the exponent of the distance to the target. From 0 toward 1 with
// exponent 0.25 that factor is 0.1 and the result 0.9; exponent 0 leaves the value where it is.
// With elapsed time as the exponent, two short steps come to the same as one long one, so the
// motion does not depend on the frame rate.
float smoothToward(float current, float target, float exponent) {
    const auto k =
        static_cast<float>(std::pow(static_cast<long double>(0.0001f), static_cast<long double>(exponent)));
    return (current - target) * k + target;
}

omath::vec2 smoothToward(omath::vec2 current, omath::vec2 target, float exponent) {
    return omath::vec2(smoothToward(current.x(), target.x(), exponent),
                       smoothToward(current.y(), target.y(), exponent));
}

void Character::bindParameters() {
    if (!puppet) return;
    const auto bind = [this](std::string_view parameterName, ombrel::Parameter*& field) {
        // A name the model lacks leaves the field as it was, which is why update tests each
        // pointer before use. The pointers refer to parameters the puppet owns, so a new puppet
        // needs a new binding.
        const int index = puppet->findParameterIndex(parameterName);
        if (index >= 0) field = puppet->parameters[static_cast<std::size_t>(index)].get();
    };
    bind("Breath", breathParam);
    bind("Eye:: Right:: Blink", eyeRightBlinkParam);
    bind("Eye:: Left:: Blink", eyeLeftBlinkParam);
    bind("Body:: Yaw-Pitch", bodyParam);
    bind("Head:: Yaw-Pitch", headParam);
    bind("Mouth:: Shape", mouthParam);
    // The mouth's width is not animated, only set half open once.
    ombrel::Parameter* mouthWidth = nullptr;
    bind("Mouth:: Width", mouthWidth);
    if (mouthWidth != nullptr) mouthWidth->value.x() = 0.5f;
    bind("Eyebrow:: Emotion", eyebrowParam);
}

// The views refer to string literals and stay valid after the vector is gone.
std::vector<std::string_view> expressionNames() {
    std::vector<std::string_view> names;
    names.reserve(std::size(expressions));
    for (const Expression& expression : expressions) names.push_back(expression.name);
    return names;
}

void Character::setExpression(std::string_view expression) {
    const auto found = std::find_if(expressions.begin(), expressions.end(),
                                    [&](const Expression& e) { return e.name == expression; });
    if (found == expressions.end()) throw RuntimeError("Unknown expression");
    // Only the targets change here; the face follows over the next update calls. While the
    // character talks, the mouth takes its target only at the end of each mouth period.
    exprMouth = found->mouth;
    exprEyebrow = found->eyebrow;
}

void Character::update(bool talking, const AnimationClock& clock) {
    const double t = clock.time;
    const float d = clock.delta;

    // Maps the sine from -1..1 to 0..1; at time 0 the breath is 0.5.
    breath = static_cast<float>((std::sin(t) + 1) / 2);
    if (breathParam != nullptr) breathParam->value.x() = breath;

    const auto cyclePoint = static_cast<float>(std::fmod(t, blinkCycle));
    // With nextBlinkTime at 4 the eyes are driven shut between 3.8 and 4 of the cycle and open
    // again after that. The doubled rate below lets the lids nearly close in so short a time: over
    // 0.2 the factor is 0.0001 to the power 0.4, about 0.025, so blink gets to about 0.975.
    const bool eyesShut = static_cast<double>(cyclePoint) > static_cast<double>(nextBlinkTime) - 0.2 &&
                          cyclePoint < nextBlinkTime;
    if (cyclePoint == 0) nextBlinkTime = randomBlinkTime();
    blink = smoothToward(blink, eyesShut ? 1.0f : 0.0f, 2 * d);
    if (eyeLeftBlinkParam != nullptr) eyeLeftBlinkParam->value.x() = blink;
    if (eyeRightBlinkParam != nullptr) eyeRightBlinkParam->value.x() = blink;

    if (headParam != nullptr) {
        omath::vec2& head = headParam->value;
        head = smoothToward(head, headTarget, d);
        // The nod goes into the stored value itself, so the next call's smoothing starts from it
        // and draws it back toward headTarget.
        head.y() = static_cast<float>(static_cast<double>(head.y()) + static_cast<double>(breath) * headNod);
    }
    if (bodyParam != nullptr) bodyParam->value = smoothToward(bodyParam->value, bodyTarget, d);
    if (eyebrowParam != nullptr) {
        eyebrowParam->value.x() = smoothToward(eyebrowParam->value.x(), exprEyebrow, d);
    }
    if (mouthParam != nullptr) {
        if (talking) {
            // A higher talkSpeed shortens the period: at 2 it is 0.1. In its first half the mouth
            // keeps its last target, from 0.05 to 0.095 each call picks a random one, and the rest
            // returns to the expression's mouth.
            const auto period =
                static_cast<float>(static_cast<double>(mouthPeriod) / static_cast<double>(clock.talkSpeed));
            const auto m = static_cast<float>(std::fmod(t, static_cast<double>(period)));
            if (m > 0.95f * period) {
                mouthTarget = exprMouth;
            } else if (m > period / 2) {
                // Drawn in separate statements because the order in which function arguments are
                // evaluated is not fixed.
                const float u = randomUnit();
                const float v = randomUnit();
                mouthTarget = omath::vec2(u, v);
            }
        } else {
            mouthTarget = exprMouth;
        }
        mouthParam->value = smoothToward(mouthParam->value, mouthTarget, 2 * d);
    }
}

// Moves alpha by a tenth per call, not by elapsed time, so a full fade takes about ten calls. The
// result is false only once a hidden character has faded out completely.
bool Character::stepFade() {
    if (!shown) {
        // The clamp makes the fade end at exactly 0 in spite of rounding, which the test below
        // relies on.
        if (alpha > 0) alpha = static_cast<float>(std::clamp(static_cast<double>(alpha) - 0.1, 0.0, 1.0));
        return alpha != 0;
    }
    if (alpha < 1) alpha = static_cast<float>(std::clamp(static_cast<double>(alpha) + 0.1, 0.0, 1.0));
    return true;
}

float Character::stageX(int slot) {
    switch (slot) {
        case 0: return -512;
        case 2: return 512;
        // Slot 1 and any unknown slot stand in the centre.
        default: return 0;
    }
}

void Character::placeOnStage(float delta) {
    if (!puppet) return;
    ombrel::Transform& placement = puppet->transform;
    placement.scale = omath::vec2(0.4f, 0.4f);
    placement.translation.y() = 512;
    // Starts from the present x, so a change of slot moves the puppet from where it stands. Scale
    // and y are simply set again at each call.
    placement.translation.x() = engine::dampen(placement.translation.x(), stageX(slot), delta, 1.0f);
    // The puppet's own update has run this frame: without this, a character
    // coming on stage would show for a frame where define left it, at the
    // centre and larger.
    placement.update();
}

Character& defineCharacter(const std::string& name, const std::string& model) {
    Character record;
    record.name = name;
    record.file = model;
    record.nextBlinkTime = randomBlinkTime();
    // Defining a name again replaces the whole record, its old puppet included. The record is
    // stored before the model is looked up, so a character whose model does not exist is still
    // defined, only without a puppet.
    Character& stored = definedCharacters().insert_or_assign(name, std::move(record)).first->second;
    if (engine::resourceExists(model)) {
        engine::logger().info("Ombrel", "Loading model %s...", model);
        stored.file = model;
        stored.puppet = ombrel::readPuppetFile(engine::getResource(model));
        stored.puppet->transform.scale = omath::vec2(0.5f, 0.5f);
    }
    // Must follow the loading, since it takes its pointers from the new puppet; without a puppet
    // it does nothing.
    stored.bindParameters();
    return stored;
}

// Returns null for an unknown name; requireCharacter throws instead. The pointer must not be used
// after the character is removed or all are forgotten.
Character* findCharacter(std::string_view name) {
    const auto found = definedCharacters().find(name);
    return found == definedCharacters().end() ? nullptr : &found->second;
}

Character& requireCharacter(std::string_view name) {
    Character* character = findCharacter(name);
    if (character == nullptr) {
        throw RuntimeError(platform::format("There is no character named '%s'", name));
    }
    return *character;
}

void removeCharacter(std::string_view name) {
    const auto found = definedCharacters().find(name);
    // An unknown name is ignored.
    if (found != definedCharacters().end()) definedCharacters().erase(found);
}

void forEachCharacter(const std::function<void(Character&)>& visit) {
    // The visitor must not define or remove characters, because the loop is walking the map
    // itself.
    for (auto& [name, character] : definedCharacters()) visit(character);
}

const CharacterMap& characters() { return definedCharacters(); }

void forgetCharacters() { definedCharacters().clear(); }

}  // namespace runtime
